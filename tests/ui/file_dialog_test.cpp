/*
 * Drives the file dialog without a window: a test fills a DialogInput for one frame, passes it to
 * step and looks at the status, list, cursor and name that result. The helpers build frames with
 * one key, or with the pointer at a row, a button or a given point. The folder tree is real and
 * lies in a temporary directory that serves as the project root. Opening and saving share the
 * dialog; the save mode adds a file name that keys, text and clicks change. Once a dialog has
 * confirmed, the chosen path is read from it.
 */
#include "ui/file_dialog.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::ui {
namespace {

using kestrova::testing::TempDir;
namespace fs = std::filesystem;

// "ステージ" in Shift-JIS, as a file copied from a Windows machine is named on disk.
const std::string kSjisStage = "\x83\x58\x83\x65\x81\x5b\x83\x57";

// The pointer to member picks which flag is set, so the frame holds one key and nothing else.
DialogInput press(bool DialogInput::*key) {
  DialogInput in;
  in.*key = true;
  return in;
}

// A left click (or only the pointer, with `click` false) at a row of the list or a button.
DialogInput atRow(int row, bool click = true, bool doubleClick = false) {
  DialogInput in;
  // rowPoint fills in the coordinates, which keeps the layout out of the tests. The row is counted
  // from the top of the visible list, so after scrolling it is not the entry's index.
  FileDialog::rowPoint(row, in.pointerX, in.pointerY);
  in.pointerInside = in.pointerMoved = true;
  in.click = click;
  in.doubleClick = doubleClick;
  return in;
}
DialogInput atButton(FileDialog::Spot button) {
  DialogInput in;
  FileDialog::buttonPoint(button, in.pointerX, in.pointerY);
  in.pointerInside = in.pointerMoved = in.click = true;
  return in;
}
// Takes plain coordinates to reach places that are neither a row nor a button. With inside false
// the same click counts as off the screen.
DialogInput clickAt(int x, int y, bool inside = true) {
  DialogInput in;
  in.pointerX = x;
  in.pointerY = y;
  in.pointerInside = inside;
  in.pointerMoved = in.click = true;
  return in;
}

std::vector<std::string> shown(const FileDialog& d) {
  std::vector<std::string> out;
  for (const FileDialog::Entry& e : d.entries()) out.push_back(e.folder ? "[" + e.utf8 + "]" : e.utf8);
  return out;
}

TEST(Wildcards, MatchLikeTheWindowsFilterIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The whole name has to match: xstg4_1 fails at the front and rpl4_8140 at the end. A * may
  // stand for nothing, but the underscore before it must be there, so stg4 alone fails.
  const Case cases[] = {
      {"stg4_*", "stg4_814", true},
      {"stg4_*", "STG4_000", true},
      {"stg4_*", "stg4", false},
      {"stg4_*", "xstg4_1", false},
      {"rpl4_814", "rpl4_814", true},
      {"rpl4_814", "rpl4_8140", false},
      {"*", "", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*_*_*", "a_b_c", true},
      {"*_*_*", "a_b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileNames, UtfEightStaysAndShiftJisIsConverted) {
  EXPECT_EQ(displayName("ステージ.stg4_814"), "ステージ.stg4_814");
  EXPECT_EQ(displayName(kSjisStage + ".stg4_814"), "ステージ.stg4_814");
  EXPECT_EQ(displayName("plain.txt"), "plain.txt");
}

class FileDialogs : public ::testing::Test {
 protected:
  FileDialog::Setup openSetup() {
    FileDialog::Setup s;
    s.title = "ステージファイルの読み込み";
    s.projectRoot = dir.path();
    s.folder = dir / "data/stg4";
    // The patterns apply to the extension without its dot, so a file such as old.stg4 is not
    // listed: its extension has no underscore.
    s.patterns = {"stg4_*", "rpl4_*"};
    return s;
  }
  // The replay save dialog over user_data/rpl4, which holds old.rpl4_814.
  FileDialog::Setup saveSetup(const std::string& name) {
    dir.write("user_data/rpl4/old.rpl4_814", "x");
    FileDialog::Setup s;
    s.mode = FileDialog::Mode::Save;
    s.projectRoot = dir.path();
    s.folder = dir / "user_data/rpl4";
    s.patterns = {"rpl4_814"};
    s.defaultExtension = "rpl4_814";
    s.fileName = name;
    return s;
  }
  TempDir dir;
};

TEST_F(FileDialogs, OpenListsMatchingFilesAndFoldersAndChoosesOne) {
  dir.write("data/stg4/b.stg4_814", "x");
  dir.write("data/stg4/A.rpl4_814", "x");
  dir.write("data/stg4/notes.txt", "x");
  dir.write("data/stg4/old.stg4", "x");
  dir.write("data/stg4/sub/c.stg4_001", "x");
  dir.write("data/stg4/" + kSjisStage + ".stg4_000", "x");
  FileDialog d(openSetup());
  EXPECT_EQ(shown(d),
            (std::vector<std::string>{"[..]", "[sub]", "A.rpl4_814", "b.stg4_814", "ステージ.stg4_000"}));
  // The cursor starts at 0 on [..], so four steps down reach index 4, the file with the Shift-JIS
  // name.
  d.step(press(&DialogInput::down));
  d.step(press(&DialogInput::down));
  d.step(press(&DialogInput::down));
  d.step(press(&DialogInput::down));
  EXPECT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Confirmed);
  // The file keeps its bytes on disk; the project-relative name is UTF-8 for the resolver.
  EXPECT_EQ(d.chosen(), fs::weakly_canonical(dir / "data/stg4") / (kSjisStage + ".stg4_000"));
  EXPECT_EQ(d.chosenRelative(), "data/stg4/ステージ.stg4_000");
  // A closed dialog ignores further input.
  EXPECT_EQ(d.step(press(&DialogInput::cancel)), DialogStatus::Confirmed);
}

TEST_F(FileDialogs, FoldersOpenAndTheListNeverLeavesTheProject) {
  dir.write("data/stg4/sub/c.stg4_001", "x");
  FileDialog d(openSetup());
  d.step(press(&DialogInput::down));  // [sub]
  EXPECT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Open);
  EXPECT_EQ(shown(d), (std::vector<std::string>{"[..]", "c.stg4_001"}));
  // Up three times from data/stg4/sub reaches the project folder, which has no way further up.
  for (int i = 0; i < 3; ++i) d.step(press(&DialogInput::accept));
  EXPECT_EQ(d.folder(), fs::weakly_canonical(dir.path()));
  EXPECT_EQ(shown(d), (std::vector<std::string>{"[data]"}));
  // A folder outside the project given at the start shows the project instead.
  FileDialog::Setup outside = openSetup();
  outside.folder = dir / "..";
  EXPECT_EQ(FileDialog(outside).folder(), fs::weakly_canonical(dir.path()));
}

TEST_F(FileDialogs, PagesMoveTheCursorAndTheListWithoutWrapping) {
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data/stg4/s%02d.stg4_000", i);
    dir.write(name, "x");
  }
  FileDialog d(openSetup());
  ASSERT_EQ(d.entries().size(), 41u);  // with [..]
  d.step(press(&DialogInput::up));
  EXPECT_EQ(d.cursor(), 0) << "no wrap-around";
  d.step(press(&DialogInput::right));
  // A page is kRows - 1, so one row stays in view from page to page. The first page moves the
  // cursor to the last visible row without scrolling.
  EXPECT_EQ(d.cursor(), FileDialog::kRows - 1);
  EXPECT_EQ(d.top(), 0);
  d.step(press(&DialogInput::right));
  EXPECT_EQ(d.cursor(), 2 * (FileDialog::kRows - 1));
  // The list scrolls just far enough to make the cursor's entry the last visible row.
  EXPECT_EQ(d.top(), d.cursor() - FileDialog::kRows + 1);
  for (int i = 0; i < 5; ++i) d.step(press(&DialogInput::right));
  EXPECT_EQ(d.cursor(), 40);
  EXPECT_EQ(d.top(), 41 - FileDialog::kRows);
  d.step(press(&DialogInput::left));
  EXPECT_EQ(d.cursor(), 40 - (FileDialog::kRows - 1));
}

TEST_F(FileDialogs, CancelAndAnEmptyOrMissingFolderChooseNothing) {
  FileDialog missing(openSetup());  // data/stg4 does not exist: only the way up is listed
  EXPECT_EQ(shown(missing), std::vector<std::string>{"[..]"});
  fs::create_directories(dir / "data/stg4");
  FileDialog empty(openSetup());
  // With one entry, down has nowhere to go and accept still acts on [..].
  empty.step(press(&DialogInput::down));
  EXPECT_EQ(empty.step(press(&DialogInput::accept)), DialogStatus::Open);  // up to data/
  EXPECT_EQ(shown(empty), (std::vector<std::string>{"[..]", "[stg4]"}));
  EXPECT_EQ(missing.step(press(&DialogInput::cancel)), DialogStatus::Cancelled);
  EXPECT_TRUE(missing.chosen().empty());
}

TEST_F(FileDialogs, SaveOffersTheNameTakesListedNamesAndTypedText) {
  const FileDialog::Setup s = saveSetup("ステージ__2026__12_14__19_30.rpl4_814");
  const fs::path folder = fs::weakly_canonical(dir / "user_data/rpl4");
  {
    FileDialog d(s);
    EXPECT_EQ(d.name(), s.fileName);
    ASSERT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Confirmed);
    EXPECT_EQ(d.chosen(), folder / s.fileName);
  }
  {
    // Moving onto a listed file takes its name: saving then replaces that file.
    FileDialog d(s);
    // Down selects old.rpl4_814 and up returns to [..]; a folder leaves the name as it was.
    d.step(press(&DialogInput::down));
    d.step(press(&DialogInput::up));
    EXPECT_EQ(d.name(), "old.rpl4_814");
  }
  {
    // Typed text and erasing; the default extension is added to a name without one.
    FileDialog d(s);
    DialogInput edit;
    edit.erase = true;
    // The name has 33 characters but 41 bytes in UTF-8, so 40 steps empty it only if a step
    // removes a whole character. Erasing an empty name does nothing.
    for (int i = 0; i < 40; ++i) d.step(edit);
    EXPECT_EQ(d.name(), "");
    EXPECT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Open) << "an empty name saves nothing";
    DialogInput typed;
    typed.typed = "記録";
    d.step(typed);
    ASSERT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Confirmed);
    EXPECT_EQ(d.chosen(), folder / "記録.rpl4_814");
  }
  {
    // A name that would reach another folder is refused.
    FileDialog::Setup sneaky = s;
    // Both kinds of slash are refused, and so is .. on its own; the dialog stays open for another
    // name.
    for (const char* name : {"../../escape.rpl4_814", "..", "a\\b.rpl4_814"}) {
      sneaky.fileName = name;
      FileDialog d(sneaky);
      EXPECT_EQ(d.step(press(&DialogInput::accept)), DialogStatus::Open) << name;
    }
  }
}

TEST_F(FileDialogs, TheMouseMarksPicksConfirmsAndCancels) {
  dir.write("data/stg4/a.stg4_1", "x");
  dir.write("data/stg4/b.stg4_1", "x");
  dir.write("data/stg4/sub/c.stg4_1", "x");
  using Spot = FileDialog::Spot;
  struct Case {
    const char* what;
    // Each element is one step, so a double click is a plain click followed by a frame with both
    // flags set.
    std::vector<DialogInput> frames;
    DialogStatus status;
    int cursor;
    const char* chosen;  // relative to the project, when confirmed
  };
  // Hovering leaves the cursor at 0, while a click moves it. Entering a folder puts it back to 0,
  // and a click below the last entry changes nothing. A click outside the dialog cancels, but not
  // when the pointer is off the screen.
  const Case cases[] = {
      // Entries: [..] [sub] a b
      {"hover", {atRow(2, false)}, DialogStatus::Open, 0, ""},
      {"click picks", {atRow(2)}, DialogStatus::Open, 2, ""},
      {"double click opens",
       {atRow(2), atRow(2, true, true)},
       DialogStatus::Confirmed,
       2,
       "data/stg4/a.stg4_1"},
      {"OK opens the picked file",
       {atRow(3), atButton(Spot::Ok)},
       DialogStatus::Confirmed,
       3,
       "data/stg4/b.stg4_1"},
      {"double click enters a folder", {atRow(1), atRow(1, true, true)}, DialogStatus::Open, 0, ""},
      {"cancel button", {atRow(2), atButton(Spot::Cancel)}, DialogStatus::Cancelled, 2, ""},
      {"outside the dialog", {clickAt(4, 4)}, DialogStatus::Cancelled, 0, ""},
      {"inside, on nothing", {clickAt(300, 30)}, DialogStatus::Open, 0, ""},
      {"below the last entry", {atRow(9)}, DialogStatus::Open, 0, ""},
      {"off the screen", {clickAt(4, 4, false)}, DialogStatus::Open, 0, ""},
  };
  for (const Case& c : cases) {
    FileDialog d(openSetup());
    for (const DialogInput& in : c.frames) d.step(in);
    EXPECT_EQ(d.status(), c.status) << c.what;
    EXPECT_EQ(d.cursor(), c.cursor) << c.what;
    EXPECT_EQ(d.chosenRelative(), c.status == DialogStatus::Confirmed ? c.chosen : "") << c.what;
  }
  FileDialog d(openSetup());
  d.step(atRow(1, false));
  EXPECT_EQ(d.hoverSpot(), Spot::Row);
  EXPECT_EQ(d.hoverIndex(), 1);
  d.step(atRow(1, true, true));
  EXPECT_EQ(d.folder().filename(), "sub");
  // The pointer has not moved, but row 1 is now c.stg4_1 instead of [sub]: the hover is worked out
  // again for the new list.
  EXPECT_EQ(d.hoverIndex(), 1) << "what is under the pointer in the new list";
  d.step(atButton(Spot::Cancel));
  EXPECT_EQ(d.hoverSpot(), Spot::Cancel);
}

TEST_F(FileDialogs, TheWheelScrollsTheListAndLeavesTheCursor) {
  for (int i = 0; i < 40; ++i) dir.write("data/stg4/s" + std::to_string(100 + i) + ".stg4_0", "x");
  FileDialog d(openSetup());
  const int last = static_cast<int>(d.entries().size()) - FileDialog::kRows;
  struct Case {
    int wheel;
    int top;
  };
  // One notch is three rows and negative goes down. The steps run on one dialog: from 0 to 3, then
  // 9, back to 6, and the large values stop at the ends of the list.
  const Case steps[] = {{-1, 3}, {-2, 9}, {1, 6}, {-100, last}, {100, 0}};
  for (const Case& c : steps) {
    DialogInput in;
    in.wheel = c.wheel;
    d.step(in);
    EXPECT_EQ(d.top(), c.top) << c.wheel;
    EXPECT_EQ(d.cursor(), 0);
  }
  // A click on a row acts on the entry shown there.
  DialogInput down;
  down.wheel = -1;
  d.step(down);
  // The top is 3 again, so visible row 0 is entry 3.
  d.step(atRow(0));
  EXPECT_EQ(d.cursor(), 3);
}

TEST_F(FileDialogs, SavingWithTheMouseKeepsTheTypedNameUntilARowIsClicked) {
  const FileDialog::Setup s = saveSetup("new.rpl4_814");
  FileDialog d(s);
  d.step(atRow(1, false));  // hovering over old.rpl4_814 (below [..])
  EXPECT_EQ(d.name(), "new.rpl4_814");
  ASSERT_EQ(d.step(atButton(FileDialog::Spot::Ok)), DialogStatus::Confirmed);
  EXPECT_EQ(d.chosenRelative(), "user_data/rpl4/new.rpl4_814");

  FileDialog again(s);
  again.step(atRow(1));
  EXPECT_EQ(again.name(), "old.rpl4_814");
  // Choosing a listed file confirms at once, without a question about replacing it.
  ASSERT_EQ(again.step(atRow(1, true, true)), DialogStatus::Confirmed);
  EXPECT_EQ(again.chosenRelative(), "user_data/rpl4/old.rpl4_814");
}

}  // namespace
}  // namespace kestrova::ui
