#pragma once
// What scripts show over the stage: message windows and pictures. The world keeps them in its
// lists; scripting opens, replaces and closes them; the stage drawing places, draws, counts
// down and retires them every frame and keeps the surfaces they are drawn from (by serial).
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::stage {

// Display positions of a message window.
enum MessagePosition : int {
  kMessageScreenCentre = 0,
  kMessageAboveSelf = 1,
  kMessageBelowSelf = 2,
  kMessageCentreSelf = 3,
  kMessageAboveHero = 4,
  kMessageBelowHero = 5,
  kMessageCentreHero = 6,
  kMessageScreenCell = 7,
  kMessageStageCell = 8,
};

// How long a window or picture stays.
enum ShowDuration : int {
  kUntilDecideKey = 0,
  kUntilStageEnd = 1,
  kForTime = 2,
};

// Frames a pop-up (a taken item's picture, an icon) stays, rising.
inline constexpr int kPopUpFrames = 30;

struct MessageWindow {
  enum Kind : int { kText = 0, kGraphicPopUp = 1, kIconPopUp = 2 };
  int kind = kText;
  std::string raw;    // the command's text (Shift-JIS)
  std::string shown;  // with the variables inserted
  int position = kMessageScreenCentre;
  int cellX = 0, cellY = 0;      // positions 7 and 8
  int offsetX = 0, offsetY = 0;  // dots
  bool keepOnScreen = false, fixed = false, insertVariables = false, refresh = false, textBox = false,
       useId = false, stopGame = false;
  bool chainMark = false;  // opened as the next of a flow's chain of advance-key messages
  int id = 0;
  int interval = 0;  // refresh interval, frames
  int duration = kUntilDecideKey;
  int remaining = 0;  // frames, for kForTime
  int anchor = -1;    // serial of the character it is placed at (-1 none)
  int width = 0, height = 0;
  int serial = 0;   // names its surface on the drawing side
  int opening = 0;  // frames drawn so far (the opening animation)
  // Once computed: the kept position, on the screen or (kept in the world) in world dots.
  bool placed = false, keptInWorld = false;
  double keptX = 0, keptY = 0;
  // Pop-ups: the picture shown.
  int graphicSource = 0, graphicNumber = 0, pattern = 0;
};

struct StagePicture {
  int entry = 0;
  double x = 0, y = 0;  // top-left in world dots
  int width = 0, height = 0;
  bool fixed = false;  // keeps the screen position it had when it was made
  double screenX = 0, screenY = 0;
  int layer = 0;  // 0 behind the blocks and characters, 1 in front
  bool stretched = false;
  int duration = kUntilDecideKey;
  int remaining = 0;
  bool stopGame = false, useId = false;
  int id = 0;
  int serial = 0;
};

// An effect animation of the effect database shown over the stage ("エフェクトの実行", a
// body hit): it plays its frames once at its place in the world and is then removed.
struct EffectAnimation {
  int entry = 0;
  double x = 0, y = 0;  // top-left in world dots
  int width = 0, height = 0;
  bool stopGame = false;  // it runs while the game stands still for it
  int serial = 0;
};

// Where the windows of one display position sit: the rectangle for a window of w x h whose
// anchor character's body, in screen dots, is `anchor` (left, top, right, bottom; unused for
// positions 0, 7 and 8). `scrollX`/`scrollY` place stage cells (position 8).
struct MessageRect {
  int x = 0, y = 0, w = 0, h = 0;
};
struct ScreenBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};
MessageRect placeMessage(const MessageWindow& window, const ScreenBox& anchor, double scrollX,
                         double scrollY);
// The keep-on-screen rule: inside the screen and below the 20-dot status line.
MessageRect keepOnScreen(MessageRect r);

}  // namespace kestrova::stage
