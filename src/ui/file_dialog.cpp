/*
 * Runs a file chooser for opening or saving inside one project folder, one frame at a time. step()
 * applies a frame's keys, typed text and pointer to the state, and render() draws that state
 * without changing it. refresh() fills the list for the current folder, moveTo() places the cursor
 * and keeps it in view, and choose() either enters a folder or settles the path. Once the status
 * is no longer Open, further input has no effect. Names are kept twice, as the bytes on disk for
 * building paths and as UTF-8 for showing and matching, and turn into Shift-JIS only for the
 * painter.
 */
#include "ui/file_dialog.h"

#include "diag/report_log.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace kestrova::ui {
namespace {

// The dialog's box: 608 x 448 on the 640 x 480 screen.
constexpr int kX = 16, kY = 16, kW = 608, kH = 448;
constexpr int kListX = kX + 16, kListY = kY + 40, kListW = kW - 32, kRowH = 16;
// 576 / 16 gives 36 characters to a line; a list row loses 8 dots to its margins and holds 35.
constexpr int kLineCharacters = (kW - 32) / kCharWidth;
constexpr int kRowCharacters = (kListW - 8) / kCharWidth;
constexpr int kNameX = kX + 16 + 6 * kCharWidth;
// The field starts at x = 128, which leaves 472 dots and so 29 whole characters.
constexpr int kNameCharacters = (kX + kW - 16 - kNameX - 8) / kCharWidth;
// The OK and cancel buttons at the bottom right.
constexpr int kButtonW = 112, kButtonH = 24, kButtonY = kY + kH - 16 - kButtonH;
// Worked out from the right edge: cancel starts at x = 496 and OK at 376, with 8 dots between
// them.
constexpr int kCancelX = kX + kW - 16 - kButtonW, kOkX = kCancelX - 8 - kButtonW;
constexpr int kWheelRows = 3;  // rows one wheel step scrolls

// The right and bottom edges do not belong to the box, so a point on the border of two adjoining
// boxes falls into one of them only.
bool inBox(int x, int y, int left, int top, int w, int h) {
  return x >= left && x < left + w && y >= top && y < top + h;
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t cp = text::nextUtf8CodePoint(s, i);
    // A real U+FFFD is three bytes long; the decoder's stand-in for a bad byte is shorter.
    if (cp == 0xFFFD && i - start != 3) return false;
  }
  return true;
}

// The cast matters: std::tolower is undefined for negative values, which bytes from 0x80 up would
// be where char is signed.
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The part after the last dot, without the dot: "a.tar.gz" gives "gz". A name with no dot, or with
// one at its end, gives an empty text.
std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string toSjis(const std::string& utf8) {
  return text::utf8ToSjis(utf8);
}

// Puts ".." first, then the other folders, then files, each by name without regard to ASCII case.
// Two ".." entries compare as not less, as std::sort requires of equal elements. Bytes are
// compared unsigned, so ASCII comes before Japanese names, and a name that is the start of another
// comes first.
bool lessByName(const FileDialog::Entry& a, const FileDialog::Entry& b) {
  if (a.folder != b.folder) return a.folder;
  if (a.diskName == "..") return b.diskName != "..";
  if (b.diskName == "..") return false;
  const size_t n = std::min(a.utf8.size(), b.utf8.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = lower(a.utf8[i]), y = lower(b.utf8[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.utf8.size() < b.utf8.size();
}

// True when `inner` is `outer` or lies below it.
bool within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // Goes component by component, so /a/bc does not count as below /a/b, as it would with a plain
  // text prefix. The test is purely textual: both paths must already be canonical, or a ".." or a
  // link could mislead it.
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

}  // namespace

// A lead byte at the very end has no partner and counts as one character by itself.
int sjisCharacters(const std::string& sjis) {
  int n = 0;
  for (size_t i = 0; i < sjis.size(); ++i, ++n)
    if (text::isSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size()) ++i;
  return n;
}

// Uses the same pairing rule as sjisCharacters(), so the two agree on where characters end. A text
// shorter than the limit comes back whole, and a limit of 0 gives an empty text.
std::string sjisPrefix(const std::string& sjis, int characters) {
  size_t i = 0;
  for (int n = 0; n < characters && i < sjis.size(); ++n)
    i += (text::isSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size()) ? 2 : 1;
  return sjis.substr(0, i);
}

// Bytes that decode as UTF-8 are shown as they are; anything else is taken as Shift-JIS. Plain
// ASCII reads the same either way.
std::string displayName(const std::string& diskName) {
  if (validUtf8(diskName)) return diskName;
  return text::sjisToUtf8(diskName);
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point: linear enough for file names.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  // On a mismatch the last star takes one more character and matching resumes behind it. With
  // "a*c" and "abcc" the star first takes nothing, then "b"; "c" matches, but a character is left
  // over, so the star grows to "bc" and the last "c" completes the match.
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so the pattern must be too, apart from stars, which can stand for
  // nothing.
  return p == pattern.size();
}

FileDialog::FileDialog(Setup setup) : setup_(std::move(setup)) {
  std::error_code ec;
  // Both paths are made canonical before within() compares them. The weak form also accepts paths
  // whose last parts do not exist.
  setup_.projectRoot =
      std::filesystem::weakly_canonical(std::filesystem::absolute(setup_.projectRoot, ec), ec);
  folder_ = std::filesystem::weakly_canonical(std::filesystem::absolute(setup_.folder, ec), ec);
  // A start folder outside the project is replaced by the project's root.
  if (!within(setup_.projectRoot, folder_)) folder_ = setup_.projectRoot;
  name_ = setup_.fileName;
  refresh();
}

// Patterns apply to the extension alone and without its dot: "tx*" accepts "a.txt", while "*.txt"
// would not. An empty pattern list accepts everything.
bool FileDialog::matches(const std::string& utf8Name) const {
  if (setup_.patterns.empty()) return true;
  const std::string extension = extensionOf(utf8Name);
  for (const std::string& pattern : setup_.patterns)
    if (wildcardMatch(pattern, extension)) return true;
  return false;
}

void FileDialog::refresh() {
  entries_.clear();
  // The way up is offered only below the project's root, which keeps browsing through ".." inside
  // the project.
  if (folder_ != setup_.projectRoot && within(setup_.projectRoot, folder_.parent_path()))
    entries_.push_back({"..", "..", true});
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec), end;
  bool partial = false;
  // The error code form does not throw: a folder that cannot be read simply ends the loop, leaving
  // at most the ".." entry.
  for (; !ec && it != end; it.increment(ec)) {
    if (entries_.size() >= kMaxEntries) {
      partial = true;
      break;
    }
    const std::string disk = it->path().filename().string();
    if (disk.empty() || disk[0] == '.' || disk.size() > static_cast<size_t>(kMaxNameBytes)) continue;
    // Separate from the loop's own error code, so an entry whose type cannot be read is skipped
    // without ending the listing.
    std::error_code typeError;
    const bool isFolder = it->is_directory(typeError);
    if (!isFolder && !it->is_regular_file(typeError)) continue;
    std::string shown = displayName(disk);
    // Folders are exempt from the patterns, since the wanted files may lie below them.
    if (!isFolder && !matches(shown)) continue;
    entries_.push_back({disk, std::move(shown), isFolder});
  }
  if (partial)
    diag::reportf("%s holds too many files; the dialog lists the first %zu", folder_.string().c_str(),
                  kMaxEntries);
  std::sort(entries_.begin(), entries_.end(), lessByName);
  // The old cursor and scroll position mean nothing in the new list. Clearing picked_ also makes a
  // save dialog act on its name field again.
  cursor_ = 0;
  top_ = 0;
  picked_ = false;
}

void FileDialog::moveTo(int index) {
  const int n = static_cast<int>(entries_.size());
  if (n == 0) return;
  cursor_ = std::clamp(index, 0, n - 1);
  // Scrolls by the least amount that shows the cursor: if it lands one row below the last visible
  // one, top_ moves by one. The clamp after that keeps the list from scrolling past its end.
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + kRows) top_ = cursor_ - kRows + 1;
  top_ = std::clamp(top_, 0, std::max(0, n - kRows));
  const Entry& e = entries_[static_cast<size_t>(cursor_)];
  picked_ = true;
  // Moving onto a file while saving offers its name for overwriting; moving onto a folder leaves
  // the typed name alone.
  if (setup_.mode == Mode::Save && !e.folder) name_ = e.utf8;
}

void FileDialog::choose() {
  // The save dialog acts on the list only once the cursor was moved there; until then accept
  // saves under the name in the field.
  if (!entries_.empty() && (setup_.mode == Mode::Open || picked_)) {
    const Entry& e = entries_[static_cast<size_t>(cursor_)];
    if (e.folder) {
      // refresh() clears entries_, after which e refers to nothing, so the function returns
      // without touching it again.
      folder_ = e.diskName == ".." ? folder_.parent_path() : folder_ / e.diskName;
      refresh();
      return;
    }
    if (setup_.mode == Mode::Open) {
      chosen_ = folder_ / e.diskName;
      status_ = DialogStatus::Confirmed;
      return;
    }
  }
  if (setup_.mode == Mode::Open) return;  // an empty folder has nothing to open
  // Save: the name field, kept to a plain file name in the shown folder.
  std::string name = name_;
  // A refused name leaves the status Open, so the player can correct it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return;
  // With the pattern "txt" and the same default extension, "map" becomes "map.txt" and "map.txt"
  // stays as it is.
  if (!setup_.defaultExtension.empty() && !matches(name)) name += "." + setup_.defaultExtension;
  // A listed file keeps its bytes on disk (it may be a Shift-JIS name).
  std::string disk = name;
  for (const Entry& e : entries_)
    if (!e.folder && e.utf8 == name) disk = e.diskName;
  chosen_ = folder_ / disk;
  status_ = DialogStatus::Confirmed;
}

// The index is written only for Row. The empty space below the last entry counts as Inside, so a
// click there does nothing.
FileDialog::Spot FileDialog::spotAt(int x, int y, int* index) const {
  if (inBox(x, y, kOkX, kButtonY, kButtonW, kButtonH)) return Spot::Ok;
  if (inBox(x, y, kCancelX, kButtonY, kButtonW, kButtonH)) return Spot::Cancel;
  if (inBox(x, y, kListX, kListY, kListW, kRows * kRowH)) {
    // Integer division picks the row: 35 dots below the list's top is row 2, and with top_ at 10
    // that is entry 12.
    const int i = top_ + (y - kListY) / kRowH;
    if (i < static_cast<int>(entries_.size())) {
      if (index) *index = i;
      return Spot::Row;
    }
  }
  return inBox(x, y, kX, kY, kW, kH) ? Spot::Inside : Spot::Outside;
}

void FileDialog::buttonPoint(Spot button, int& x, int& y) {
  x = (button == Spot::Cancel ? kCancelX : kOkX) + kButtonW / 2;
  y = kButtonY + kButtonH / 2;
}

// The row counts from the top of the visible list, not from the first entry; row 0 gives the point
// (320, 64).
void FileDialog::rowPoint(int row, int& x, int& y) {
  x = kListX + kListW / 2;
  y = kListY + row * kRowH + kRowH / 2;
}

void FileDialog::pointer(const DialogInput& input) {
  const int n = static_cast<int>(entries_.size());
  // A positive wheel step moves the view three rows towards the start. The cursor stays on its
  // entry and can leave the visible part until moveTo() brings it back.
  if (input.wheel != 0 && n > kRows) top_ = std::clamp(top_ - input.wheel * kWheelRows, 0, n - kRows);
  hoverSpot_ = Spot::Outside;
  hoverIndex_ = -1;
  if (!input.pointerInside) return;
  int index = -1;
  const Spot spot = spotAt(input.pointerX, input.pointerY, &index);
  hoverSpot_ = spot;
  hoverIndex_ = index;
  if (!input.click) return;
  switch (spot) {
    case Spot::Outside:
    case Spot::Cancel:
      status_ = DialogStatus::Cancelled;
      break;
    case Spot::Ok:
      choose();
      break;
    case Spot::Row:
      moveTo(index);
      // moveTo() runs first, so the double click acts on the row under the pointer and not on the
      // old cursor.
      if (input.doubleClick) choose();
      break;
    case Spot::Inside:
      break;
  }
  if (status_ == DialogStatus::Open && spot == Spot::Row) {
    // A folder opened or a list refilled: what is under the pointer now.
    hoverIndex_ = -1;
    hoverSpot_ = spotAt(input.pointerX, input.pointerY, &hoverIndex_);
  }
}

// Cancel comes before everything else in the frame, text is edited before the cursor moves, and
// accept comes after both, so it sees their result.
DialogStatus FileDialog::step(const DialogInput& input) {
  if (status_ != DialogStatus::Open) return status_;
  if (input.cancel) {
    status_ = DialogStatus::Cancelled;
    return status_;
  }
  if (setup_.mode == Mode::Save) {
    if (input.erase && !name_.empty()) {
      // Remove the last UTF-8 character.
      size_t end = name_.size() - 1;
      while (end > 0 && (static_cast<unsigned char>(name_[end]) & 0xC0) == 0x80) --end;
      // Continuation bytes have 10 as their top bits. For a three-byte kana, end walks from 2 back
      // to 0 and the whole character goes.
      name_.erase(end);
    }
    for (char c : input.typed)
      if (static_cast<unsigned char>(c) >= 0x20 && name_.size() < static_cast<size_t>(kMaxNameBytes))
        name_ += c;
    // Editing the name hands accept back to the field, even if the cursor was on a row before.
    if (input.erase || !input.typed.empty()) picked_ = false;
  }
  if (input.up) moveTo(cursor_ - 1);
  if (input.down) moveTo(cursor_ + 1);
  // A page is one row less than the window, so one row stays visible as a landmark.
  if (input.left) moveTo(cursor_ - (kRows - 1));
  if (input.right) moveTo(cursor_ + (kRows - 1));
  if (input.accept) choose();
  // Skipped once accept has settled the dialog, so a click in the same frame cannot turn a
  // confirmed choice into a cancelled one.
  if (status_ == DialogStatus::Open) pointer(input);
  return status_;
}

// Each path part is decoded on its own, since a UTF-8 folder may hold a Shift-JIS file name. If no
// relative path can be formed, the result is empty.
std::string FileDialog::chosenRelative() const {
  std::error_code ec;
  const std::filesystem::path rel = std::filesystem::relative(chosen_, setup_.projectRoot, ec);
  std::string out;
  for (const auto& part : rel) {
    if (!out.empty()) out += '/';
    out += displayName(part.string());
  }
  return out;
}

void FileDialog::render(const DialogPainter& painter) const {
  painter.window(kX, kY, kW, kH);
  const int n = static_cast<int>(entries_.size());
  std::string where;
  if (n > kRows) {
    // Where the list stands: "first-last/total".
    where =
        std::to_string(top_ + 1) + "-" + std::to_string(std::min(n, top_ + kRows)) + "/" + std::to_string(n);
    painter.text(kX + kW - 16 - kCharWidth * static_cast<int>(where.size()), kY + 12, where);
  }
  // The title gives way to the position text and one space: with "1-9/57" shown, 36 - 6 - 1 leaves
  // 29 characters.
  painter.text(kX + 16, kY + 12,
               sjisPrefix(toSjis(setup_.title), kLineCharacters - static_cast<int>(where.size()) - 1));
  painter.window(kListX - 4, kListY - 4, kListW + 8, kRows * kRowH + 8);
  for (int row = 0; row < kRows && top_ + row < n; ++row) {
    const Entry& e = entries_[static_cast<size_t>(top_ + row)];
    const int y = kListY + row * kRowH;
    // While saving, the cursor is not marked until it was moved, matching choose(), which ignores
    // the list until then.
    if (top_ + row == cursor_ && (setup_.mode == Mode::Open || picked_)) {
      painter.highlight(kListX, y, kListW, kRowH);
    } else if (hoverSpot_ == Spot::Row && top_ + row == hoverIndex_) {
      (painter.hover ? painter.hover : painter.highlight)(kListX, y, kListW, kRowH);
    }
    const std::string shown = toSjis(e.folder ? "[" + e.utf8 + "]" : e.utf8);
    painter.text(kListX + 4, y, sjisPrefix(shown, kRowCharacters));
  }
  int y = kListY + kRows * kRowH + 12;
  const std::string folderText = toSjis(displayName(folder_.filename().string()) + "/");
  painter.text(kX + 16, y, sjisPrefix(folderText, kLineCharacters));
  y += 24;
  if (setup_.mode == Mode::Save) {
    painter.text(kX + 16, y, toSjis(setup_.english ? "Name" : "ファイル名"));
    painter.window(kNameX - 4, y - 2, kX + kW - 16 - kNameX + 4, 20);
    // The end of a long name stays in sight.
    std::string visible = toSjis(name_) + "_";
    // Whole characters are dropped from the front, since removing half of a double-byte one would
    // garble the rest. The underscore at the end stands for the typing position.
    while (sjisCharacters(visible) > kNameCharacters) {
      const bool dbl = text::isSjisLead(static_cast<unsigned char>(visible[0])) && visible.size() > 1;
      visible.erase(0, dbl ? 2 : 1);
    }
    painter.text(kNameX, y, visible);
    y += 28;
  }
  painter.text(kX + 16, y, sjisPrefix(toSjis(setup_.filter), kLineCharacters));
  const bool save = setup_.mode == Mode::Save;
  const struct {
    Spot spot;
    int x;
    const char* label;
  } buttons[] = {
      {Spot::Ok, kOkX, setup_.english ? (save ? "Save" : "Open") : (save ? "保存" : "開く")},
      {Spot::Cancel, kCancelX, setup_.english ? "Cancel" : "キャンセル"},
  };
  for (const auto& b : buttons) {
    painter.window(b.x, kButtonY, kButtonW, kButtonH);
    const std::string label = toSjis(b.label);
    // Centred by characters, not bytes: "Cancel" takes 96 of the 112 dots and starts 8 dots in.
    painter.text(b.x + (kButtonW - kCharWidth * sjisCharacters(label)) / 2, kButtonY + 4, label);
    if (hoverSpot_ == b.spot)
      (painter.hover ? painter.hover : painter.highlight)(b.x + 2, kButtonY + 2, kButtonW - 4, kButtonH - 4);
  }
}

}  // namespace kestrova::ui
