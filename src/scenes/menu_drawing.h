#pragma once
// Drawing shared by the menu scenes: text windows, question windows and the stored-story list
// (the title's continue list and the world-map menu's save list).
#include "gfx/surface.h"
#include "scenes/services.h"

#include <string>
#include <vector>

namespace kestrova::gfx {
class Font;
}

namespace kestrova::scenes {

// The top-left of the window picture as background, framed by a one-pixel line in colour 240.
void drawWindow(gfx::Surface& dst, const gfx::Surface& window, int x, int y, int width, int height);

// The stored-story list at (x, y): `rows` rows from slot `top`, each the slot number and, when
// the slot holds a story, its save time; a line in colour 240 between the rows.
void drawStoredStories(gfx::Surface& dst, const gfx::Surface& window, gfx::Font& font, int x, int y, int top,
                       int rows, const StoredStories& stories);

// A question window: one text (Shift-JIS) per 16-pixel line, each after a space when the
// window has a cursor column. Its width is 16 x (longest text + 1 with the cursor column).
struct QuestionBox {
  int x = 0, y = 0, width = 0, height = 0;
};
QuestionBox questionBox(const std::vector<std::string>& texts, bool cursorColumn, int centreX, int y);
void drawQuestion(gfx::Surface& dst, const gfx::Surface& window, gfx::Font& font, const QuestionBox& box,
                  const std::vector<std::string>& texts, bool cursorColumn);

// System text `index` of the project, empty when the project has none.
const std::string& systemText(const records::SystemData& system, int index);

}  // namespace kestrova::scenes
