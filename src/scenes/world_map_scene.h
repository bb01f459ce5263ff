#pragma once
// The world map: the story's hub. The hero walks the map cell by cell; a stage point asks
// whether to play its stage and starts the stage scene; cancel opens the world-map menu. After
// a stage the map auto-saves into the slot last saved to.
#include "scenes/menu_scene.h"
#include "scenes/story.h"

#include <string>

namespace kestrova::scenes {

// The world map's surface slots.
inline constexpr int kSlotWorldBack = 54, kSlotWorldChips = 52, kSlotWorldEvents = 53, kSlotMapImage = 67;
// The hero is always drawn at screen cell (9, 7).
inline constexpr int kHeroCellX = 9, kHeroCellY = 7;
// The text shown in the game when a save could not be written (the report log says why).
inline constexpr const char* kSaveFailedText = "セーブできませんでした！";
inline constexpr int kMessageFrames = 180;

class WorldMapScene final : public MenuScene {
 public:
  explicit WorldMapScene(const SceneServices& services);

  void enter() override;
  void fadeIn() override;
  void dumpState(diag::JsonWriter& out) const override;

  int heroX() const { return x_; }
  int heroY() const { return y_; }

 private:
  void prepare() override;
  void draw() override;
  void walking();
  void question();
  void fadeInDone();

  // Moves the hero to (x, y) and the view with it.
  void place(int x, int y);
  void drawMapImage();
  void drawFrame(bool information);
  void selectStage();
  void startStage();
  void ask();
  void rankingButtons(uint16_t buttons);
  // The ranking panel is shown: the story keeps rankings and the player switched it on.
  bool rankingPanelShown() const;
  void showMessage(std::string sjis);
  gfx::Surface& screen() { return draw_.backBuffer(); }

  int x_ = 0, y_ = 0;
  int viewX_ = 0, viewY_ = 0;
  // Where the hero was before its last move: a declined question steps it back there.
  int backX_ = 0, backY_ = 0;
  MapSpot spot_;
  Rankings* rankings_ = nullptr;
  int32_t bestScore_ = 0;
  int facing_ = 0;
  int heroFrame_ = 0;
  int subState_ = 0;
  bool information_ = true;
  bool stageLoaded_ = false;
  // A question declined where the hero could not step back is not asked again until it moves.
  bool declinedHere_ = false;
  std::string message_;
  int messageFrames_ = 0;
};

// The number of decimal digits the lives display gives `lives` (one for infinite lives).
int livesDigits(int64_t lives);

}  // namespace kestrova::scenes
