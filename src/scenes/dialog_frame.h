#pragma once
// The in-window dialogs as the scenes run them: one step a frame with the frame's input, drawn
// over the scene's picture with the game's window picture and second font. While one is open
// Escape cancels it instead of closing the program.
#include "scenes/services.h"
#include "ui/dialog_input.h"
#include "ui/file_dialog.h"
#include "ui/name_entry.h"

#include <memory>
#include <string>

namespace kestrova::scenes {

// The frame's input as a dialog reads it. Call after the scene's menuFrame (key repeat and
// one-shot buttons): directions step, decide or Return accepts, cancel or Escape cancels,
// Backspace erases; the mouse and the typed text as the input channel gives them.
ui::DialogInput dialogInput(InputService& input);
// Draws with the window picture in slot `windowSlot` (a plain fill when it is not loaded) and
// the second font, selection bars in the frame colour.
ui::DialogPainter dialogPainter(DrawService& draw, int windowSlot);

// The three file dialogs, with the titles, folders and patterns of the player. `english`: the
// System.ini English switch.
ui::FileDialog::Setup freeStageDialog(const paths::PathResolver& resolver, bool english);
ui::FileDialog::Setup openReplayDialog(const paths::PathResolver& resolver, bool english);
// `suggested`: the default name (a stored Shift-JIS path relative to the project, may be "").
ui::FileDialog::Setup saveReplayDialog(const paths::PathResolver& resolver, bool english,
                                       const std::string& suggested);

// Marks a dialog open for the time it lives, so Escape cancels it rather than closing. With
// `textEntry`, a dialog with a text field: text entry is on for that time.
class OpenDialogMark {
 public:
  explicit OpenDialogMark(GameFlow& flow, InputService* textEntry = nullptr) : flow_(flow), text_(textEntry) {
    flow_.setDialogOpen(true);
    if (text_) text_->setTextEntry(true);
  }
  ~OpenDialogMark() {
    if (text_) text_->setTextEntry(false);
    flow_.setDialogOpen(false);
  }
  OpenDialogMark(const OpenDialogMark&) = delete;
  OpenDialogMark& operator=(const OpenDialogMark&) = delete;

 private:
  GameFlow& flow_;
  InputService* text_;
};

// The ranking entry-name dialog as a scene runs it, one step a frame over the scene's picture:
// while it lives the dialog is marked open and text entry is on, and it starts with the pointer
// on its OK cell. Return closes it with the name.
class NameDialog {
 public:
  NameDialog(InputService& input, GameFlow& flow, std::string name);
  // One frame of input (after the scene's menuFrame); the status afterwards.
  ui::DialogStatus step();
  // Draws the dialog with the window picture of `windowSlot`.
  void render(DrawService& draw, int windowSlot) const;
  // Shift-JIS, at most three characters.
  const std::string& name() const { return entry_.name(); }

 private:
  InputService& input_;
  ui::NameEntry entry_;
  OpenDialogMark mark_;
};

}  // namespace kestrova::scenes
