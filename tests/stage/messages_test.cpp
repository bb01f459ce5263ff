// Where message windows stand for each display position, and the keep-on-screen rule.
#include "stage/messages.h"

#include <gtest/gtest.h>

namespace kestrova::stage {
namespace {

// The expected values are written as sums of block, centre and offset, so that each row shows its
// own rule.
TEST(MessagePlacement, EveryDisplayPositionGivesItsRectangle) {
  // A 100 x 40 window, offsets (3, -4); the anchor's body on the screen spans x 200..231,
  // y 300..331; the view is scrolled to (352, 64).
  const ScreenBox anchor{200, 300, 231, 331};
  struct Case {
    int position;
    // The anchor's centre is (216, 316) and the first row below it is 332. The stage cell gives x
    // = 15 * 32 - 352 + 3 = 131, since stage cells start ten blocks in and move with the view; the
    // screen cell ignores the scroll.
    MessageRect rect;
  } cases[] = {
      {kMessageScreenCentre, {320 - 50 + 3, 240 - 20 - 4, 100, 40}},
      {kMessageAboveSelf, {216 - 50 + 3, 300 - 40 - 4, 100, 40}},
      {kMessageBelowSelf, {216 - 50 + 3, 332 - 4, 100, 40}},
      {kMessageCentreSelf, {216 - 50 + 3, 316 - 20 - 4, 100, 40}},
      {kMessageAboveHero, {216 - 50 + 3, 300 - 40 - 4, 100, 40}},
      {kMessageBelowHero, {216 - 50 + 3, 332 - 4, 100, 40}},
      {kMessageCentreHero, {216 - 50 + 3, 316 - 20 - 4, 100, 40}},
      {kMessageScreenCell, {5 * 32 + 3, 2 * 32 - 4, 100, 40}},
      {kMessageStageCell, {(5 + 10) * 32 - 352 + 3, (2 + 10) * 32 - 64 - 4, 100, 40}},
  };
  for (const Case& c : cases) {
    MessageWindow w;
    w.position = c.position;
    w.width = 100;
    w.height = 40;
    w.cellX = 5;
    w.cellY = 2;
    w.offsetX = 3;
    w.offsetY = -4;
    const MessageRect r = placeMessage(w, anchor, 352, 64);
    EXPECT_EQ(r.x, c.rect.x) << c.position;
    EXPECT_EQ(r.y, c.rect.y) << c.position;
    EXPECT_EQ(r.w, 100);
    EXPECT_EQ(r.h, 40);
  }
}

// For a 100 x 40 window on the 640 x 480 screen, x is held to 0..540 and y to 20..440. The cases
// at y = 19 and at (538, 438) try values just outside and just inside these limits.
TEST(MessagePlacement, KeepOnScreenStaysInsideAndBelowTheStatusLine) {
  struct Case {
    MessageRect in, out;
  } cases[] = {
      {{600, 100, 100, 40}, {540, 100, 100, 40}}, {{-5, 100, 100, 40}, {0, 100, 100, 40}},
      {{100, 10, 100, 40}, {100, 20, 100, 40}},   {{100, 19, 100, 40}, {100, 20, 100, 40}},
      {{100, 450, 100, 40}, {100, 440, 100, 40}}, {{538, 438, 100, 40}, {538, 438, 100, 40}},
  };
  for (const Case& c : cases) {
    const MessageRect r = keepOnScreen(c.in);
    EXPECT_EQ(r.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(r.y, c.out.y) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace kestrova::stage
