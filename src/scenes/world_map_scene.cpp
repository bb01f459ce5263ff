/*
 * Runs the map screen from play state to stage start. Entering restores the hero's cell and
 * facing; after the fade-in, two phases hand over to one another: one walks the hero and looks up
 * the point under it, the other asks about that point's stage and either starts it or puts the
 * hero back. They share the cell, the view, the way back and the looked-up spot. Moving the hero
 * therefore takes three steps: place it, look up the spot again and rebuild the cached map
 * picture. Frames are composed by copying that picture and drawing the hero, lives, labels and
 * notice over it.
 */
#include "scenes/world_map_scene.h"

#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/free_play.h"
#include "scenes/menu_drawing.h"
#include "scenes/rankings.h"
#include "scenes/title_scene.h"

#include <algorithm>
#include <cstdlib>

namespace kestrova::scenes {

using records::MapEntry;
using records::MapEvent;
using records::PlayState;
using records::WorldMap;

namespace {

// Bits of the button mask, so several can be down in one frame; the order in which they are tested
// decides which one counts.
constexpr uint16_t kDecide = 1, kCancel = 2, kThird = 4, kFourth = 8;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundLeaveMap = 4, kSoundRanking = 6;
constexpr int kSecondFont = 1;
constexpr int kQuestionCentreX = 304, kQuestionY = 260;
constexpr int kRankingPanelX = 367, kRankingPanelY = 64;

// The story looks at the first ranking entry alone; the size test keeps index 0 from being read in
// an empty list.
bool storyRanking(const records::SystemData& system) {
  return !system.rankings.empty() && system.rankings[0].enabled != 0;
}

}  // namespace

// Starts at one place, or two for a negative number because the minus sign needs one, and adds a
// place per division by ten: 120 goes to 12 and then 1, which gives 3, while -5 gives 2.
int livesDigits(int64_t lives) {
  if (lives == PlayState::kInfiniteLives) return 1;
  int digits = lives < 0 ? 2 : 1;
  for (int64_t v = lives < 0 ? -lives : lives; v >= 10; v /= 10) ++digits;
  return digits;
}

WorldMapScene::WorldMapScene(const SceneServices& services)
    : MenuScene(services, kSceneWorldMap, 15, musicEntryOf(kSceneWorldMap), sceneSlots(kSceneWorldMap)),
      rankings_(services.rankings) {
  // The order matters: walking() runs as phase 1 and question() as phase 2, the numbers ask() and
  // question() assign to `phase`.
  setOwnPhases({[this] { walking(); }, [this] { question(); }});
}

void WorldMapScene::enter() {
  // The map's own background picture takes slot 54 before the slots are loaded.
  const WorldMap& map = files_.worldMap();
  // Without a picture name the slot keeps the file it already had.
  if (!map.text(2).empty()) draw_.setSlotFile(kSlotWorldBack, map.text(2));
  MenuScene::enter();
}

// Rebuilds the scene from the play state. The hero has to be placed first, because the way back,
// the spot and the map image are all worked out from x_, y_ and the view.
void WorldMapScene::prepare() {
  const WorldMap& map = files_.worldMap();
  PlayState& play = flow_.playState();
  recomputeTotalScore(play, map);

  // Held to 0..3 because it indexes the four rows of kHeroSource in drawFrame().
  facing_ = static_cast<int>(std::clamp<int64_t>(play.get(PlayState::kFacing), 0, 3));
  place(static_cast<int>(play.get(PlayState::kMapX)), static_cast<int>(play.get(PlayState::kMapY)));
  // Coming back onto a point, the way back is where the hero came from.
  const int previousX = static_cast<int>(play.get(PlayState::kPreviousX));
  const int previousY = static_cast<int>(play.get(PlayState::kPreviousY));
  // The hero's own cell stands for "no way back"; question() recognises a refused point without a
  // retreat by this equality.
  backX_ = x_;
  backY_ = y_;
  // The previous cell must be passable and exactly one step away, not diagonal. From (5, 4), the
  // cell (5, 3) gives 0 + 1 = 1 and is taken; (6, 3) gives 2 and the own cell gives 0, so neither
  // is.
  if (passable(map, play, previousX, previousY) && std::abs(previousX - x_) + std::abs(previousY - y_) == 1) {
    backX_ = previousX;
    backY_ = previousY;
  }
  spot_ = spotAt(map, play, x_, y_);
  // walking() selects a stage only after a step, so the point the hero already stands on is
  // selected here.
  if (spot_.stagePoint()) selectStage();

  // Saving comes after recomputeTotalScore() and selectStage(), so the file holds what they
  // changed in the play state.
  if (play.get(PlayState::kAutoSaveOn) != 0 && flow_.previousSceneType() == kSceneStage) {
    const int slot = static_cast<int>(play.get(PlayState::kAutoSaveSlot));
    // A slot outside the story slots skips the save without a notice. A failed write only shows
    // the notice, and the map opens all the same.
    if (slot >= 0 && slot < records::kStorySlots && !files_.saveStory(slot, play))
      showMessage(text::utf8ToSjis(kSaveFailedText));
  }
  drawMapImage();
  subState_ = 0;
  declinedHere_ = false;
}

// Sets the cell and view but neither looks up spot_ nor redraws the map image; callers do that.
void WorldMapScene::place(int x, int y) {
  const WorldMap& map = files_.worldMap();
  // The inner max keeps the upper bound from dropping below 0 on a map without cells, which
  // std::clamp does not allow.
  x_ = std::clamp(x, 0, std::max(0, map.width() - 1));
  y_ = std::clamp(y, 0, std::max(0, map.height() - 1));
  // The view may start outside the map: a hero at (2, 3) gives (-7, -4), and drawMapImage() copes
  // with the negative start.
  viewX_ = x_ - kHeroCellX;
  viewY_ = y_ - kHeroCellY;
}

void WorldMapScene::selectStage() {
  if (!spot_.active) return;
  PlayState& play = flow_.playState();
  // The point's stage becomes the current one: its rankings are kept per stage file and start
  // variable, as the stage will record them.
  play.set(PlayState::kStartVarOn, spot_.active->get(MapEntry::kStartVarOn));
  play.set(PlayState::kStartVar, spot_.active->get(MapEntry::kStartVar));
  play.set(PlayState::kStartValue, spot_.active->get(MapEntry::kStartValue));
  play.SetCurrentStage(spot_.active->stageFile());
  bestScore_ = bestScoreOf(play, *spot_.active);
  // The call names no stage, so the current stage and start variable must already be in the play
  // state.
  if (rankings_ && flow_.state().rankingFlag != 0) rankings_->loadCurrent();
}

// Testing rankings_ first also covers drawFrame(), which uses the pointer after this answer
// without a null check of its own.
bool WorldMapScene::rankingPanelShown() const {
  return rankings_ && storyRanking(files_.system()) && flow_.playState().get(PlayState::kRankingPanel) != 0;
}

// A new text replaces the one showing and restarts the count, which drawFrame() lowers by one per
// frame drawn.
void WorldMapScene::showMessage(std::string sjis) {
  message_ = std::move(sjis);
  messageFrames_ = kMessageFrames;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void WorldMapScene::drawMapImage() {
  // Builds the 640x480 picture in layers, back to front: colour, background picture, terrain, then
  // points. It depends on the view and on which entries are active or cleared, so it has to be
  // rebuilt when these change.
  const WorldMap& map = files_.worldMap();
  const PlayState& play = flow_.playState();
  gfx::Surface& image = draw_.slot(kSlotMapImage);
  gfx::fillSurface(image, static_cast<uint32_t>(std::clamp<int64_t>(map.get(WorldMap::kBackColour), 0, 255)));
  if (map.get(WorldMap::kBackPicture) == 1) {
    // A start left of or above the picture shifts the copy right or down instead.
    const int sx = viewX_ * 32, sy = viewY_ * 32;
    // With viewX_ = -7, sx is -224: the copy begins at screen x 224, is 416 wide and reads the
    // picture from x 0.
    const int dx = std::max(0, -sx), dy = std::max(0, -sy);
    gfx::blit(image, dx, dy, 640 - dx, 480 - dy, draw_.slot(kSlotWorldBack), std::max(0, sx), std::max(0, sy),
              false);
  }
  const gfx::Surface& chips = draw_.slot(kSlotWorldChips);
  for (int row = 0; row < 15; ++row) {
    for (int column = 0; column < 20; ++column) {
      const int cx = viewX_ + column, cy = viewY_ + row;
      // Cells beyond the map's edge keep showing the background.
      if (cx < 0 || cy < 0 || cx >= map.width() || cy >= map.height()) continue;
      const int32_t terrain = map.cell(cx, cy);
      if (terrain < 0 || static_cast<size_t>(terrain) >= map.terrains.size()) continue;
      // The chip sheet holds five chips to a row: chip 13 is column 3 of row 2, read from (96,
      // 64).
      const auto p = static_cast<int>(std::clamp<int64_t>(
          map.terrains[static_cast<size_t>(terrain)].get(records::TerrainEntry::kChip), 0, 9999));
      gfx::blit(image, 32 * column, 32 * row, 32, 32, chips, 32 * (p % 5), 32 * (p / 5), true);
    }
  }
  const gfx::Surface& icons = draw_.slot(kSlotWorldEvents);
  for (const MapEvent& point : map.events) {
    // A negative index means no entry of the point applies at present, so the point has no icon.
    const int e = activeEntry(point, play);
    if (e < 0) continue;
    const MapEntry& entry = point.entries[static_cast<size_t>(e)];
    const auto row = static_cast<int>(std::clamp<int64_t>(entry.get(MapEntry::kIconRow), 0, 9999));
    const int px = static_cast<int>(point.get(MapEvent::kCellX)) - viewX_;
    const int py = static_cast<int>(point.get(MapEvent::kCellY)) - viewY_;
    if (px < 0 || py < 0 || px >= 20 || py >= 15) continue;
    // The icon's row comes from the entry; the second column holds the cleared look.
    gfx::blit(image, 32 * px, 32 * py, 32, 32, icons, entryCleared(entry, play) ? 32 : 0, 32 * row, true);
  }
}

void WorldMapScene::draw() {
  drawFrame(information_);
}

// Besides drawing, this advances the hero's step animation and the notice's countdown, so a second
// call in one frame would run both at double speed.
void WorldMapScene::drawFrame(bool information) {
  const records::SystemData& system = files_.system();
  const PlayState& play = flow_.playState();
  gfx::Surface& image = draw_.slot(kSlotMapImage);
  // A lost image is rebuilt before it is copied to the screen.
  if (image.bLost) drawMapImage();
  gfx::blit(screen(), 0, 0, 640, 480, image, 0, 0, false);

  // The hero, in two steps: the frame counter runs 0-79 and from 40 on the next picture shows.
  static constexpr int kHeroSource[4][2] = {{0, 64}, {64, 64}, {64, 96}, {0, 96}};
  const gfx::Surface& accessory = draw_.slot(kSlotAccessory);
  const int step = heroFrame_ >= 40 ? 32 : 0;
  heroFrame_ = (heroFrame_ + 1) % 80;
  gfx::blit(screen(), 32 * kHeroCellX, 32 * kHeroCellY, 32, 32, accessory, kHeroSource[facing_][0] + step,
            kHeroSource[facing_][1], true);

  gfx::Font& font = draw_.font(kSecondFont);
  const gfx::Surface& window = draw_.slot(kSlotWindow);
  if (system.mapShowLives != 0) {
    const int64_t lives = play.get(PlayState::kLivesLeft);
    const int d = livesDigits(lives);
    // The window grows to the left and its right edge stays at 621: one digit gives x 589 and
    // width 32, three digits give x 557 and width 64.
    const int x = 605 - 16 * d;
    drawWindow(screen(), window, x, 17, 16 * (d + 1), 20);
    gfx::blit(screen(), x, 19, 16, 16, accessory, 0, 48, true);
    if (lives == PlayState::kInfiniteLives)
      font.drawText(screen(), x + 16, 19, "\x81\x87");  // "∞"
    else
      font.drawTextf(screen(), x + 16, 19, "%lld", static_cast<long long>(lives));
  }

  // spot_.active is dereferenced below without a test, so stagePoint() has to imply an active
  // entry.
  if (information && spot_.stagePoint()) {
    if (rankingPanelShown()) rankings_->drawTable(screen(), kRankingPanelX, kRankingPanelY);
    const bool scores = system.storyScore != 0 && bestScore_ > 0;
    // With a score line the name moves up to 184 and the score takes 204; alone, the name sits at
    // 204. A best score of 0 counts as none.
    const int y = scores ? 184 : 204;
    const std::string& name = spot_.active->text(1);
    if (!name.empty()) {
      const int width = 16 * labelLength(name);
      drawWindow(screen(), window, kQuestionCentreX - width / 2, y, width, 16);
      font.drawText(screen(), kQuestionCentreX - width / 2, y, name);
    }
    if (scores) {
      const std::string line = systemText(system, 2) + std::to_string(bestScore_);
      const int width = 16 * labelLength(line);
      drawWindow(screen(), window, kQuestionCentreX - width / 2, y + 20, width, 16);
      font.drawText(screen(), kQuestionCentreX - width / 2, y + 20, line);
    }
  }

  if (messageFrames_ > 0) {
    --messageFrames_;
    const int width = 16 * labelLength(message_);
    drawWindow(screen(), window, 320 - width / 2, 440, width, 16);
    font.drawText(screen(), 320 - width / 2, 440, message_);
  }
}

// ---------------------------------------------------------------------------------------------
// Phases

void WorldMapScene::fadeIn() {
  // Coming back with the return flag set, draw() leaves the point's labels out until fadeInDone(),
  // since the hero may be about to leave that point.
  information_ = flow_.playState().get(PlayState::kReturnFlag) == 0;
  MenuScene::fadeIn();
  // Phase 1 means the base class has finished the fade, so arrival is settled before the first
  // walking() step.
  if (phase == 1) fadeInDone();
}

void WorldMapScene::fadeInDone() {
  information_ = true;
  PlayState& play = flow_.playState();
  if (!spot_.stagePoint()) return;
  const MapEntry& entry = *spot_.active;
  if (play.get(PlayState::kReturnFlag) != 0) {
    // Back from a stage given up: an uncleared point is left again.
    play.set(PlayState::kReturnFlag, 0);
    if (!entryCleared(entry, play)) {
      place(backX_, backY_);
      play.set(PlayState::kMapX, x_);
      play.set(PlayState::kMapY, y_);
      // spot_ still describes the point just left and must be looked up again before the image is
      // rebuilt and walking() starts.
      spot_ = spotAt(files_.worldMap(), play, x_, y_);
      drawMapImage();
    }
    return;
  }
  if (flow_.previousSceneType() != kSceneMapMenu && !entryCleared(entry, play) &&
      entry.get(MapEntry::kConfirm) == 0) {
    std::string message;
    // A stage that fails to load here asks the game to close after the error box, whereas
    // question() stays on the map and merely refuses to start it.
    if (!loadStageForPlay(files_, text::sjisToUtf8(entry.stageFile()), true, files_.freeStage(), &message)) {
      diag::errorBox(message);
      flow_.requestClose();
      return;
    }
    startStage();
  }
}

// One frame on the map: step, look up the spot, then ask, handle ranking buttons or leave. A
// question returns early, so it wins over cancel pressed in the same frame.
void WorldMapScene::walking() {
  const WorldMap& map = files_.worldMap();
  PlayState& play = flow_.playState();
  const InputDevice& input = input_.device();
  const uint16_t dirs = input.direction;
  const uint16_t buttons = input.buttons;

  bool moved = false;
  if (dirs & (kDirLeft | kDirRight | kDirUp | kDirDown)) {
    play.set(PlayState::kPreviousX, x_);
    play.set(PlayState::kPreviousY, y_);
    int nx = x_, ny = y_;
    // The else chain allows one axis per frame: with left and up held together the hero goes left,
    // and no diagonal step can occur.
    if (dirs & kDirLeft) {
      --nx;
      facing_ = 2;
    } else if (dirs & kDirRight) {
      ++nx;
      facing_ = 3;
    } else if (dirs & kDirUp) {
      --ny;
      facing_ = 1;
    } else {
      ++ny;
      facing_ = 0;
    }
    // At the edge the clamp gives the old cell back, so no step counts, though facing_ has already
    // turned.
    nx = std::clamp(nx, 0, std::max(0, map.width() - 1));
    ny = std::clamp(ny, 0, std::max(0, map.height() - 1));
    if ((nx != x_ || ny != y_) && passable(map, play, nx, ny)) {
      backX_ = x_;
      backY_ = y_;
      place(nx, ny);
      play.set(PlayState::kFacing, facing_);
      moved = true;
      declinedHere_ = false;
      drawMapImage();
    }
    if (MenuCursor::cursorSound(dirs, 3)) sound_.playSound(kSoundCursor);
  }

  spot_ = spotAt(map, play, x_, y_);
  if (spot_.stagePoint()) {
    const MapEntry& entry = *spot_.active;
    const bool cleared = entryCleared(entry, play);
    // Done on a step only, so that best score and rankings are not fetched anew every frame.
    if (moved) selectStage();
    // Such a point asks by itself. Without declinedHere_ it would ask again in the very next frame
    // when the hero had no cell to retreat to.
    if (!cleared && entry.get(MapEntry::kConfirm) == 0 && !declinedHere_) {
      ask();
      return;
    }
    // Other points wait for the button, and a cleared one answers it only if it may be entered
    // again.
    if ((buttons & kDecide) && (!cleared || entry.get(MapEntry::kReenterable) != 0)) {
      ask();
      return;
    }
    rankingButtons(buttons);
  }
  if (buttons & kCancel) {
    sound_.playSound(kSoundLeaveMap);
    // prepare() reads this cell back when the map is entered again.
    play.set(PlayState::kMapX, x_);
    play.set(PlayState::kMapY, y_);
    fadeOutTo(kSceneMapMenu);
    return;
  }
  drawFrame(true);
}

void WorldMapScene::rankingButtons(uint16_t buttons) {
  PlayState& play = flow_.playState();
  const bool enabled = storyRanking(files_.system());
  // This button wins when both are pressed. While the story keeps no ranking, pressing it forces
  // the panel off instead of toggling it.
  if (buttons & kThird) {
    if (enabled) {
      sound_.playSound(kSoundRanking);
      play.set(PlayState::kRankingPanel, play.get(PlayState::kRankingPanel) != 0 ? 0 : 1);
    } else {
      play.set(PlayState::kRankingPanel, 0);
    }
  } else if ((buttons & kFourth) && enabled && rankings_ && rankings_->enabledCount() >= 2) {
    sound_.playSound(kSoundRanking);
    rankings_->selectGenre(1);
  }
}

// Opens the question: stores the cell, pushes a cursor level that question() pops when the player
// declines, and clears subState_ so that question() loads the stage in its first frame.
void WorldMapScene::ask() {
  PlayState& play = flow_.playState();
  play.set(PlayState::kMapX, x_);
  play.set(PlayState::kMapY, y_);
  input_.menuCursor().push(false);
  subState_ = 0;
  phase = 2;
  drawFrame(true);
}

void WorldMapScene::question() {
  const records::SystemData& system = files_.system();
  PlayState& play = flow_.playState();
  MenuCursor& cursor = input_.menuCursor();
  if (!spot_.active) {
    cursor.pop(MenuCursor::PopMode::Keep);
    phase = 1;
    return;
  }
  const MapEntry& entry = *spot_.active;
  const std::vector<std::string> texts = {systemText(system, 10), systemText(system, 11)};
  const QuestionBox box = questionBox(texts, true, kQuestionCentreX, kQuestionY);
  // First frame only: the stage is loaded before the player answers, so "yes" can depend on it,
  // and the cursor starts on row 1, the declining answer.
  if (subState_ == 0) {
    sound_.playSound(kSoundDecide);
    std::string message;
    stageLoaded_ =
        loadStageForPlay(files_, text::sjisToUtf8(entry.stageFile()), true, files_.freeStage(), &message);
    if (!stageLoaded_) diag::errorBox(message);
    cursor.current().row = 1;
    subState_ = 1;
  }
  const InputDevice& input = input_.device();
  const uint16_t dirs = input.direction;
  const uint16_t buttons = input.buttons;
  cursor.gridStep(dirs, box.x, box.y, 0, 16, 1, 2);
  if (MenuCursor::cursorSound(dirs, 2)) sound_.playSound(kSoundCursor);

  // If loading failed, deciding on row 0 falls through to the next branch and counts as declining.
  if ((buttons & kDecide) && cursor.current().row == 0 && stageLoaded_) {
    sound_.playSound(kSoundDecide);
    // walking() stores the facing only with a real step, so a turn on the spot is stored here.
    play.set(PlayState::kFacing, facing_);
    startStage();
    subState_ = 0;
    fadeOutTo(kSceneStage);
    return;
  }
  if (buttons & (kDecide | kCancel)) {
    sound_.playSound((buttons & kDecide) ? kSoundDecide : kSoundCancel);
    cursor.pop(MenuCursor::PopMode::Keep);
    // A point that asks by itself has to be left, or walking() would ask again at once; at a point
    // opened by button the hero stays where it is.
    if (entry.get(MapEntry::kConfirm) == 0 && !entryCleared(entry, play)) {
      // The hero steps back to where it came from.
      if (backX_ == x_ && backY_ == y_) declinedHere_ = true;
      place(backX_, backY_);
      play.set(PlayState::kMapX, x_);
      play.set(PlayState::kMapY, y_);
      spot_ = spotAt(files_.worldMap(), play, x_, y_);
      drawMapImage();
    }
    subState_ = 0;
    phase = 1;
    drawFrame(true);
    return;
  }
  rankingButtons(buttons);
  drawFrame(true);
  drawQuestion(screen(), draw_.slot(kSlotWindow), draw_.font(kSecondFont), box, texts, true);
  const MenuCursor::State& c = cursor.current();
  // Drawn last so that the cursor lies on top of the box.
  gfx::blit(screen(), c.x, c.y, 16, 16, draw_.slot(kSlotAccessory), 64, 0, true);
}

// Fills in the play state and flow state without changing scene; question() follows it with the
// fade. The record's path is Shift-JIS, while the flow keeps UTF-8.
void WorldMapScene::startStage() {
  if (!spot_.active) return;
  PlayState& play = flow_.playState();
  startStoryStage(play, files_.system(), spot_.point, spot_.entry, *spot_.active);
  flow_.state().stagePath = text::sjisToUtf8(spot_.active->stageFile());
  flow_.state().fromChallenge = false;
}

void WorldMapScene::dumpState(diag::JsonWriter& out) const {
  MenuScene::dumpState(out);
  const PlayState& play = flow_.playState();
  out.beginArray("hero");
  out.element(static_cast<int64_t>(x_));
  out.element(static_cast<int64_t>(y_));
  out.endArray();
  out.field("facing", facing_);
  out.field("question", phase == 2);
  if (spot_.active) {
    out.field("point", spot_.point);
    out.field("entry", spot_.entry);
  } else {
    out.raw("point", "null");
  }
  // The stage last started from the map (kept by the game flow across the stage scene).
  if (flow_.state().stagePath.empty())
    out.raw("entered", "null");
  else
    out.field("entered", flow_.state().stagePath);
  out.field("lives", play.get(PlayState::kLives));
  out.field("lives_left", play.get(PlayState::kLivesLeft));
  out.beginArray("clears");
  // Lists the numbers of the set flags, starting at 1: flags 0, 1, 0, 1 give 1 and 3.
  for (size_t i = 1; i < play.eventFlags.size(); ++i)
    if (play.eventFlags[i] != 0) out.element(static_cast<int64_t>(i));
  out.endArray();
  out.field("total_score", play.get(PlayState::kTotalScore));
  out.field("lap", play.get(PlayState::kLap));
  out.field("auto_save_slot", play.get(PlayState::kAutoSaveSlot));
  out.field("auto_save", play.get(PlayState::kAutoSaveOn) != 0);
  if (messageFrames_ > 0) out.field("message", text::sjisToUtf8(message_));
}

}  // namespace kestrova::scenes
