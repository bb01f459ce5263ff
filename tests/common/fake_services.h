/*
 * Lets scenes run without a window, a sound device or project files by answering their service
 * calls from plain members. The input and drawing fakes append to one list of strings handed in by
 * the test, so calls to both can be checked in a single order; the sound fake keeps its own lists,
 * and the file and game-flow fakes only hold state. Tests set the public fields before a call and
 * read them after it. The list must outlive the fakes that write to it, as they keep a reference.
 */
#pragma once
// Scene services for tests: each keeps what it was asked in a shared log and answers from
// fields a test sets. Link the gfx library to use them.
#include "gfx/font.h"
#include "gfx/surface.h"
#include "scenes/services.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

// Only menuFrame() writes to the log. poll() leaves the device as it is, so its state is whatever
// the test put there.
class FakeInputService final : public scenes::InputService {
 public:
  explicit FakeInputService(std::vector<std::string>& log) : log_(log) {}
  InputDevice& device() override { return device_; }
  StageKeys stageKeys() const override { return keys; }
  // The mask is written in decimal: a mask of 3 gives "input 3".
  void menuFrame(uint16_t mask) override { log_.push_back("input " + std::to_string(mask)); }
  // Handed out by reference, so a test sees the moves a scene makes and can place the cursor
  // itself.
  MenuCursor& menuCursor() override { return cursor; }
  void poll(InputDevice&) override {}
  PointerState pointer() const override { return pointerState; }
  void setTextEntry(bool on) override { textEntry = on; }
  void warpPointer(int x, int y) override { warpedTo = {x, y}; }

  InputDevice device_;
  StageKeys keys;
  MenuCursor cursor;
  PointerState pointerState;
  bool textEntry = false;
  // Stays at -1, -1 until something warps the pointer.
  std::pair<int, int> warpedTo{-1, -1};

 private:
  std::vector<std::string>& log_;
};

class FakeDrawService final : public scenes::DrawService {
 public:
  explicit FakeDrawService(std::vector<std::string>& log) : log_(log) {}
  gfx::Surface& backBuffer() override { return back; }
  // The index is not checked, so the number must be from 0 to 70.
  gfx::Surface& slot(int number) override { return slots[static_cast<size_t>(number)]; }
  // Logs how many slots were asked for, not which, and loads no picture. Setting loadOk to false
  // plays a failed load.
  bool loadSlots(std::span<const int> numbers) override {
    log_.push_back("load " + std::to_string(numbers.size()));
    return loadOk;
  }
  void releaseSlots(std::span<const int>) override { log_.push_back("release"); }
  void setSlotFile(int number, std::string_view file) override {
    log_.push_back("slot " + std::to_string(number) + " " + std::string(file));
  }
  gfx::Font& font(int index) override { return fonts[static_cast<size_t>(index)]; }
  // Reports the end once the number of calls reaches fadeInLength: with 3 the answers are false,
  // false, true. The step does not matter. The count is not reset, so a later fade-in ends on its
  // first call unless the test sets fadeInFrames back to 0.
  bool fadeIn(int step) override {
    log_.push_back("fade in " + std::to_string(step));
    return ++fadeInFrames >= fadeInLength;
  }
  // Ends on the first call, so a scene can hand over in the frame its fade-out starts.
  bool fadeOut(int step) override {
    log_.push_back("fade out " + std::to_string(step));
    return true;
  }
  void fillBackBuffer(uint32_t colour) override { log_.push_back("fill " + std::to_string(colour)); }
  void paletteAnimationStep() override {}
  int colourDepth() const override { return 32; }
  bool direct3D() const override { return true; }

  gfx::Surface back;
  std::array<gfx::Surface, 71> slots;
  std::array<gfx::Font, 3> fonts;
  bool loadOk = true;
  int fadeInLength = 1;
  int fadeInFrames = 0;

 private:
  std::vector<std::string>& log_;
};

class FakeSoundService final : public scenes::SoundService {
 public:
  void playSound(int entry) override { sounds.push_back(entry); }
  // noteMusic() updates what musicNow() reports, and requestSceneMusic() needs that record to tell
  // a repeated request from a new one.
  bool playMusic(int32_t entry, int32_t number) override {
    music.push_back(entry);
    noteMusic(entry, number, true);
    return true;
  }
  // Stage music is kept as entry 4, the same entry GameSound uses for it. The loop flag is
  // dropped.
  bool playStageMusic(int32_t number, bool) override { return playMusic(4, number); }
  void stopMusic() override { music.push_back(-1); }
  void setEffectVolume(int level) override { volumes.push_back(level); }
  // The switch goes into the same list as the entries, so a test can check its order among the
  // music requests.
  void setMusicOn(bool on) override {
    music.push_back(on ? -2 : -3);
    forgetSceneMusic();
  }

  std::vector<int> volumes;  // effect volume levels set

  std::vector<int> sounds;
  std::vector<int32_t> music;  // entries asked for; -1 for a stop, -2 music on, -3 music off
};

class FakeFileService final : public scenes::FileService {
 public:
  // The reference holds only until the next setRoot(), which replaces the resolver. Set the root
  // before handing the service to code that may keep it.
  const paths::PathResolver& resolver() const override { return *resolver_; }
  // The project folder the fake's files are found in (the current folder by default).
  void setRoot(const std::filesystem::path& root) { resolver_ = std::make_unique<paths::PathResolver>(root); }
  const records::SystemData& system() const override { return system_; }
  const records::ProjectDatabase& database() const override { return database_; }
  const records::WorldMap& worldMap() const override { return worldMap_; }
  const records::CommonPalette& commonPalette() const override { return palette_; }
  // A reference to the one stored copy, so what a scene changes is still there on the next call.
  records::OptionSettings& options() override { return options_; }
  records::StageData& freeStage() override { return stage_; }
  scenes::StoredStories storedStories() override { return {}; }
  // Loading and saving report failure and leave the given state alone, so scenes take their path
  // for a story that is not there.
  bool loadStory(int, records::PlayState&) override { return false; }
  bool saveStory(int, records::PlayState&) override { return false; }
  void loadOrResetChallenge(records::PlayState&) override {}
  bool loadReplay(const std::filesystem::path&, std::string*) override { return false; }

  records::SystemData system_;

 private:
  std::unique_ptr<paths::PathResolver> resolver_ = std::make_unique<paths::PathResolver>(".");
  records::ProjectDatabase database_;
  records::WorldMap worldMap_;
  records::CommonPalette palette_;
  records::OptionSettings options_;
  records::StageData stage_;
};

// A game flow whose scene hand-over only moves the scene numbers.
class FakeGameFlow final : public scenes::GameFlow {
 public:
  int32_t currentSceneType() const override { return current; }
  int32_t previousSceneType() const override { return previous; }
  int32_t nextSceneType() const override { return next; }
  void setNextScene(int32_t type) override { next = type; }
  // After setNextScene(5), handOver(0) leaves previous at 0 and current at 5. `next` keeps its
  // value, and no scene is created or destroyed.
  void handOver(int32_t from) override {
    previous = from;
    current = next;
  }
  scenes::FlowState& state() override { return flowState; }
  records::PlayState& playState() override { return play; }
  bool directStart() const override { return false; }
  bool launchedByEditor() const override { return false; }
  // Only raises the flag that closing() returns; the test decides whether to stop.
  void requestClose() override { closeRequested = true; }
  bool closing() const override { return closeRequested; }
  void setDialogOpen(bool open) override { dialogIsOpen = open; }
  bool dialogOpen() const override { return dialogIsOpen; }
  int32_t frameRate() const override { return 60; }
  void setFrameRate(int32_t) override {}
  int32_t fadeStep() const override { return 255; }
  int framesPerSecond() const override { return 60; }
  // Does not advance by itself; a test that needs a moving frame number changes `frames`.
  uint64_t frameIndex() const override { return frames; }
  // A fixed seed, so whatever is seeded from it repeats from run to run.
  std::optional<uint32_t> seed() const override { return 1u; }
  uint32_t stageSeed() override { return 1u; }
  Random& random() override { return rng; }

  int32_t current = scenes::kSceneTitle, previous = scenes::kSceneTitle, next = scenes::kSceneTitle;
  scenes::FlowState flowState;
  records::PlayState play;
  bool closeRequested = false;
  bool dialogIsOpen = false;
  uint64_t frames = 0;
  Random rng;
};

}  // namespace kestrova::testing
