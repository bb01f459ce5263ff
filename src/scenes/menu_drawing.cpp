/*
 * Draws text windows, stored-story rows and question boxes onto the caller's surface, laid out in
 * 16-pixel cells. questionBox() measures the texts and drawQuestion() fills the resulting
 * rectangle, so both calls need the same texts and the same cursorColumn.
 */
#include "scenes/menu_drawing.h"

#include "gfx/blit.h"
#include "gfx/font.h"
#include "scenes/title_scene.h"

#include <algorithm>

namespace kestrova::scenes {

namespace {
constexpr uint32_t kFrameColour = 240;
}

void drawWindow(gfx::Surface& dst, const gfx::Surface& window, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  gfx::blit(dst, x, y, width, height, window, 0, 0, false);
  gfx::fillRect(dst, x, y, width, 1, kFrameColour);
  // The last line lies at height - 1, so the frame stays inside the rectangle.
  gfx::fillRect(dst, x, y + height - 1, width, 1, kFrameColour);
  gfx::fillRect(dst, x, y, 1, height, kFrameColour);
  gfx::fillRect(dst, x + width - 1, y, 1, height, kFrameColour);
}

void drawStoredStories(gfx::Surface& dst, const gfx::Surface& window, gfx::Font& font, int x, int y, int top,
                       int rows, const StoredStories& stories) {
  const int total = static_cast<int>(stories.size());
  // The background covers the full number of rows, also when fewer slots remain below `top`.
  gfx::blit(dst, x, y, 320, 16 * rows, window, 0, 0, false);
  for (int i = 0; i < rows; ++i) {
    const int rowY = y + 16 * i;
    const int s = top + i;
    // Rows past the last slot stay blank, and a negative `top` ends the list at once.
    if (s < 0 || s >= total) break;
    if (i != rows - 1) gfx::fillRect(dst, x, rowY + 15, 320, 1, kFrameColour);
    font.drawTextf(dst, x + 16, rowY, "%d", s + 1);
    // The save time is a Windows SYSTEMTIME: year, month, day of week, day, hour, minute, ...
    const records::StoredStory& story = stories[static_cast<size_t>(s)];
    if (story.exists)
      font.drawTextf(dst, x + 64, rowY, "%04d/%02d/%02d %02d:%02d\n", story.time[0], story.time[1],
                     story.time[3], story.time[4], story.time[5]);
  }
}

QuestionBox questionBox(const std::vector<std::string>& texts, bool cursorColumn, int centreX, int y) {
  int longest = 0;
  for (const std::string& t : texts) longest = std::max(longest, labelLength(t));
  QuestionBox box;
  // With a longest text of 5 and a cursor column the box is 96 wide; centred on 320 it starts at
  // 272. Without texts the height is 0 and drawWindow() draws nothing.
  box.width = 16 * (longest + (cursorColumn ? 1 : 0));
  box.height = 16 * static_cast<int>(texts.size());
  box.x = centreX - box.width / 2;
  box.y = y;
  return box;
}

void drawQuestion(gfx::Surface& dst, const gfx::Surface& window, gfx::Font& font, const QuestionBox& box,
                  const std::vector<std::string>& texts, bool cursorColumn) {
  drawWindow(dst, window, box.x, box.y, box.width, box.height);
  for (size_t i = 0; i < texts.size(); ++i)
    font.drawText(dst, box.x + (cursorColumn ? 16 : 0), box.y + 16 * static_cast<int>(i), texts[i]);
}

const std::string& systemText(const records::SystemData& system, int index) {
  // The function returns a reference, so the empty result needs storage that outlives the call.
  static const std::string none;
  if (index < 0 || static_cast<size_t>(index) >= system.systemTexts.size()) return none;
  return system.systemTexts[static_cast<size_t>(index)];
}

}  // namespace kestrova::scenes
