// The options screen with stand-in services: values wrap, colour and volume apply at once,
// cancel restores, and leaving saves Option.dat, which reloads the same settings.
#include "scenes/option_scene.h"
#include "common/fake_services.h"
#include "common/temp_dir.h"
#include "records/data_io.h"
#include "records/fixture_builder.h"
#include "ui/name_entry.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::scenes {
namespace {

using records::OptionSettings;

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    files.setRoot(dir.path());
    files.system_.optionMenu.resize(6);
    for (auto& entry : files.system_.optionMenu) entry.visible = 1;
    flow.current = kSceneOptions;
    scene = std::make_unique<OptionScene>(SceneServices{&input, &draw, &sound, &flow, &files});
    for (int i = 0; i < 5 && scene->phase != 1; ++i) frame();
    frame();  // the list's first frame puts the cursor on the first row
  }
  void frame() { scene->frame(); }
  void press(uint16_t buttons, uint16_t direction = 0) {
    input.device_.buttons = buttons;
    input.device_.direction = direction;
    frame();
    input.device_.buttons = 0;
    input.device_.direction = 0;
  }
  void down(int rows) {
    for (int i = 0; i < rows; ++i) press(0, 8);
  }
  int64_t option(int member) { return files.options().get(member); }

  kestrova::testing::TempDir dir;
  std::vector<std::string> log;
  kestrova::testing::FakeInputService input{log};
  kestrova::testing::FakeDrawService draw{log};
  kestrova::testing::FakeSoundService sound;
  kestrova::testing::FakeFileService files;
  kestrova::testing::FakeGameFlow flow;
  std::unique_ptr<OptionScene> scene;
};

TEST_F(Options, VolumeWrapsAndAppliesAtOnceAndCancelRestoresIt) {
  down(2);      // the volume row
  press(1);     // edit it (7 by default)
  press(0, 4);  // 8
  press(0, 4);  // 9
  press(0, 4);  // 10
  press(0, 4);  // wraps to 0: silent effects
  EXPECT_EQ(option(OptionSettings::kVolume), 0);
  EXPECT_EQ(sound.volumes, (std::vector<int>{8, 9, 10, 0}));
  press(2);  // cancel: back to 7, applied again
  EXPECT_EQ(option(OptionSettings::kVolume), 7);
  EXPECT_EQ(sound.volumes.back(), 7);
  press(1);     // edit again
  press(0, 8);  // 6
  press(1);     // keep it
  EXPECT_EQ(option(OptionSettings::kVolume), 6);
}

TEST_F(Options, LeavingSavesOptionDatWhichReloadsTheSameSettingsAndSwitchesTheMusic) {
  press(1);  // colour
  press(0, 8);
  press(1);  // 23: it wraps downwards
  down(1);
  press(1);  // music off
  press(0, 4);
  press(1);
  down(2);
  press(1);  // ranking mode 0 -> 3
  press(0, 8);
  press(1);
  files.options().text(1) = records::Sjis("ゆう");
  press(2);  // back to the title
  for (int i = 0; i < 5 && flow.current == kSceneOptions; ++i) frame();
  ASSERT_EQ(flow.current, kSceneTitle);
  EXPECT_EQ(flow.previous, kSceneOptions);
  EXPECT_EQ(sound.music.back(), -3);  // the music was switched off on leaving

  OptionSettings saved;
  ASSERT_TRUE(saved.LoadFromPath(dir / "user_data/Option.dat"));
  EXPECT_EQ(saved.get(OptionSettings::kColour), 23);
  EXPECT_EQ(saved.get(OptionSettings::kMusicOn), 0);
  EXPECT_EQ(saved.get(OptionSettings::kVolume), 7);
  EXPECT_EQ(saved.get(OptionSettings::kRankingEntryMode), 3);
  EXPECT_EQ(saved.entryName(), records::Sjis("ゆう"));
  EXPECT_TRUE(saved.SaveToBytes() == files.options().SaveToBytes());
}

TEST_F(Options, TheEntryNameIsEditedInTheNameDialogAndShownAfterwards) {
  files.options().entryName() = "abc";
  down(4);
  press(1);
  ASSERT_NE(scene->nameDialog(), nullptr);
  EXPECT_TRUE(input.textEntry) << "typed text goes to the dialog";
  EXPECT_TRUE(flow.dialogOpen()) << "Escape belongs to the dialog";
  ui::NameEntry layout("", false);
  int okX = 0, okY = 0;
  layout.okPoint(okX, okY);
  EXPECT_EQ(input.warpedTo, std::make_pair(okX, okY)) << "the pointer starts on OK";

  input.pointerState.text = "ゆうきX";  // three characters at most
  frame();
  input.pointerState.text.clear();
  EXPECT_EQ(scene->nameDialog()->name(), records::Sjis("ゆうき"));
  EXPECT_EQ(files.options().entryName(), "abc") << "not before the dialog closes";
  input.keys = {kKeyBackspace, kKeyBackspace};
  frame();
  // A click on a cell adds it; one on OK closes the dialog.
  input.pointerState = {true, 0, 0, true, 1, false, 0, ""};
  layout.cellPoint(0, 0, input.pointerState.x, input.pointerState.y);  // "A"
  input.keys = {};
  frame();
  layout.okPoint(input.pointerState.x, input.pointerState.y);
  frame();
  input.pointerState = {};
  EXPECT_EQ(scene->nameDialog(), nullptr);
  EXPECT_EQ(files.options().entryName(), records::Sjis("ゆうA"));
  EXPECT_FALSE(input.textEntry);
  EXPECT_FALSE(flow.dialogOpen());
  EXPECT_EQ(scene->valueText(4), records::Sjis("ゆうA"));

  // The menu carries on: cancel leaves for the title.
  press(2);
  for (int i = 0; i < 5 && flow.current == kSceneOptions; ++i) frame();
  EXPECT_EQ(flow.current, kSceneTitle);
}

TEST(OptionEntries, VisibleEntriesFallBackToTheFirstAndNamesKeepThreeCharacters) {
  records::SystemData system;
  system.optionMenu.resize(6);
  EXPECT_EQ(visibleOptionEntries(system), std::vector<int>{0});
  system.optionMenu[2].visible = system.optionMenu[5].visible = 1;
  EXPECT_EQ(visibleOptionEntries(system), (std::vector<int>{2, 5}));
  EXPECT_EQ(limitEntryName("abcd"), "abc");
  EXPECT_EQ(limitEntryName(records::Sjis("ＡＢＣＤ")), records::Sjis("ＡＢＣ"));
  EXPECT_EQ(limitEntryName(records::Sjis("aＢc")), records::Sjis("aＢc"));
  EXPECT_EQ(limitEntryName(""), "");
}

}  // namespace
}  // namespace kestrova::scenes
