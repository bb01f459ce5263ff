#include "input/input_script.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace kestrova {
namespace {

using testing::TempDir;

TEST(InputScript, ReadsLinesAndToleratesBadOnes) {
  const struct {
    const char* text;
    std::vector<InputFrame> frames;
    int badLines;
  } cases[] = {
      {"1 2\n0 0\n", {{1, 2}, {0, 0}}, 0},
      {"8\t0x0003\r\n0x1 255", {{8, 3}, {1, 255}}, 0},  // tabs, CRLF, hex, no final line feed
      {"# header\n\n  4 1  # comment\n   \n", {{4, 1}}, 0},
      {"65535 65535\n", {{65535, 65535}}, 0},
      // each bad line is one frame of no input, so later frames keep their timing
      {"2 0\n65536 0\n-1 0\n2\n2 0 0\nx y\n2,1\n2 1\n", {{2, 0}, {}, {}, {}, {}, {}, {}, {2, 1}}, 6},
      {"", {}, 0},
      {"\n\n\n", {}, 0},
      {"1 2z\n0x 1\n", {{}, {}}, 2},
      // the optional third column: key names joined by '+' or ',', any case
      {"0 0 space\n0 1 F1+f2,F3\n8 0 escape+return # quit\n", {{0, 0, kKeySpace}, {0, 1, 14}, {8, 0, 48}}, 0},
      {"0 0 space+\n0 0 tab\n0 0 space f1\n0 0 +\n", {{}, {}, {}, {}}, 4},
  };
  for (const auto& c : cases) {
    const InputScript script = parseInputScript(c.text, "test");
    EXPECT_EQ(script.frames, c.frames) << c.text;
    EXPECT_EQ(script.badLines, c.badLines) << c.text;
    EXPECT_FALSE(script.truncated);
  }
}

TEST(InputScript, FormatReadsBackAndRecorderWritesIt) {
  const std::vector<InputFrame> frames = {{0, 0},    {1, 0}, {10, 255}, {65535, 1}, {0, 0, kKeySpace},
                                          {4, 1, 63}};
  EXPECT_EQ(parseInputScript(formatInputScript(frames)).frames, frames);
  // Frames without keys are written as the two columns older scripts have.
  EXPECT_EQ(formatInputScript({{10, 255}, {0, 0, kKeyF1 | kKeyEscape}}),
            "# direction buttons [keys], one frame per line\n10 255\n0 0 f1+escape\n");

  TempDir dir;
  {
    InputRecorder recorder(dir / "rec.txt");
    for (const InputFrame& f : frames) recorder.record(f);
  }  // written when it goes away
  const auto script = loadInputScript(dir / "rec.txt");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->frames, frames);

  EXPECT_FALSE(loadInputScript(dir / "missing.txt"));
  InputRecorder unwritable(dir / "no_such_folder" / "rec.txt");
  unwritable.record({1, 1});
  EXPECT_FALSE(unwritable.finish());
}

TEST(InputScript, PointerWordsAndTypedTextReadAndWriteBack) {
  InputFrame moved{0, 1, kKeyReturn};
  moved.pointerMoved = true;
  moved.pointerX = 320;
  moved.pointerY = -1;
  InputFrame clicks;
  clicks.clicks = 2;
  clicks.doubleClick = true;
  clicks.wheel = -3;
  InputFrame typed;
  typed.text = 1;
  const struct {
    const char* line;
    InputFrame frame;
    const char* text;
  } cases[] = {
      {"0 1 return @320,-1", moved, ""},
      {"0 1 @+320,-1 return", {}, ""},  // the keys come before the pointer words
      {"0 0 click dclick wheel:-3", clicks, ""},
      {"0 0 text:%E3%81%82%20b%23", typed, "\xE3\x81\x82 b#"},  // あ, a space, '#'
      {"0 0 text:あ%20b%23", typed, "あ b#"},
      {"0 0 text:%2", {}, ""},
      {"0 0 @1", {}, ""},
      {"0 0 wheel:x", {}, ""},
      {"0 0 clock", {}, ""},
  };
  for (const auto& c : cases) {
    const InputScript script = parseInputScript(c.line, "test");
    ASSERT_EQ(script.frames.size(), 1u) << c.line;
    EXPECT_EQ(script.frames[0], c.frame) << c.line;
    EXPECT_EQ(InputScriptPlayer(script).textOf(script.frames[0]), c.text) << c.line;
  }

  // Whatever a script says, writing it again gives a script that reads the same.
  const InputScript odd = parseInputScript(
      "0 0 @1,2 @-3,+4 wheel:+0\n0 0 text:\n0 0 text:%00%0a text:\xE3%81\x82\n0 0 dclick click\n"
      "0 0 text:a # a comment\n0 0 SPACE text:%25%23\n");
  EXPECT_EQ(odd.badLines, 0);
  const InputScript again = parseInputScript(formatInputScript(odd.frames, odd.texts));
  EXPECT_EQ(again.frames, odd.frames);
  EXPECT_EQ(again.texts, odd.texts);
  EXPECT_EQ(odd.texts, (std::vector<std::string>{std::string("\0\n\xE3\x81\x82", 5), "a", "%#"}));

  // The recorder writes them so that a script reads them back the same.
  TempDir dir;
  {
    InputRecorder recorder(dir / "rec.txt");
    recorder.record(moved);
    recorder.record(clicks, "%名 前#");
    recorder.record({});
  }
  const auto script = loadInputScript(dir / "rec.txt");
  ASSERT_TRUE(script);
  ASSERT_EQ(script->frames.size(), 3u);
  EXPECT_EQ(script->badLines, 0);
  EXPECT_EQ(script->frames[0], moved);
  InputFrame clicksWithText = clicks;
  clicksWithText.text = 1;
  EXPECT_EQ(script->frames[1], clicksWithText);
  EXPECT_EQ(InputScriptPlayer(*script).textOf(script->frames[1]), "%名 前#");
  EXPECT_EQ(script->frames[2], InputFrame{});
}

TEST(InputScript, PlayerRunsOutToNoInput) {
  InputScriptPlayer player(parseInputScript("3 1\n"));
  InputFrame f;
  ASSERT_TRUE(player.next(f));
  EXPECT_EQ(f, (InputFrame{3, 1}));
  EXPECT_TRUE(player.finished());
  f = {9, 9};
  EXPECT_FALSE(player.next(f));
  EXPECT_EQ(f, InputFrame{});
}

}  // namespace
}  // namespace kestrova
