#pragma once
// The program: the entry point's order, the start-up routine, the window thread's message
// loop and close handling, the game thread, and the shutdown routine.
#include "app/command_line.h"
#include "app/game_app.h"
#include "app/modules.h"
#include "app/requests.h"
#include "app/single_instance.h"
#include "app/worker_thread.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "records/system_ini.h"
#include "records/user_data.h"
#include "ui/start_dialog.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrova::app {

inline constexpr const char* kVersionText = "814";
inline constexpr const char* kWindowCreateFailed = "ウインドウが生成出来ません！";
inline constexpr const char* kDatabaseLoadFailed = "データベースの読み込みに失敗…";
inline constexpr const char* kSystemIniFailed = "System.ini の読み込みに失敗しました！";
inline constexpr const char* kTextureFailure =
    "テクスチャの作成に失敗しました！\nビデオカードの性能が十分ではないかもしれません。\n"
    "System.iniファイルで「Direct3D=0」に変更してDirect3Dを無効にすれば改善される可能性があります。";

// Exit statuses. A start-up that ends the program, or a fatal error that closes it later,
// reports failure to whoever started it.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailed = 1;
inline constexpr int kExitFailed = kExitStartupFailed;  // a fatal error closed the program
inline constexpr int kExitNotStarted = 2;  // a second copy was declined, or the start dialog cancelled

class Application final : public FrameSink {
 public:
  Application(Options options, WindowHost& window, Clock& clock);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The entry point: logs, single copy, window, start-up with `modules`, the game thread, the
  // message loop, shutdown. Returns the exit status.
  int run(GameModules& modules);

  // WM_CLOSE on the window thread.
  void onClose();
  // Asks for WM_CLOSE from any thread.
  void postClose() override {
    holdFrames_ = true;
    closePosted_ = true;
  }
  // Where the game thread's finished frames go.
  void present(const FrameView& frame) override;

  GameApp& game() { return game_; }
  WindowHost& window() { return window_; }
  // No window and no audio device: the sound module opens a NullAudioDevice then.
  bool headless() const { return window_.headless(); }
  const Options& options() const { return options_; }
  RequestQueue& requests() { return requests_; }
  records::EnvSettings& env() { return env_; }
  const SystemFacts& facts() const { return facts_; }
  WorkerThread& thGame() { return thGame_; }
  WorkerThread& thPause() { return thPause_; }
  WorkerThread& thRankView() { return thRankView_; }
  WorkerThread& thLoad() { return thLoad_; }
  // Set by onClose while thPause runs; the stage reads it and closes again when it has ended.
  std::atomic<bool> stageQuit{false};

  bool windowed() const { return windowed_; }
  int colourDepth() const { return bpp_; }
  bool running() const { return running_; }
  bool closing() const override { return closing_; }
  bool directStart() const { return directStart_; }
  bool launchedByEditor() const { return launchedByEditor_; }

  // One turn of the window thread's loop; false once the window is gone.
  bool pumpOnce();

 private:
  bool startup();
  void shutdown();
  bool askYesNo(std::string_view text, std::string_view caption);
  bool takeToolOptions();
  void dumpFrame();
  ui::StartDialog::Result runStartDialog(records::BootSettings& boot);
  bool startGraphics();
  void placeWindow();
  bool directStartStep();
  void gameThread(WorkerThread& self);
  void handleEvent(const WindowEvent& event);
  void destroyWindow();
  void presentPending();
  void installBoxHandler();

  Options options_;
  WindowHost& window_;
  Clock& clock_;
  GameModules* modules_ = nullptr;
  RequestQueue requests_;
  GameApp game_;
  // Draws the start dialog's text until the game's fonts exist.
  ui::TextDrawer dialogText_;
  // --dump-state: one line per frame.
  std::FILE* stateDump_ = nullptr;
  records::EnvSettings env_;
  SystemFacts facts_;
  SingleInstance instance_;
  WorkerThread thGame_{"thGame"};
  WorkerThread thPause_{"thPause"};
  WorkerThread thRankView_{"thRankView"};
  WorkerThread thLoad_{"thLoad"};

  bool windowed_ = true;
  int bpp_ = 32;
  bool vSync_ = true;
  bool graphicsStarted_ = false;
  bool launchedByEditor_ = false;
  bool directStart_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> closePosted_{false};
  std::atomic<bool> holdFrames_{false};
  std::atomic<bool> active_{true};
  // A fatal error asked for the close (diag::requestClose): the run ends as a failure.
  std::atomic<bool> failed_{false};
  bool startupCancelled_ = false;
  std::string freeStageUtf8_;
  bool quit_ = false;

  // The frame the game thread finished last, shown by the main thread.
  std::mutex frameMutex_;
  std::vector<uint32_t> pendingFrame_;
  int pendingWidth_ = 0, pendingHeight_ = 0;
  bool framePending_ = false;
};

// Installed by the SDL platform: set when the desktop asks the program to end (SIGTERM from a
// second copy, the session ending).
void noteTerminateSignal();
bool terminateSignalled();

}  // namespace kestrova::app
