/*
 * Feeds ini texts to parseSystemIni and checks both its result and the settings it leaves behind.
 * Each test fills the settings from a key table first, since the parser only overwrites what the
 * text names. The table of cases covers the line syntax, and the tests after it cover the line
 * limit and key tables with other names and defaults.
 */
#include "records/system_ini.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::records {
namespace {

// The settings are compared even when ok is false. The defaults are 2 for direct3D and 0 for
// windowMode, so a 2 in a row means that no line set it.
struct IniCase {
  const char* name;
  std::string text;
  bool ok;
  int direct3D;
  int windowMode;
  std::string freeStage;
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* os) {
  *os << c.name;
}

EnvSettings defaults() {
  EnvSettings s;
  s.applyDefaults(builtInEnvKeys());
  return s;
}

class SystemIniReader : public ::testing::TestWithParam<IniCase> {};

TEST_P(SystemIniReader, ReadsLikeTheWindowsPlayer) {
  const IniCase& c = GetParam();
  EnvSettings s = defaults();
  // Lines read before a failure keep their effect: without an Exit line, Direct3D=0 and
  // WindowMode=1 are still stored although the call returns false.
  EXPECT_EQ(parseSystemIni(c.text, builtInEnvKeys(), s), c.ok);
  EXPECT_EQ(s.direct3D, c.direct3D);
  EXPECT_EQ(s.windowMode, c.windowMode);
  EXPECT_EQ(s.freeStage, c.freeStage);
}

// The text with a NUL passes its length, 13 + 1 + 11 = 25, because a string built from the literal
// alone would end at the NUL and lose the line behind it. Case names become test names, so they
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemIniReader,
    ::testing::Values(
        IniCase{"plain", "Direct3D=0\r\nWindowMode=1\r\nExit\r\n", true, 0, 1, ""},
        IniCase{"blanks_in_key_dropped", " Direct 3D\t=1\r\nWin dowMode = 2\r\nExit\r\n", true, 1, 0, ""},
        IniCase{"space_after_equals_gives_empty_value", "Direct3D= 1\r\nExit\r\n", true, 0, 0, ""},
        IniCase{"comment_after_slash", "Direct3D=1//draw with Direct3D\r\nExit\r\n", true, 1, 0, ""},
        IniCase{"keys_are_case_sensitive", "direct3d=0\r\nExit\r\n", true, 2, 0, ""},
        IniCase{"unknown_key_ignored", "Colour=5\r\nWindowMode=1\r\nExit\r\n", true, 2, 1, ""},
        IniCase{"non_numeric_gives_zero", "Direct3D=abc\nWindowMode=7x\nExit\n", true, 0, 7, ""},
        IniCase{"no_exit_line_fails", "Direct3D=0\r\nWindowMode=1\r\n", false, 0, 1, ""},
        IniCase{"value_into_end_of_file_fails", "Direct3D=0\r\nWindowMode=1", false, 0, 0, ""},
        IniCase{"empty_file_fails", "", false, 2, 0, ""},
        IniCase{"nul_ends_with_success", std::string("WindowMode=1\n\0Direct3D=0\n", 25), true, 2, 1, ""},
        IniCase{"exit_needs_its_own_line", "Exit=1\nWindowMode=1\nExit\n", true, 2, 1, ""},
        IniCase{"nothing_after_exit_is_read", "Exit\nWindowMode=1\n", true, 2, 0, ""},
        IniCase{"free_stage_keeps_carriage_return", "FreeStage=a.stg4\r\nExit\n", true, 2, 0, "a.stg4\r"},
        IniCase{"free_stage_of_one_character_ignored", "FreeStage=a\nExit\n", true, 2, 0, ""},
        IniCase{"free_stage_of_260_characters_ignored", "FreeStage=" + std::string(260, 'x') + "\nExit\n",
                true, 2, 0, ""},
        IniCase{"free_stage_of_259_characters_kept", "FreeStage=" + std::string(259, 'x') + "\nExit\n", true,
                2, 0, std::string(259, 'x')},
        IniCase{"line_of_5000_characters", std::string(5000, 'k') + "=1\nWindowMode=1\nExit\n", true, 2, 1,
                ""},
        IniCase{"value_of_5000_digits_saturates", "WindowMode=" + std::string(5000, '9') + "\nExit\n", true,
                2, 2147483647, ""}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// Lines without an equals sign use up the limit as well.
TEST(SystemIniReaderLimits, StopsWithSuccessAfterTenThousandLines) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "x\n";
  text += "WindowMode=1\n";  // line 10001: never read, and no "Exit" needed
  EnvSettings s = defaults();
  EXPECT_TRUE(parseSystemIni(text, builtInEnvKeys(), s));
  EXPECT_EQ(s.windowMode, 0);
}

TEST(SystemIniReaderLimits, KeyNamesAndDefaultsComeFromTheSystemFile) {
  EnvKeyTable keys = builtInEnvKeys();
  keys[kKeyWindowMode] = {"Fenster", 1, {}};
  keys[kKeyFreeStage] = {"FreeStage", 0, "data\\stg4\\s.stg4"};
  EnvSettings s;
  // A leftover value, to show that applyDefaults resets settings whose table entry was not
  // changed.
  s.english = 1;
  s.applyDefaults(keys);
  EXPECT_EQ(s.windowMode, 1);
  EXPECT_EQ(s.freeStage, "data\\stg4\\s.stg4");
  EXPECT_EQ(s.english, 0);
  EXPECT_TRUE(parseSystemIni("WindowMode=0\nFenster=2\nExit\n", keys, s));
  EXPECT_EQ(s.windowMode, 2);
}

}  // namespace
}  // namespace kestrova::records
