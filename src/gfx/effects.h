#pragma once
// Screen and character effects: the runner that moves an effect's value from its start to its
// end, one step a frame, and the renderers that deform the whole frame or one character's
// picture by that value. Every renderer works on the software surfaces directly.
#include "gfx/surface.h"

#include <array>
#include <cstdint>

namespace kestrova::gfx {

// An effect record: kind (0 none), time in tenths of a second, parameters 1-4.
struct EffectParams {
  int kind = 0;
  int time = 0;
  std::array<int, 4> p{};
};

// Screen kinds.
enum ScreenEffectKind : int {
  kScreenMove = 1,
  kScreenShakeX = 2,
  kScreenShakeY = 3,
  kScreenStripsX = 4,
  kScreenStripsY = 5,
  kScreenWaveX = 6,
  kScreenWaveY = 7,
  kScreenBlink = 8,
  kScreenRotate = 9,
  kScreenIris = 10,
  kScreenZoom = 11,
  kScreenLens = 12,
  kScreenMosaic = 13,
  kScreenKinds = 14,
};
// Character kinds.
enum CharaEffectKind : int {
  kCharaBurst = 1,
  kCharaStripsX = 2,
  kCharaStripsY = 3,
  kCharaWaveX = 4,
  kCharaWaveY = 5,
  kCharaBlink = 6,
  kCharaRotateA = 7,
  kCharaRotateB = 8,
  kCharaFlip = 9,
  kCharaIris = 10,
  kCharaZoom = 11,
  kCharaLens = 12,
  kCharaColour = 13,
  kCharaTranslucent = 14,
  kCharaMosaic = 15,
  kCharaBlur = 16,
  kCharaKinds = 17,
};

// A running effect (one for the screen, one per character).
struct EffectRunner {
  int number = 0;  // the effect's record number; 0 none
  bool screen = true;
  EffectParams record;  // the copy in use (forward or reversed)
  EffectParams forward, reversed;
  int mode = 0;    // 0 forward, 1 reversed, 2 there and back
  int repeat = 0;  // start again at the end
  bool reversedNow = false;
  double value = 0, step = 0;
  int phase = 0;          // wave phase in degrees, blink frame counter
  bool visible = false;   // blink state (starts hidden)
  bool constant = false;  // the value counts tenths of a second up to the record's time
  int frames = 0;         // frames run by a constant effect
  int limit = 0;          // the record's time, tenths
  double shake = 0;       // the shake offset
  int shakeDirection = 1;

  bool running() const { return number != 0 && record.kind != 0; }
};

// The reversed copy of a record: start and end swapped (for the screen's "移動" the X pair and
// the Y pair).
EffectParams reversedEffect(const EffectParams& forward, bool screen);
// Starts effect `number` (0 ends the running one) from its record.
void startEffect(EffectRunner& runner, int number, const EffectParams& record, int mode, int repeat,
                 bool screen);
// One frame; true when the effect has ended (the runner is then cleared).
bool stepEffect(EffectRunner& runner);

// Draws the running screen effect: `work` receives a copy of `back`, which is filled with
// palette colour 16 and gets the copy back deformed. `centreX`/`centreY` are the hero's centre
// on the screen. Returns true while a blink hides the picture (the caller draws only the
// backgrounds then).
bool drawScreenEffect(Surface& back, Surface& work, const EffectRunner& runner, int centreX, int centreY,
                      bool direct3D);

// A rectangle of pixels: [x0, x1) x [y0, y1).
struct PixelArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The part of `back` the running screen effect reads when drawn now with the same arguments:
// the whole of it but for a lens that magnifies. The frame needs drawing only there.
PixelArea screenEffectReads(const Surface& back, const EffectRunner& runner, int centreX, int centreY);

// Draws `src` (a character's picture, transparent where it has no picture) at (x, y) of `dst`
// through the character effect. `scale` is the character's enlargement; `colour` the
// palette colour of "色変化" as 0xRRGGBB.
void drawCharaEffect(Surface& dst, const Surface& src, int x, int y, const EffectRunner& runner, int scale,
                     uint32_t colour, bool direct3D);

// Renderers, usable on their own.
// Every pixel of `dst` gets the pixel of `src` it turns from, or `gap` where none does.
void rotateOpaque(Surface& dst, const Surface& src, double degrees, int cx, int cy, uint32_t gap);
void lens(Surface& dst, int dx, int dy, const Surface& src, int cx, int cy, double radius, double distance,
          bool transparent);
void mosaic(Surface& dst, int x, int y, const Surface& src, int block, bool average, bool transparent);

// The widest vector instructions the rotation and the lens may use (they take the widest the
// processor has up to this). Every path gives the same pixels; tests run each one against the
// formula.
enum class VectorPath { Plain, Avx2, Avx512 };
void limitVectorPath(VectorPath widest);
// The path this processor takes, within that limit (the pixel copies of blits follow it too).
VectorPath vectorPath();

// The stage's screen colour: a colour laid over the whole frame at a strength, fading to a new
// setting over a time.
struct ScreenColourFader {
  std::array<double, 4> now{};     // r, g, b, strength 0..100
  std::array<double, 4> target{};  // where the fade goes
  std::array<double, 4> before{};  // the setting before the last change (the return switch)
  std::array<double, 4> from{};
  int frames = 0, elapsed = 0;

  // "画面の色を変更": R, G, B, %, return switch, fade time in tenths.
  void change(const std::array<int, 8>& parameters);
  void step();
  void apply(Surface& back) const;
  bool active() const { return now[3] > 0 || target[3] > 0; }
};

}  // namespace kestrova::gfx
