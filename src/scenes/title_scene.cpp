/*
 * Runs the title screen: a menu of the visible game modes, the list of stored stories and the file
 * dialogs for free play and replays. The main menu is phase 1 and the story list phase 2; an open
 * dialog takes over the main menu's frames until it closes. A choice first fills the shared flow
 * and play state, then fades out to the scene that reads them. The menu is drawn once into its own
 * image, which is then copied to the screen, and menu rows are turned into entry numbers through
 * the visible list.
 */
#include "scenes/title_scene.h"

#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/free_play.h"
#include "scenes/menu_drawing.h"
#include "scenes/story.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

// Bit masks tested against the input's buttons.
constexpr int kDecide = 1, kCancel = 2;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundRefusal = 3;
constexpr uint32_t kFrameColour = 240;
constexpr int kThirdFont = 2, kSecondFont = 1;

// A kind without a ranking record counts as switched off.
int rankingSetting(const records::SystemData& system, int kind) {
  if (kind < 0 || kind >= static_cast<int>(system.rankings.size())) return 0;
  return system.rankings[static_cast<size_t>(kind)].enabled;
}

}  // namespace

// Counts characters, not bytes: a lead byte and the byte after it are one, so a one-byte letter
// followed by a two-byte character gives 2. A lead byte at the very end still counts as one and
// nothing past the end is read.
int labelLength(std::string_view sjis) {
  int n = 0;
  for (size_t i = 0; i < sjis.size(); ++i, ++n)
    if (text::isSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size()) ++i;
  return n;
}

// The result is never empty: with everything hidden, entry 0 is shown. mainMenu relies on this
// when it clamps the row to size - 1. That entry may lack a record when the menu settings are
// empty, so users of the list check the index before reading a label.
std::vector<int> visibleEntries(const records::SystemData& system) {
  std::vector<int> out;
  int count = std::min<int>(kTitleEntries, static_cast<int>(system.titleMenu.size()));
  for (int e = 0; e < count; ++e)
    if (system.titleMenu[static_cast<size_t>(e)].visible) out.push_back(e);
  if (out.empty()) out.push_back(0);
  return out;
}

TitleScene::TitleScene(const SceneServices& services)
    : MenuScene(services, kSceneTitle, 3, 0, {kSlotTitle, kSlotGameMode, kSlotAccessory, kSlotWindow}) {
  // The order matters: the first function serves phase 1 and the second phase 2, the numbers
  // decide and storedStories assign.
  setOwnPhases({[this] { mainMenu(); }, [this] { storedStories(); }});
}

TitleScene::~TitleScene() {
  gfx::releaseSurface(menuImage_);
}

// The menu image belongs to this scene, so it is released here, before the base class cleans up.
void TitleScene::destroy() {
  gfx::releaseSurface(menuImage_);
  MenuScene::destroy();
}

void TitleScene::prepare() {
  const records::SystemData& system = files_.system();
  visible_ = visibleEntries(system);

  // The cursor starts on the last chosen game mode: its place in the visible list, or the raw
  // mode number when that entry is hidden.
  const int32_t gameMode = flow_.state().gameMode;
  auto at = std::find(visible_.begin(), visible_.end(), gameMode);
  input_.menuCursor().current().row =
      at != visible_.end() ? static_cast<int32_t>(at - visible_.begin()) : gameMode;

  menuX_ = kMenuX;
  menuY_ = kMenuY;
  // The pictures start 32 pixels into the image, after the cursor column, so 288 centres them on
  // the 640-pixel screen: a 200-pixel sheet gives 188, and the pictures run from 220 to 420.
  if (system.titlePictureMenu) menuX_ = 288 - draw_.slot(kSlotGameMode).width / 2;
  if (!buildMenuImage()) flow_.requestClose();
  subState_ = 0;
}

// Releases the old image before making a new one, so it can be called again to rebuild. False
// means the surface could not be created; prepare then asks the program to close.
bool TitleScene::buildMenuImage() {
  const records::SystemData& system = files_.system();
  gfx::releaseSurface(menuImage_);
  const bool picture = system.titlePictureMenu != 0;
  const gfx::Surface& sheet = draw_.slot(kSlotGameMode);
  int longest = 0;
  for (int e : visible_)
    if (e < static_cast<int>(system.titleMenu.size()))
      longest = std::max(longest, labelLength(system.titleMenu[static_cast<size_t>(e)].label));
  // A text menu has 32 pixels for the cursor, 32 per character and 2 at the right: a longest label
  // of 5 gives 194. Three entries give a height of 98.
  const int width = picture ? sheet.width + 32 : 32 * longest + 34;
  const int height = 32 * static_cast<int>(visible_.size()) + 2;
  if (!gfx::createBlank(menuImage_, width, height, true, 1, gfx::DTMEMORYTYPE_SYSTEM, false)) return false;

  gfx::fillSurface(menuImage_, 0);
  if (picture) {
    // The target row is the place in the visible list, the source row the entry number: with
    // entries 0 and 2 visible, the strip at y = 64 of the sheet lands at y = 32.
    for (size_t i = 0; i < visible_.size(); ++i)
      gfx::blit(menuImage_, 32, 32 * static_cast<int>(i), sheet.width, 32, sheet, 0, 32 * visible_[i], true);
    return true;
  }
  // A window inside a one-pixel margin: the top-left of Window.bmp framed in colour 240.
  const gfx::Surface& window = draw_.slot(kSlotWindow);
  gfx::blit(menuImage_, 1, 1, width - 2, height - 2, window, 0, 0, false);
  gfx::fillRect(menuImage_, 1, 1, width - 2, 1, kFrameColour);
  gfx::fillRect(menuImage_, 1, height - 2, width - 2, 1, kFrameColour);
  gfx::fillRect(menuImage_, 1, 1, 1, height - 2, kFrameColour);
  gfx::fillRect(menuImage_, width - 2, 1, 1, height - 2, kFrameColour);
  gfx::Font& font = draw_.font(kThirdFont);
  for (size_t i = 0; i < visible_.size(); ++i) {
    int e = visible_[i];
    if (e < static_cast<int>(system.titleMenu.size()))
      font.drawText(menuImage_, 32, 32 * static_cast<int>(i), system.titleMenu[static_cast<size_t>(e)].label);
  }
  return true;
}

void TitleScene::draw() {
  const gfx::Surface& title = draw_.slot(kSlotTitle);
  gfx::blit(screen(), 0, 0, 640, 480, title, 0, 0, false);
  // A lost surface has no usable contents, so the image is rebuilt before it is copied.
  if (menuImage_.bLost) buildMenuImage();
  gfx::blit(screen(), menuX_, menuY_, menuImage_.width, menuImage_.height, menuImage_, 0, 0, true);
  draw_.paletteAnimationStep();
}

void TitleScene::drawCursor(int sx, int sy, int size) {
  const MenuCursor::State& c = input_.menuCursor().current();
  gfx::blit(screen(), c.x, c.y, size, size, draw_.slot(kSlotAccessory), sx, sy, true);
}

// While a dialog is open it gets the whole frame, so the menu cursor does not move behind it.
void TitleScene::mainMenu() {
  if (dialog_) {
    dialogFrame();
    return;
  }
  const InputDevice& input = input_.device();
  const uint16_t dirs = input.direction;
  const uint16_t buttons = input.buttons;
  MenuCursor& cursor = input_.menuCursor();
  cursor.gridStep(dirs, menuX_, menuY_, 0, 32, 1, static_cast<int>(visible_.size()));
  if (MenuCursor::cursorSound(dirs, 2)) sound_.playSound(kSoundCursor);

  if (!(buttons & kDecide)) {
    draw();
    drawCursor(0, 0, 32);
    return;
  }
  sound_.playSound(kSoundDecide);
  // prepare may have stored a raw mode number as the row, which can lie past the list: row 4 with
  // three visible entries becomes 2.
  int row = std::clamp<int>(cursor.current().row, 0, static_cast<int>(visible_.size()) - 1);
  decide(visible_[static_cast<size_t>(row)]);
}

void TitleScene::decide(int entry) {
  const records::SystemData& system = files_.system();
  FlowState& state = flow_.state();
  // Remembered so that prepare can put the cursor back on this entry the next time the title is
  // entered.
  state.gameMode = entry;
  switch (entry) {
    case kModeNewStory:
      state.playKind = kPlayStory;
      state.rankingFlag = rankingSetting(system, kPlayStory);
      startNewStory(flow_.playState(), system, files_.worldMap());
      fadeOutTo(kSceneWorldMap);
      break;
    case kModeContinueStory:
      state.playKind = kPlayStory;
      state.rankingFlag = rankingSetting(system, kPlayStory);
      // Saves the main menu's cursor before the story list resets it; cancelling the list pops it
      // again.
      input_.menuCursor().push(false);
      phase = 2;
      // Makes storedStories set itself up on its first frame, which reads the list of stories
      // afresh.
      subState_ = 0;
      break;
    case kModeChallenge:
      state.playKind = kPlayChallenge;
      state.rankingFlag = rankingSetting(system, kPlayChallenge);
      files_.loadOrResetChallenge(flow_.playState());
      fadeOutTo(kSceneChallenge);
      break;
    case kModeFreePlay:
      state.playKind = kPlayFree;
      state.rankingFlag = rankingSetting(system, kPlayFree);
      // Nothing is loaded yet: dialogFrame does that once a file is confirmed, using the entry
      // number to tell free play from a replay.
      openDialog(freeStageDialog(files_.resolver(), flow_.english()), entry);
      break;
    case kModeReplay:
      state.playKind = kPlayReplay;
      state.rankingFlag = rankingSetting(system, kPlayReplay);
      openDialog(openReplayDialog(files_.resolver(), flow_.english()), entry);
      break;
    case kModeOptions:
      fadeOutTo(kSceneOptions);
      break;
    case kModeQuit:
      // The program ends; the menu stays as it is until the window closes.
      flow_.requestClose();
      break;
    default:
      break;
  }
}

// The mark lives exactly as long as the dialog. The menu and the dialog are drawn here because
// mainMenu has skipped its own drawing on this frame; the first step of the dialog comes with the
// next frame.
void TitleScene::openDialog(ui::FileDialog::Setup setup, int entry) {
  dialog_ = std::make_unique<ui::FileDialog>(std::move(setup));
  dialogMark_ = std::make_unique<OpenDialogMark>(flow_);
  dialogEntry_ = entry;
  draw();
  dialog_->render(dialogPainter(draw_, kSlotWindow));
}

void TitleScene::dialogFrame() {
  const ui::DialogStatus status = dialog_->step(dialogInput(input_));
  if (status == ui::DialogStatus::Open) {
    draw();
    dialog_->render(dialogPainter(draw_, kSlotWindow));
    return;
  }
  // Moving the dialog out lets mainMenu resume on the next frame, while the local owner keeps it
  // alive for the chosen path read below.
  const std::unique_ptr<ui::FileDialog> done = std::move(dialog_);
  dialogMark_.reset();
  draw();
  drawCursor(0, 0, 32);
  // Cancelled: the title menu carries on.
  if (status != ui::DialogStatus::Confirmed) return;
  std::string message;
  if (dialogEntry_ == kModeFreePlay) {
    // Free play of the chosen file, a stage file or the stage inside a replay file.
    const std::string path = done->chosenRelative();
    // The stage is loaded before the fade-out starts, so a file that fails shows its message and
    // closes the program without entering the stage scene.
    if (!loadStageForPlay(files_, path, false, files_.freeStage(), &message)) {
      diag::errorBox(message);
      flow_.requestClose();
      return;
    }
    flow_.state().stagePath = path;
    flow_.state().fromChallenge = false;
  } else if (!files_.loadReplay(done->chosen(), &message)) {
    diag::errorBox(message.empty() ? done->chosen().string() + " を読み込めません" : message);
    flow_.requestClose();
    return;
  }
  fadeOutTo(kSceneStage);
}

void TitleScene::storedStories() {
  MenuCursor& cursor = input_.menuCursor();
  // Runs once per visit: the cursor and scroll position start at the top and the stored stories
  // are read again.
  if (subState_ == 0) {
    cursor.current() = {};
    listTop_ = 0;
    stories_ = files_.storedStories();
    subState_ = 1;
  }
  const InputDevice& input = input_.device();
  const uint16_t dirs = input.direction;
  const uint16_t buttons = input.buttons;
  const int total = static_cast<int>(stories_.size());
  // At most ten stories are shown at a time; listTop_ holds the scroll position for longer lists.
  const int rows = std::min(total, 10);
  cursor.listStep(dirs, MenuCursor::Axis::Row, listTop_, kStoryListY, 16, kStoryListX, rows, total, true);
  if (MenuCursor::cursorSound(dirs, 2)) sound_.playSound(kSoundCursor);

  if (buttons & kDecide) {
    int slot = cursor.current().row;
    // The row indexes the whole list, not the ten visible lines. The range test also covers an
    // empty list, where no row is valid.
    if (slot < 0 || slot >= total || !stories_[static_cast<size_t>(slot)].exists) {
      sound_.playSound(kSoundRefusal);
      return;
    }
    // A slot that was listed but cannot be read now is refused like an empty one.
    if (!files_.loadStory(slot, flow_.playState())) {
      sound_.playSound(kSoundRefusal);
      // The list is read again so that it shows what is stored now.
      stories_ = files_.storedStories();
      return;
    }
    sound_.playSound(kSoundDecide);
    fadeOutTo(kSceneWorldMap);
    return;
  }
  if (buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    // Undoes the push made in decide, then phase 1 brings the main menu back on the next frame.
    cursor.pop(MenuCursor::PopMode::Keep);
    phase = 1;
    subState_ = 0;
    return;
  }

  const gfx::Surface& title = draw_.slot(kSlotTitle);
  gfx::blit(screen(), 0, 0, 640, 480, title, 0, 0, false);
  // This state does not go through draw(), so it has to advance the palette animation itself.
  draw_.paletteAnimationStep();
  drawStoredStories(screen(), draw_.slot(kSlotWindow), draw_.font(kSecondFont), kStoryListX, kStoryListY,
                    listTop_, rows, stories_);
  drawCursor(64, 0, 16);
}

void TitleScene::dumpState(diag::JsonWriter& out) const {
  MenuScene::dumpState(out);
  out.field("menu", phase == 2 ? "stories" : "main");
  // The dialog fields are written only while a dialog is open; their absence tells a reader of the
  // dump that the menu has the input.
  if (dialog_) {
    out.field("dialog", dialogEntry_ == kModeFreePlay ? "free_stage" : "open_replay");
    out.field("dialog_cursor", static_cast<int64_t>(dialog_->cursor()));
    out.field("dialog_files", static_cast<int64_t>(dialog_->entries().size()));
  }
  out.beginArray("visible");
  for (int e : visible_) out.element(static_cast<int64_t>(e));
  out.endArray();
}

}  // namespace kestrova::scenes
