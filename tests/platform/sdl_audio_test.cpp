/*
 * Opens an SDL audio device, waits for its callback to run, then checks PCM conversion to the
 * device's format.
 */
#include "platform/sdl/sdl_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kestrova {
namespace {

TEST(SdlAudio, DummyDriverPullsTheCallbackAndConvertsPcm) {
  // Set before opening; the final 0 keeps a driver already chosen in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SdlAudioDevice device;
  std::atomic<int> frames{0};
  ASSERT_TRUE(device.open({44100, 2}, [&](int16_t* out, int n) {
    std::fill(out, out + n * 2, int16_t{0});
    frames += n;
  }));
  EXPECT_EQ(device.format().sampleRate, 44100);
  EXPECT_EQ(device.format().channels, 2);
  // Waits at most 200 * 5 ms, about one second, for the first callback.
  for (int i = 0; i < 200 && frames == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(frames.load(), 0);

  // 8-bit mono becomes 16-bit stereo frame for frame; a rate change is left to the caller.
  std::vector<uint8_t> data(2205, 192);
  std::vector<int16_t> out;
  ASSERT_TRUE(device.convert({1, 44100, 8, data.data(), data.size()}, out));
  EXPECT_EQ(out.size(), 2u * 2205u);
  // Unsigned 8-bit silence is 128, so 192 becomes (192 - 128) * 256 = 16384.
  EXPECT_NEAR(out[out.size() / 2], 16384, 256);
  EXPECT_FALSE(device.convert({1, 22050, 8, data.data(), data.size()}, out));
  std::vector<uint8_t> threeBytes(9, 0);
  EXPECT_FALSE(device.convert({1, 44100, 24, threeBytes.data(), threeBytes.size()}, out));
  device.close();
}

}  // namespace
}  // namespace kestrova
