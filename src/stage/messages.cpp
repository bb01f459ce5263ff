/*
 * Turns a message window's display position into a rectangle in screen dots. placeMessage finds
 * the top-left corner for the position, rounds it down and adds the window's offsets; it ignores
 * the window's keepOnScreen flag, so a caller that wants the rectangle held on screen passes the
 * result to keepOnScreen.
 */
#include "stage/messages.h"

#include <cmath>

namespace kestrova::stage {

namespace {

// Limits the value before the cast, which is undefined outside the int range.
int toDot(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int>(std::floor(v));
}

}  // namespace

MessageRect placeMessage(const MessageWindow& m, const ScreenBox& a, double scrollX, double scrollY) {
  MessageRect r{0, 0, m.width, m.height};
  const double w = m.width, h = m.height;
  const double centreX = (a.left + a.right + 1) / 2;
  double x = 0, y = 0;
  switch (m.position) {
    case kMessageAboveSelf:
    case kMessageAboveHero:
      x = centreX - w / 2;
      y = a.top - h;
      break;
    case kMessageBelowSelf:
    case kMessageBelowHero:
      x = centreX - w / 2;
      y = a.bottom + 1;
      break;
    case kMessageCentreSelf:
    case kMessageCentreHero:
      x = centreX - w / 2;
      y = (a.top + a.bottom + 1) / 2 - h / 2;
      break;
    case kMessageScreenCell:
      x = m.cellX * 32.0;
      y = m.cellY * 32.0;
      break;
    case kMessageStageCell:
      // Cell 0 of the stage starts at world dot 320.
      x = (m.cellX + 10) * 32.0 - scrollX;
      y = (m.cellY + 10) * 32.0 - scrollY;
      break;
    default:
      x = 320 - std::floor(w / 2);
      y = 240 - std::floor(h / 2);
      break;
  }
  r.x = toDot(x) + m.offsetX;
  r.y = toDot(y) + m.offsetY;
  return r;
}

MessageRect keepOnScreen(MessageRect r) {
  if (r.x < 0) r.x = 0;
  if (r.x + r.w > 638) r.x = 640 - r.w;
  if (r.y <= 19) r.y = 20;
  if (r.y + r.h > 478) r.y = 480 - r.h;
  return r;
}

}  // namespace kestrova::stage
