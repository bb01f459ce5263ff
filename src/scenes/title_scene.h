#pragma once
// The title: the title picture with a vertical menu of up to seven entries (text labels or
// rows of "bmp\GameMode.bmp"), and the stored-story list for continuing a story.
#include "gfx/surface.h"
#include "records/system_data.h"
#include "scenes/dialog_frame.h"
#include "scenes/menu_scene.h"

#include <array>
#include <memory>
#include <vector>

namespace kestrova::scenes {

// The title's surface slots: Title.bmp, GameMode.bmp, Accessory.bmp, Window.bmp.
inline constexpr int kSlotTitle = 47, kSlotGameMode = 48, kSlotAccessory = 49, kSlotWindow = 45;
inline constexpr int kTitleEntries = 7;
inline constexpr int kMenuX = 192, kMenuY = 240;
inline constexpr int kStoryListX = 160, kStoryListY = 160;

// Length of a Shift-JIS label in characters (a double-byte character counts as one).
int labelLength(std::string_view sjis);
// Entry numbers of the visible entries, in order; entry 0 alone when none is visible.
std::vector<int> visibleEntries(const records::SystemData& system);

class TitleScene final : public MenuScene {
 public:
  explicit TitleScene(const SceneServices& services);
  ~TitleScene() override;

  void destroy() override;

  // For tests.
  const std::vector<int>& visible() const { return visible_; }
  int menuX() const { return menuX_; }
  const gfx::Surface& menuImage() const { return menuImage_; }
  void dumpState(diag::JsonWriter& out) const override;
  const ui::FileDialog* dialog() const { return dialog_.get(); }

 private:
  void prepare() override;
  void draw() override;
  void mainMenu();
  void storedStories();
  bool buildMenuImage();
  void drawCursor(int sx, int sy, int size);
  void decide(int entry);
  // The free-play or replay file dialog over the title, one frame.
  void openDialog(ui::FileDialog::Setup setup, int entry);
  void dialogFrame();
  gfx::Surface& screen() { return draw_.backBuffer(); }

  std::vector<int> visible_;
  int menuX_ = kMenuX, menuY_ = kMenuY;
  int32_t listTop_ = 0;
  int subState_ = 0;
  StoredStories stories_{};
  gfx::Surface menuImage_;
  std::unique_ptr<ui::FileDialog> dialog_;
  std::unique_ptr<OpenDialogMark> dialogMark_;
  int dialogEntry_ = 0;  // the title entry that opened it
};

}  // namespace kestrova::scenes
