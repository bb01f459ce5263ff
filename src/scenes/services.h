#pragma once
// The typed services a scene receives when it is made: input, drawing, sound requests, the game
// flow and the project's files. The program builds one of each at start-up; tests give fakes.
// A scene keeps references to the services it needs; start-up refuses to run when one of them
// was not provided (see checkSceneServices).
#include "input/input_device.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "records/database.h"
#include "records/definitions.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "records/user_data.h"
#include "records/world_map.h"
#include "scenes/menu_cursor.h"
#include "scenes/scene.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::gfx {
struct Surface;
class Font;
}  // namespace kestrova::gfx

namespace kestrova::scenes {

// Input record 0 and the keys read straight from the keyboard, both from the one per-frame
// channel that live polling, --input and --record-input share.
class InputService {
 public:
  virtual ~InputService() = default;
  // Input record 0 as this frame's poll (or script line) left it.
  virtual InputDevice& device() = 0;
  // Space, F1, F2, F3, Escape and Return this frame.
  virtual StageKeys stageKeys() const = 0;
  // The start of a menu scene's frame: key repeat, then the one-shot buttons of `mask`.
  virtual void menuFrame(uint16_t mask) = 0;
  // The menu cursor the menu scenes share.
  virtual MenuCursor& menuCursor() = 0;
  // Takes the next frame of the channel into `device`: the stage's secondary loop polls its
  // private copy of record 0 this way.
  virtual void poll(InputDevice& device) = 0;
  // The mouse and the typed text this frame, from the same channel.
  virtual PointerState pointer() const { return {}; }
  // Text entry on while a dialog's text field is open (the typing keys then belong to it).
  virtual void setTextEntry(bool /*on*/) {}
  // Puts the mouse pointer at (x, y) of the screen.
  virtual void warpPointer(int /*x*/, int /*y*/) {}
};

// The screen, the surface slots, the fonts and the scene fades. Game thread only.
class DrawService {
 public:
  virtual ~DrawService() = default;
  virtual gfx::Surface& backBuffer() = 0;
  virtual gfx::Surface& slot(int number) = 0;
  // Loads each listed slot from the slot table; false when a slot that must exist failed (its
  // message has been shown).
  virtual bool loadSlots(std::span<const int> numbers) = 0;
  virtual void releaseSlots(std::span<const int> numbers) = 0;
  // Gives slot `number` another picture file (a stored, Shift-JIS path) for its next load: the
  // stage's backgrounds and the world map's background take the slots 55-62 and 54 this way.
  virtual void setSlotFile(int number, std::string_view file) = 0;
  // The three fonts: 0 first (10 px), 1 second (16 px), 2 third (32 px).
  virtual gfx::Font& font(int index) = 0;
  // One step of the scene fade by `step` degrees; true on the call that completes it.
  virtual bool fadeIn(int step) = 0;
  virtual bool fadeOut(int step) = 0;
  virtual void fillBackBuffer(uint32_t paletteNumber) = 0;
  // The palette animation of a menu frame.
  virtual void paletteAnimationStep() = 0;
  virtual int colourDepth() const = 0;
  virtual bool direct3D() const = 0;
};

// What music a sound service was last asked for.
struct MusicNow {
  int32_t entry = -1;  // 0 title, 1 world map, 2 challenge, 3 options, 4 stage; -1 none yet
  int32_t number = 0;  // the scene's or stage's music number
  bool playing = false;
};

// Sound-effect and music requests; they are served on the main thread.
class SoundService {
 public:
  virtual ~SoundService() = default;
  // Plays a sound-table entry (0-16 system sounds, 16 + n the project's sound n).
  virtual void playSound(int entry) = 0;
  // Plays music entry 0-3 (a screen's music, or silence when it is switched off) or entry 4 with
  // music number `number` (0 stops). True when music plays afterwards.
  virtual bool playMusic(int32_t entry, int32_t number = 0) = 0;
  // Entry 4 with the stage's music `number` and whether it loops. True when music plays.
  virtual bool playStageMusic(int32_t number, bool loop) = 0;
  virtual void stopMusic() = 0;
  // The options' effect volume (0-10), for every sound-table entry at once.
  virtual void setEffectVolume(int level) = 0;
  // The options' music switch: off shuts the music down, on starts it again with the title
  // music. Either way the last scene music is forgotten.
  virtual void setMusicOn(bool on) = 0;

  // A scene's music: nothing happens when `number` is non-zero, `play` is set and the same
  // number was asked for last with its flag set (the music keeps playing); otherwise it is
  // requested.
  void requestSceneMusic(int32_t number, int32_t play, int32_t entry);
  MusicNow musicNow() const { return now_; }
  // The next scene asks for its music again, whatever played last.
  void forgetSceneMusic() {
    lastSceneMusic_ = 0;
    lastSceneMusicPlay_ = 0;
  }

 protected:
  void noteMusic(int32_t entry, int32_t number, bool playing) { now_ = {entry, number, playing}; }

 private:
  int32_t lastSceneMusic_ = 0;
  int32_t lastSceneMusicPlay_ = 0;
  MusicNow now_;
};

// The choices scenes make about the play (the game mode chosen on the title, the play kind,
// the challenge cursor, the ranking flag).
struct FlowState {
  int32_t gameMode = kModeNewStory;
  int32_t playKind = kPlayStory;
  int32_t challengeCursor = 0;
  int32_t challengeTop = 0;
  int32_t rankingFlag = 0;
  bool fromChallenge = false;
  // The stage file of free play (UTF-8, relative to the project), loaded again for each new
  // attempt.
  std::string stagePath;
  // The player gave the stage up from the pause menu.
  bool gaveUp = false;
};

// The scene manager and the play as a whole.
class GameFlow {
 public:
  virtual ~GameFlow() = default;
  virtual int32_t currentSceneType() const = 0;
  virtual int32_t previousSceneType() const = 0;
  virtual int32_t nextSceneType() const = 0;
  // The scene a fade-out hands over to.
  virtual void setNextScene(int32_t type) = 0;
  // The end of a fade-out: previous = `from`, current = next; the next frame switches.
  virtual void handOver(int32_t from) = 0;

  virtual FlowState& state() = 0;
  // Story and challenge progress.
  virtual records::PlayState& playState() = 0;
  virtual bool directStart() const = 0;
  virtual bool launchedByEditor() const = 0;
  // Closes the program in order (the window's close request).
  virtual void requestClose() = 0;
  // True once the program has begun to close: a loop of its own (the stage's message wait)
  // ends then, so the close can finish.
  virtual bool closing() const = 0;

  // The rate frames are paced at: 60, or the stage's own while a stage runs.
  virtual int32_t frameRate() const = 0;
  virtual void setFrameRate(int32_t rate) = 0;
  virtual int32_t fadeStep() const = 0;
  // The frame-rate display's frames per second.
  virtual int framesPerSecond() const = 0;
  // Frames run so far; the number --frames, --input lines and --dump-state lines count.
  virtual uint64_t frameIndex() const = 0;
  // --seed: the seed a stage start takes instead of the clock.
  virtual std::optional<uint32_t> seed() const = 0;
  // The seed of a stage start: --seed when given, else the millisecond clock.
  virtual uint32_t stageSeed() = 0;
  // The game thread's random generator.
  virtual Random& random() = 0;

  // System.ini English = 1: the dialogs' own texts in English.
  virtual bool english() const { return false; }
  // An in-window dialog is open: Escape cancels it instead of closing the program.
  virtual void setDialogOpen(bool /*open*/) {}
  virtual bool dialogOpen() const { return false; }
};

using StoredStories = std::array<records::StoredStory, records::kStorySlots>;

// The project's data and the player's own files.
class FileService {
 public:
  virtual ~FileService() = default;
  // The one path resolver of the project folder.
  virtual const paths::PathResolver& resolver() const = 0;
  virtual const records::SystemData& system() const = 0;
  virtual const records::ProjectDatabase& database() const = 0;
  virtual const records::WorldMap& worldMap() const = 0;
  virtual const records::CommonPalette& commonPalette() const = 0;
  virtual records::OptionSettings& options() = 0;
  // The stage file loaded for free play (a direct start, or chosen on the title).
  virtual records::StageData& freeStage() = 0;

  // The stored stories: which slots hold a save and when it was made.
  virtual StoredStories storedStories() = 0;
  // Loads story slot `slot` (0-based) into `state` with the story's lives rule; false leaves it
  // as it was.
  virtual bool loadStory(int slot, records::PlayState& state) = 0;
  // Saves `state` into story slot `slot`. False (the report log says why) leaves the slot's
  // previous file as it was.
  virtual bool saveStory(int slot, records::PlayState& state) = 0;
  // user_data\challenge\Challenge.dat into `state`; when it cannot be read, `state` is reset
  // with one empty result per challenge world.
  virtual void loadOrResetChallenge(records::PlayState& state) = 0;
  // Reads the replay file `path` (chosen in the title's replay dialog) for watching: false
  // (with `message`) when it cannot be read.
  virtual bool loadReplay(const std::filesystem::path& path, std::string* message) = 0;
};

class StageReplay;
class Rankings;

// The services handed to every scene.
struct SceneServices {
  InputService* input = nullptr;
  DrawService* draw = nullptr;
  SoundService* sound = nullptr;
  GameFlow* flow = nullptr;
  FileService* files = nullptr;
  // Replay recording and playback of the stage (null: none).
  StageReplay* replay = nullptr;
  // The rankings of the current stage (null: nothing is ranked).
  Rankings* rankings = nullptr;
};

enum ServiceNeed : unsigned {
  kNeedInput = 1,
  kNeedDraw = 2,
  kNeedSound = 4,
  kNeedFlow = 8,
  kNeedFiles = 16,
  kNeedAll = 31,
};

// The names of the services in `needs` that `services` lacks, comma-separated; empty when
// every one is there.
std::string missingServices(const SceneServices& services, unsigned needs);

}  // namespace kestrova::scenes
