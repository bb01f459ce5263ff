/*
 * Runs SoundSystem on a real SdlAudioDevice with a song and an effect written to a temporary
 * directory. Music starts before the sound device, the settings are given before playBgm, and the
 * music stops before shutDown. The report log is compared after the device and sound system have
 * been destroyed, so it covers their teardown too.
 */
#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "platform/paths.h"
#include "platform/sdl/sdl_audio.h"
#include "sound/midi_stream_player.h"
#include "sound/smf_writer.h"
#include "sound/sound_system.h"
#include "sound/wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;

// Start-up to shutdown on SDL's dummy audio driver: the title music plays while the device
// pulls the mixer, effects play beside it, and nothing lands in the report log.
TEST(SoundOnSdl, TitleMusicStartsAndStopsWithNoErrors) {
  const std::string soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(soundfont)) GTEST_SKIP() << "no soundfont";
  // The final 0 keeps a driver already chosen in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  SmfWriter song(0, 96);
  // 96 + 96 ticks at 96 per quarter note last one second at the default tempo, so the song is
  // still playing when it is checked after 300 ms.
  song.addTrack().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end(96);
  dir.write("bgm/Title.mid", song.bytes());
  std::vector<uint8_t> pcm(2000, 200);
  dir.write("wave/Cursor.wav", writeWav({1, 22050, 8, 1}, pcm));
  paths::PathResolver resolver(dir.path());
  {
    // Declared before the sound system so that it is destroyed after it.
    SdlAudioDevice device;
    SoundSystem sound(resolver, {44100, soundfont, false});
    ASSERT_TRUE(sound.startMusic());
    ASSERT_TRUE(sound.startSound(device, {{"wave\\Cursor.wav"}}, 5));
    EXPECT_TRUE(sound.mixer().loaded(0));
    MusicSettings music;
    music.tracks = {{}, {"bgm\\Title.mid", 100}};
    music.screenMusic = {1, 0, 0, 0};
    music.screenEnabled = {true, false, false, false};
    sound.setMusicSettings(music);
    EXPECT_TRUE(sound.playBgm(kMusicTitle, 0));
    sound.playSe(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
      // The device pulls the mixer from another thread, so the player's state is read under the
      // lock. The inner block releases it before stopMusic.
      auto lock = sound.mixer().lock();
      EXPECT_EQ(sound.music()->streamPlayer(0)->state(), MidiStreamPlayer::State::Playing);
    }
    sound.stopMusic();
    sound.shutDown();
  }
  EXPECT_EQ(dir.read("Report_Game.txt"), "");
  diag::stopReportLog();
}

}  // namespace
}  // namespace kestrova::sound
