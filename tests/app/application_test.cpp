/*
 * Runs the application shell from reading System.ini to its ordered close, inside a temporary
 * project folder, with the window and the game's modules replaced by fakes. A test writes the
 * project files it needs, passes a window and a clock to Application, calls run(modules) and then
 * checks the exit status, Report_Game.txt, the recorded step names or the state left in the window
 * and the application. FakeModules::onPoll is the way into a running game: it is called on the
 * game thread in each frame, where a test can queue a key, post a close or cause an error. The
 * main thread looks at the window meanwhile, so what both threads touch is locked or atomic. The
 * last test also listens on a socket in the editor's place.
 */
#include "app/application.h"
#include "app/display_mode.h"
#include "common/temp_dir.h"
#include "diag/checked.h"
#include "diag/report_log.h"
#include "platform/paths.h"
#include "platform/virtual_keys.h"
#include "records/user_data.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace kestrova::app {
namespace {

using testing::ScopedCurrentDir;
using testing::TempDir;

// A window that exists only in memory, with events a test can queue from any thread.
class ScriptedWindow final : public WindowHost {
 public:
  // A frame without pixels is not counted, so `presented` above zero means that a real picture has
  // reached the window.
  void present(const FrameView& f) override {
    if (f.pixels) ++presented;
  }
  void setTitle(const std::string& t) override { title = t; }
  int desktopBitsPerPixel() const override { return desktopBpp; }
  bool create() override { return createOk; }
  void configure(const WindowConfig& c) override { config = c; }
  // Moves and resizes are written to the same `rect` that placement() returns, so a position
  // restored at start-up can be read back by the test and is also what a later save would see.
  void moveTo(int l, int t) override {
    rect.left = l;
    rect.top = t;
  }
  void resizeTo(int w, int h) override {
    rect.width = w;
    rect.height = h;
  }
  void show(bool maximised) override {
    shown = true;
    rect.maximised = maximised;
  }
  std::optional<WindowPlacementRect> placement() const override { return rect; }
  int desktopWidth() const override { return 1280; }
  int desktopHeight() const override { return 1024; }
  int desktopRefreshRate() const override { return 60; }
  // Takes the oldest event first. With an empty queue it returns false and leaves `e` as it was.
  bool pollEvent(WindowEvent& e) override {
    std::lock_guard lock(mutex);
    if (events.empty()) return false;
    e = events.front();
    events.pop_front();
    return true;
  }
  // Does not wait, so push() has no sleeping reader to wake: a queued event is found by the next
  // poll.
  void waitEvent(int) override {}
  // Keeps each text for the test to compare and answers `boxAnswer`, which is "no" unless a test
  // changes it.
  bool messageBox(std::string_view text, std::string_view, BoxKind) override {
    boxes.emplace_back(text);
    return boxAnswer;
  }
  void destroy() override { destroyed = true; }
  std::string driverName() const override { return "scripted"; }
  bool headless() const override { return false; }

  void push(WindowEvent e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }

  // Guards `events` alone, since push() may run on the game thread while the main thread polls.
  std::mutex mutex;
  std::deque<WindowEvent> events;
  std::vector<std::string> boxes;
  bool boxAnswer = false;
  bool createOk = true;
  bool shown = false;
  bool destroyed = false;
  int desktopBpp = 32;
  std::atomic<int> presented{0};
  std::string title;
  WindowConfig config;
  WindowPlacementRect rect{100, 100, 640, 480, false, false};
};

// Gives real time and real sleeps, both straight from SteadyClock; this class speeds nothing up
// itself. The fast run is asked for in options().
class FastClock final : public Clock {
 public:
  uint32_t milliseconds() override { return steady.milliseconds(); }
  void sleep(uint32_t ms) override { steady.sleep(ms); }
  SteadyClock steady;
};

// The modules around the shell, reduced to what these tests look at: every step is noted in
// `steps` and succeeds unless its name is in `failing`.
class FakeModules final : public GameModules {
 public:
  std::vector<std::string> steps;
  // Holds the strings passed to step(), such as "databases". A name that no method passes has no
  // effect.
  std::set<std::string> failing;
  std::string gameTitle;
  // Its answer alone decides startGraphics: the result of step("graphics") is dropped there, so
  // putting "graphics" in `failing` does not make graphics fail.
  std::function<bool(const GraphicsSetup&)> graphics;  // decides startGraphics when set
  std::function<void()> onPoll;                        // runs inside each frame's input poll
  std::string loadedStage;
  std::optional<std::pair<int, int>> counters;
  // Empty means that nothing is missing. Any other text stops start-up and is expected in the
  // report.
  std::string missingScenes;
  // Still 0 after a run that stopped during start-up, which is how tests show that no frame was
  // played.
  std::atomic<int> polls{0};

  void prepareRecords() override { step("records"); }
  bool loadDatabases() override { return step("databases"); }
  // The title is handed over before the step is judged, so it is filled in even when "system" is
  // set to fail.
  bool loadSystemDat(SystemFacts& facts) override {
    facts.gameTitle = gameTitle;
    return step("system");
  }
  // The expected values are checked inside the fake, so each test whose start-up gets this far
  // checks them too.
  void setKeyRepeat(int delay, int interval) override {
    EXPECT_EQ(delay, 18);
    EXPECT_EQ(interval, 6);
    step("repeat");
  }
  bool startGraphics(const GraphicsSetup& setup) override {
    step("graphics");
    return graphics ? graphics(setup) : true;
  }
  void setTextureFailureMessage(const std::string&) override { step("texture"); }
  bool setupColours(bool) override { return step("colours"); }
  void setBlitInsteadOfFlip(bool) override { step("blit"); }
  bool loadDebugSlot() override { return step("debug"); }
  bool createFonts(const FontSetup&) override { return step("fonts"); }
  void setupInput() override { step("input"); }
  void loadOptions() override { step("options"); }
  bool applyColourOption() override { return step("colour option"); }
  void startMusic() override { step("music"); }
  bool startSound() override { return step("sound"); }
  // The sense is the reverse of the bool steps: a returned string means failure and names the
  // file, nullopt means success. A failing "world" therefore gives the report line that begins
  // with data\CommonPalette.cplt4.
  std::optional<std::string> loadWorldAndPalette() override {
    if (!step("world")) return std::string("data\\CommonPalette.cplt4");
    return std::nullopt;
  }
  bool loadFreeStage(const std::string& stage) override {
    loadedStage = stage;
    return step("free stage");
  }
  std::string checkScenes() override { return missingScenes; }
  bool applyToolOptions(const Options&) override { return step("tool options"); }
  void stopMusic() override { step("stop music"); }
  std::optional<std::pair<int, int>> fontCacheCounters() override {
    step("counters");
    return counters;
  }
  // The "~" names mark the releases at the close, to tell them from the start-up steps in the same
  // list.
  void shutdownSound() override { step("~sound"); }
  void shutdownMusic() override { step("~music"); }
  void releaseFonts() override { step("~fonts"); }
  void releaseGraphics() override { step("~graphics"); }

  // Not noted in `steps`, so the recorded order does not depend on how many frames ran. The count
  // rises before onPoll, which already sees the current poll included.
  void pollInput() override {
    ++polls;
    if (onPoll) onPoll();
  }
  // Every scene type gets the same idle scene, so tests tell scenes apart by the game's current
  // scene type, not by what the scene does.
  std::unique_ptr<scenes::Scene> createScene(int32_t) override { return std::make_unique<IdleScene>(); }
  void renderFrameSound(int) override {}
  void drawFrameRate(int, int, int) override {}
  // The same buffer is handed out each frame. It belongs to the fake, so the pointer stays valid
  // as long as the fake lives.
  FrameView finishedFrame() override { return FrameView{frame_.data(), 640, 480, 640}; }

 private:
  struct IdleScene final : scenes::Scene {
    void destroy() override {}
    void frame() override {}
    void enter() override {}
    void fadeIn() override {}
    void fadeOut() override {}
  };
  // The name is noted before the answer is worked out, so a failing step is listed as well.
  bool step(const char* name) {
    std::lock_guard lock(mutex_);
    steps.emplace_back(name);
    return !failing.contains(name);
  }
  std::mutex mutex_;
  std::vector<uint32_t> frame_ = std::vector<uint32_t>(640 * 480, 0xFF000000u);
};

struct AppFixture : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ScopedCurrentDir> cwd;
  FastClock clock;
  // The working directory is changed first, so that "." is set as the project root with the test's
  // own folder current.
  void SetUp() override {
    cwd = std::make_unique<ScopedCurrentDir>(dir.path());
    paths::setProjectRoot(".");
  }
  // The report log is stopped while its folder is still current. The old directory is then
  // restored before `dir`, a member that outlives this call, is destroyed, and the root is set
  // again from there.
  void TearDown() override {
    diag::stopReportLog();
    cwd.reset();
    paths::setProjectRoot(".");
  }
  // Three frames are enough for tests that only look at start-up and close. Tests that pass -1 end
  // the run themselves, by Escape or postClose().
  Options options(long long frames = 3) {
    Options o;
    o.frames = frames;
    o.fast = true;
    return o;
  }
  // The .keep file is there only to make the data folder exist; without that folder start-up turns
  // to the default data. The ini text must finish with the Exit line, or the whole file is
  // reported as unreadable and its values are ignored.
  void minimalProject(const std::string& ini = "Direct3D=1\r\nWindowMode=1\r\nExit\r\n") {
    dir.write("data/.keep", "");
    dir.write("System.ini", ini);
  }
  std::string report() { return dir.read("Report_Game.txt"); }
  FakeModules modules;
  // Counts overlapping matches too, as the search goes on one byte after each hit: "aa" is found
  // twice in "aaa".
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(AppFixture, AMinimalProjectRunsItsFramesAndEndsInOrder) {
  minimalProject();
  NullWindow window;
  Options o = options(120);
  Application app(o, window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  std::string log = report();
  // rfind with position 0 can match only at the very start, so this checks that the log begins
  // with these two lines.
  EXPECT_EQ(log.rfind("App : ver 814\nOS : ", 0), 0u) << log;
  for (const char* label : {"CPU : ", "Mem Total : ", "Mem Free : ", "Vir Total : ", "Vir Free : ",
                            "HD Free : ", "Mode : Window", "Bpp : 32", "Exit : 120 frames"})
    EXPECT_EQ(count(log, label), 1) << label;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "user_data/rpl4"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "user_data/Window.dat"));
}

TEST_F(AppFixture, NoDataAndNoDefaultEndsWithTheDataFolderReportAndFailure) {
  NullWindow window;
  Application app(options(), window, clock);
  EXPECT_EQ(app.run(modules), kExitStartupFailed);
  EXPECT_NE(report().find("「data」フォルダの作成に失敗…\n「default」フォルダに問題がある可能性があります。"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

// The order of the answers matters: "no" leaves no copied file behind, so the "yes" pass still
// meets a project in need of its default data. The other way round, the second pass would find the
// copy already there.
TEST_F(AppFixture, DefaultDataIsCopiedOnlyWhenTheQuestionIsAnsweredYes) {
  for (bool yes : {false, true}) {
    dir.write("default/database/Anime.dat", "anime");
    Options o = options();
    o.answer = yes;
    dir.write("System.ini", "Direct3D=1\nExit\n");
    NullWindow window(yes);
    Application app(o, window, clock);
    EXPECT_EQ(app.run(modules), yes ? kExitOk : kExitStartupFailed);
    EXPECT_EQ(std::filesystem::exists(dir / "data/database/Anime.dat"), yes);
    EXPECT_NE(report().find("デフォルトデータ作成の確認"), std::string::npos);
  }
}

// The ini has no Exit line. Its values are chosen to differ from the defaults: WindowMode=1 must
// come out as 0 and ShowFps=0 as 1, so a value taken from the file would show.
TEST_F(AppFixture, AnUnterminatedSystemIniIsReportedAndEveryKeyTakesItsDefault) {
  minimalProject("Direct3D=1\r\nWindowMode=1\r\nShowFps=0\r\n");
  NullWindow window;
  Application app(options(), window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(count(report(), "System.ini の読み込みに失敗しました！"), 2);  // the line and the box
  EXPECT_EQ(app.env().windowMode, 0);
  EXPECT_EQ(app.env().showFps, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "user_data/Window.dat"));  // full screen: not saved
}

// Direct3D=2 asks for the start dialog, as the next test shows. Here the stored settings answer
// instead: the stored draw mode 0 replaces the 2, and the log has no dialog line.
TEST_F(AppFixture, TheStartDialogIsSkippedWhenTheStoredChoiceSaysSo) {
  minimalProject("Direct3D=2\nWindowMode=1\nExit\n");
  std::filesystem::create_directories(dir / "user_data");
  records::BootSettings boot;
  boot.set(records::BootSettings::kDrawMode, 0);
  boot.set(records::BootSettings::kDoNotShowAgain, 1);
  ASSERT_TRUE(records::SaveUserFile(paths::PathResolver(dir.path()), records::kBootFile, boot.SaveToBytes()));
  NullWindow window;
  Application app(options(), window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(app.env().direct3D, 0);
  EXPECT_EQ(report().find("Start dialog"), std::string::npos);
}

// Cancelling is a choice, not an error: it has its own exit status and one log line, but no error
// text.
TEST_F(AppFixture, ACancelledStartDialogEndsWithoutAReport) {
  minimalProject("Direct3D=2\nWindowMode=1\nExit\n");
  Options o = options();
  o.answer = false;
  NullWindow window;
  Application app(o, window, clock);
  EXPECT_EQ(app.run(modules), kExitNotStarted);
  EXPECT_NE(report().find("Start dialog : cancel"), std::string::npos);
  EXPECT_EQ(report().find("エラー"), std::string::npos);
}

// The lambda refuses Direct3D and accepts anything else, so two calls are expected, both at 16
// bits. The desktop is set to 16 as well, because a window deeper than the desktop ends start-up,
// as the next test shows.
TEST_F(AppFixture, Direct3DFailingFallsBackToDirectDrawWithTheSameDepth) {
  minimalProject("Direct3D=1\nWindowMode=1\nBpp=16\nExit\n");
  ScriptedWindow window;
  window.desktopBpp = 16;
  Application app(options(), window, clock);
  std::vector<std::pair<bool, int>> calls;
  modules.graphics = [&](const GraphicsSetup& s) {
    calls.emplace_back(s.useDirect3D, s.bpp);
    return !s.useDirect3D;
  };
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(calls, (std::vector<std::pair<bool, int>>{{true, 16}, {false, 16}}));
  EXPECT_EQ(app.env().direct3D, 0);
}

TEST_F(AppFixture, AWindowDeeperThanTheDesktopShowsTheWindowModeMessageAndEnds) {
  minimalProject("Direct3D=1\nWindowMode=1\nBpp=32\nExit\n");
  ScriptedWindow window;
  window.desktopBpp = 16;
  Application app(options(), window, clock);
  EXPECT_EQ(app.run(modules), kExitStartupFailed);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0], kBadModeWindow);
}

// The whole vector is compared, so an extra step fails the test as surely as a missing or swapped
// one: "blit", "colour option" and "free stage" must not appear with this ini. The title goes in
// as Shift-JIS and must reach the window as UTF-8.
TEST_F(AppFixture, StartUpStepsRunInTheirOrder) {
  minimalProject();
  NullWindow window;
  Application app(options(), window, clock);
  modules.gameTitle = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  modules.counters = std::make_pair(3, 4);
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(modules.steps,
            (std::vector<std::string>{
                "records",      "databases",  "system",   "repeat",  "graphics", "texture", "colours",
                "debug",        "fonts",      "input",    "options", "music",    "sound",   "world",
                "tool options", "stop music", "counters", "~sound",  "~music",   "~fonts",  "~graphics"}));
  EXPECT_EQ(window.title(), "テスト");
  EXPECT_NE(report().find("Font10 : 3\nFont16 : 4\n"), std::string::npos);
}

TEST_F(AppFixture, FailingStepsStopStartUpWithTheirMessage) {
  const struct {
    const char* step;
    const char* message;
  } cases[] = {
      {"databases", "データベースの読み込みに失敗…"},
      {"system", "data\\System.dat の読み込みに失敗…"},
      {"world", "data\\CommonPalette.cplt4 のロードに失敗！"},
      {"sound", "DS_Init失敗！"},
  };
  minimalProject();
  for (const auto& c : cases) {
    NullWindow window;
    Application app(options(), window, clock);
    // A new fake for each case, so that `steps`, `failing` and `polls` do not carry over from the
    // case before.
    FakeModules failing;
    failing.failing = {c.step};
    EXPECT_EQ(app.run(failing), kExitStartupFailed) << c.step;
    EXPECT_NE(report().find(c.message), std::string::npos) << c.step;
    // The first and last match are the same place, so the line appears at most once; the check
    // also holds when it is absent.
    EXPECT_EQ(report().find("Exit : "), report().rfind("Exit : ")) << c.step;
    EXPECT_EQ(failing.polls, 0) << c.step;
  }
}

TEST_F(AppFixture, AScenesServiceThatStartUpDidNotProvideStopsStartUp) {
  minimalProject();
  NullWindow window;
  Application app(options(), window, clock);
  modules.missingScenes = "the scenes need the sound service, which start-up did not provide";
  EXPECT_EQ(app.run(modules), kExitStartupFailed);
  EXPECT_NE(report().find(modules.missingScenes), std::string::npos);
  EXPECT_EQ(modules.polls, 0);
}

// The plain s1.stg4 is not on disk, only copies 002 and 010. The higher number must win, and its
// full name must reach both the loader and the game's state.
TEST_F(AppFixture, DirectStartPlaysTheNewestNumberedCopyInFreePlay) {
  minimalProject();
  dir.write("data/stg4/s1.stg4_002", "x");
  dir.write("data/stg4/s1.stg4_010", "x");
  Options o = options(2);
  o.stageFile = "data/stg4/s1.stg4";
  NullWindow window;
  Application app(o, window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(modules.loadedStage, "data/stg4/s1.stg4_010");
  EXPECT_TRUE(app.directStart());
  EXPECT_TRUE(app.game().directStart());
  EXPECT_EQ(app.game().state().gameMode, scenes::kModeFreePlay);
  EXPECT_EQ(app.game().state().playKind, scenes::kPlayFree);
  EXPECT_EQ(app.game().state().rankingFlag, 1);
  EXPECT_EQ(app.game().state().stagePath, "data/stg4/s1.stg4_010");
  EXPECT_EQ(app.game().currentSceneType(), scenes::kSceneStage);
}

// A stage named in the ini that cannot be found is reported but not fatal: the setting is emptied,
// the run still ends with kExitOk and play begins at the title.
TEST_F(AppFixture, AMissingFreeStageIsReportedAndTheGameStartsAtTheTitle) {
  minimalProject("Direct3D=1\nWindowMode=1\nFreeStage=data\\stg4\\gone.stg4\nExit\n");
  NullWindow window;
  Application app(options(), window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_NE(report().find("「data\\stg4\\gone.stg4」の読み込みに失敗しました！"), std::string::npos);
  EXPECT_FALSE(app.directStart());
  EXPECT_EQ(app.game().currentSceneType(), scenes::kSceneTitle);
  EXPECT_TRUE(app.env().freeStage.empty());
}

TEST_F(AppFixture, EscapeClosesAndSavesTheWindowPlacement) {
  minimalProject("Direct3D=1\nWindowMode=1\nExit\n");
  ScriptedWindow window;
  window.rect = {120, 80, 640, 480, false, false};
  Application app(options(-1), window, clock);
  // Escape once a frame has reached the window: on a fast machine five frames can run before
  // the main thread first looks at the window, and the key would close it before any present.
  bool pressed = false;
  // This function stays installed for the second run below. `pressed` is still true then, so no
  // second Escape is sent and that run ends after its three frames.
  modules.onPoll = [&] {
    if (!pressed && app.game().frameIndex() >= 5 && window.presented.load() > 0) {
      pressed = true;
      WindowEvent e{WindowEvent::Kind::KeyDown};
      e.vk = vk::kEscape;
      window.push(e);
    }
  };
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_TRUE(window.destroyed);
  EXPECT_GT(window.presented.load(), 0);
  using P = records::WindowPlacement;
  P saved;
  ASSERT_TRUE(records::LoadUserFile(paths::PathResolver(dir.path()), records::kWindowFile, saved));
  EXPECT_EQ(saved.get(P::kLeft), 120);
  EXPECT_EQ(saved.get(P::kTop), 80);
  EXPECT_EQ(saved.get(P::kWidth), 640);
  EXPECT_EQ(saved.get(P::kHeight), 480);
  // The next start puts the window back there.
  window.rect = {100, 100, 640, 480, false, false};
  Application again(options(), window, clock);
  EXPECT_EQ(again.run(modules), kExitOk);
  EXPECT_EQ(window.rect.left, 120);
  EXPECT_EQ(window.rect.top, 80);
}

TEST_F(AppFixture, ABadIndexOnTheGameThreadWritesOneLineAndClosesInOrderAsAFailure) {
  minimalProject();
  NullWindow window;
  Application app(options(100000), window, clock);
  // Index 5 lies outside the two entries, yet the read must still return, with 1, the value of
  // table[0]. The error is logged and a close asked for, so the run ends at frame 3, far below its
  // limit of 100000.
  modules.onPoll = [&] {
    if (app.game().frameIndex() == 3) {
      int table[2] = {1, 2};
      EXPECT_EQ(diag::at(table, 5), 1);
    }
  };
  // A fatal error: the program closes in order and says it failed.
  EXPECT_EQ(app.run(modules), kExitFailed);
  std::string log = report();
  EXPECT_EQ(count(log, "err V[5] ( 2 , 4 )\n"), 1) << log;
  // The game stopped on the frame that asked to close.
  EXPECT_EQ(app.game().frameIndex(), 3u);
  EXPECT_LT(log.find("err V[5]"), log.find("Exit : "));
}

TEST_F(AppFixture, ClosingFinishesWhileTheGameThreadWaitsOnARequest) {
  minimalProject();
  NullWindow window;
  Application app(options(-1), window, clock);
  std::atomic<int> failedAnswers{0};
  // The handler never gets the chance to run: the close comes first.
  modules.onPoll = [&] {
    app.postClose();
    while (app.requests().send(RequestKind::RankName) != kFailed) {
    }
    ++failedAnswers;
  };
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(failedAnswers, 1);
}

TEST_F(AppFixture, ClosingWhileTheStagesSecondaryLoopRunsEndsThatLoopFirst) {
  minimalProject();
  NullWindow window;
  Application app(options(-1), window, clock);
  std::vector<std::string> order;
  std::mutex orderMutex;
  // Called from the worker and from the game thread, hence the lock.
  auto note = [&](const char* s) {
    std::lock_guard lock(orderMutex);
    order.push_back(s);
  };
  modules.onPoll = [&] {
    if (app.game().frameIndex() != 1) return;
    // The stage runs its secondary loop and waits on the game thread for it to end.
    app.thPause().start([&](WorkerThread& self) {
      while (!self.quitPosted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      note("pause loop ended");
    });
    // This close comes while the worker loop runs, so it ends only that loop. `stageQuit` then
    // tells the stage to post the close again, and it is this second one that closes the program.
    // The wait before it makes sure that the worker's note comes first.
    app.postClose();
    while (app.thPause().running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app.thPause().wait();
    if (app.stageQuit) {
      note("stage closes again");
      app.postClose();
    }
  };
  EXPECT_EQ(app.run(modules), kExitOk);
  EXPECT_EQ(order, (std::vector<std::string>{"pause loop ended", "stage closes again"}));
}

}  // namespace
}  // namespace kestrova::app

namespace kestrova::app {
namespace {

// The notices an editor receives on its socket during a test play.
class EditorSocket {
 public:
  // The socket is bound before the variable is set, so whoever reads the variable finds a socket
  // that already exists. Datagrams keep each notice whole and queued, so the test can read them
  // after the run.
  explicit EditorSocket(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::setenv("KESTROVA_EDITOR_SOCKET", path.c_str(), 1);
  }
  // The variable is removed so that later runs in this process are not pointed at a closed socket.
  ~EditorSocket() {
    ::unsetenv("KESTROVA_EDITOR_SOCKET");
    ::close(fd_);
  }
  // Empties the queue without blocking, so each call returns only what came since the one before.
  // It stops at the first receive that is not exactly two 32-bit values, which includes the error
  // given for an empty queue.
  std::vector<std::pair<int32_t, int32_t>> notices() {
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t message[2];
    while (::recv(fd_, message, sizeof message, MSG_DONTWAIT) == sizeof message)
      out.emplace_back(message[0], message[1]);
    return out;
  }

 private:
  std::filesystem::path path_;
  int fd_;
};

using Notices = std::vector<std::pair<int32_t, int32_t>>;

// Both test plays begin with {1, 1}; the second notice tells them apart, {0, 1} after a good run
// and {0, 0} after a failed start. The inner blocks destroy the application before the notices are
// read, so anything sent that late is counted too.
TEST_F(AppFixture, TheEditorHearsOfTheWindowAndOfAFailedStart) {
  EditorSocket editor(dir / "editor.sock");
  minimalProject();
  Options o = options();
  o.testPlay = true;
  {
    NullWindow window;
    Application app(o, window, clock);
    EXPECT_EQ(app.run(modules), kExitOk);
    EXPECT_TRUE(app.launchedByEditor());
  }
  EXPECT_EQ(editor.notices(), (Notices{{1, 1}, {0, 1}}));
  {
    NullWindow window;
    Application app(o, window, clock);
    FakeModules failing;
    failing.failing = {"databases"};
    EXPECT_EQ(app.run(failing), kExitStartupFailed);
  }
  EXPECT_EQ(editor.notices(), (Notices{{1, 1}, {0, 0}}));
  o.testPlay = false;  // a normal start says nothing
  NullWindow window;
  Application app(o, window, clock);
  EXPECT_EQ(app.run(modules), kExitOk);
  // The socket variable is still set here, so the silence comes from `testPlay` being false and
  // not from a lack of anywhere to send.
  EXPECT_EQ(editor.notices(), Notices{});
}

}  // namespace
}  // namespace kestrova::app
