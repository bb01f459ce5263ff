#include "app/application.h"

#include "app/editor_link.h"
#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "diag/report_log.h"
#include "diag/system_report.h"
#include "platform/paths.h"
#include "platform/virtual_keys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kestrova::app {
namespace {

std::atomic<bool> terminateFlag{false};
std::thread::id mainThreadId;

}  // namespace

void noteTerminateSignal() {
  terminateFlag = true;
}
bool terminateSignalled() {
  return terminateFlag.exchange(false);
}

Application::Application(Options options, WindowHost& window, Clock& clock)
    : options_(std::move(options)), window_(window), clock_(clock), game_(clock, *this) {
  requests_.setServingThread(std::this_thread::get_id());
  mainThreadId = std::this_thread::get_id();
  game_.settings().pacing = !options_.fast;
  game_.setSeed(options_.seed);
}

Application::~Application() {
  thPause_.exit();
  thRankView_.exit();
  thLoad_.exit();
  requests_.close();
  thGame_.exit();
  if (stateDump_) std::fclose(stateDump_);
  diag::setBoxHandler({});
  diag::setCloseHandler({});
}

void Application::present(const FrameView& frame) {
  // Headless: the frame stays in the back buffer (for --screenshot), nothing is shown.
  if (window_.headless()) return;
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  std::lock_guard lock(frameMutex_);
  pendingFrame_.resize(static_cast<size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(pendingFrame_.data() + static_cast<size_t>(y) * frame.width,
                frame.pixels + static_cast<size_t>(y) * frame.pitch, sizeof(uint32_t) * frame.width);
  pendingWidth_ = frame.width;
  pendingHeight_ = frame.height;
  framePending_ = true;
}

void Application::installBoxHandler() {
  const bool headless = window_.headless();
  const std::optional<bool> answer = options_.answer;
  diag::setBoxHandler([this, headless, answer](std::string_view text, std::string_view caption,
                                               diag::BoxStyle style) -> diag::BoxAnswer {
    const bool yesNo = style == diag::BoxStyle::YesNo;
    auto toStderr = [&](bool yes) {
      std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                   static_cast<int>(text.size()), text.data());
      diag::reportf("MessageBox [%.*s] %.*s%s", static_cast<int>(caption.size()), caption.data(),
                    static_cast<int>(text.size()), text.data(), yesNo ? (yes ? " -> Yes" : " -> No") : "");
      return yesNo ? (yes ? diag::BoxAnswer::Yes : diag::BoxAnswer::No) : diag::BoxAnswer::Ok;
    };
    // No one can be asked: the answer given on the command line, else the safe one (No).
    if (headless) return toStderr(answer.value_or(false));
    const BoxKind kind = yesNo ? BoxKind::YesNo : BoxKind::Ok;
    int result;
    if (std::this_thread::get_id() == mainThreadId) {
      result = window_.messageBox(text, caption, kind) ? 1 : 0;
    } else {
      std::string t(text), c(caption);
      Request r;
      r.kind = RequestKind::MessageBox;
      r.work = [this, t, c, kind] { return window_.messageBox(t, c, kind) ? 1 : 0; };
      result = requests_.send(std::move(r));
      if (result == kFailed) return toStderr(false);  // the window is going away
    }
    if (!yesNo) return diag::BoxAnswer::Ok;
    return result == 1 ? diag::BoxAnswer::Yes : diag::BoxAnswer::No;
  });
  // Only fatal errors ask through diag (an error box, a bad index, no memory, a picture a
  // scene cannot do without): the program closes in order and says it failed.
  diag::setCloseHandler([this] {
    failed_ = true;
    postClose();
  });
}

bool Application::askYesNo(std::string_view text, std::string_view caption) {
  return diag::showBox(text, caption, diag::BoxStyle::YesNo) == diag::BoxAnswer::Yes;
}

int Application::run(GameModules& modules) {
  modules_ = &modules;
  game_.attach(modules);
  // 1. The logs, the version and the machine description.
  diag::setTraceLog(diag::kTraceLogName, false);
  if (!diag::startReportLog(diag::kReportLogName)) {
    std::error_code ec;
    std::fprintf(stderr, "kestrova: cannot create %s in %s\n", diag::kReportLogName,
                 std::filesystem::current_path(ec).c_str());
    return kExitStartupFailed;
  }
  diag::reportf("App : ver %s", kVersionText);
  diag::writeSystemReport();
  installBoxHandler();

  // 2.
  launchedByEditor_ = options_.testPlay;
  game_.setStartFlags(false, launchedByEditor_);

  // 3. One copy per project folder.
  std::error_code ec;
  auto outcome = instance_.acquire(std::filesystem::current_path(ec),
                                   [this] { return askYesNo(kSecondCopyQuestion, kSecondCopyCaption); });
  if (outcome == SingleInstance::Outcome::Declined) return kExitNotStarted;
  if (outcome == SingleInstance::Outcome::EndOtherFailed) return kExitStartupFailed;

  // 4-5. The game window.
  if (!window_.create()) {
    diag::errorBox(kWindowCreateFailed);
    instance_.release();
    return kExitStartupFailed;
  }
  // 6.
  if (launchedByEditor_) sendEditorNotice(1, 1);

  // 7.
  bool cancelled = false;
  if (!startup()) {
    cancelled = startupCancelled_;
    shutdown();
    if (launchedByEditor_) sendEditorNotice(0, 0);
    window_.destroy();
    instance_.release();
    return cancelled ? kExitNotStarted : kExitStartupFailed;
  }

  if (!takeToolOptions()) {
    shutdown();
    if (launchedByEditor_) sendEditorNotice(0, 0);
    window_.destroy();
    instance_.release();
    return kExitStartupFailed;
  }

  // 8. The game thread.
  running_ = true;
  if (!thGame_.start([this](WorkerThread& self) { gameThread(self); })) {
    diag::reportCopyShow("thGame could not be started");
    postClose();
  }

  // 9. The window thread's message loop.
  while (pumpOnce()) {
  }

  // 10.
  shutdown();
  instance_.release();
  return failed_ ? kExitFailed : kExitOk;
}

bool Application::takeToolOptions() {
  if (!options_.dumpState.empty()) {
    stateDump_ = std::fopen(options_.dumpState.c_str(), "wb");
    if (!stateDump_) {
      diag::reportf("--dump-state: %s cannot be written", options_.dumpState.c_str());
      return false;
    }
  }
  return modules_->applyToolOptions(options_);
}

void Application::dumpFrame() {
  diag::JsonWriter line;
  game_.dumpState(line);
  std::string text = line.finish();
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stateDump_);
}

void Application::gameThread(WorkerThread& self) {
  for (;;) {
    if (self.quitPosted()) {
      diag::trace("GameLoop WM_QUIT!");
      break;
    }
    // Once a close is asked for, no more frames run until the main thread has taken it: the
    // program ends on the frame that asked, however busy the machine is.
    if (holdFrames_ || !active_) {
      clock_.sleep(1);
      continue;
    }
    if (options_.frames >= 0 && static_cast<long long>(game_.frameIndex()) >= options_.frames) {
      postClose();
      continue;
    }
    if (!game_.frame()) {
      postClose();
      continue;
    }
    if (stateDump_) dumpFrame();
  }
  if (stateDump_) std::fflush(stateDump_);
}

bool Application::pumpOnce() {
  bool hadEvent = false;
  WindowEvent event;
  while (!quit_ && window_.pollEvent(event)) {
    hadEvent = true;
    handleEvent(event);
  }
  if (!quit_ && (terminateSignalled() || closePosted_.exchange(false))) onClose();
  if (quit_) return false;
  requests_.serve();
  presentPending();
  if (!hadEvent && !active_) window_.waitEvent(10);
  clock_.sleep(1);
  return !quit_;
}

void Application::handleEvent(const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::Close:
      onClose();
      break;
    case WindowEvent::Kind::KeyDown:
      // Escape closes the program, except while an in-window dialog is open: it cancels that.
      if (event.vk == vk::kEscape && !game_.dialogOpen()) onClose();
      break;
    case WindowEvent::Kind::Activated:
      active_ = true;
      break;
    case WindowEvent::Kind::Deactivated:
      active_ = false;
      break;
    default:
      break;
  }
}

void Application::presentPending() {
  std::vector<uint32_t> frame;
  int width = 0, height = 0;
  {
    std::lock_guard lock(frameMutex_);
    if (!framePending_) return;
    frame.swap(pendingFrame_);
    width = pendingWidth_;
    height = pendingHeight_;
    framePending_ = false;
  }
  window_.present(FrameView{frame.data(), width, height, width});
  std::lock_guard lock(frameMutex_);
  if (pendingFrame_.empty()) pendingFrame_.swap(frame);  // keep the allocation
}

void Application::onClose() {
  // 1. The window placement, saved only once the game runs in a window.
  if (env_.windowMode != 0 && running_) {
    if (auto rect = window_.placement(); rect && !rect->minimised) {
      using P = records::WindowPlacement;
      P p;
      p.set(P::kLeft, rect->left);
      p.set(P::kTop, rect->top);
      p.set(P::kWidth, rect->width);
      p.set(P::kHeight, rect->height);
      p.set(P::kMaximised, rect->maximised ? 1 : 0);
      if (!records::SaveUserFile(paths::project(), records::kWindowFile, p.SaveToBytes()))
        diag::report("user_data\\Window.dat could not be written");
    }
  }
  // 2.
  closing_ = true;
  // 3. The stage's secondary loop ends first; the stage then closes again.
  if (thPause_.running()) {
    diag::trace("WM_CLOSE thPause.m_hThread");
    stageQuit = true;
    thPause_.postQuit();
    // The stage ends its loop on the game thread, which must run for it.
    holdFrames_ = false;
    return;
  }
  // 4.
  diag::trace("WM_CLOSE 成功！");
  if (modules_) modules_->stopMusic();
  // No thread may wait on a window that is going away.
  requests_.close();
  thLoad_.exit();
  thPause_.exit();
  thRankView_.exit();
  diag::trace("thPause.Exit()");
  thGame_.exit();
  diag::trace("thGame.Exit()");
  destroyWindow();
}

void Application::destroyWindow() {
  diag::trace("WM_DESTROY");
  window_.destroy();
  if (launchedByEditor_) sendEditorNotice(0, 1);
  quit_ = true;
}

}  // namespace kestrova::app
