#pragma once
// The options: colour variant, music on or off, effect volume, ranking entry mode and entry
// name. Colour and volume take effect while they change, the music switch when the scene is
// left; user_data\Option.dat is saved then.
#include "gfx/surface.h"
#include "scenes/dialog_frame.h"
#include "scenes/menu_scene.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::scenes {

inline constexpr int kOptionEntries = 6;

// Entry numbers of the visible option entries; entry 0 alone when none is visible.
std::vector<int> visibleOptionEntries(const records::SystemData& system);

// The name the name entry gives: at most three characters (a double-byte character counts as
// one), cut at a character boundary.
std::string limitEntryName(std::string_view sjis);

class OptionScene final : public MenuScene {
 public:
  explicit OptionScene(const SceneServices& services);
  ~OptionScene() override;

  void destroy() override;
  void fadeOut() override;
  void dumpState(diag::JsonWriter& out) const override;

  const std::vector<int>& visible() const { return visible_; }
  // The entry-name dialog while it is open (null otherwise).
  const NameDialog* nameDialog() const { return nameDialog_.get(); }
  // The value text of entry `entry` as the screen shows it (Shift-JIS).
  std::string valueText(int entry) const;

 private:
  void prepare() override;
  void draw() override;
  void options();
  void drawScreen();
  void apply(int entry);
  void choose();
  void change();
  void editName();

  std::vector<int> visible_;
  int subState_ = 0;
  int edited_ = -1;
  int chosenRow_ = 0;
  int64_t before_ = 0;
  int64_t maximum_ = 0;
  gfx::Surface work_;
  std::unique_ptr<NameDialog> nameDialog_;
};

}  // namespace kestrova::scenes
