/*
 * Runs one stage from entry to departure as a state machine. `frame` is called once per turn and
 * picks one handler: entering first, then an open dialog, then a wait the world asked for, and
 * last the current phase. `enter` builds the world and `setStage` starts an attempt in it; after
 * fade-in and captions the world steps until the stage ends or the hero's death ending is drawn,
 * and `fadeOut` hands over. The world calls back into the scene for sounds, music, waits and
 * effects, so a world step can leave a wait active that holds the following frames.
 */
#include "scenes/stage_scene.h"

#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/free_play.h"
#include "scenes/rankings.h"
#include "scenes/story.h"
#include "scenes/title_scene.h"
#include "stage/state_dump.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace kestrova::scenes {

using records::PlayState;
using records::StageData;

namespace {

constexpr uint16_t kDecide = 1, kCancel = 2;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundRefusal = 3, kSoundPause = 4;
constexpr int kSoundMessageAdvance = 12, kSoundStageEnd = 14, kSoundExtraLife = 15;
constexpr uint16_t kFourthButton = 8;
constexpr int kSoundGenre = 6;
constexpr int kRankViewX = 184, kRankViewY = 64;
// The two captions last this long each, one after the other.
constexpr int kCaptionFrames = 80;
// `stageEndState` accepts the decide key and shows the results from this count on; `stageEnd`
// starts there directly when the stage has no clear caption.
constexpr int kClearCounterDone = 200;
constexpr int kResultX = 336, kResultY = 224;
constexpr int kExtraLifeFrames = 30;
constexpr int kMaxLives = 99;
constexpr uint32_t kMenuFrameColour = 240;
constexpr uint32_t kDisabledColour = 8;

// The pictures a stage draws: the blocks, the characters and shots, items, marks, the window
// and status pictures, the system picture and the work surfaces of effects. The software
// renderer keeps one copy of every picture, so the system-memory twins of the table are not
// loaded; the backgrounds (55-62) are loaded when the stage names them.
const std::vector<int>& stageSlots() {
  // Built on the first call and shared afterwards, so the reference stays valid while the program
  // runs.
  static const std::vector<int> slots = [] {
    std::vector<int> s{2};
    for (int n = 4; n <= 21; ++n) s.push_back(n);
    for (int n : {40, 42, 43, 45, 46, 49, 50, 51, 63, 64, 65, 66}) s.push_back(n);
    return s;
  }();
  return slots;
}

// Runs while the constructor binds its references, so a scene with a missing service is not
// created at all and the exception names the service.
template <typename T>
T& required(T* service, unsigned need, const SceneServices& all) {
  if (!service)
    throw std::runtime_error("a scene was made without the " + missingServices(all, need) + " service");
  return *service;
}

// Totals are added in 64 bits and then held in the 32-bit range, so they stick at the limit
// instead of wrapping: 2147483600 + 100 gives 2147483647.
int64_t clampTotal(int64_t v) {
  return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

}  // namespace

const char* stageStateName(int32_t state) {
  switch (state) {
    case kStateFadeIn:
      return "fade_in";
    case kStateCaptions:
      return "captions";
    case kStatePlay:
      return "play";
    case kStatePause:
      return "pause";
    case kStateStageEnd:
      return "stage_end";
    case kStateContinue:
      return "continue";
    case kStateGameOver:
      return "game_over";
    case kStateFadeOut:
      return "fade_out";
    default:
      return "not_entered";
  }
}

StageScene::StageScene(const SceneServices& services)
    : input_(required(services.input, kNeedInput, services)),
      draw_(required(services.draw, kNeedDraw, services)),
      sound_(required(services.sound, kNeedSound, services)),
      flow_(required(services.flow, kNeedFlow, services)),
      files_(required(services.files, kNeedFiles, services)) {}

StageScene::~StageScene() {
  destroy();
}

// Frees the world, the drawer and the picture slots this scene loaded. With the lists emptied and
// the flag cleared, a second call releases no slots, and a later entry loads the graphics for its
// new drawer.
void StageScene::destroy() {
  world_.reset();
  drawer_.reset();
  graphicsLoaded_ = false;
  if (!loadedSlots_.empty()) draw_.releaseSlots(loadedSlots_);
  loadedSlots_.clear();
}

// The hooks are remembered as well as passed on, because `enter` makes a new world for each stage
// and has to connect them again.
void StageScene::setWorldHooks(stage::StageScript* script, stage::StageHits* hits, stage::StageShots* shots) {
  script_ = script;
  hits_ = hits;
  shots_ = shots;
  if (world_) {
    world_->setScript(script_);
    world_->setHits(hits_);
    world_->setShots(shots_);
  }
}

// Null returns to the scene's own overlays; the drawer may not exist yet, in which case `enter`
// makes the choice.
void StageScene::setOverlays(StageOverlays* overlays) {
  overlays_ = overlays;
  if (drawer_) drawer_->setOverlays(overlays_ ? overlays_ : overlay_.get());
}

// Reads the world's working copy of the stage settings; without a world each setting counts as 0.
int64_t StageScene::stageSetting(int member) const {
  return world_ ? world_->working.get(member) : 0;
}

// ---------------------------------------------------------------------------------------------
// The frame and the enter step

void StageScene::frame() {
  // An exception ends the entry but not the program. The phase moves on in any case, otherwise a
  // failing entry would be repeated in each frame. What a failed entry leaves behind is caught by
  // the check below, which shows a plain screen.
  if (phase == kStateNotEntered) {
    try {
      enter();
    } catch (const std::exception& e) {
      diag::report(e.what());
    }
    if (phase == kStateNotEntered) phase = kStateFadeIn;
  }
  if (!world_ || failed_) {
    draw_.fillBackBuffer(16);
    return;
  }
  // A dialog takes precedence over a wait, so a replay can be saved while the wait stands still,
  // and the wait takes precedence over the phases.
  if (modal_ != Modal::None) {
    modalFrame();
    return;
  }
  if (waitActive_) {
    waitTurn();
    return;
  }
  switch (phase) {
    case kStateFadeIn:
      fadeIn();
      break;
    case kStateCaptions:
      captions();
      break;
    case kStatePlay:
      play();
      break;
    case kStatePause:
      pauseMenu();
      break;
    case kStateStageEnd:
      stageEndState();
      break;
    case kStateContinue:
      continueMenu();
      break;
    case kStateGameOver:
      gameOver();
      break;
    case kStateFadeOut:
      fadeOut();
      break;
    default:
      phase = kStateFadeIn;
      break;
  }
}

void StageScene::enter() {
  ranks_.fill(0);
  rankValues_.fill(0);
  newRank_ = rankingDone_ = false;
  failed_ = false;
  // True when one stage follows another without a different scene between them. Then the loaded
  // pictures, the totals and the stage variables carry on and no life is taken.
  const bool again = flow_.previousSceneType() == kSceneStage;
  StageData& loaded = files_.freeStage();
  const records::SystemData& system = files_.system();
  PlayState& play = flow_.playState();

  if (!drawer_)
    drawer_ = std::make_unique<StageDrawer>(draw_, files_.database(), system, flow_.directStart(),
                                            flow_.launchedByEditor());
  if (!overlay_) overlay_ = std::make_unique<OverlayDrawer>(draw_, files_.database());
  overlay_->setCommonVariables(&play.variables);
  drawer_->setOverlays(overlays_ ? overlays_ : overlay_.get());

  // The eight background slots take the pictures of this stage.
  std::vector<int> backgrounds;
  // A background that is missing or a plain colour empties its slot, so that the picture of the
  // stage before does not stay. The others are gathered here and loaded in one go further down.
  for (int i = 0; i < kStageBackgrounds; ++i) {
    const int slot = kStageSlotBackgrounds + i;
    std::string file;
    if (static_cast<size_t>(i) < loaded.backgrounds.size()) {
      const BackgroundView b = BackgroundView::from(loaded.backgrounds[static_cast<size_t>(i)]);
      if (!b.plainColour) file = b.file;
    }
    draw_.setSlotFile(slot, file);
    if (file.empty()) {
      const int one[] = {slot};
      draw_.releaseSlots(one);
    } else {
      backgrounds.push_back(slot);
    }
  }

  if (!again) {
    if (flow_.state().playKind == kPlayFree && !isReplayPlayback())
      startFreePlay(play, system, flow_.directStart(), flow_.state().stagePath);
    // A start position left over from an earlier chain must not apply when the play comes from
    // another scene.
    play.set(PlayState::kNextStartOn, 0);
    // The stage's start variable (a world-map entry's) is set on entering from another scene.
    if (flow_.state().playKind == kPlayStory && !isReplayPlayback() &&
        play.get(PlayState::kStartVarOn) != 0) {
      const int64_t variable = play.get(PlayState::kStartVar);
      // A variable number outside the list is ignored.
      if (variable >= 0 && static_cast<uint64_t>(variable) < play.variables.size())
        play.variables[static_cast<size_t>(variable)] =
            static_cast<int32_t>(play.get(PlayState::kStartValue));
    }
    // Without the pictures no world is built. `failed_` keeps `frame` on the plain screen until
    // the program closes.
    if (!draw_.loadSlots(stageSlots())) {
      failed_ = true;
      flow_.requestClose();
      return;
    }
    // Recorded only after a successful load, because `destroy` releases what is listed here.
    loadedSlots_ = stageSlots();
    if (!graphicsLoaded_) drawer_->loadGraphics();
    graphicsLoaded_ = true;
    // The totals start from zero here and not in a chained stage, so a chain of stages adds up its
    // score, times, HP and SP.
    for (int f : {PlayState::kRunScore, PlayState::kStageScore, PlayState::kTimeLeft, PlayState::kClearTime,
                  PlayState::kHpLeft, PlayState::kSpLeft})
      play.set(f, 0);
    takeLife();
  }
  if (!backgrounds.empty()) draw_.loadSlots(backgrounds);
  // A slot that an earlier stage of the chain already used is not listed twice.
  for (int slot : backgrounds)
    if (std::find(loadedSlots_.begin(), loadedSlots_.end(), slot) == loadedSlots_.end())
      loadedSlots_.push_back(slot);

  // A new world for the stage; stage variables carry on along a chain of stages.
  std::vector<int32_t> variables;
  // The variables must be copied out before the next line, which destroys the old world. On entry
  // from another scene the list stays empty and the new world keeps its own values.
  if (again && world_) variables = world_->variables;
  world_ = std::make_unique<stage::Stage>(loaded, system, &files_.commonPalette().palette, flow_.random());
  world_->setEvents(this);
  scripting_.setCommonVariables(&play.variables);
  scripting_.database = &files_.database();
  scripting_.replayVersion = isReplayPlayback() ? replay_->version() : 0;
  // The chain position is held between 1 and 99 for the scripts: 0 becomes 1, 120 becomes 99.
  scripting_.stageNumber = static_cast<int>(std::clamp<int64_t>(play.get(PlayState::kChainPosition), 1, 99));
  world_->setScript(script_);
  world_->setHits(hits_);
  world_->setShots(shots_);
  if (!variables.empty()) world_->variables = std::move(variables);

  waitActive_ = false;
  waitQueue_.clear();
  extraLivesPending_ = 0;
  // On a first entry the stage was already loaded by whoever led here, so `again` decides whether
  // the world is told to load it.
  if (!setStage(again, true)) return;
  // Taken after the carried variables are in place, so a retry goes back to the values this stage
  // was entered with, not to those of the first stage in the chain.
  variablesAtEntry_ = world_->variables;
  subPhase_ = 0;
  phase = kStateFadeIn;
}

// Starts an attempt in the existing world. Entry, retry, death and the restart of a replay all
// come through here. On false the scene has failed and a close was requested, so the caller must
// not change the phase as if the stage ran.
bool StageScene::setStage(bool loadStage, bool freshEntry) {
  if (loadStage && isReplayPlayback() && !replay_->readStage(files_.freeStage())) {
    failed_ = true;
    flow_.requestClose();
    return false;
  }
  PlayState& play = flow_.playState();
  stage::StageStart start;
  start.loadStage = loadStage;
  start.freshEntry = freshEntry;
  start.replayPlayback = isReplayPlayback();
  // A replay supplies its own seed in place of a fresh one, because the recorded keys lead to the
  // same play only with the same random numbers.
  if (start.replayPlayback) replay_->rewind();
  start.seed = start.replayPlayback ? replay_->seed() : flow_.stageSeed();
  start.recordReplay = replay_ && replay_->recording();
  start.input = &input_.device();
  // HP and SP are carried over only if the stage wants it, a state was saved and the list has an
  // entry. Otherwise `carriedStatuses` stays unset.
  if (files_.freeStage().get(StageData::kTakeOverHero) != 0 && play.get(PlayState::kHeroStateSaved) != 0 &&
      !play.heroStates.empty())
    start.carriedStatuses =
        std::array<int, 2>{static_cast<int>(play.heroStates[0].get(records::HeroStateRecord::kHp)),
                           static_cast<int>(play.heroStates[0].get(records::HeroStateRecord::kSp))};
  if (play.get(PlayState::kNextStartOn) != 0)
    start.warpArrival = stage::WarpArrival{static_cast<int>(play.get(PlayState::kNextStartDirection)),
                                           static_cast<int>(play.get(PlayState::kNextStartX)),
                                           static_cast<int>(play.get(PlayState::kNextStartY))};
  const stage::SetStageResult result = world_->SetStage(start);
  if (result != stage::SetStageResult::Ok) {
    failed_ = true;
    diag::errorBox(result == stage::SetStageResult::NoHero ? stage::kNoHeroMessage
                                                           : stage::kOutOfMemoryMessage);
    flow_.requestClose();
    return false;
  }
  // The drawer is reset from the world and so has to wait until `SetStage` succeeded.
  drawer_->reset(*world_);
  waitActive_ = false;
  waitQueue_.clear();
  captionCounter_ = 0;
  clearCounter_ = 0;
  // The run score before this attempt. The status display gets it beside the world, and it changes
  // only when a stage is finished.
  totalBefore_ = play.get(PlayState::kRunScore);
  flow_.setFrameRate(world_->settings.frameRate);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The world's requests

void StageScene::playSound(int number) {
  sound_.playSound(number);
}

// On a fresh entry the music starts over, unless the stage keeps it and the same piece, other than
// 0, is still playing. On any other start the same piece is left alone, even if it has ended. The
// piece and its loop flag are noted in the play state before it starts.
void StageScene::requestMusic(int piece, int parameter, bool freshEntry, bool keepMusic) {
  const MusicNow now = sound_.musicNow();
  const bool samePlaying = now.entry == 4 && now.number == piece && now.playing;
  if (freshEntry) {
    if (keepMusic && samePlaying && piece != 0) return;
  } else if (now.entry == 4 && now.number == piece) {
    return;
  }
  ++musicStarts_;
  flow_.playState().set(PlayState::kStageMusic, piece);
  flow_.playState().set(PlayState::kStageMusicLoop, parameter != 0 ? 1 : 0);
  sound_.playStageMusic(piece, parameter != 0);
}

// Recording is tied to the seed the world starts with. Without a replay object this and
// `recordInput` do nothing, and `replayInput` answers false.
void StageScene::replaySnapshot(uint32_t seed) {
  if (replay_) replay_->startRecording(seed);
}

bool StageScene::replayInput(uint16_t& direction, uint16_t& buttons) {
  return replay_ && replay_->nextInput(direction, buttons);
}

void StageScene::recordInput(uint16_t direction, uint16_t buttons) {
  if (replay_) replay_->record(direction, buttons);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void StageScene::drawStage(bool paused, bool pauseMenu, bool bottomLine) {
  StageView view;
  view.paused = paused;
  view.pauseMenu = pauseMenu;
  view.bottomLine = bottomLine;
  view.status.totalBefore = totalBefore_;
  view.status.lives = static_cast<int32_t>(flow_.playState().get(PlayState::kLivesLeft));
  // The drawer reports when the death ending has run out. Drawing can therefore change the phase
  // or set the stage anew, so a caller that goes on afterwards must look at `phase` again.
  if (drawer_->draw(*world_, view)) deathEnding();
}

// Draws a centred box with one row for each text. Four texts with a longest length of 10 give 16 *
// 13 = 208 by 80 dots at 216, 200. Bit `i` of `enabledMask` belongs to row `i`, and a cleared bit
// greys it.
void StageScene::drawMenu(const std::vector<int>& texts, int enabledMask) {
  gfx::Surface& back = draw_.backBuffer();
  gfx::Font& font = draw_.font(1);
  int longest = 1;
  for (int t : texts) longest = std::max(longest, labelLength(drawer_->systemText(t)));
  const int w = 16 * (longest + 3), h = 16 * static_cast<int>(texts.size()) + 16;
  const int x = 320 - w / 2, y = 240 - h / 2;
  gfx::blit(back, x, y, w, h, draw_.slot(kStageSlotWindow), 0, 0, false);
  gfx::fillRect(back, x, y, w, 1, kMenuFrameColour);
  gfx::fillRect(back, x, y + h - 1, w, 1, kMenuFrameColour);
  gfx::fillRect(back, x, y, 1, h, kMenuFrameColour);
  gfx::fillRect(back, x + w - 1, y, 1, h, kMenuFrameColour);
  // The font is shared with other drawing, so its own colour is remembered and put back after each
  // grey row.
  const uint32_t colour = font.def().colour;
  for (size_t i = 0; i < texts.size(); ++i) {
    const bool enabled = (enabledMask >> i) & 1;
    if (!enabled) font.setColour(kDisabledColour);
    font.drawText(back, x + 32, y + 8 + 16 * static_cast<int>(i), drawer_->systemText(texts[i]));
    if (!enabled) font.setColour(colour);
  }
  drawer_->drawPicture(kMenuCursor, x + 8, y + 8 + 16 * cursor_);
}

// `menuFrame` has to run before the device is read. The menus fetch the directions after this call
// for the same reason.
uint16_t StageScene::menuButtons() {
  input_.menuFrame(kDecide | kCancel);
  return input_.device().buttons;
}

// ---------------------------------------------------------------------------------------------
// The states

void StageScene::fadeIn() {
  drawStage(false);
  // The stage is drawn but not stepped during the fade; the captions follow when the fade reports
  // its end.
  if (draw_.fadeIn(flow_.fadeStep())) phase = kStateCaptions;
}

void StageScene::captions() {
  drawStage(false);
  // A stage started directly from the editor goes to play without captions.
  const bool skip = flow_.directStart() && flow_.launchedByEditor();
  const bool first = !skip && (isReplayPlayback() || stageSetting(StageData::kStageCaption) != 0);
  const bool second = !skip && stageSetting(StageData::kStartCaption) != 0;
  // One counter serves both captions. With both on, counts 0 to 79 show the first and 80 to 159
  // the second. With neither, play begins on the first call.
  const int counter = captionCounter_++;
  if (first && counter < kCaptionFrames) {
    if (isReplayPlayback()) {
      drawer_->drawPicture(kReplayCaption, 256, 224);
    } else {
      drawer_->drawPicture(kStageCaption, 256, 224);
      drawer_->drawBigNumber(384, 224, flow_.playState().get(PlayState::kStageNumber), 1);
    }
    return;
  }
  // Shifts the count to the start of the second caption: 85 becomes 5 after a first caption and
  // stays 85 without one.
  const int later = first ? counter - kCaptionFrames : counter;
  if (second && later < kCaptionFrames) {
    drawer_->drawPicture(kStartCaption, 280, 224);
    return;
  }
  // `setStage` fails for a stage without a hero, so one is there at this point.
  stage::Chara& hero = world_->hero();
  hero.animation = hero.flying != stage::kFlyingOff ? 2 : 0;
  phase = kStatePlay;
  subPhase_ = 0;
}

// F1 saves set 0 and F2 set 1. True means the dialog is open and this frame is already drawn, so
// the caller must return without stepping or drawing.
bool StageScene::replayHotkeys(const StageKeys& keys) {
  if (!replay_ || !replay_->savesEnabled()) return false;
  for (int set = 0; set < 2; ++set) {
    if (!keys.newlyDown(set == 0 ? kKeyF1 : kKeyF2)) continue;
    if (replay_->saveHotkey(set)) {
      saveDialog_ = std::make_unique<ui::FileDialog>(
          saveReplayDialog(files_.resolver(), flow_.english(), replay_->saveName()));
      saveSet_ = set;
      modal_ = Modal::SaveReplay;
      // The mark lives as long as the dialog and is dropped by `endModal`.
      dialogMark_ = std::make_unique<OpenDialogMark>(flow_, &input_);
      drawStage(true, false, false);
      saveDialog_->render(dialogPainter(draw_, kSlotWindow));
      return true;
    }
    // Nothing to save: the refusal, at most once a second.
    const uint64_t now = flow_.frameIndex();
    // `refusedOnce_` is needed because the last refusal starts at frame 0: without it a key
    // pressed in the first 60 frames would get no sound.
    if (!refusedOnce_ || now - lastRefusalFrame_ >= 60) {
      sound_.playSound(kSoundRefusal);
      lastRefusalFrame_ = now;
      refusedOnce_ = true;
    }
  }
  return false;
}

void StageScene::play() {
  if (flow_.closing()) {
    flow_.requestClose();
    return;
  }
  const StageKeys keys = input_.stageKeys();
  // Pausing is checked before the world steps, so the picture behind the menu is the one of the
  // last frame.
  if (keys.down(kKeySpace)) {
    sound_.playSound(kSoundPause);
    openPause();
    drawStage(true, true);
    // Packs the four answers into the mask `drawMenu` expects, with item 0 in the lowest bit.
    drawMenu({19, 20, 21, 22}, (pauseItemEnabled(0) ? 1 : 0) | (pauseItemEnabled(1) ? 2 : 0) |
                                   (pauseItemEnabled(2) ? 4 : 0) | (pauseItemEnabled(3) ? 8 : 0));
    return;
  }
  if (replayHotkeys(keys)) return;
  // After a stage end the frame is still drawn. A replay that ran out starts again from the
  // captions and leaves the drawing to the next frame. A dead hero needs nothing here, because
  // `drawStage` learns from the drawer when the death ending is due.
  switch (world_->frame(input_.device())) {
    case stage::FrameResult::StageEnd:
      stageEnd();
      break;
    case stage::FrameResult::ReplayEnded:
      if (replay_) replay_->close();
      if (setStage(true, true)) toCaptions();
      return;
    case stage::FrameResult::HeroDied:
    case stage::FrameResult::Continue:
      break;
  }
  drawStage(false);
}

// The menu opens from play and from the stage end, so the state to return to is saved. The cursor
// starts on item 1, which resumes.
void StageScene::openPause() {
  savedState_ = phase;
  savedPhase_ = subPhase_;
  phase = kStatePause;
  subPhase_ = 0;
  cursor_ = 1;
}

// Leaving and resuming are open in any play. In a story, items 2 and 3 need a set event flag for
// the current stage. A challenge offers no item 3, and item 2 only from the second stage of a
// chain on. Other kinds offer item 2, the retry.
bool StageScene::pauseItemEnabled(int item) const {
  if (item == 0 || item == 1) return true;
  const int kind = flow_.state().playKind;
  const PlayState& play = flow_.playState();
  // A negative stage number is read as 0, since it would turn into a huge index when converted.
  const auto stageNumber = static_cast<size_t>(std::max<int64_t>(0, play.get(PlayState::kStageNumber)));
  switch (kind) {
    case kPlayStory: {
      // The story's switches for retrying and giving up are not identified among the system
      // record's members; both count as on, so the current stage being cleared decides.
      return stageNumber < play.eventFlags.size() && play.eventFlags[stageNumber] != 0;
    }
    case kPlayChallenge: {
      if (item == 3) return false;
      const int64_t chain = play.get(PlayState::kChainPosition);
      return chain > 1;
    }
    default:
      return item == 2;
  }
}

void StageScene::resume() {
  phase = savedState_;
  subPhase_ = savedPhase_;
  world_->keyReleaseLatch = 1;
}

// The counter has to go back to 0 along with the phase, or the captions of the new attempt would
// count as already shown.
void StageScene::toCaptions() {
  phase = kStateCaptions;
  subPhase_ = 0;
  captionCounter_ = 0;
}

// A direct start has its own setting, which goes before the one of the play kind. An unknown kind
// keeps the variables as they are.
bool StageScene::restoreVariablesOnRetry() const {
  const records::SystemData& s = files_.system();
  if (flow_.directStart()) return s.directRestoreVariables != 0;
  switch (flow_.state().playKind) {
    case kPlayStory:
      return s.storyRestoreVariables != 0;
    case kPlayChallenge:
      return s.challengeRestoreVariables != 0;
    case kPlayFree:
      return s.freeRestoreVariables != 0;
    default:
      return false;
  }
}

// The variables go back before `setStage`, so the new attempt already starts with them. No life is
// taken here: a retry from the pause menu is free, and one from the continue menu was paid for in
// `deathEnding`.
void StageScene::retry() {
  if (replay_) replay_->close();
  if (restoreVariablesOnRetry()) world_->variables = variablesAtEntry_;
  if (!setStage(true, false)) return;
  toCaptions();
  world_->keyReleaseLatch = 1;
}

// Only notes the target and begins the fade. The scene stays in charge and keeps drawing until
// `fadeOut` finds the screen dark.
void StageScene::fadeOutTo(int32_t scene) {
  nextScene_ = scene;
  flow_.setNextScene(scene);
  phase = kStateFadeOut;
  subPhase_ = 0;
}

void StageScene::pauseMenu() {
  const uint16_t buttons = menuButtons();
  const uint16_t dirs = input_.device().direction;
  // Adding 3 modulo 4 is one step up with wrapping: 0 goes to 3. If both directions are held, up
  // wins.
  if (dirs & kDirUp) cursor_ = (cursor_ + 3) % 4;
  if (!(dirs & kDirUp) && (dirs & kDirDown)) cursor_ = (cursor_ + 1) % 4;
  if (MenuCursor::cursorSound(dirs, 2)) sound_.playSound(kSoundCursor);
  // Cancel is tested first, so it wins when both buttons are pressed in the same frame.
  if (buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    resume();
  } else if (buttons & kDecide) {
    if (!pauseItemEnabled(cursor_)) {
      sound_.playSound(kSoundRefusal);
    } else {
      sound_.playSound(kSoundDecide);
      switch (cursor_) {
        case 0:
          // A direct start has no title to return to, so leaving ends the program.
          if (flow_.directStart())
            flow_.requestClose();
          else
            fadeOutTo(kSceneTitle);
          break;
        case 1:
          resume();
          break;
        case 2:
          retry();
          break;
        case 3:
          flow_.state().gaveUp = true;
          // The world map then leaves an uncleared stage point again.
          flow_.playState().set(PlayState::kReturnFlag, 1);
          fadeOutTo(kSceneWorldMap);
          break;
      }
    }
  }
  // The action above may have changed the phase. The menu is drawn only while still paused; after
  // a resume or retry the stage appears without it, and a fade-out draws itself from the next
  // frame on.
  if (phase == kStatePause) {
    drawStage(true, true);
    drawMenu({19, 20, 21, 22}, (pauseItemEnabled(0) ? 1 : 0) | (pauseItemEnabled(1) ? 2 : 0) |
                                   (pauseItemEnabled(2) ? 4 : 0) | (pauseItemEnabled(3) ? 8 : 0));
  } else if (phase != kStateFadeOut) {
    drawStage(true);
  }
}

void StageScene::continueMenu() {
  const uint16_t buttons = menuButtons();
  const uint16_t dirs = input_.device().direction;
  // With two items either direction switches to the other one: 0 becomes 1 and 1 becomes 0.
  if (dirs & (kDirUp | kDirDown)) cursor_ = 1 - std::clamp(cursor_, 0, 1);
  if (MenuCursor::cursorSound(dirs, 2)) sound_.playSound(kSoundCursor);
  if (buttons & kDecide) {
    sound_.playSound(kSoundDecide);
    if (cursor_ == 0)
      retry();
    else
      fadeOutTo(kSceneWorldMap);
  }
  drawStage(true);
  // Both choices and the drawing itself can leave this state, and the menu must not be seen over
  // the next one.
  if (phase == kStateContinue) drawMenu({23, 24}, 3);
}

void StageScene::gameOver() {
  const uint16_t buttons = menuButtons();
  drawStage(true);
  if (stageSetting(StageData::kGameOverCaption) != 0) drawer_->drawPicture(kGameOverCaption, 248, 224);
  if (buttons & kDecide) fadeOutTo(kSceneTitle);
}

// ---------------------------------------------------------------------------------------------
// Lives and the death ending

bool StageScene::takeLife() {
  PlayState& play = flow_.playState();
  const int64_t left = play.get(PlayState::kLivesLeft);
  // Either field may carry the infinite mark. The count is then left alone, since taking one from
  // it would destroy the mark.
  if (left == PlayState::kInfiniteLives || play.get(PlayState::kLives) == PlayState::kInfiniteLives)
    return true;
  // With no life left only a direct start may go on. With 1 left the count drops to 0 and play
  // continues; the next call is refused.
  if (left <= 0) return flow_.directStart();
  play.set(PlayState::kLivesLeft, left - 1);
  return true;
}

// Decides what follows a death. A watched replay starts over and costs nothing. Otherwise a life
// is taken first, and without one the game is over. Then a story with the continue menu asks the
// player, and the other plays restart the stage at once.
void StageScene::deathEnding() {
  if (isReplayPlayback()) {
    replay_->close();
    if (setStage(true, true)) toCaptions();
    return;
  }
  if (!takeLife()) {
    phase = kStateGameOver;
    subPhase_ = 0;
    return;
  }
  // The attempt is over, so its replay is closed before the menu or a new attempt.
  if (replay_) replay_->close();
  if (flow_.state().playKind == kPlayStory && files_.system().storyContinueMenu != 0) {
    phase = kStateContinue;
    subPhase_ = 0;
    cursor_ = 0;
    return;
  }
  if (restoreVariablesOnRetry()) world_->variables = variablesAtEntry_;
  if (setStage(true, false)) toCaptions();
}

// ---------------------------------------------------------------------------------------------
// Stage end and clear processing

void StageScene::stageEnd() {
  sound_.playSound(kSoundStageEnd);
  // A watched replay has shown its attempt: what follows is not recorded in it.
  if (isReplayPlayback()) replay_->close();
  PlayState& play = flow_.playState();
  const stage::Stage& w = *world_;
  // The score before and after is kept apart, because the extra lives depend on the steps crossed
  // between the two.
  const int64_t before = play.get(PlayState::kRunScore);
  const int64_t total = clampTotal(before + w.score);
  play.set(PlayState::kRunScore, total);
  // A stage without a time limit adds nothing to the time total.
  if (!w.noTimeLimit) play.set(PlayState::kTimeLeft, clampTotal(play.get(PlayState::kTimeLeft) + w.timeLeft));
  play.set(PlayState::kClearTime, clampTotal(play.get(PlayState::kClearTime) + w.playHundredths));
  if (w.hasHero()) {
    play.set(PlayState::kHpLeft, clampTotal(play.get(PlayState::kHpLeft) + w.hero().hp));
    play.set(PlayState::kSpLeft, clampTotal(play.get(PlayState::kSpLeft) + w.hero().sp));
  }

  const records::SystemData& system = files_.system();
  const bool infinite = play.get(PlayState::kLivesLeft) == PlayState::kInfiniteLives ||
                        play.get(PlayState::kLives) == PlayState::kInfiniteLives;
  extraLivesPending_ = 0;
  // Counts the score steps crossed in this stage: with a step of 10000, going from 9500 to 20500
  // gives 2 - 0 = 2 lives. A negative start counts as 0, so climbing back up to zero earns
  // nothing. The number is limited to 99.
  if (!infinite && system.extraLifeSwitch != 0 && system.extraLifeStep > 0 && total > before)
    extraLivesPending_ = static_cast<int>(std::min<int64_t>(
        kMaxLives, total / system.extraLifeStep - std::max<int64_t>(0, before) / system.extraLifeStep));

  // Rankings: a direct start, or a play with rankings at its last stage; never a test play.
  newRank_ = false;
  rankingDone_ = false;
  // -1 stands for no rank; 0 and above are ranks reached.
  ranks_.fill(-1);
  const bool last = !nextStageExists();
  // The totals so far: the result panel shows them, registration enters them.
  const int64_t values[5] = {play.get(PlayState::kRunScore), play.get(PlayState::kTimeLeft),
                             play.get(PlayState::kClearTime), play.get(PlayState::kHpLeft),
                             play.get(PlayState::kSpLeft)};
  for (size_t g = 0; g < rankValues_.size(); ++g) rankValues_[g] = values[g];
  if (!flow_.launchedByEditor() && (flow_.directStart() || (flow_.state().rankingFlag != 0 && last))) {
    const size_t kind = static_cast<size_t>(flow_.state().playKind);
    // A play kind without a ranking setting gets null here, which switches its genres off in the
    // loop.
    const records::RankingSetting* setting = kind < system.rankings.size() ? &system.rankings[kind] : nullptr;
    for (int g = 0; g < 5; ++g) {
      const bool kindOn = setting && static_cast<size_t>(g) < setting->genres.size() &&
                          setting->genres[static_cast<size_t>(g)];
      const bool stageOn = static_cast<size_t>(g) < w.working.rankingSwitches.size() &&
                           w.working.rankingSwitches[static_cast<size_t>(g)] != 0;
      // A genre is ranked only if both the play kind and the stage have it switched on; a list
      // that is too short counts as off.
      if (!kindOn || !stageOn) continue;
      ranks_[static_cast<size_t>(g)] = rankings_->rank(g, values[g]);
      if (ranks_[static_cast<size_t>(g)] >= 0) newRank_ = true;
    }
  }

  phase = kStateStageEnd;
  subPhase_ = 0;
  // Without a clear caption there is nothing to wait for, so the counter starts at its end.
  clearCounter_ = stageSetting(StageData::kClearCaption) != 0 ? 0 : kClearCounterDone;
  // The first extra life starts its wait here, and `frame` lets the waits finish before
  // `stageEndState` gets its turn.
  nextExtraLife();
}

// The result panel: the genres the stage ranks (and, unless the program was started on the stage,
// the play kind too), with the totals and a mark for each rank reached.
void StageScene::drawResult() {
  if (!world_) return;
  const auto& stageOn = world_->working.rankingSwitches;
  const auto kindOn = enabledGenres(files_.system(), flow_.state().playKind);
  std::array<bool, records::kRankingGenres> shown{};
  for (size_t g = 0; g < shown.size(); ++g)
    shown[g] = g < stageOn.size() && stageOn[g] != 0 && (flow_.directStart() || kindOn[g]);
  drawResultPanel(draw_, files_.system(), draw_.backBuffer(), kResultX, kResultY, shown, rankValues_, ranks_);
}

// Grants one life and starts a wait for its notice. When a wait ends, `waitTurn` calls this again,
// so several lives are shown one after the other until none is pending.
void StageScene::nextExtraLife() {
  if (extraLivesPending_ <= 0 || waitActive_) return;
  --extraLivesPending_;
  PlayState& play = flow_.playState();
  // Lives stop at 99, but the sound and the notice still come.
  play.set(PlayState::kLivesLeft, std::min<int64_t>(kMaxLives, play.get(PlayState::kLivesLeft) + 1));
  sound_.playSound(kSoundExtraLife);
  ModalWait notice;
  notice.kind = ModalWait::kExtraLife;
  notice.time = kExtraLifeFrames;
  if (world_->hasHero()) {
    // The notice: the extra-life icon rising above the hero, counted down by the wait.
    stage::MessageWindow icon;
    icon.kind = stage::MessageWindow::kIconPopUp;
    icon.position = stage::kMessageAboveHero;
    icon.fixed = true;
    icon.duration = stage::kForTime;
    icon.remaining = stage::kPopUpFrames;
    // The wait draws the stage as paused, and only a message with this flag counts down then;
    // otherwise the icon would stand still.
    icon.stopGame = true;
    icon.anchor = world_->hero().serial;
    icon.width = kExtraLifeIcon.w;
    icon.height = kExtraLifeIcon.h;
    // The serial goes into the wait as well, so that `waitTurn` can close the icon when the wait
    // ends.
    icon.serial = ++world_->overlaySerial;
    notice.message = icon.serial;
    world_->messages.push_back(std::move(icon));
  }
  beginWait(notice);
}

void StageScene::stageEndState() {
  const bool automatic = stageSetting(StageData::kEndScreenCloses) != 0;
  const uint16_t buttons = menuButtons();
  const StageKeys keys = input_.stageKeys();
  // Modes 0 and 1 offer registration on F3; from 2 on it comes by itself on leaving.
  // `startRegistration` reads the same number to decide whether to ask for a name.
  const int mode = static_cast<int>(files_.options().get(records::OptionSettings::kRankingEntryMode));
  const bool pending = newRank_ && !rankingDone_;
  drawStage(true, false, !pending);
  // Counted before the caption is drawn, so its last argument starts at 159 + 4 = 163, rises by 4
  // a frame and reaches 255 at count 24.
  if (clearCounter_ < kClearCounterDone) ++clearCounter_;
  if (stageSetting(StageData::kClearCaption) != 0)
    drawer_->drawPicture(kClearCaption, 256, 192, std::min(255, 159 + 4 * clearCounter_));
  if (flow_.state().rankingFlag != 0 && clearCounter_ >= kClearCounterDone) drawResult();
  if (!automatic) {
    if (pending && mode <= 1) drawer_->drawCentredText(28, 456);
    if (keys.down(kKeySpace)) {
      sound_.playSound(kSoundPause);
      openPause();
      return;
    }
    if (pending && mode <= 1 && keys.newlyDown(kKeyF3)) {
      startRegistration(false);
      return;
    }
    if (replayHotkeys(keys)) return;
  }
  // Until the counter is done the decide key has no effect. After that an automatic end leaves by
  // itself and the others wait for the key.
  if (clearCounter_ < kClearCounterDone) return;
  if (!automatic && !(buttons & kDecide)) return;
  // The ranking comes first and leaving is put off: the ranking view calls `clearProcessing` when
  // it is closed.
  if (!automatic && pending && mode >= 2) {
    startRegistration(true);
    return;
  }
  fadeOutTo(clearProcessing());
}

// True when the world itself names a next stage, by number or by path. The numbered succession of
// a challenge does not count here.
bool StageScene::chaining() const {
  return world_ && (world_->nextStageNumber != 0 || !world_->nextStagePath.empty());
}

int StageScene::nextStageNumber() const {
  if (!world_) return 0;
  // The world's own choice goes first. If it gave only a path the number is 0, which
  // `loadNextStage` takes as leaving the chain position alone.
  if (world_->nextStageNumber != 0 || !world_->nextStagePath.empty()) return world_->nextStageNumber;
  // A challenge world is a chain of numbered stage files: without a next stage from the
  // stage-clear command the next number of the same chain follows, while there is one.
  if (flow_.state().gameMode == kModeChallenge)
    return static_cast<int>(std::clamp<int64_t>(flow_.playState().get(PlayState::kChainPosition), 0, 998) +
                            1);
  return 0;
}

// A path from the world wins over a number. Otherwise the name is built from the stage key without
// its closing dot: the key "abc." and number 3 give "abc-3.stg4". Empty means there is no next
// stage.
std::string StageScene::nextStageName() const {
  if (!world_) return {};
  if (!world_->nextStagePath.empty()) return text::sjisToUtf8(world_->nextStagePath) + ".stg4";
  const int number = nextStageNumber();
  if (number == 0) return {};
  std::string base = text::sjisToUtf8(flow_.playState().text(PlayState::kStageKey));
  if (!base.empty() && base.back() == '.') base.pop_back();
  return base + "-" + std::to_string(number) + ".stg4";
}

bool StageScene::nextStageExists() const {
  const std::string name = nextStageName();
  return !name.empty() && records::FindNewestStageFile(files_.resolver(), text::utf8ToSjis(name)).has_value();
}

// The progress fields change only after the stage was loaded, so on false the chain position, the
// stage path and the start position are as before.
bool StageScene::loadNextStage() {
  const std::string name = nextStageName();
  if (name.empty() || !nextStageExists()) return false;
  PlayState& play = flow_.playState();
  std::string message;
  if (!loadStageForPlay(files_, name, true, files_.freeStage(), &message)) return false;
  if (const int number = nextStageNumber(); number != 0) play.set(PlayState::kChainPosition, number);
  flow_.state().stagePath = name;
  // Where the hero starts in the next stage, when the stage-clear command says.
  const stage::StageClear& clear = world_->clearRequest;
  // Written even when no position was given, because a flag from the stage before would otherwise
  // place the hero wrongly in this one.
  play.set(PlayState::kNextStartOn, clear.setStartPosition ? 1 : 0);
  if (clear.setStartPosition) {
    play.set(PlayState::kNextStartX, clear.startX);
    play.set(PlayState::kNextStartY, clear.startY);
    play.set(PlayState::kNextStartDirection, clear.startDirection);
  }
  return true;
}

// Notes a cleared world, its best score and the worlds now open, and saves them at once.
void StageScene::recordChallengeClear() {
  PlayState& play = flow_.playState();
  const int worlds = std::max(0, files_.system().challengeWorlds);
  const int64_t world = play.get(PlayState::kStageNumber);
  // Worlds count from 1, while the results are stored from index 0. Numbers outside the known
  // worlds leave no result.
  if (world < 1 || world > std::max<int64_t>(worlds, 1)) return;
  if (play.challengeResults.size() < static_cast<size_t>(world))
    play.challengeResults.resize(static_cast<size_t>(world));
  records::ChallengeResult& result = play.challengeResults[static_cast<size_t>(world - 1)];
  result.set(records::ChallengeResult::kCleared, 1);
  const int64_t run = play.get(PlayState::kRunScore);
  const int64_t best = result.get(records::ChallengeResult::kBestScore);
  // The total takes in just the improvement: a best of 500 and a run of 800 add 300. A run that is
  // not better changes neither value.
  if (run > best) {
    play.set(PlayState::kTotalScore, clampTotal(play.get(PlayState::kTotalScore) + run - best));
    result.set(records::ChallengeResult::kBestScore, run);
  }
  // Clearing an earlier world again never closes the worlds a later clear opened.
  const int64_t open = std::min<int64_t>(world + 1, std::max(worlds, 1));
  // With 5 worlds, clearing world 3 opens 4, and clearing world 5 stays at 5.
  play.set(PlayState::kChallengeWorldsOpen, std::max(open, play.get(PlayState::kChallengeWorldsOpen)));
  // A failed write is reported and play goes on with the results in memory.
  if (!records::SaveUserFile(files_.resolver(), records::kChallengeFile, play.SaveToBytes()))
    diag::report("user_data\\challenge\\Challenge.dat could not be written");
}

// Finds the scene that follows and does the work on the way: it may load the next stage, record a
// challenge or update the story. It must therefore run once for each departure.
int32_t StageScene::clearProcessing() {
  switch (flow_.state().gameMode) {
    case kModeNewStory:
    case kModeContinueStory:
      if (loadNextStage()) return kSceneStage;
      return storyStageCleared(flow_.playState(), files_.worldMap(), world_->clearRequest);
    case kModeChallenge:
      if (loadNextStage()) return kSceneStage;
      recordChallengeClear();
      return kSceneChallenge;
    case kModeFreePlay:
      // Without a next stage, or on a direct start, free play repeats the stage; the start flag is
      // cleared so that the hero begins at the stage's own place.
      if (!chaining() || flow_.directStart()) {
        flow_.playState().set(PlayState::kNextStartOn, 0);
        return kSceneStage;
      }
      return loadNextStage() ? kSceneStage : kSceneTitle;
    case kModeReplay:
      if (replay_) replay_->close();
      return kSceneStage;
    default:
      return kSceneChallenge;
  }
}

void StageScene::fadeOut() {
  drawStage(true, false, false);
  // Until the screen is dark this is all that happens. The steps below run once, in the last frame
  // of the fade.
  if (!draw_.fadeOut(flow_.fadeStep())) return;
  const bool chained = chaining() && nextScene_ == kSceneStage && !flow_.directStart();
  // In free play a stage that is not followed by a chained one is read from its file again and its
  // play state begun anew. This also applies when the fade leads to the title.
  if (flow_.state().gameMode == kModeFreePlay && (!chained || flow_.directStart())) {
    std::string message;
    if (!loadStageForPlay(files_, flow_.state().stagePath, false, files_.freeStage(), &message)) {
      diag::errorBox(message);
      flow_.requestClose();
    }
    startFreePlay(flow_.playState(), files_.system(), flow_.directStart(), flow_.state().stagePath);
  }
  // The stage may have set its own frame rate in `setStage`; the scenes after it run at 60.
  flow_.setFrameRate(60);
  flow_.handOver(kSceneStage);
  // Makes the next call of `frame` enter again, which is how a chained or repeated stage gets its
  // new world.
  phase = kStateNotEntered;
}

// ---------------------------------------------------------------------------------------------
// Dialogs and the ranking view

void StageScene::startRegistration(bool thenLeave) {
  // Set before anything else, so that the same result cannot be registered a second time from the
  // stage-end screen.
  rankingDone_ = true;
  leaveAfterView_ = thenLeave;
  const int64_t mode = files_.options().get(records::OptionSettings::kRankingEntryMode);
  // Modes 0 and 2 ask for a name. The others register at once under the name kept in the play
  // state.
  if (mode != 0 && mode != 2) {
    registerAndView();
    return;
  }
  nameDialog_ = std::make_unique<NameDialog>(input_, flow_, flow_.playState().text(PlayState::kEntryName));
  modal_ = Modal::NameEntry;
  drawStage(true, false, false);
  nameDialog_->render(draw_, kSlotWindow);
}

// Enters the ranks and totals that `stageEnd` worked out, then shows the table. `leaveAfterView_`
// must be set by now, because closing the view acts on it.
void StageScene::registerAndView() {
  rankings_->enter(ranks_, rankValues_);
  modal_ = Modal::RankingView;
  drawStage(true, false, false);
  rankings_->drawTable(draw_.backBuffer(), kRankViewX, kRankViewY);
}

// Closes any of the dialogs and the mark that goes with them. `leaveAfterView_` is left alone, as
// the ranking view reads it after this call.
void StageScene::endModal() {
  modal_ = Modal::None;
  saveDialog_.reset();
  nameDialog_.reset();
  dialogMark_.reset();
}

void StageScene::modalFrame() {
  if (flow_.closing()) {
    // The window is closing: the dialog or the view ends and the close goes on in order.
    endModal();
    flow_.requestClose();
    return;
  }
  input_.menuFrame(kDecide | kCancel | kFourthButton);
  switch (modal_) {
    case Modal::SaveReplay: {
      const ui::DialogStatus status = saveDialog_->step(dialogInput(input_));
      drawStage(true, false, false);
      if (status == ui::DialogStatus::Open) {
        saveDialog_->render(dialogPainter(draw_, kSlotWindow));
        return;
      }
      // The path and the set are copied out first, because `endModal` destroys the dialog they
      // come from.
      const std::filesystem::path chosen = saveDialog_->chosen();
      const int set = saveSet_;
      endModal();
      if (status == ui::DialogStatus::Confirmed && replay_) replay_->saveChosen(set, chosen);
      return;
    }
    case Modal::NameEntry: {
      const ui::DialogStatus status = nameDialog_->step();
      if (status == ui::DialogStatus::Open) {
        drawStage(true, false, false);
        nameDialog_->render(draw_, kSlotWindow);
        return;
      }
      // Any way of closing the dialog leads here: its name is kept for the next time and the
      // result is registered.
      flow_.playState().text(PlayState::kEntryName) = nameDialog_->name();
      nameDialog_.reset();
      registerAndView();
      return;
    }
    case Modal::RankingView: {
      const uint16_t buttons = input_.device().buttons;
      if (buttons & kDecide) {
        endModal();
        sound_.playSound(kSoundDecide);
        drawStage(true, false, false);
        if (leaveAfterView_) fadeOutTo(clearProcessing());
        return;
      }
      // With a single genre there is nothing to turn to, so the button stays silent.
      if ((buttons & kFourthButton) && rankings_->genreCount() >= 2) {
        sound_.playSound(kSoundGenre);
        rankings_->nextGenre();
      }
      drawStage(true, false, false);
      rankings_->drawTable(draw_.backBuffer(), kRankViewX, kRankViewY);
      return;
    }
    case Modal::None:
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// The modal wait

// "ゲームウエイト": the play stops for the time, drawn standing still.
void StageScene::gameWait(int frames) {
  ModalWait wait;
  wait.kind = ModalWait::kGameWait;
  wait.time = frames;
  beginWait(wait);
}

void StageScene::modalWait(const stage::ModalRequest& request) {
  ModalWait wait;
  wait.kind = request.kind == stage::ModalRequest::kMessage   ? ModalWait::kMessage
              : request.kind == stage::ModalRequest::kPicture ? ModalWait::kPicture
                                                              : ModalWait::kEffect;
  // A window or picture shown until the stage ends waits for the decide key.
  wait.advanceKey = request.advanceKey || !request.modeSet;
  wait.keyDelay = request.keyDelay;
  wait.time = request.time;
  wait.message = request.message;
  wait.picture = request.picture;
  beginWait(wait);
}

bool StageScene::aborting() const {
  return flow_.closing();
}

stage::TextExtent StageScene::measureText(std::string_view sjis) {
  return overlay_ ? overlay_->measureText(sjis) : stage::StageEvents::measureText(sjis);
}

bool StageScene::pictureSize(int entry, int& width, int& height) {
  return overlay_ && overlay_->pictureSize(entry, width, height);
}

void StageScene::spawnEffect(int effect, double centreX, double centreY) {
  // A body hit's effect animation: its pictures at their own size, centred on the place.
  const records::ProjectDatabase& db = files_.database();
  // Number 0 and those outside the database mean no animation.
  if (!world_ || effect <= 0 || static_cast<size_t>(effect) >= db.effects.size()) return;
  const records::Effect& e = db.effects[static_cast<size_t>(effect)];
  stage::EffectAnimation animation;
  animation.entry = effect;
  // The size is held between 0 and 16384, so a damaged record cannot give a negative or enormous
  // picture.
  animation.width = std::clamp(e.patternWidth, 0, 1 << 14);
  animation.height = std::clamp(e.patternHeight, 0, 1 << 14);
  // Turns the centre into the left edge: a width of 64 at 200 starts at 168.
  animation.x = centreX - animation.width / 2.0;
  animation.y = centreY - animation.height / 2.0;
  animation.serial = ++world_->overlaySerial;
  world_->effectAnimations.push_back(animation);
}

void StageScene::charaEffect(stage::Chara& chara, int effect) {
  if (overlay_) overlay_->startCharaEffect(chara, effect, 0, 0);
}

void StageScene::startCharaEffect(stage::Chara& chara, int effect, int mode, int repeat) {
  if (overlay_) overlay_->startCharaEffect(chara, effect, mode, repeat);
}

// One wait runs at a time, and further requests queue up in the order they came. While the program
// is closing no wait starts, so nothing can hold up the close.
void StageScene::beginWait(const ModalWait& wait) {
  if (waitActive_) {
    waitQueue_.push_back(wait);
    return;
  }
  wait_ = wait;
  wait_.answered = false;
  waitActive_ = true;
  if (flow_.closing()) {
    waitActive_ = false;
    return;
  }
  // The wait reads its own copy of the input, with no history and no edges of the play.
  waitInput_ = input_.device();
  resetHistory(waitInput_);
  resetEdges(waitInput_);
}

void StageScene::waitTurn() {
  // The wait is marked as over first, since `beginWait` would otherwise queue the next one instead
  // of starting it. Its window and picture are removed, then the queue is served, then any extra
  // life. Only when none of these began a new wait does the held world frame go on.
  auto end = [&] {
    waitActive_ = false;
    if (wait_.message >= 0) world_->closeMessage(wait_.message);
    if (wait_.picture >= 0) world_->removePicture(wait_.picture);
    if (!waitQueue_.empty() && !flow_.closing()) {
      const ModalWait next = waitQueue_.front();
      waitQueue_.pop_front();
      beginWait(next);
      return;
    }
    waitQueue_.clear();
    nextExtraLife();
    // The frame the wait stopped goes on from where it stood.
    if (!waitActive_ && phase == kStatePlay && world_->frameHeld() && !flow_.closing()) play();
  };
  if (flow_.closing()) {
    end();
    return;
  }
  const InputDevice& live = input_.device();
  // Must be read before `updateHistory` adds this frame, as it tells a new press from a button
  // still held down.
  const uint16_t before = historyAt(waitInput_, InputDevice::kButtonWord, 0);
  waitInput_.direction = live.direction;
  waitInput_.buttons = live.buttons;
  updateHistory(waitInput_);
  updateEdges(waitInput_);
  if (replayHotkeys(input_.stageKeys())) return;
  // The delay runs first; neither the key nor the time counts until it has reached 0.
  if (wait_.keyDelay > 0) {
    --wait_.keyDelay;
  } else if (wait_.advanceKey) {
    if ((waitInput_.buttons & kDecide) && !(before & kDecide)) {
      sound_.playSound(wait_.kind == ModalWait::kMessage ? kSoundMessageAdvance : kSoundDecide);
      // Marks that the key ended this wait, not the time.
      wait_.answered = true;
      end();
      return;
    }
  } else if (--wait_.time < 0) {
    end();
    return;
  }
  // Drawn as paused, so overlays without the stop flag keep their remaining time. A wait with time
  // 30 is drawn 30 times and ends on the turn after.
  drawStage(true, false);
}

// ---------------------------------------------------------------------------------------------
// The state dump

void StageScene::dumpState(diag::JsonWriter& out) const {
  // The phase is written in any case. Without a running stage and a hero it is the only entry.
  out.field("phase", stageStateName(phase));
  if (!world_ || failed_ || !world_->hasHero()) return;
  const nlohmann::ordered_json keys = stage::stateJson(*world_);
  // The values are JSON already and so go out raw; as fields they would be quoted once more.
  for (const auto& [key, value] : keys.items()) out.raw(key, value.dump());
  out.field("time_shown", static_cast<int64_t>(std::clamp(world_->timeLeft, 0, 999)));
  out.field("lives", static_cast<int64_t>(flow_.playState().get(PlayState::kLivesLeft)));
  out.field("music_starts", static_cast<int64_t>(musicStarts_));
  out.field("waiting", waitActive_);
  // Indexed by the number of the modal state, so the names must stay in the order of the `Modal`
  // values.
  static constexpr const char* kModalNames[] = {"none", "save_replay", "name_entry", "ranking_view"};
  if (modal_ != Modal::None) {
    out.field("modal", kModalNames[static_cast<int>(modal_)]);
    if (nameDialog_) out.field("entry_name", text::sjisToUtf8(nameDialog_->name()));
    if (saveDialog_) out.field("save_name", saveDialog_->name());
  }
  nlohmann::ordered_json windows = nlohmann::ordered_json::array();
  for (const stage::MessageWindow& m : world_->messages) {
    // The place comes from the last drawing while the size comes from the message itself, so a
    // window not drawn yet has a size but an empty place.
    const stage::MessageRect r = overlay_ ? overlay_->lastRect(m.serial) : stage::MessageRect{};
    windows.push_back({{"serial", m.serial},
                       {"kind", m.kind},
                       {"text", text::sjisToUtf8(m.shown)},
                       {"x", r.x},
                       {"y", r.y},
                       {"w", m.width},
                       {"h", m.height}});
  }
  out.raw("messages", windows.dump());
  nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
  for (const stage::StagePicture& p : world_->pictures)
    pictures.push_back({{"entry", p.entry}, {"x", p.x}, {"y", p.y}, {"w", p.width}, {"h", p.height}});
  out.raw("pictures", pictures.dump());
  nlohmann::ordered_json effects = nlohmann::ordered_json::array();
  for (const stage::EffectAnimation& e : world_->effectAnimations)
    effects.push_back({{"entry", e.entry}, {"x", e.x}, {"y", e.y}, {"w", e.width}, {"h", e.height}});
  out.raw("effect_animations", effects.dump());
  out.field("screen_effect", static_cast<int64_t>(overlay_ ? overlay_->screenEffectNumber() : 0));
}

}  // namespace kestrova::scenes
