/*
 * Passes argument lists straight to the parser and checks the options or the error that come back,
 * then searches the help text for each listed option.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(CommandLine, SeedStateDumpAndAudioOutTakeTheirValues) {
  ParseResult r = parseCommandLine(
      {"--seed", "4294967295", "--dump-state", "out.jsonl", "--audio-out", "out.wav", "--headless"});
  ASSERT_EQ(r.error, "");
  // The largest 32-bit value, which a signed int could not hold.
  EXPECT_EQ(r.options.seed, 4294967295u);
  EXPECT_EQ(r.options.dumpState, "out.jsonl");
  EXPECT_EQ(r.options.audioOut, "out.wav");
  // An absent seed stays distinct from a seed of 0, so callers must test for presence, not for
  // zero.
  EXPECT_FALSE(parseCommandLine({"--headless"}).options.seed.has_value());
  EXPECT_EQ(parseCommandLine({"--seed", "0"}).options.seed, 0u);
}

TEST(CommandLine, BadValuesAreRefusedWithAMessage) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--seed"}, "--seed needs a value"},
      {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295, not \"4294967296\""},
      {{"--seed", "-1"}, "--seed needs a number"},
      {{"--seed", "12x"}, "--seed needs a number"},
      {{"--seed", ""}, "--seed needs a number"},
      {{"--dump-state"}, "--dump-state needs a value"},
      {{"--audio-out"}, "--audio-out needs a value"},
  };
  for (const auto& c : cases) {
    ParseResult r = parseCommandLine(c.args);
    // rfind from position 0 matches only at the start of the error, so the shorter messages here
    // may leave out the quoted value that follows. An empty error would fail.
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << r.error;
  }
}

TEST(CommandLine, HelpNamesEveryOptionItTakes) {
  const std::string help = helpText();
  // The list is kept by hand: an option added to the parser goes unchecked until it is added here
  // too.
  for (const char* option :
       {"--project", "--test-play", "--headless", "--frames", "--fast", "--screenshot", "--replay",
        "--record-input", "--input", "--seed", "--dump-state", "--audio-out", "--yes", "--version", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace kestrova::app
