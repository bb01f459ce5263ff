#pragma once
// Drawing a stage into the back buffer: backgrounds, blocks, the hero, items, characters and
// shots by draw layer, the foreground, what other parts draw over the stage (pictures,
// effects, message windows), the status display and the time. Drawing also ends two lives:
// a dead character whose death animation has run out is removed, and the hero's finished
// death animation is reported to the scene, which runs the death ending.
#include "gfx/effects.h"
#include "gfx/surface.h"
#include "records/database.h"
#include "records/system_data.h"
#include "scenes/animation.h"
#include "scenes/services.h"
#include "stage/stage.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova::scenes {

// The surface slots a stage draws from.
inline constexpr int kStageSlotBlocks = 2;
inline constexpr int kStageSlotCharacters = 4;  // Character1..8.bmp: plain, mirrored, plain, ...
inline constexpr int kStageSlotShots = 20;      // 21: mirrored
inline constexpr int kStageSlotItems = 40;
inline constexpr int kStageSlotMarks = 43;
inline constexpr int kStageSlotWindow = 45;
inline constexpr int kStageSlotStatusStrip = 46;  // 640 x 20 strip behind the status display
inline constexpr int kStageSlotStatusIcons = 50;  // status icons and bars
inline constexpr int kStageSlotSystem = 51;       // the system picture: captions, digits, cursor
inline constexpr int kStageSlotBackgrounds = 55;  // 55..62: the stage's eight backgrounds
inline constexpr int kStageBackgrounds = 8;

// Pictures of the system picture (x, y, width, height).
struct PictureRect {
  int x, y, w, h;
};
inline constexpr PictureRect kStageCaption{0, 0, 128, 32};
inline constexpr PictureRect kReplayCaption{0, 32, 128, 32};
inline constexpr PictureRect kClearCaption{0, 64, 128, 32};
inline constexpr PictureRect kGameOverCaption{0, 96, 144, 32};
inline constexpr PictureRect kStartCaption{160, 0, 80, 32};
inline constexpr PictureRect kMenuCursor{160, 32, 16, 16};
inline constexpr PictureRect kExtraLifeIcon{176, 32, 16, 16};
inline constexpr int kBigDigitsY = 160;  // ten 32 x 32 digits from x 0

// A background of the stage as its record stores it.
struct BackgroundView {
  bool visible = true;
  bool plainColour = false;
  uint32_t colour = 16;
  int layer = 0;  // 0 behind everything, 1 in front of the blocks and characters
  double rateX = 0.1, rateY = 0.1;
  bool autoX = false, autoY = false;
  double speedX = 0, speedY = 0;  // dots per frame
  std::string file;               // stored name of the picture

  static BackgroundView from(const records::BackgroundDef& record);
};

// The length and change of a character's HP or SP bar while it shows (in fiftieths of the
// maximum), and how many frames it has left.
struct BarView {
  int frames = 0;
  int length = 0;
  int change = 0;
};

class StageDrawer;

// What other parts draw into the stage picture. The defaults draw nothing. `stopped` is set in
// frames in which the world stands still (the pause menu, a modal wait).
class StageOverlays {
 public:
  virtual ~StageOverlays() = default;
  // A new world was set up: every list is emptied.
  virtual void reset() {}
  // The drawer they draw for (its pictures of items and characters).
  virtual void setStageDrawer(StageDrawer*) {}
  // Before anything is drawn: a running screen effect prepares its work surface.
  virtual void prepare(gfx::Surface&, stage::Stage&, bool /*stopped*/) {}
  // Pictures of "ピクチャーの表示" of one layer (0 behind the blocks, 1 in front); a picture
  // whose time has run out is removed.
  virtual void pictures(gfx::Surface&, stage::Stage&, int /*layer*/, bool /*stopped*/) {}
  // The condition range display of the characters on screen.
  virtual void rangeDisplay(gfx::Surface&, const stage::Stage&) {}
  // Draws a character's picture (`cell` of `sheet`, `size` dots square at (x, y)) through the
  // effect running on it; false when none runs and the picture is to be drawn plainly.
  virtual bool drawCharacter(gfx::Surface&, const stage::Stage&, const stage::Chara&,
                             const gfx::Surface& /*sheet*/, int /*sx*/, int /*sy*/, int /*cell*/, int /*x*/,
                             int /*y*/, int /*size*/, bool /*stopped*/) {
    return false;
  }
  // Effects running on a character (drawn for hidden and off-screen characters too).
  virtual void characterEffects(gfx::Surface&, const stage::Stage&, const stage::Chara&) {}
  // Character and screen effects, message windows, the running screen effect.
  virtual void effects(gfx::Surface&, const stage::Stage&) {}
  virtual void messages(gfx::Surface&, stage::Stage&, bool /*stopped*/) {}
  virtual void screenEffect(gfx::Surface&, stage::Stage&, bool /*stopped*/) {}
  // A blink of the screen effect hides the picture: only the backgrounds are drawn over it.
  virtual bool backgroundsOnly() const { return false; }
  // The part of the frame that shows once the running screen effect has drawn it (prepared);
  // the stage picture may leave out the rest.
  virtual gfx::PixelArea shownArea(const gfx::Surface& back, const stage::Stage&) const {
    return {0, 0, back.width, back.height};
  }
  // The screen colour change, applied last.
  virtual void screenColour(gfx::Surface&, stage::Stage&, bool /*stopped*/) {}
};

// The values of the status display the world does not hold.
struct StatusValues {
  int64_t totalBefore = 0;  // the play's total score before this stage
  int32_t lives = 0;        // lives left (999999: infinite)
};

// How the stage is drawn this frame.
struct StageView {
  bool paused = false;     // stopped: the pause menu or a modal wait (nothing moves)
  bool pauseMenu = false;  // the pause menu is open
  bool bottomLine = true;  // the free-play or test-play line may be drawn
  StatusValues status;
};

class StageDrawer {
 public:
  StageDrawer(DrawService& draw, const records::ProjectDatabase& database, const records::SystemData& system,
              bool directStart, bool launchedByEditor);
  ~StageDrawer();
  StageDrawer(const StageDrawer&) = delete;
  StageDrawer& operator=(const StageDrawer&) = delete;

  // The stage graphics of the databases: character-exclusive bitmaps, sword and effect
  // images. A file that cannot be loaded is logged and the stage goes on without it.
  void loadGraphics();
  void releaseGraphics();
  // A fresh world: animations start over, background offsets return to 0.
  void reset(const stage::Stage& world);
  void setOverlays(StageOverlays* overlays) {
    overlays_ = overlays ? overlays : &noOverlays_;
    overlays_->setStageDrawer(this);
  }

  // Draws the stage. True on the frame the hero's death animation ends.
  bool draw(stage::Stage& world, const StageView& view);

  // Pieces the scene draws over the stage.
  void drawPicture(const PictureRect& picture, int x, int y, int alpha = 255);
  void drawBigNumber(int x, int y, long long number, int minDigits);
  // Pattern `pattern` (from 1; 0 none) of a graphic source's 32-dot cells at (x, y), as an
  // item is drawn.
  void drawGraphic(int source, int number, int pattern, int x, int y);
  // A text of the system text table centred on x 320 in the second font.
  void drawCentredText(int index, int y);
  const std::string& systemText(int index) const;

  // What drawing found (for tests).
  int drawnObjects() const { return drawnObjects_; }
  const AnimationPlayer* animationOf(int serial) const;
  // The background offsets of automatic scrolling.
  std::array<double, 2> backgroundOffset(int index) const;

 private:
  struct ObjectAnimation {
    AnimationPlayer player;
    int set = -1;
    bool dying = false;
    bool deathPlays = false;  // the set's death animation plays (else the picture holds)
    bool finished = false;    // the death has played out
    int hold = 0;             // a death without a death animation: frames the picture stays
    int32_t pattern = 0;
  };
  struct Sheet {
    const gfx::Surface* surface = nullptr;
    int cell = 32;
  };
  struct OwnedPicture {
    gfx::Surface plain, mirrored;
  };

  gfx::Surface& screen() { return draw_.backBuffer(); }
  void stepBackgrounds(const stage::Stage& world);
  void drawBackgrounds(const stage::Stage& world, int layer);
  void drawBlocks(stage::Stage& world, int layer);
  void drawObjects(stage::Stage& world, int layer, bool layered, bool animate, bool& heroEnded);
  bool drawHero(stage::Stage& world, bool animate);
  void drawCharacter(stage::Stage& world, stage::Chara& c, bool animate);
  void drawItem(stage::Stage& world, const stage::Item& item);
  void drawShot(stage::Stage& world, const stage::Shot& shot);
  // The stage's effect animations, each stepped once a frame and removed when it has played.
  void drawEffectAnimations(stage::Stage& world);
  void drawStatus(const stage::Stage& world, const StatusValues& values);
  void drawBars(const stage::Chara& c, int x, int y);

  // The picture of pattern `pattern` from the sheet of a graphic source, at (x, y), `size`
  // dots square.
  void drawCell(const Sheet& sheet, int pattern, int x, int y, int size);
  // The same for a character, through the effect running on it.
  void drawCharaCell(const stage::Stage& world, const stage::Chara& c, const Sheet& sheet, int pattern, int x,
                     int y, int size);
  Sheet sheetFor(int source, int graphic, bool mirrored);
  ObjectAnimation& animationFor(const stage::Chara& c);
  // One frame of a character's animation; returns the pattern, or kPatternEnded when its
  // death has played out.
  int32_t animate(ObjectAnimation& a, const stage::Chara& c, bool step);

  DrawService& draw_;
  const records::ProjectDatabase& database_;
  const records::SystemData& system_;
  bool directStart_;
  bool launchedByEditor_;
  StageOverlays noOverlays_;
  StageOverlays* overlays_ = &noOverlays_;

  // Frame tables of every animation set's animations.
  std::vector<std::vector<std::vector<records::FrameStep>>> setTables_;
  std::vector<ObjectAnimation> animations_;                 // by character serial
  std::vector<OwnedPicture> exclusive_;                     // by character-exclusive bitmap entry
  std::vector<gfx::Surface> swords_;                        // two per sword type
  std::vector<gfx::Surface> effects_;                       // by effect entry
  std::unordered_map<int, AnimationPlayer> effectPlayers_;  // by effect animation serial
  std::array<std::array<double, 2>, kStageBackgrounds> offsets_{};
  std::vector<uint8_t> visited_;
  int drawnObjects_ = 0;
  bool stopped_ = false;    // the frame being drawn stands still
  gfx::PixelArea shown_{};  // where the stage picture shows this frame (set by draw)
};

// Which animation set entry plays a character's death.
inline constexpr int kDeathAnimation = 4;
// Frames a dying character without a death animation stays on screen.
inline constexpr int kDeathHoldFrames = 30;

}  // namespace kestrova::scenes
