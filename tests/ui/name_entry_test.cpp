#include "ui/name_entry.h"

#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrova::ui {
namespace {

std::string sjis(const char* utf8) {
  return text::utf8ToSjis(utf8);
}

DialogInput press(bool DialogInput::*key) {
  DialogInput in;
  in.*key = true;
  return in;
}

// Moves the cursor to the cell holding `utf8` and presses accept there.
void pick(NameEntry& e, const std::string& utf8) {
  for (int r = 0; r < e.rows(); ++r)
    for (int c = 0; c < NameEntry::kColumns; ++c)
      if (e.cell(r, c) == utf8) {
        while (e.row() != r) e.step(press(&DialogInput::down));
        while (e.column() != c) e.step(press(&DialogInput::right));
        e.step(press(&DialogInput::accept));
        return;
      }
  FAIL() << "no cell " << utf8;
}

TEST(NameEntry, EveryCellIsOneCharacterTheGameCanStore) {
  NameEntry e("aaa", false);
  for (int r = 0; r < e.rows() - 1; ++r) {
    for (int c = 0; c < NameEntry::kColumns; ++c) {
      const std::string& cell = e.cell(r, c);
      ASSERT_FALSE(cell.empty()) << r << "," << c;
      const auto converted = text::utf8ToSjisStrict(cell);
      ASSERT_TRUE(converted) << cell;
      EXPECT_EQ(sjisCharacters(*converted), 1) << cell;
    }
  }
}

TEST(NameEntry, TheFirstCharacterReplacesTheNameAndThreeCharactersAreTheMost) {
  struct Case {
    std::vector<std::string> picks;
    const char* expected;  // UTF-8
  };
  const Case cases[] = {
      {{}, "aaa"},                        // OK at once keeps the name
      {{"B"}, "B"},                       // the name was all selected
      {{"あ", "ア", "Z", "9"}, "あアZ"},  // full-width characters count one each
      {{"あ", "い", "BS"}, "あ"},         // erase removes a whole double-byte character
      {{"BS", "BS", "x"}, "ax"},          // erase first: the rest of the name stays
      {{"BS", "BS", "BS", "BS", "★"}, "★"},
  };
  for (const Case& c : cases) {
    NameEntry e(sjis("aaa"), false);
    for (const std::string& p : c.picks) pick(e, p);
    pick(e, "OK");
    EXPECT_EQ(e.status(), DialogStatus::Confirmed);
    EXPECT_EQ(e.name(), sjis(c.expected)) << c.expected;
  }
}

TEST(NameEntry, TheKeysAndTheGamepadEditAndConfirm) {
  NameEntry e(sjis("ab"), true);
  // The cursor starts on OK and wraps round the grid.
  EXPECT_EQ(e.cell(e.row(), e.column()), "OK");
  e.step(press(&DialogInput::down));
  EXPECT_EQ(e.row(), 0);
  e.step(press(&DialogInput::cancel));  // cancel erases the last character
  EXPECT_EQ(e.name(), "a");
  DialogInput typed;
  typed.typed = "ｚ全";  // typed text goes in as it comes, as far as the name has room
  e.step(typed);
  EXPECT_EQ(e.name(), "a" + sjis("ｚ全"));
  EXPECT_EQ(e.step(DialogInput{}, true), DialogStatus::Confirmed);  // Return
}

// The mouse at the middle of the cell holding `utf8`.
DialogInput pointAt(const NameEntry& e, const std::string& utf8, bool click) {
  DialogInput in;
  for (int r = 0; r < e.rows(); ++r)
    for (int c = 0; c < NameEntry::kColumns; ++c)
      if (e.cell(r, c) == utf8) e.cellPoint(r, c, in.pointerX, in.pointerY);
  in.pointerInside = true;
  in.pointerMoved = true;
  in.click = click;
  return in;
}

TEST(NameEntry, ThePointerMovesTheCursorAndAClickActsOnTheCell) {
  struct Case {
    const char* what;
    std::vector<DialogInput> frames;
    const char* name;    // UTF-8 afterwards
    const char* cursor;  // the cell under the cursor afterwards
    DialogStatus status;
  };
  NameEntry layout("", false);
  DialogInput stillOverB = pointAt(layout, "B", false);
  stillOverB.pointerMoved = false;
  DialogInput outside = pointAt(layout, "B", true);
  outside.pointerX = NameEntry::kX + 2;  // in the box, left of the grid
  DialogInput offScreen = pointAt(layout, "B", true);
  offScreen.pointerInside = false;
  DialogInput gap = pointAt(layout, "OK", true);
  gap.pointerX = NameEntry::kX + 16 + 4;  // the empty first cell of the last row
  const Case cases[] = {
      {"hovering", {pointAt(layout, "B", false)}, "aaa", "B", DialogStatus::Open},
      {"a click types",
       {pointAt(layout, "B", true), pointAt(layout, "あ", true)},
       "Bあ",
       "あ",
       DialogStatus::Open},
      {"BS erases", {pointAt(layout, "BS", true)}, "aa", "BS", DialogStatus::Open},
      {"OK closes",
       {pointAt(layout, "x", true), pointAt(layout, "OK", true)},
       "x",
       "OK",
       DialogStatus::Confirmed},
      // A pointer that rests leaves the keys' cursor alone.
      {"resting",
       {pointAt(layout, "B", false), press(&DialogInput::down), stillOverB},
       "aaa",
       "O",
       DialogStatus::Open},
      {"outside the grid", {outside}, "aaa", "OK", DialogStatus::Open},
      {"off the screen", {offScreen}, "aaa", "OK", DialogStatus::Open},
      {"an empty cell", {gap}, "aaa", "OK", DialogStatus::Open},
  };
  for (const Case& c : cases) {
    NameEntry e(sjis("aaa"), false);
    for (const DialogInput& in : c.frames) e.step(in);
    EXPECT_EQ(e.name(), sjis(c.name)) << c.what;
    EXPECT_EQ(e.cell(e.row(), e.column()), c.cursor) << c.what;
    EXPECT_EQ(e.status(), c.status) << c.what;
  }
  // The pointer is put where the cursor starts.
  int x = 0, y = 0, row = -1, column = -1;
  layout.okPoint(x, y);
  ASSERT_TRUE(layout.cellAt(x, y, row, column));
  EXPECT_EQ(layout.cell(row, column), "OK");
}

}  // namespace
}  // namespace kestrova::ui
