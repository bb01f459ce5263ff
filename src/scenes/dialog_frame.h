#pragma once
// The in-window dialogs as the scenes run them: one step a frame with the frame's input, drawn
// over the scene's picture with the game's window picture and second font. While one is open
// Escape cancels it instead of closing the program.
#include "scenes/services.h"
#include "ui/dialog_input.h"
#include "ui/file_dialog.h"

#include <memory>
#include <string>

namespace kestrova::scenes {

// The frame's input as a dialog reads it. Call after the scene's menuFrame (key repeat and
// one-shot buttons): directions step, decide or Return accepts, cancel or Escape cancels.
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

// Marks a dialog open for the time it lives, so Escape cancels it rather than closing.
class OpenDialogMark {
 public:
  explicit OpenDialogMark(GameFlow& flow) : flow_(flow) { flow_.setDialogOpen(true); }
  ~OpenDialogMark() { flow_.setDialogOpen(false); }
  OpenDialogMark(const OpenDialogMark&) = delete;
  OpenDialogMark& operator=(const OpenDialogMark&) = delete;

 private:
  GameFlow& flow_;
};

}  // namespace kestrova::scenes
