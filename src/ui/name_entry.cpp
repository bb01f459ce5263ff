/*
 * Runs a character-grid name field one input frame at a time: the constructor builds the grid,
 * step() applies a frame of input, and render() draws the resulting state. Arrows and mouse move
 * one shared cursor, and act() adds, erases or confirms according to the cell under it. Cells and
 * typed text are UTF-8 while the name is Shift-JIS, so add() converts on the way in. Drawing and
 * hit testing share cellLeft() and cellTop(), which keeps them in agreement.
 */
#include "ui/name_entry.h"

#include "platform/text.h"

#include <algorithm>

namespace kestrova::ui {
namespace {

constexpr const char* kErase = "BS";
constexpr const char* kDone = "OK";

// Half-width letters and digits, then hiragana, katakana and full-width signs. Every row has
// kColumns characters; "" leaves a cell empty.
const char* const kRows[] = {
    "ABCDEFGHIJKLM",
    "NOPQRSTUVWXYZ",
    "abcdefghijklm",
    "nopqrstuvwxyz",
    "0123456789-.!",
    "あいうえおかきくけこさしす",
    "せそたちつてとなにぬねのは",
    "ひふへほまみむめもやゆよら",
    "りるれろわをんがぎぐげござ",
    "じずぜぞだぢづでどばびぶべ",
    "ぼぱぴぷぺぽぁぃぅぇぉっゃ",
    "アイウエオカキクケコサシス",
    "セソタチツテトナニヌネノハ",
    "ヒフヘホマミムメモヤユヨラ",
    "リルレロワヲンガギグゲゴザ",
    "ジズゼゾダヂヅデドバビブベ",
    "ボパピプペポァィゥェォッャ",
    "ュョーヴ・！？☆★○●＆＋",
};

std::vector<std::string> splitUtf8(const char* row) {
  std::vector<std::string> out;
  const std::string s(row);
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    text::nextUtf8CodePoint(s, i);
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

constexpr int kGridX = NameEntry::kX + 16, kGridY = NameEntry::kY + 72, kCell = 24, kRowH = 16;
// The last row's two commands are drawn 8 pixels lower and two characters wide.
constexpr int kCommandGap = 8, kCommandW = 2 * kCharWidth + 8;

int cellLeft(int column) {
  return kGridX + column * kCell;
}
int cellTop(int row, bool command) {
  return kGridY + row * kRowH + (command ? kCommandGap : 0);
}

}  // namespace

NameEntry::NameEntry(std::string name, bool english) : name_(std::move(name)), english_(english) {
  for (const char* row : kRows) {
    std::vector<std::string> cells = splitUtf8(row);
    // Pads a short row with empty cells, so every grid_ row has kColumns entries and the one
    // column check in cell() is enough.
    cells.resize(kColumns);
    grid_.push_back(std::move(cells));
  }
  std::vector<std::string> last(kColumns);
  last[kColumns - 4] = kErase;
  last[kColumns - 2] = kDone;
  grid_.push_back(std::move(last));
  // The cursor starts on "OK": a name kept as it is needs one press.
  row_ = rows() - 1;
  column_ = kColumns - 2;
}

const std::string& NameEntry::cell(int row, int column) const {
  static const std::string empty;
  if (row < 0 || row >= rows() || column < 0 || column >= kColumns) return empty;
  return grid_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// The commands are tested first because their row is shifted down and their boxes have their own
// width, which the division below does not allow for. row and column are written only when a cell
// is found.
bool NameEntry::cellAt(int x, int y, int& row, int& column) const {
  const int last = rows() - 1;
  for (int c = 0; c < kColumns; ++c) {
    // The commands of the last row.
    if (cell(last, c).empty()) continue;
    const int left = cellLeft(c), top = cellTop(last, true);
    if (x >= left && x < left + kCommandW && y >= top && y < top + kRowH) {
      row = last;
      column = c;
      return true;
    }
  }
  // Must come before the division, which rounds towards zero: x = 111 would give (111 - 112) / 24
  // = 0 and pass for column 0.
  if (x < kGridX || y < kGridY) return false;
  const int r = (y - kGridY) / kRowH, c = (x - kGridX) / kCell;
  if (r >= last || c >= kColumns || cell(r, c).empty()) return false;
  row = r;
  column = c;
  return true;
}

void NameEntry::cellPoint(int row, int column, int& x, int& y) const {
  const bool command = row == rows() - 1;
  x = cellLeft(column) + (command ? kCommandW : kCell) / 2;
  y = cellTop(row, command) + kRowH / 2;
}

// A pointer at rest is ignored, so it does not pull the cursor back after the arrows moved it; a
// click counts even without movement.
void NameEntry::pointer(const DialogInput& input) {
  if (!input.pointerInside || (!input.pointerMoved && !input.click)) return;
  int r = 0, c = 0;
  if (!cellAt(input.pointerX, input.pointerY, r, c)) return;
  row_ = r;
  column_ = c;
  if (input.click) act();
}

void NameEntry::add(const std::string& utf8Character) {
  const std::string sjis = text::utf8ToSjis(utf8Character);
  if (sjis.empty() || sjis == "?") return;
  // Clearing comes before the length check, or a preselected name of three characters could not be
  // replaced. Rejected characters have already returned, so they leave that name whole.
  if (replaceAll_) name_.clear();
  replaceAll_ = false;
  if (sjisCharacters(name_) >= kMaxCharacters) return;
  name_ += sjis;
}

void NameEntry::erase() {
  replaceAll_ = false;
  if (name_.empty()) return;
  // Find the start of the last character walking from the front (a trail byte may look like
  // a lead byte).
  size_t last = 0;
  for (size_t i = 0; i < name_.size();) {
    last = i;
    // A lead byte at the very end counts as one byte, which keeps i within the name. For the bytes
    // 83 65 83 58, last ends as 2 and 83 65 remains.
    i += (text::isSjisLead(static_cast<unsigned char>(name_[i])) && i + 1 < name_.size()) ? 2 : 1;
  }
  name_.erase(last);
}

void NameEntry::act() {
  const std::string& c = cell(row_, column_);
  if (c.empty()) return;
  if (row_ == rows() - 1 && c == kDone) {
    status_ = DialogStatus::Confirmed;
  } else if (row_ == rows() - 1 && c == kErase) {
    erase();
  } else {
    add(c);
  }
}

// Erase and typed text are applied before confirm, so a character arriving in the same frame as
// Return still enters the name; cancel, accept and the mouse are then passed over.
DialogStatus NameEntry::step(const DialogInput& input, bool confirm) {
  if (status_ != DialogStatus::Open) return status_;
  if (input.erase) erase();
  for (size_t i = 0; i < input.typed.size();) {
    const size_t start = i;
    text::nextUtf8CodePoint(input.typed, i);
    add(input.typed.substr(start, i - start));
  }
  const int n = rows();
  // Adding n first keeps the remainder from going negative: with 19 rows, up from row 0 gives 18.
  if (input.up) row_ = (row_ + n - 1) % n;
  if (input.down) row_ = (row_ + 1) % n;
  if (input.left) column_ = (column_ + kColumns - 1) % kColumns;
  if (input.right) column_ = (column_ + 1) % kColumns;
  if (confirm) {
    status_ = DialogStatus::Confirmed;
    return status_;
  }
  if (input.cancel) erase();
  if (input.accept) act();
  // Skipped when accept has just confirmed, since a click in the same frame could still change the
  // name.
  if (status_ == DialogStatus::Open) pointer(input);
  return status_;
}

void NameEntry::render(const DialogPainter& painter) const {
  painter.window(kX, kY, kW, kH);
  const std::string label = english_ ? "     Name" : text::utf8ToSjis("登録名(3文字まで)");
  painter.text(kX + 16, kY + 16, label);
  const int nameX = kX + 16 + 11 * kCharWidth;
  painter.window(nameX - 4, kY + 12, kMaxCharacters * kCharWidth + 24, 24);
  std::string shown = name_;
  if (sjisCharacters(name_) < kMaxCharacters && !replaceAll_) shown += "_";
  if (replaceAll_ && !name_.empty())
    painter.highlight(nameX - 2, kY + 14, sjisCharacters(name_) * kCharWidth + 4, 20);
  painter.text(nameX, kY + 16, shown);
  for (int r = 0; r < rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::string& t = cell(r, c);
      if (t.empty()) continue;
      const bool command = r == rows() - 1;
      const int x = cellLeft(c) + 4, y = cellTop(r, command);
      if (r == row_ && c == column_) painter.highlight(x - 4, y, command ? kCommandW : kCell, kRowH);
      painter.text(x, y, text::utf8ToSjis(t));
    }
  }
}

}  // namespace kestrova::ui
