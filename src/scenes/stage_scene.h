#pragma once
// StageScene: plays one stage. Around the world update of the stage it runs the play's states:
// fade-in, start captions, play, the pause menu, the stage end, the continue menu, game over
// and the fade-out that hands over to the next scene. The modal wait of messages, pictures and
// effects is a state of the same frame loop: while it runs the play stops and the stage is
// drawn standing still.
#include "scenes/dialog_frame.h"
#include "scenes/scene.h"
#include "scenes/services.h"
#include "scenes/stage_draw.h"
#include "scenes/stage_overlays.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::scenes {

// The states of the stage scene, in the order of their numbers (-1: not entered yet).
enum StageState : int32_t {
  kStateNotEntered = -1,
  kStateFadeIn = 0,
  kStateCaptions = 1,
  kStatePlay = 2,
  kStatePause = 3,
  kStateStageEnd = 4,
  kStateContinue = 5,
  kStateGameOver = 6,
  kStateFadeOut = 7,
};
// "fade_in", "captions", "play", ... as the state dump names them.
const char* stageStateName(int32_t state);

// A recorded play being shown or a play being recorded. The scene asks it for the seed, the
// stage and the input of playback, and hands it the input of a recorded play.
class StageReplay {
 public:
  virtual ~StageReplay() = default;
  // This play is a replay being shown.
  virtual bool playback() const = 0;
  // This play is being recorded.
  virtual bool recording() const = 0;
  // Playback: the seed of the recorded stage start.
  virtual uint32_t seed() const = 0;
  // Playback: the data version of the replay file (some rules of old players follow it).
  virtual uint32_t version() const = 0;
  // Playback: every stage start plays the input from its first frame.
  virtual void rewind() = 0;
  // Playback: the stage stored in the replay; false when it cannot be read.
  virtual bool readStage(records::StageData& stage) = 0;
  // Playback: the next recorded input; false at the end of the replay.
  virtual bool nextInput(uint16_t& direction, uint16_t& buttons) = 0;
  // Recording: a stage start with `seed` (the state a replay needs is taken now), then each
  // frame's input.
  virtual void startRecording(uint32_t seed) = 0;
  virtual void record(uint16_t direction, uint16_t buttons) = 0;
  // Ends the recording or the playback.
  virtual void close() = 0;
  // Whether F1 and F2 save replays in this play (the project records them and no replay is
  // being watched).
  virtual bool savesEnabled() const = 0;
  // The replay hotkeys F1 (set 0) and F2 (set 1): true when the save dialog is to run (the
  // decide sound has played); false when the set is empty.
  virtual bool saveHotkey(int set) = 0;
  // The name the save dialog offers (a stored Shift-JIS path relative to the project; "" when
  // there is no current stage).
  virtual std::string saveName() const { return {}; }
  // Writes set `set` to the file the save dialog chose; a failure shows its message and closes
  // the program (false).
  virtual bool saveChosen(int /*set*/, const std::filesystem::path& /*path*/) { return false; }
};

// The rankings of a play: the rank a value reaches, the name entry and the ranking table.
// The defaults rank nothing.
class StageRankings {
 public:
  virtual ~StageRankings() = default;
  // The rank (0-based) `value` reaches in table `genre` for the current play, or -1.
  virtual int rank(int /*genre*/, int64_t /*value*/) { return -1; }
  // The name entry and the ranking view for the ranks achieved.
  virtual void enter(const std::array<int, 5>& /*ranks*/, const std::array<int64_t, 5>& /*values*/) {}
  // The ranking table at (x, y).
  virtual void drawTable(gfx::Surface&, int /*x*/, int /*y*/) {}
  // The ranking view's fourth button: the genres the play kind enables, the next one.
  virtual int genreCount() const { return 0; }
  virtual void nextGenre() {}
};

// A stop of the play until a key or a time ends it (messages, pictures, effects, the
// extra-life notice).
struct ModalWait {
  enum Kind { kMessage = 0, kPicture = 1, kEffect = 2, kExtraLife = 3, kGameWait = 4 };
  int kind = kMessage;
  int keyDelay = 0;         // frames before the decide key counts
  bool advanceKey = false;  // the decide key ends it (else the time does)
  int time = 0;             // frames
  bool answered = false;    // the decide key ended it
  int message = -1;         // serial of the message window it closes when it ends
  int picture = -1;         // serial of the picture it removes when it ends
};

class StageScene final : public Scene, private stage::StageEvents {
 public:
  static constexpr unsigned kNeeds = kNeedAll;

  explicit StageScene(const SceneServices& services);
  ~StageScene() override;

  void destroy() override;
  void frame() override;
  void enter() override;
  void fadeIn() override;
  void fadeOut() override;
  void dumpState(diag::JsonWriter& out) const override;

  // The parts that play along (null: none).
  void setWorldHooks(stage::StageScript* script, stage::StageHits* hits, stage::StageShots* shots);
  void setReplay(StageReplay* replay) { replay_ = replay; }
  void setRankings(StageRankings* rankings) { rankings_ = rankings ? rankings : &noRankings_; }
  void setOverlays(StageOverlays* overlays);

  // Stops the play until the wait ends (see ModalWait); a wait asked for while one runs
  // follows it.
  void beginWait(const ModalWait& wait);
  bool waiting() const { return waitActive_; }
  const ModalWait& lastWait() const { return wait_; }

  // The world while a stage runs (null before the scene was entered or when set-up failed).
  stage::Stage* world() { return world_.get(); }
  const stage::Stage* world() const { return world_.get(); }
  StageDrawer* drawer() { return drawer_.get(); }
  OverlayDrawer* overlayDrawer() { return overlay_.get(); }
  int32_t state() const { return phase; }
  int cursor() const { return cursor_; }
  // Pause-menu item `item` (0-3) can be chosen in the current play.
  bool pauseItemEnabled(int item) const;

  // What stops the play besides the states: the replay save dialog, the ranking name entry and
  // the ranking view. Each runs one step a frame over the stage standing still.
  enum class Modal { None, SaveReplay, NameEntry, RankingView };
  Modal modal() const { return modal_; }
  const ui::FileDialog* saveDialog() const { return saveDialog_.get(); }
  const NameDialog* nameDialog() const { return nameDialog_.get(); }

 private:
  // StageEvents
  void playSound(int number) override;
  void requestMusic(int piece, int parameter, bool freshEntry, bool keepMusic) override;
  void gameWait(int frames) override;
  void modalWait(const stage::ModalRequest& request) override;
  bool aborting() const override;
  stage::TextExtent measureText(std::string_view sjis) override;
  bool pictureSize(int entry, int& width, int& height) override;
  void spawnEffect(int effect, double centreX, double centreY) override;
  void charaEffect(stage::Chara& chara, int effect) override;
  void startCharaEffect(stage::Chara& chara, int effect, int mode, int repeat) override;
  void replaySnapshot(uint32_t seed) override;
  bool replayInput(uint16_t& direction, uint16_t& buttons) override;
  void recordInput(uint16_t direction, uint16_t buttons) override;

  // The states.
  void captions();
  void play();
  void pauseMenu();
  void stageEndState();
  void continueMenu();
  void gameOver();
  void waitTurn();

  bool setStage(bool loadStage, bool freshEntry);
  void toCaptions();
  void retry();
  void resume();
  void openPause();
  void fadeOutTo(int32_t scene);
  bool takeLife();
  void deathEnding();
  void stageEnd();
  void nextExtraLife();
  int32_t clearProcessing();
  bool loadNextStage();
  // The chain's next stage: its number (0 for none or a path), its file name (UTF-8, the
  // newest numbered copy is played) and whether that file exists.
  int nextStageNumber() const;
  std::string nextStageName() const;
  bool nextStageExists() const;
  // The end of a challenge world's chain: the world cleared with its score, Challenge.dat saved.
  void recordChallengeClear();
  bool chaining() const;
  bool replayHotkeys(const StageKeys& keys);
  void modalFrame();
  void endModal();
  // Registration of the ranks reached: the name entry (ranking entry modes 0 and 2), then the
  // names go in, the file is saved and the ranking view runs; with `thenLeave` the stage's
  // fade-out follows the view.
  void startRegistration(bool thenLeave);
  void registerAndView();
  void drawResult();
  bool restoreVariablesOnRetry() const;
  // Draws the stage; runs the death ending when the hero's death animation ends.
  void drawStage(bool paused, bool pauseMenu = false, bool bottomLine = true);
  void drawMenu(const std::vector<int>& texts, int enabledMask);
  // The decide key and the cancel key of the menu states (one-shot, after key repeat).
  uint16_t menuButtons();
  bool isReplayPlayback() const { return replay_ && replay_->playback(); }
  int64_t stageSetting(int member) const;

  InputService& input_;
  DrawService& draw_;
  SoundService& sound_;
  GameFlow& flow_;
  FileService& files_;

  std::unique_ptr<stage::Stage> world_;
  std::unique_ptr<StageDrawer> drawer_;
  std::unique_ptr<OverlayDrawer> overlay_;
  // The characters' flows run here unless a test hands the world other hooks.
  script::ScriptRuntime scripting_;
  stage::StageScript* script_ = &scripting_;
  stage::StageHits* hits_ = nullptr;
  stage::StageShots* shots_ = nullptr;
  StageReplay* replay_ = nullptr;
  StageRankings noRankings_;
  StageRankings* rankings_ = &noRankings_;
  StageOverlays* overlays_ = nullptr;

  std::vector<int> loadedSlots_;
  bool graphicsLoaded_ = false;
  bool failed_ = false;  // set-up failed; the program is closing

  int32_t subPhase_ = 0;
  int32_t savedState_ = kStatePlay, savedPhase_ = 0;
  int captionCounter_ = 0;
  int clearCounter_ = 0;
  int cursor_ = 0;
  int32_t nextScene_ = kSceneTitle;
  int64_t totalBefore_ = 0;
  std::vector<int32_t> variablesAtEntry_;
  uint64_t lastRefusalFrame_ = 0;
  bool refusedOnce_ = false;

  std::array<int, 5> ranks_{};
  std::array<int64_t, 5> rankValues_{};
  bool newRank_ = false;
  bool rankingDone_ = false;
  bool leaveAfterView_ = false;

  Modal modal_ = Modal::None;
  std::unique_ptr<ui::FileDialog> saveDialog_;
  int saveSet_ = 0;
  std::unique_ptr<NameDialog> nameDialog_;
  std::unique_ptr<OpenDialogMark> dialogMark_;

  ModalWait wait_;
  bool waitActive_ = false;
  std::deque<ModalWait> waitQueue_;
  InputDevice waitInput_;
  int extraLivesPending_ = 0;
  int musicStarts_ = 0;  // stage music requests that started a piece (for the state dump)
};

}  // namespace kestrova::scenes
