#include "scenes/title_scene.h"

#include "app/game_app.h"
#include "diag/error_box.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/startup.h"
#include "platform/text.h"
#include "scenes/menu_cursor.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

constexpr int kDecide = 1, kCancel = 2;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundRefusal = 3;
constexpr uint32_t kFrameColour = 240;
constexpr int kThirdFont = 2, kSecondFont = 1;

gfx::Surface& screen() {
  return gfx::device().backBuffer;
}

int rankingSetting(const records::SystemData* system, int kind) {
  if (!system || kind < 0 || kind >= static_cast<int>(system->rankings.size())) return 0;
  return system->rankings[static_cast<size_t>(kind)].enabled;
}

}  // namespace

int labelLength(std::string_view sjis) {
  int n = 0;
  for (size_t i = 0; i < sjis.size(); ++i, ++n)
    if (text::isSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size()) ++i;
  return n;
}

std::vector<int> visibleEntries(const records::SystemData& system) {
  std::vector<int> out;
  int count = std::min<int>(kTitleEntries, static_cast<int>(system.titleMenu.size()));
  for (int e = 0; e < count; ++e)
    if (system.titleMenu[static_cast<size_t>(e)].visible) out.push_back(e);
  if (out.empty()) out.push_back(0);
  return out;
}

TitleScene::TitleScene(app::GameApp& app)
    : MenuScene(app, app::kSceneTitle, 3, 0, {kSlotTitle, kSlotGameMode, kSlotAccessory, kSlotWindow}) {
  setOwnPhases({[this] { mainMenu(); }, [this] { storedStories(); }});
}

TitleScene::~TitleScene() {
  gfx::releaseSurface(menuImage_);
}

void TitleScene::destroy() {
  gfx::releaseSurface(menuImage_);
  MenuScene::destroy();
}

void TitleScene::playSound(int entry) const {
  if (context().playSound) context().playSound(entry);
}

void TitleScene::prepare() {
  static const records::SystemData kEmpty;
  const records::SystemData& system = context().system ? *context().system : kEmpty;
  visible_ = visibleEntries(system);

  // The cursor starts on the last chosen game mode: its place in the visible list, or the raw
  // mode number when that entry is hidden.
  auto at = std::find(visible_.begin(), visible_.end(), app_.gameMode);
  menuCursor().current().row =
      at != visible_.end() ? static_cast<int32_t>(at - visible_.begin()) : app_.gameMode;

  menuX_ = kMenuX;
  menuY_ = kMenuY;
  if (system.titlePictureMenu) menuX_ = 288 - gfx::slot(kSlotGameMode).width / 2;
  if (!buildMenuImage()) diag::requestClose();
  subState_ = 0;
}

bool TitleScene::buildMenuImage() {
  static const records::SystemData kEmpty;
  const records::SystemData& system = context().system ? *context().system : kEmpty;
  gfx::releaseSurface(menuImage_);
  const bool picture = system.titlePictureMenu != 0;
  const gfx::Surface& sheet = gfx::slot(kSlotGameMode);
  int longest = 0;
  for (int e : visible_)
    if (e < static_cast<int>(system.titleMenu.size()))
      longest = std::max(longest, labelLength(system.titleMenu[static_cast<size_t>(e)].label));
  const int width = picture ? sheet.width + 32 : 32 * longest + 34;
  const int height = 32 * static_cast<int>(visible_.size()) + 2;
  if (!gfx::createBlank(menuImage_, width, height, true, 1, gfx::DTMEMORYTYPE_SYSTEM, false)) return false;

  gfx::fillSurface(menuImage_, 0);
  if (picture) {
    for (size_t i = 0; i < visible_.size(); ++i)
      gfx::blit(menuImage_, 32, 32 * static_cast<int>(i), sheet.width, 32, sheet, 0, 32 * visible_[i], true);
    return true;
  }
  // A window inside a one-pixel margin: the top-left of Window.bmp framed in colour 240.
  const gfx::Surface& window = gfx::slot(kSlotWindow);
  gfx::blit(menuImage_, 1, 1, width - 2, height - 2, window, 0, 0, false);
  gfx::fillRect(menuImage_, 1, 1, width - 2, 1, kFrameColour);
  gfx::fillRect(menuImage_, 1, height - 2, width - 2, 1, kFrameColour);
  gfx::fillRect(menuImage_, 1, 1, 1, height - 2, kFrameColour);
  gfx::fillRect(menuImage_, width - 2, 1, 1, height - 2, kFrameColour);
  gfx::Font& font = gfx::font(kThirdFont);
  for (size_t i = 0; i < visible_.size(); ++i) {
    int e = visible_[i];
    if (e < static_cast<int>(system.titleMenu.size()))
      font.drawText(menuImage_, 32, 32 * static_cast<int>(i), system.titleMenu[static_cast<size_t>(e)].label);
  }
  return true;
}

void TitleScene::draw() {
  const gfx::Surface& title = gfx::slot(kSlotTitle);
  gfx::blit(screen(), 0, 0, 640, 480, title, 0, 0, false);
  if (menuImage_.bLost) buildMenuImage();
  gfx::blit(screen(), menuX_, menuY_, menuImage_.width, menuImage_.height, menuImage_, 0, 0, true);
  if (services().paletteAnimationStep) services().paletteAnimationStep();
}

void TitleScene::drawCursor(int sx, int sy, int size) {
  const MenuCursor::State& c = menuCursor().current();
  gfx::blit(screen(), c.x, c.y, size, size, gfx::slot(kSlotAccessory), sx, sy, true);
}

void TitleScene::fadeOutTo(int32_t scene) {
  app_.nextSceneType = scene;
  phase = fadeOutPhase();
}

void TitleScene::mainMenu() {
  InputDevice* input = context().input;
  const uint16_t dirs = input ? input->direction : 0;
  const uint16_t buttons = input ? input->buttons : 0;
  MenuCursor& cursor = menuCursor();
  cursor.gridStep(dirs, menuX_, menuY_, 0, 32, 1, static_cast<int>(visible_.size()));
  if (MenuCursor::cursorSound(dirs, 2)) playSound(kSoundCursor);

  if (!(buttons & kDecide)) {
    draw();
    drawCursor(0, 0, 32);
    return;
  }
  playSound(kSoundDecide);
  int row = std::clamp<int>(cursor.current().row, 0, static_cast<int>(visible_.size()) - 1);
  decide(visible_[static_cast<size_t>(row)]);
}

void TitleScene::decide(int entry) {
  const SceneContext& ctx = context();
  app_.gameMode = entry;
  switch (entry) {
    case app::kModeNewStory:
      app_.playKind = app::kPlayStory;
      app_.rankingFlag = rankingSetting(ctx.system, app::kPlayStory);
      if (ctx.startNewStory) ctx.startNewStory();
      fadeOutTo(app::kSceneWorldMap);
      break;
    case app::kModeContinueStory:
      app_.playKind = app::kPlayStory;
      app_.rankingFlag = rankingSetting(ctx.system, app::kPlayStory);
      menuCursor().push(false);
      phase = 2;
      subState_ = 0;
      break;
    case app::kModeChallenge:
      app_.playKind = app::kPlayChallenge;
      app_.rankingFlag = rankingSetting(ctx.system, app::kPlayChallenge);
      if (ctx.loadOrResetChallenge) ctx.loadOrResetChallenge();
      fadeOutTo(app::kSceneChallenge);
      break;
    case app::kModeFreePlay:
      app_.playKind = app::kPlayFree;
      app_.rankingFlag = rankingSetting(ctx.system, app::kPlayFree);
      if (ctx.openFreeStage && ctx.openFreeStage()) fadeOutTo(app::kSceneStage);
      break;
    case app::kModeReplay:
      app_.playKind = app::kPlayReplay;
      app_.rankingFlag = rankingSetting(ctx.system, app::kPlayReplay);
      if (ctx.openReplay && ctx.openReplay()) fadeOutTo(app::kSceneStage);
      break;
    case app::kModeOptions:
      fadeOutTo(app::kSceneOptions);
      break;
    case app::kModeQuit:
      // The program ends; the menu stays as it is until the window closes.
      if (ctx.postClose)
        ctx.postClose();
      else
        diag::requestClose();
      break;
    default:
      break;
  }
}

void TitleScene::storedStories() {
  const SceneContext& ctx = context();
  MenuCursor& cursor = menuCursor();
  if (subState_ == 0) {
    cursor.current() = {};
    listTop_ = 0;
    stories_ = ctx.refreshStoredStories ? ctx.refreshStoredStories() : StoredStories{};
    subState_ = 1;
  }
  InputDevice* input = ctx.input;
  const uint16_t dirs = input ? input->direction : 0;
  const uint16_t buttons = input ? input->buttons : 0;
  const int total = static_cast<int>(stories_.size());
  const int rows = std::min(total, 10);
  cursor.listStep(dirs, MenuCursor::Axis::Row, listTop_, kStoryListY, 16, kStoryListX, rows, total, true);
  if (MenuCursor::cursorSound(dirs, 2)) playSound(kSoundCursor);

  if (buttons & kDecide) {
    int slot = cursor.current().row;
    if (slot < 0 || slot >= total || !stories_[static_cast<size_t>(slot)].exists) {
      playSound(kSoundRefusal);
      return;
    }
    playSound(kSoundDecide);
    if (ctx.loadStory) ctx.loadStory(slot);
    fadeOutTo(app::kSceneWorldMap);
    return;
  }
  if (buttons & kCancel) {
    playSound(kSoundCancel);
    cursor.pop(MenuCursor::PopMode::Keep);
    phase = 1;
    subState_ = 0;
    return;
  }

  const gfx::Surface& title = gfx::slot(kSlotTitle);
  gfx::blit(screen(), 0, 0, 640, 480, title, 0, 0, false);
  if (services().paletteAnimationStep) services().paletteAnimationStep();
  // The stored-story list: a text window of ten rows with the slot number and save time.
  gfx::Font& font = gfx::font(kSecondFont);
  const gfx::Surface& window = gfx::slot(kSlotWindow);
  gfx::blit(screen(), kStoryListX, kStoryListY, 320, 16 * rows, window, 0, 0, false);
  for (int i = 0; i < rows; ++i) {
    int y = kStoryListY + 16 * i;
    int s = listTop_ + i;
    if (s >= total) break;
    if (i != rows - 1) gfx::fillRect(screen(), kStoryListX, y + 15, 320, 1, kFrameColour);
    font.drawTextf(screen(), kStoryListX + 16, y, "%d", s + 1);
    // The save time is a Windows SYSTEMTIME: year, month, day of week, day, hour, minute, ...
    const records::StoredStory& story = stories_[static_cast<size_t>(s)];
    if (story.exists)
      font.drawTextf(screen(), kStoryListX + 64, y, "%04d/%02d/%02d %02d:%02d\n", story.time[0],
                     story.time[1], story.time[3], story.time[4], story.time[5]);
  }
  drawCursor(64, 0, 16);
}

}  // namespace kestrova::scenes
