#pragma once
// The file open and save dialogs, drawn inside the game window. The dialog lists one folder of
// the project (its sub-folders can be entered, never a folder outside the project) with the
// files whose extension matches one of its patterns. Up and down move the cursor, left and right
// move a page, accept opens the folder or chooses the file, cancel closes the dialog. The save
// dialog has a name field filled with the offered name; moving onto a listed file takes its
// name, typed text is added to it and erase removes its last character.
//
// The mouse: the row or button under the pointer is marked, a click on a row moves the cursor
// there (a double click also accepts it), a click on the OK button accepts, a click on the
// cancel button or outside the dialog cancels, and the wheel scrolls the list.
//
// File names on disk may be UTF-8 (what this player writes) or Shift-JIS bytes (files copied
// from a Windows machine): a name that is valid UTF-8 is read as UTF-8, any other as Shift-JIS.
#include "ui/dialog_input.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::ui {

class FileDialog {
 public:
  enum class Mode { Open, Save };
  struct Setup {
    Mode mode = Mode::Open;
    std::string title;                  // UTF-8
    std::filesystem::path projectRoot;  // the dialog never leaves it
    std::filesystem::path folder;       // the folder shown first (made when missing for a save)
    std::string filter;                 // UTF-8, shown under the list
    std::vector<std::string> patterns;  // extension patterns with '*' and '?', any case
    std::string defaultExtension;       // save: added when the name has none of the patterns
    std::string fileName;               // save: the name offered (UTF-8)
    bool english = false;               // the dialog's own labels in English
  };
  struct Entry {
    std::string diskName;  // the name's bytes on disk
    std::string utf8;      // the name as shown, UTF-8
    bool folder = false;   // a sub-folder, or ".." for the folder above
  };

  // Rows of the list, the list's box on the 640x480 screen.
  static constexpr int kRows = 16;
  static constexpr size_t kMaxEntries = 4096;  // a huge folder is listed in part
  static constexpr int kMaxNameBytes = 240;

  explicit FileDialog(Setup setup);

  // One frame of input; the status afterwards.
  DialogStatus step(const DialogInput& input);
  DialogStatus status() const { return status_; }
  // The file chosen (absolute) once the status is Confirmed.
  const std::filesystem::path& chosen() const { return chosen_; }
  // The chosen file relative to the project, UTF-8 with '/' separators.
  std::string chosenRelative() const;

  void render(const DialogPainter& painter) const;

  // What lies at (x, y) of the screen.
  enum class Spot { Outside, Inside, Row, Ok, Cancel };
  // `index`: the entry of a row.
  Spot spotAt(int x, int y, int* index = nullptr) const;
  // The middle of a button, or of the list's row `row` (0 = the top one shown), on the screen.
  static void buttonPoint(Spot button, int& x, int& y);
  static void rowPoint(int row, int& x, int& y);

  // Lists the current folder again.
  void refresh();
  const std::vector<Entry>& entries() const { return entries_; }
  int cursor() const { return cursor_; }
  int top() const { return top_; }
  Spot hoverSpot() const { return hoverSpot_; }
  int hoverIndex() const { return hoverIndex_; }
  const std::string& name() const { return name_; }  // the save dialog's name field, UTF-8
  const std::filesystem::path& folder() const { return folder_; }
  const Setup& setup() const { return setup_; }

 private:
  void moveTo(int index);
  void choose();
  void pointer(const DialogInput& input);
  bool matches(const std::string& utf8Name) const;

  Setup setup_;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
  int cursor_ = 0;
  int top_ = 0;
  Spot hoverSpot_ = Spot::Outside;  // what the pointer is over
  int hoverIndex_ = -1;             // the row's entry when it is over a row
  std::string name_;
  bool picked_ = false;  // the cursor was moved in the list since it was filled or the name typed
  std::filesystem::path chosen_;
  DialogStatus status_ = DialogStatus::Open;
};

// The name a file has on screen: UTF-8 as it is when valid, else read as Shift-JIS.
std::string displayName(const std::string& diskName);
// `pattern` ('*' any run, '?' one character) matches `name`, ignoring ASCII case.
bool wildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace kestrova::ui
