#pragma once
// Text for the in-window dialogs before the game's own fonts exist: a Japanese face found
// through fontconfig, rendered with hard edges by FreeType.
#include "ui/start_dialog.h"

namespace kestrova::ui {

// A drawer for UTF-8 text `pixelSize` pixels high. When no font can be found it draws nothing
// (the dialog still works with its boxes) and says so once in the report log.
TextDrawer systemFontTextDrawer(int pixelSize = 12);

}  // namespace kestrova::ui
