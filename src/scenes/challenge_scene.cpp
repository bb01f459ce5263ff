/*
 * Runs the menu in which the player picks a challenge world. The list is painted into the
 * off-screen surface work_ when something changes, and each frame of the list phase copies it to
 * the back buffer and puts the cursor on top. Moving the cursor also makes that world the current
 * stage, so the rankings shown belong to the selected row. Deciding loads the stage, sets up lives
 * and stage members in the play state and fades to the stage scene. prepare must come first,
 * because it creates work_ and restores the remembered row.
 */
#include "scenes/challenge_scene.h"

#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/free_play.h"
#include "scenes/rankings.h"
#include "scenes/title_scene.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

// These are bits of the button mask, so several can be set in the same frame; list() tests them in
// order of priority.
constexpr uint16_t kDecide = 1, kCancel = 2, kThird = 4, kFourth = 8;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundRefusal = 3, kSoundRanking = 6;
constexpr uint32_t kFrameColour = 240;
constexpr int kSecondFont = 1, kThirdFont = 2;
constexpr int kListY = 160, kRowStep = 32, kCursorX = 32, kTextX = 64, kMaxRows = 10;

std::string systemText(const records::SystemData& system, size_t n) {
  return n < system.systemTexts.size() ? system.systemTexts[n] : std::string();
}

}  // namespace

// Worlds count from 1: world 3 gives data\stg4\c03-1.stg4, where the -1 is the chain suffix that
// StageKey removes.
std::string challengeStageName(int world) {
  return diag::format("%s%02d-1.%s", "data\\stg4\\c", world, "stg4");
}

ChallengeScene::ChallengeScene(const SceneServices& services)
    : MenuScene(services, kSceneChallenge, kDecide | kCancel | kThird | kFourth,
                musicEntryOf(kSceneChallenge), {kSlotAccessory, kSlotWindow}),
      rankings_(services.rankings) {
  setOwnPhases({[this] { list(); }});
}

// Covers a scene that goes away without destroy().
ChallengeScene::~ChallengeScene() {
  gfx::releaseSurface(work_);
}

void ChallengeScene::destroy() {
  gfx::releaseSurface(work_);
  MenuScene::destroy();
}

// At least one world is open whenever any exist: with 8 worlds, a stored 0 gives 1 and a stored 12
// gives 8. Taking min(1, worlds) as the lower bound keeps the clamp's range valid when there are
// no worlds.
int ChallengeScene::worldsShown() const {
  const int worlds = std::max(0, files_.system().challengeWorlds);
  if (files_.system().challengeAllOpen != 0) return worlds;
  const int64_t open = flow_.playState().get(records::PlayState::kChallengeWorldsOpen);
  return static_cast<int>(std::clamp<int64_t>(open, std::min(1, worlds), worlds));
}

void ChallengeScene::prepare() {
  const int shown = worldsShown();
  FlowState& state = flow_.state();
  MenuCursor& cursor = input_.menuCursor();
  const int row = std::clamp(state.challengeCursor, 0, std::max(0, shown - 1));
  // Keeps the row inside the ten visible lines. For row 14 the top must lie in 5 to 14, so a
  // remembered 2 becomes 5 and the cursor's y is 160 + 32 * 9 = 448.
  listTop_ = std::clamp(state.challengeTop, std::max(0, row - kMaxRows + 1), std::max(0, row));
  cursor.current().row = row;
  cursor.current().x = kCursorX;
  cursor.current().y = kListY + kRowStep * (row - listTop_);
  // Has to run before drawList, which may draw the rankings loaded here.
  setCurrentWorld(row + 1);
  if (!gfx::createBlank(work_, 640, 480, false, 1, gfx::DTMEMORYTYPE_SYSTEM, false)) {
    flow_.requestClose();
    return;
  }
  drawList();
}

// Takes the world's number from 1, so callers pass the zero-based row plus 1.
void ChallengeScene::setCurrentWorld(int world) {
  flow_.playState().SetCurrentStage(challengeStageName(world));
  if (rankings_ && flow_.state().rankingFlag != 0) rankings_->loadCurrent();
}

void ChallengeScene::drawList() {
  // Without a surface there is nothing to paint on.
  if (work_.width <= 0) return;
  const records::SystemData& system = files_.system();
  const records::PlayState& play = flow_.playState();
  gfx::fillSurface(work_, 0);
  // A text window over the whole screen: the top-left of Window.bmp framed in colour 240.
  gfx::blit(work_, 1, 1, 638, 478, draw_.slot(kSlotWindow), 0, 0, false);
  gfx::fillRect(work_, 1, 1, 638, 1, kFrameColour);
  gfx::fillRect(work_, 1, 478, 638, 1, kFrameColour);
  gfx::fillRect(work_, 1, 1, 1, 478, kFrameColour);
  gfx::fillRect(work_, 638, 1, 1, 478, kFrameColour);

  gfx::Font& third = draw_.font(kThirdFont);
  gfx::Font& second = draw_.font(kSecondFont);
  if (system.titleMenu.size() > 2) {
    const std::string& heading = system.titleMenu[2].label;
    // Centres the heading by moving left 16 pixels per unit of length, half of a 32-pixel
    // character: length 4 starts at x = 256. The total score below uses 8 in the same way for the
    // smaller font.
    third.drawText(work_, 320 - 16 * labelLength(heading), 32, heading);
  }
  const int64_t total = play.get(records::PlayState::kTotalScore);
  if (system.challengeTotalScore != 0 && total > 0) {
    const std::string text = systemText(system, 4) + std::to_string(total);
    second.drawText(work_, 320 - 8 * labelLength(text), 88, text);
  }
  // The heading of the score column gives way while the ranking panel is on.
  if (play.get(records::PlayState::kRankingPanel) == 0 && system.challengeScore != 0)
    second.drawText(work_, 32, 128, "         " + systemText(system, 3));

  const std::string world = systemText(system, 0);
  const int worldLength = labelLength(world);
  // The last page can be short: 13 worlds with the top at 5 leave 8 rows.
  const int rows = std::min(kMaxRows, worldsShown() - listTop_);
  for (int i = 0; i < rows; ++i) {
    const int w = listTop_ + i;
    const int y = kListY + kRowStep * i;
    third.drawText(work_, kTextX, y, world + std::to_string(w + 1));
    // The result list may be shorter than the list of worlds; a world without an entry shows no
    // cleared mark and a score of 0.
    const records::ChallengeResult* result = static_cast<size_t>(w) < play.challengeResults.size()
                                                 ? &play.challengeResults[static_cast<size_t>(w)]
                                                 : nullptr;
    // The mark and the score are placed after the world label. For a label of length 3 they start
    // at x = 224 and x = 288.
    if (result && result->get(records::ChallengeResult::kCleared) != 0)
      gfx::blit(work_, 32 * (worldLength + 4), y, 32, 32, draw_.slot(kSlotAccessory), 96, 0, true);
    if (system.challengeScore != 0)
      third.drawTextf(work_, 32 * worldLength + 192, y, "%d",
                      result ? static_cast<int>(result->get(records::ChallengeResult::kBestScore)) : 0);
  }
  // Drawn last so that the table lies over the list.
  if (rankings_ && flow_.state().rankingFlag != 0 && play.get(records::PlayState::kRankingPanel) != 0)
    rankings_->drawTable(work_, 292, 108);
}

void ChallengeScene::draw() {
  gfx::blit(draw_.backBuffer(), 0, 0, 640, 480, work_, 0, 0, false);
  draw_.paletteAnimationStep();
}

void ChallengeScene::list() {
  const InputDevice& input = input_.device();
  const uint16_t dirs = input.direction;
  const uint16_t buttons = input.buttons;
  MenuCursor& cursor = input_.menuCursor();
  const int shown = worldsShown();
  const int rows = std::max(0, std::min(kMaxRows, shown - listTop_));
  cursor.listStep(dirs, MenuCursor::Axis::Row, listTop_, kListY, kRowStep, kCursorX, rows, shown, true);
  if (MenuCursor::cursorSound(dirs, 3)) sound_.playSound(kSoundCursor);
  // A direction can change both the row and the top of the list, so the stage and the painted list
  // are refreshed together. Frames without input reuse work_.
  if (dirs != 0) {
    setCurrentWorld(cursor.current().row + 1);
    drawList();
  }
  // Deciding and cancelling return before draw(), so the list is not drawn again in that frame.
  if (buttons & kDecide) {
    decide();
    return;
  }
  if (buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    fadeOutTo(kSceneTitle);
    return;
  }
  if (buttons & kThird) {
    // The ranking panel is switched on only where the challenge keeps rankings.
    records::PlayState& play = flow_.playState();
    // With rankings off this is false whatever the panel's state, so the button then clears the
    // panel flag without a sound.
    const bool on = flow_.state().rankingFlag != 0 && play.get(records::PlayState::kRankingPanel) == 0;
    if (flow_.state().rankingFlag != 0) sound_.playSound(kSoundRanking);
    play.set(records::PlayState::kRankingPanel, on ? 1 : 0);
    // This branch comes first, so when both buttons arrive in one frame the genre stays as it is.
    drawList();
  } else if ((buttons & kFourth) && rankings_ && flow_.state().rankingFlag != 0 &&
             rankings_->enabledCount() >= 2) {
    sound_.playSound(kSoundRanking);
    rankings_->selectGenre(1);
    drawList();
  }
  draw();
  // The cursor goes onto the back buffer and not into work_, so the next frame's full copy wipes
  // it.
  gfx::blit(draw_.backBuffer(), cursor.current().x, cursor.current().y, 32, 32, draw_.slot(kSlotAccessory), 0,
            0, true);
}

void ChallengeScene::decide() {
  const int shown = worldsShown();
  const int row = input_.menuCursor().current().row;
  // Also catches an empty list, where prepare leaves the row at 0 and no world is shown.
  if (row < 0 || row >= shown) {
    sound_.playSound(kSoundRefusal);
    return;
  }
  const std::string name = challengeStageName(row + 1);
  // The play state takes the Shift-JIS name, while loading, the message and stagePath use the
  // UTF-8 one.
  const std::string utf8 = text::sjisToUtf8(name);
  // Loading comes before the play state is set up for the run, so a refusal leaves lives and chain
  // position alone and the player stays in the menu.
  if (!loadStageForPlay(files_, utf8, true, files_.freeStage())) {
    sound_.playSound(kSoundRefusal);
    diag::errorBox(diag::format("ステージファイル %s が読み込めません！", utf8.c_str()));
    return;
  }
  sound_.playSound(kSoundDecide);
  const records::SystemData& system = files_.system();
  records::PlayState& play = flow_.playState();
  play.SetCurrentStage(name);
  // Position 1 matches the -1 in the stage name.
  play.set(records::PlayState::kChainPosition, 1);
  play.set(records::PlayState::kStageNumber, row + 1);
  const size_t kind = kPlayChallenge;
  if (kind < system.infiniteLives.size() && system.infiniteLives[kind] != 0) {
    play.set(records::PlayState::kLives, records::PlayState::kInfiniteLives);
    play.set(records::PlayState::kLivesLeft, records::PlayState::kInfiniteLives);
  } else {
    // A project without an entry for this kind of play gets 0 lives.
    const int32_t lives = kind < system.initialLives.size() ? system.initialLives[kind] : 0;
    play.set(records::PlayState::kLives, lives);
    // The life being played is already taken off: 3 initial lives leave 2. The infinite value
    // above is stored undiminished in both members.
    play.set(records::PlayState::kLivesLeft, lives - 1);
  }
  play.set(records::PlayState::kFromChallenge, 1);
  FlowState& state = flow_.state();
  state.fromChallenge = true;
  state.stagePath = utf8;
  // prepare reads these two back, so returning to this menu shows the same row and scroll
  // position.
  state.challengeCursor = row;
  state.challengeTop = listTop_;
  fadeOutTo(kSceneStage);
}

void ChallengeScene::dumpState(diag::JsonWriter& out) const {
  MenuScene::dumpState(out);
  out.field("worlds", static_cast<int64_t>(worldsShown()));
  out.field("top", static_cast<int64_t>(listTop_));
  // The worlds cleared, numbered from 1, with their best scores.
  const records::PlayState& play = flow_.playState();
  out.beginArray("cleared");
  // Goes through the stored results and not the worlds shown, so the list can include worlds that
  // are not on the menu.
  for (size_t w = 0; w < play.challengeResults.size(); ++w)
    if (play.challengeResults[w].get(records::ChallengeResult::kCleared) != 0)
      out.element(static_cast<int64_t>(w + 1));
  out.endArray();
  out.beginArray("best_scores");
  // Uncleared worlds are included, which keeps position w in the array matched to world w + 1.
  for (const records::ChallengeResult& result : play.challengeResults)
    out.element(static_cast<int64_t>(result.get(records::ChallengeResult::kBestScore)));
  out.endArray();
}

}  // namespace kestrova::scenes
