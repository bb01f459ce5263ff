#pragma once
// The world-map menu: save the story into one of 99 slots, switch auto-save on or off, go back
// to the map or to the title.
#include "scenes/menu_scene.h"

#include <string>
#include <vector>

namespace kestrova::scenes {

inline constexpr int kSlotSymbol = 50;
inline constexpr int kMapMenuEntries = 4;
inline constexpr int kMapMenuX = 264, kMapMenuY = 192;
inline constexpr int kSaveListX = 152, kSaveListY = 160;

// Entry numbers of the visible map-menu entries, in order; entry 0 alone when none is visible.
std::vector<int> visibleMapMenuEntries(const records::SystemData& system);

class MapMenuScene final : public MenuScene {
 public:
  explicit MapMenuScene(const SceneServices& services);

  void dumpState(diag::JsonWriter& out) const override;

 private:
  void prepare() override;
  void draw() override;
  void menu();
  void save();
  void autoSave();
  void backToMap();
  void backToTitle();

  void drawMenu();
  void drawCursor(int sx, int sy);
  void drawMessage();
  // Saves into `slot`; a failure is shown on the screen for a while.
  bool saveInto(int slot);
  // Ends a sub-menu: the cursor of the menu comes back.
  void backToMenu();

  std::vector<int> visible_;
  int32_t listTop_ = 0;
  int chosenSlot_ = 0;
  int subState_ = 0;
  StoredStories stories_{};
  std::string message_;
  int messageFrames_ = 0;
};

}  // namespace kestrova::scenes
