/*
 * Checks how a KeyConfig is laid out as a 108-byte block, saved to disk and read back. Raw values
 * go through the file unchanged, even senseless counts, and are brought into range when
 * usedBindings, usedButtons or polledJoysticks is asked. Loading a missing file or a folder
 * returns false and resets the config to the defaults, while a file of another length still loads
 * and returns true.
 */
#include "records/key_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_dir.h"
#include "platform/files.h"

namespace kestrova {
namespace {

using testing::TempDir;

// Twelve bindings of 8 bytes fill bytes 0 to 95: a 4-byte device, a 2-byte code with its low byte
// first, and 2 filler bytes. The binding count follows at 96, the joystick count at 100 and the
// enabled flag at 104.
TEST(KeyConfig, DefaultsLayOutAs108Bytes) {
  const auto bytes = KeyConfig::defaults().toBytes();
  ASSERT_EQ(bytes.size(), 108u);
  const int codes[12] = {37, 39, 38, 40, 90, 88, 67, 86, 65, 83, 68, 70};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(bytes[8 * k], 8) << "binding " << k << " is the keyboard";
    EXPECT_EQ(bytes[8 * k + 1] | bytes[8 * k + 2] | bytes[8 * k + 3], 0);
    EXPECT_EQ(bytes[8 * k + 4] | bytes[8 * k + 5] << 8, codes[k]);
    EXPECT_EQ(bytes[8 * k + 6] | bytes[8 * k + 7], 0);
  }
  EXPECT_EQ(bytes[96], 12);
  EXPECT_EQ(bytes[100], 1);
  EXPECT_EQ(bytes[104], 0);
}

TEST(KeyConfig, SavesAndLoadsByteForByte) {
  TempDir dir;
  KeyConfig config = KeyConfig::defaults();
  config.bindings[5] = {3, static_cast<int16_t>(0x8000), 0xBEEF};  // top button bit, unread filler kept
  config.bindings[0] = {1, KeyConfig::kAxisLeft, 0};
  config.bindingCount = 1000;  // kept as stored
  config.joystickCount = -1;
  config.enabled = 7;
  ASSERT_TRUE(saveKeyConfig(dir / "KeyConfig.dat", config));
  const auto bytes = files::readAll(dir / "KeyConfig.dat");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 108u);
  // Binding 5 starts at byte 40 and its filler at 46, so the low byte of 0xBEEF comes first.
  EXPECT_EQ((*bytes)[8 * 5 + 6], 0xEF);

  KeyConfig loaded;
  EXPECT_TRUE(loadKeyConfig(dir / "KeyConfig.dat", loaded));
  EXPECT_EQ(loaded, config);
  EXPECT_EQ(loaded.usedBindings(), 12);
  EXPECT_EQ(loaded.polledJoysticks(), 0);
}

TEST(KeyConfig, MissingFileGivesDefaults) {
  TempDir dir;
  KeyConfig config;
  // 5 is not the default, so a load that left the config untouched would fail the comparison
  // below.
  config.enabled = 5;
  EXPECT_FALSE(loadKeyConfig(dir / "none.dat", config));
  EXPECT_EQ(config, KeyConfig::defaults());
  config.enabled = 5;
  EXPECT_FALSE(loadKeyConfig(dir.path(), config)) << "a folder is not a key configuration";
  EXPECT_EQ(config, KeyConfig::defaults());
}

// A short file fills the bytes it has; the rest of the block is zero (so it is not enabled).
TEST(KeyConfig, ShortAndLongFiles) {
  TempDir dir;
  const auto full = [] {
    KeyConfig c = KeyConfig::defaults();
    c.enabled = 1;
    return c.toBytes();
  }();
  const struct {
    size_t size;
    int bindingsRead;  // bindings whose device came from the file
    int32_t bindingCount, enabled;
  } cases[] = {{0, 0, 0, 0}, {10, 2, 0, 0}, {98, 12, 12, 0}, {104, 12, 12, 0}, {108, 12, 12, 1}};
  // With 10 bytes, binding 0 is complete and binding 1 gets only the low half of its device, which
  // is enough to read 8. With 98 bytes, the low half of the count likewise gives 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto path = dir.write("KeyConfig.dat", std::vector<uint8_t>(full.begin(), full.begin() + c.size));
    KeyConfig loaded;
    EXPECT_TRUE(loadKeyConfig(path, loaded));
    for (int k = 0; k < 12; ++k) {
      if (k < c.bindingsRead) {
        EXPECT_EQ(loaded.bindings[k].device, 8);
      } else {
        EXPECT_EQ(loaded.bindings[k].device, 0);
      }
    }
    EXPECT_EQ(loaded.bindingCount, c.bindingCount);
    EXPECT_EQ(loaded.enabled, c.enabled);
  }
  // Bytes past the block are ignored.
  std::vector<uint8_t> longer(full.begin(), full.end());
  longer.resize(5000, 0xFF);
  KeyConfig loaded;
  EXPECT_TRUE(loadKeyConfig(dir.write("KeyConfig.dat", longer), loaded));
  EXPECT_EQ(loaded.toBytes(), full);
}

TEST(KeyConfig, CountsClampedWhereUsed) {
  const struct {
    int32_t bindings, joysticks;
    // The first four bindings are not buttons: 6 used bindings leave 2 buttons, and 3 leave 0
    // rather than -1. Joysticks are held to 0 to 8, so 9 gives 8.
    int usedBindings, usedButtons, polledJoysticks;
  } cases[] = {{12, 1, 12, 8, 1}, {1000, 1000, 12, 8, 8}, {-3, -3, 0, 0, 0}, {INT32_MIN, INT32_MAX, 0, 0, 8},
               {3, 8, 3, 0, 8},   {6, 9, 6, 2, 8}};
  for (const auto& c : cases) {
    KeyConfig config;
    config.bindingCount = c.bindings;
    config.joystickCount = c.joysticks;
    EXPECT_EQ(config.usedBindings(), c.usedBindings) << c.bindings;
    EXPECT_EQ(config.usedButtons(), c.usedButtons) << c.bindings;
    EXPECT_EQ(config.polledJoysticks(), c.polledJoysticks) << c.joysticks;
  }
}

}  // namespace
}  // namespace kestrova
