#pragma once
// The ranking entry-name dialog, drawn inside the game window: a name of at most three
// characters (a full-width character counts as one), picked from a grid of characters with the
// arrows or a gamepad, or typed when the input layer gives text. As in an edit box whose text is
// all selected when it opens, the first character entered replaces the whole name.
// The grid's last row holds "BS" (erase the last character) and "OK" (done). Accept on a
// character adds it, cancel erases the last character, and accept on "OK" (or the Return key,
// which the caller passes as `confirm`) closes the dialog with the name. The mouse moves the
// cursor over the grid and a click acts on the cell under it.
#include "ui/dialog_input.h"

#include <string>
#include <vector>

namespace kestrova::ui {

class NameEntry {
 public:
  static constexpr int kMaxCharacters = 3;
  static constexpr int kColumns = 13;

  // `name`: the name so far, Shift-JIS. `english`: the label "     Name" instead of
  // "登録名(3文字まで)".
  NameEntry(std::string name, bool english);

  // `confirm`: Return was pressed (closes at once, whatever the cursor is on).
  DialogStatus step(const DialogInput& input, bool confirm = false);
  DialogStatus status() const { return status_; }
  const std::string& name() const { return name_; }  // Shift-JIS
  int row() const { return row_; }
  int column() const { return column_; }
  int rows() const { return static_cast<int>(grid_.size()); }
  // The cell's text (UTF-8); "" for an empty cell.
  const std::string& cell(int row, int column) const;

  void render(const DialogPainter& painter) const;

  // The cell at (x, y) of the screen: false when there is none.
  bool cellAt(int x, int y, int& row, int& column) const;
  // The middle of a cell on the screen.
  void cellPoint(int row, int column, int& x, int& y) const;
  // The middle of the "OK" cell, where the pointer is put when the dialog opens.
  void okPoint(int& x, int& y) const { cellPoint(rows() - 1, kColumns - 2, x, y); }

  // The dialog's box on the 640x480 screen.
  static constexpr int kX = 96, kY = 40, kW = 448, kH = 400;

 private:
  void add(const std::string& utf8Character);
  void erase();
  void act();
  void pointer(const DialogInput& input);

  std::vector<std::vector<std::string>> grid_;
  std::string name_;
  bool english_;
  bool replaceAll_ = true;
  int row_ = 0, column_ = 0;
  DialogStatus status_ = DialogStatus::Open;
};

}  // namespace kestrova::ui
