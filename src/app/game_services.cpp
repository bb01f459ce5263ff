/*
 * Implements the drawing, sound and file services that scenes call. Drawing calls pass to the one
 * global graphics device, while sound calls become requests in a queue; serveSoundRequests
 * installs the handlers that carry those out on the sound system and answer the sender. File calls
 * wrap the records functions with the limits and lives taken from the project's world map and
 * system data. The handlers hold the sound system by reference, so it must outlive their use by
 * the queue.
 */
#include "app/game_services.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/startup.h"
#include "scenes/story.h"

#include <algorithm>

namespace kestrova::app {

gfx::Surface& GameDrawing::backBuffer() {
  return gfx::device().backBuffer;
}

gfx::Surface& GameDrawing::slot(int number) {
  return gfx::slot(number);
}

bool GameDrawing::loadSlots(std::span<const int> numbers) {
  if (gfx::loadSlots(numbers)) return true;
  // A picture a scene cannot do without (its message has been shown) is a fatal error: the
  // program closes and ends with a failure status.
  diag::requestClose();
  return false;
}

void GameDrawing::releaseSlots(std::span<const int> numbers) {
  for (int n : numbers) gfx::releaseSurface(gfx::slot(n));
}

void GameDrawing::setSlotFile(int number, std::string_view file) {
  std::vector<gfx::SurfaceSlotDef>& defs = gfx::device().slotDefs;
  // A number outside the table is dropped without a report. Only the table entry changes here; a
  // picture already held by the slot is not reloaded.
  if (number < 0 || static_cast<size_t>(number) >= defs.size()) return;
  defs[static_cast<size_t>(number)].fileName = std::string(file);
}

gfx::Font& GameDrawing::font(int index) {
  return gfx::font(index);
}

void GameDrawing::fillBackBuffer(uint32_t paletteNumber) {
  gfx::fillSurface(gfx::device().backBuffer, paletteNumber);
}

void GameDrawing::paletteAnimationStep() {
  // Only the 8-bit display has palette entries to turn; elsewhere this does nothing.
  gfx::paletteCycle();
}

void GameSound::playSound(int entry) {
  requests_.send(RequestKind::PlaySe, entry);
}

bool GameSound::playMusic(int32_t entry, int32_t number) {
  const int result = requests_.send(RequestKind::PlayBgm, entry, number);
  // The PlayBgm handler answers 1 for success and 0 for failure. The outcome is noted in both
  // cases, so a failed start is remembered as not playing.
  const bool playing = result == 1;
  noteMusic(entry, number, playing);
  return playing;
}

bool GameSound::playStageMusic(int32_t number, bool loop) {
  // The loop flag goes first so that it is already set when the next request starts the track.
  requests_.send(RequestKind::StageMusicLoop, loop ? 1 : 0);
  return playMusic(sound::kMusicStage, number);
}

void GameSound::stopMusic() {
  requests_.send(RequestKind::StopBgm);
  // Keeps the noted entry and number and clears only the playing flag.
  noteMusic(musicNow().entry, musicNow().number, false);
}

void GameSound::setEffectVolume(int level) {
  requests_.send(RequestKind::EffectVolume, level);
}

void GameSound::setMusicOn(bool on) {
  requests_.send(RequestKind::MusicSwitch, on ? 1 : 0);
  forgetSceneMusic();
}

void serveSoundRequests(RequestQueue& requests, sound::SoundSystem& sound) {
  requests.setHandler(RequestKind::EffectVolume, [&sound](const Request& r) {
    // Clamping happens before the cast to int, so an oversized value ends at 10 instead of being
    // cut to its low bits.
    sound.setVolumeLevel(static_cast<int>(std::clamp<intptr_t>(r.wParam, 0, 10)));
    return 1;
  });
  // Asking for the state already in force changes nothing, and the answer is still 1.
  requests.setHandler(RequestKind::MusicSwitch, [&sound](const Request& r) {
    // Music off shuts the music manager down; on starts it again with the title music.
    if (r.wParam == 0 && sound.music()) {
      sound.shutDownMusic();
    } else if (r.wParam != 0 && !sound.music()) {
      sound.startMusic();
    }
    return 1;
  });
  requests.setHandler(RequestKind::PlaySe, [&sound](const Request& r) {
    sound.playSe(static_cast<int>(r.wParam));
    return 1;
  });
  requests.setHandler(RequestKind::PlayBgm, [&sound](const Request& r) {
    return sound.playBgm(static_cast<int>(r.wParam), static_cast<int>(r.lParam)) ? 1 : 0;
  });
  requests.setHandler(RequestKind::StageMusicLoop, [&sound](const Request& r) {
    sound.setStageMusicLoop(r.wParam != 0);
    return 1;
  });
  requests.setHandler(RequestKind::StopBgm, [&sound](const Request&) {
    sound.stopMusic();
    return 1;
  });
}

scenes::StoredStories ProjectFiles::storedStories() {
  // The result is also kept in stories_, which saveStory hands on; until this has run, stories_
  // holds only its initial values.
  stories_ = records::RefreshStoredStories(resolver_, scenes::playStateLimits(data_.worldMap, data_.system));
  return stories_;
}

bool ProjectFiles::loadStory(int slot, records::PlayState& state) {
  // The limits must be in the state before loading, since LoadStory receives them only through it.
  state.limits = scenes::playStateLimits(data_.worldMap, data_.system);
  if (!records::LoadStory(resolver_, slot, state)) return false;
  scenes::applyStoryLives(state, data_.system);
  return true;
}

bool ProjectFiles::saveStory(int slot, records::PlayState& state) {
  state.limits = scenes::playStateLimits(data_.worldMap, data_.system);
  return records::SaveStory(resolver_, slot, state, stories_);
}

void ProjectFiles::loadOrResetChallenge(records::PlayState& state) {
  // A failed load gives a fresh state. The results are sized after Reset so that it cannot undo
  // them: challengeWorlds of 5 gives five default results, a negative count gives none.
  if (records::LoadUserFile(resolver_, records::kChallengeFile, state)) return;
  state.Reset();
  state.challengeResults.assign(static_cast<size_t>(std::max(0, data_.system.challengeWorlds)),
                                records::ChallengeResult());
}

bool ProjectFiles::loadReplay(const std::filesystem::path& path, std::string* message) {
  // Until setReplays has supplied a target this fails and leaves the message untouched.
  if (!replays_) return false;
  return replays_->load(path, message);
}

}  // namespace kestrova::app
