#include "app/pacing.h"
#include "app/game_app.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace kestrova::app {
namespace {

// A clock that only moves when someone sleeps (or the test advances it).
class FakeClock final : public Clock {
 public:
  uint32_t milliseconds() override { return now; }
  void sleep(uint32_t ms) override {
    now += ms;
    slept += ms;
  }
  uint32_t now = 1000;
  uint32_t slept = 0;
};

TEST(FrameTimer, SixteenMillisecondPeriodWithoutCatchingUp) {
  FrameTimer t;
  uint32_t now = 5000;
  int frames = 0;
  for (uint32_t end = now + 1000; now < end; ++now)
    if (t.due(now, 60)) ++frames;
  EXPECT_EQ(frames, 63);  // 0, 16, …, 992: 62.5 frames per second at most
  // A late frame is not caught up: the next is due one period after it.
  EXPECT_TRUE(t.due(now + 100, 60));
  EXPECT_FALSE(t.due(now + 115, 60));
  EXPECT_TRUE(t.due(now + 116, 60));
  EXPECT_TRUE(FrameTimer().due(0, 0));  // a rate of 0 never divides
}

TEST(WindowPacer, SixtyFramesPerWindowAndLateFramesCatchUp) {
  WindowPacer p;
  std::vector<uint32_t> times;
  for (uint32_t now = 0; times.size() < 62; ++now)
    while (times.size() < 62 && p.due(now, 60)) times.push_back(now);
  // Frame i of a window is due at i * (1000 / 60) ms in floating point, on the first whole
  // millisecond at or after it.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(times[i], static_cast<uint32_t>(std::ceil(i * (1000.0 / 60)))) << i;
  // The 60th frame restarts the window at once.
  EXPECT_EQ(times[60], times[59]);
  EXPECT_EQ(times[61], times[60] + 17);

  WindowPacer late;
  EXPECT_TRUE(late.due(0, 60));
  int burst = 0;
  while (late.due(100, 60)) ++burst;
  EXPECT_EQ(burst, 6);  // frames 1..6 were due at 16.7 .. 100 ms
  EXPECT_TRUE(WindowPacer().due(0, 0));
}

TEST(FpsCounter, PublishesThePreviousSecondsCount) {
  FpsCounter c;
  uint32_t now = 0;
  for (int i = 0; i < 50; ++i, now += 20) EXPECT_EQ(c.tick(now), 0);
  EXPECT_EQ(c.tick(1000), 50);
  EXPECT_EQ(c.tick(1500), 50);  // the count restarted from 0 at the publish
}

TEST(WorkTimeRing, AveragesSixteenSamplesOnEverySixteenth) {
  WorkTimeRing r;
  for (int i = 0; i < 15; ++i) r.record(8, true);
  EXPECT_EQ(r.average(), 0u);
  r.record(24, true);
  EXPECT_EQ(r.average(), (15 * 8 + 24) >> 4);
  for (int i = 0; i < 16; ++i) r.record(100, false);
  EXPECT_EQ(r.average(), (15 * 8 + 24) >> 4);  // not published while the display is off
}

// Frame modules and a frame sink that only count what a frame asks of them.
struct CountingModules final : FrameModules, FrameSink {
  void pollInput() override {}
  std::unique_ptr<scenes::Scene> createScene(int32_t) override { return nullptr; }
  void renderFrameSound(int frameRate) override { soundRates.push_back(frameRate); }
  void drawFrameRate(int fps, int average, int showFps) override { drawn.push_back({fps, average, showFps}); }
  FrameView finishedFrame() override { return {}; }
  void present(const FrameView&) override { ++presented; }
  void postClose() override {}
  bool closing() const override { return false; }
  std::vector<int> soundRates;
  std::vector<std::array<int, 3>> drawn;
  int presented = 0;
};

TEST(GameAppPacing, DirectDrawAndDirect3DRatesWithAnInjectedClock) {
  struct Case {
    bool direct3D;
    int framesInASecond;
  } cases[] = {{false, 63}, {true, 61}};
  for (const Case& c : cases) {
    FakeClock clock;
    CountingModules modules;
    GameApp app(clock, modules);
    app.attach(modules);
    app.settings().useDirect3D = c.direct3D;
    app.settings().vSync = false;
    app.settings().showFps = 0;
    uint32_t start = clock.now;
    int frames = 0;
    while (clock.now - start < 1000) {
      ASSERT_TRUE(app.frame());
      ++frames;
    }
    EXPECT_NEAR(frames, c.framesInASecond, 1) << (c.direct3D ? "Direct3D" : "DirectDraw");
    EXPECT_EQ(modules.presented, frames);
  }
}

TEST(GameAppPacing, FastRunsWithoutSleeping) {
  FakeClock clock;
  CountingModules modules;
  GameApp app(clock, modules);
  app.attach(modules);
  app.settings().pacing = false;
  for (int i = 0; i < 100; ++i) app.frame();
  EXPECT_EQ(clock.slept, 0u);
  EXPECT_EQ(app.frameIndex(), 100u);
}

TEST(GameAppPacing, EveryFrameRendersItsSoundAtTheRateFramesRunAt) {
  FakeClock clock;
  CountingModules modules;
  GameApp app(clock, modules);
  app.attach(modules);
  app.settings().pacing = false;
  app.frame();
  app.setFrameRate(50);  // a stage with its own rate
  app.frame();
  app.frame();
  EXPECT_EQ(modules.soundRates, (std::vector<int>{60, 50, 50}));
}

TEST(GameAppFrameRate, IsDrawnWithTheShowFpsSettingUnlessItIsOff) {
  for (int showFps : {0, 1, 2, 7}) {
    FakeClock clock;
    CountingModules modules;
    GameApp app(clock, modules);
    app.attach(modules);
    app.settings().showFps = showFps;
    app.frame();
    if (showFps == 0) {
      EXPECT_TRUE(modules.drawn.empty());
    } else {
      ASSERT_EQ(modules.drawn.size(), 1u);
      EXPECT_EQ(modules.drawn[0], (std::array<int, 3>{0, 0, showFps}));
    }
  }
}

}  // namespace
}  // namespace kestrova::app
