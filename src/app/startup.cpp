// The start-up routine (28 steps, in this order) and the shutdown routine.
#include "app/application.h"
#include "app/display_mode.h"
#include "app/project_folders.h"
#include "diag/error_box.h"
#include "diag/report_log.h"
#include "diag/system_report.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/dialog_font.h"

#include <filesystem>

namespace kestrova::app {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> projectFile(const char* stored) {
  return paths::project().findUtf8(stored);
}

// A stage file named on the command line may be absolute; inside the project folder it is
// made relative so that the path resolver finds it like any stored path.
std::string projectRelative(const std::string& utf8) {
  fs::path p(utf8);
  if (!p.is_absolute()) return utf8;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::current_path(ec), ec);
  fs::path full = fs::weakly_canonical(p, ec);
  auto rel = full.lexically_relative(root);
  if (!rel.empty() && *rel.begin() != "..") return rel.string();
  return utf8;
}

bool stageFileExists(const std::string& utf8) {
  if (fs::path(utf8).is_absolute()) {
    std::error_code ec;
    return fs::is_regular_file(utf8, ec);
  }
  auto found = paths::project().findUtf8(utf8);
  std::error_code ec;
  return found && fs::is_regular_file(*found, ec);
}

}  // namespace

bool Application::startup() {
  startupCancelled_ = false;
  // 1. Timer resolution and the window thread's random seed need nothing here: sleeps are
  // already fine-grained, and the game thread seeds its own generator per stage.
  modules_->prepareRecords();

  // 2. The data folder, made from "default" on request.
  if (!prepareDataFolder(".", [this] { return askYesNo(kAskDefaultData, kAskDefaultDataCaption); })) {
    diag::reportCopyShow(kDataFolderFailed);
    return false;
  }
  // 3.
  createProjectFolders(".");
  paths::project().invalidate();

  // 4-6. The project files.
  if (!modules_->loadDatabases()) {
    diag::reportCopyShow(kDatabaseLoadFailed);
    return false;
  }
  if (!modules_->loadSystemDat(facts_)) {
    diag::reportCopyShowf("%s の読み込みに失敗…", "data\\System.dat");
    return false;
  }

  // 7. System.ini; an unreadable or unterminated file leaves the defaults.
  env_.applyDefaults(facts_.envKeys);
  auto ini = projectFile("System.ini");
  if (!ini || !records::readSystemIni(*ini, facts_.envKeys, env_)) {
    diag::reportCopyShow(kSystemIniFailed);
    env_.applyDefaults(facts_.envKeys);
  }
  game_.setEnglish(env_.english == 1);

  // 8. The drawing mode, asked for in the start dialog unless the player said not to.
  if (env_.direct3D >= 2) {
    using Boot = records::BootSettings;
    Boot boot;
    records::LoadUserFile(paths::project(), records::kBootFile, boot);
    if (boot.get(Boot::kDoNotShowAgain) == 0 && runStartDialog(boot) != ui::StartDialog::Result::Start) {
      startupCancelled_ = true;
      return false;
    }
    env_.direct3D = boot.get(Boot::kDrawMode) == 1 ? 1 : 0;
  }

  // 9. A stage file on the command line overrides FreeStage.
  if (!options_.stageFile.empty()) {
    freeStageUtf8_ = projectRelative(options_.stageFile);
    env_.freeStage = text::utf8ToSjis(freeStageUtf8_);
  } else {
    freeStageUtf8_ = text::sjisToUtf8(env_.freeStage);
  }

  // 10.
  game_.setFrameRate(60);
  game_.setFadeStep(10);
  modules_->setKeyRepeat(18, 6);

  // 11. The display mode.
  DisplayModeInput in;
  in.direct3D = env_.direct3D;
  in.windowMode = env_.windowMode;
  in.bpp = env_.bpp;
  in.vSync = env_.vSync;
  in.colourMode = facts_.colourMode;
  in.fullScreenDepthD3D = facts_.fullScreenDepthD3D;
  in.fullScreenDepthDD = facts_.fullScreenDepthDD;
  in.desktopBpp = window_.desktopBitsPerPixel();
  DisplayMode mode = resolveDisplayMode(in);
  if (!mode.valid) {
    diag::errorBox(mode.message);
    return false;
  }
  windowed_ = mode.windowed;
  bpp_ = mode.bpp;
  env_.bpp = mode.bpp;
  env_.vSync = mode.vSync;
  vSync_ = mode.vSync != 0;
  window_.configure(WindowConfig{windowed_, mode.sizingBorder, vSync_, env_.direct3D == 0});

  // 12.
  window_.setTitle(text::sjisToUtf8(facts_.gameTitle));

  // 13-20. Graphics.
  if (bpp_ == 8) env_.ddVideoStretch = 0;
  if (!startGraphics()) return false;
  if (env_.direct3D == 1) modules_->setTextureFailureMessage(kTextureFailure);
  placeWindow();
  diag::DisplayFacts display;
  display.windowed = windowed_;
  display.bpp = bpp_;
  display.direct3D = env_.direct3D == 1;
  display.refreshRate = window_.desktopRefreshRate();
  display.driver = window_.driverName();
  display.desktopWidth = window_.desktopWidth();
  display.desktopHeight = window_.desktopHeight();
  display.maxTextureWidth = 1024;
  display.maxTextureHeight = 1024;
  diag::writeDisplayReport(display);
  diag::trace("DDInit成功");
  if (!modules_->setupColours(windowed_)) return false;
  diag::trace("1");
  if (env_.direct3D == 0)
    modules_->setBlitInsteadOfFlip(windowed_ || !vSync_ || window_.desktopRefreshRate() < game_.frameRate());
  if (!modules_->loadDebugSlot()) {
    diag::reportf("%s のロードに失敗！", "bmp\\Debug.bmp");
    return false;
  }
  const FontSetup fonts{facts_.fontFace, env_.direct3D == 1 ? env_.d3dFontCache : env_.ddFontCache};
  if (!modules_->createFonts(fonts)) {
    diag::report("the fonts could not be created");
    return false;
  }
  diag::trace("3");

  // 21-23. Input and options.
  modules_->setupInput();
  modules_->loadOptions();
  // 24.
  if (env_.direct3D == 0 && bpp_ == 8 && !modules_->applyColourOption()) return false;
  // 25-26. Music and sound.
  modules_->startMusic();
  if (!modules_->startSound()) {
    diag::trace("DS_Init失敗！");
    diag::report("DS_Init失敗！");  // the trace log is off: say it where the player can see it
    return false;
  }
  diag::trace("DSCreate");

  // 27.
  if (auto failed = modules_->loadWorldAndPalette()) {
    diag::reportCopyShowf("%s のロードに失敗！", failed->c_str());
    return false;
  }
  diag::trace("4");

  // The frame's settings follow what start-up decided.
  FrameSettings& frame = game_.settings();
  frame.useDirect3D = env_.direct3D == 1;
  frame.vSync = vSync_;
  frame.showFps = env_.showFps;
  frame.colourDepth = bpp_;

  // 28.
  if (!directStartStep()) return false;

  // Every scene must find the services it needs; a missing one is a start-up failure, not a
  // scene that silently does nothing.
  if (const std::string missing = modules_->checkScenes(); !missing.empty()) {
    diag::reportCopyShow(missing);
    return false;
  }
  return true;
}

bool Application::startGraphics() {
  GraphicsSetup setup;
  setup.useDirect3D = env_.direct3D == 1;
  setup.bpp = bpp_;
  setup.vSync = vSync_;
  setup.ask60Hz = vSync_;
  setup.windowed = windowed_;
  if (modules_->startGraphics(setup)) {
    graphicsStarted_ = true;
    return true;
  }
  if (setup.useDirect3D) {
    // Direct3D failed: fall back to DirectDraw with the same depth.
    modules_->releaseGraphics();
    env_.direct3D = 0;
    window_.show(!windowed_);
    setup.useDirect3D = false;
    if (modules_->startGraphics(setup)) {
      graphicsStarted_ = true;
      return true;
    }
  }
  diag::trace("DDInit失敗");
  diag::report("DDInit失敗");  // the trace log is off: say it where the player can see it
  return false;
}

void Application::placeWindow() {
  bool maximise = false;
  if (env_.windowMode != 0) {
    using P = records::WindowPlacement;
    P p;
    if (records::LoadUserFile(paths::project(), records::kWindowFile, p)) {
      p.ClampToDesktop(window_.desktopWidth(), window_.desktopHeight());
      const auto value = [&p](P::Member m) { return static_cast<int>(p.get(m)); };
      window_.moveTo(value(P::kLeft), value(P::kTop));
      if (env_.direct3D == 1 && env_.windowMode == 2 && value(P::kWidth) > 0 && value(P::kHeight) > 0)
        window_.resizeTo(value(P::kWidth), value(P::kHeight));
      maximise = value(P::kMaximised) != 0;
    }
  }
  if (env_.direct3D == 0 && env_.windowMode == 0) maximise = true;
  window_.show(maximise);
}

bool Application::directStartStep() {
  if (freeStageUtf8_.empty()) return true;
  std::string stage = newestNumberedCopy(freeStageUtf8_, stageFileExists);
  if (!stageFileExists(stage)) {
    diag::reportf("「%s」の読み込みに失敗しました！", stage.c_str());
    env_.freeStage.clear();
    freeStageUtf8_.clear();
    return true;
  }
  directStart_ = true;
  game_.setStartFlags(true, launchedByEditor_);
  if (!modules_->loadFreeStage(stage)) return false;
  game_.startInStage(stage);
  return true;
}

ui::StartDialog::Result Application::runStartDialog(records::BootSettings& boot) {
  using Result = ui::StartDialog::Result;
  using Boot = records::BootSettings;
  ui::StartDialog dialog(static_cast<int>(boot.get(Boot::kDrawMode)), boot.get(Boot::kDoNotShowAgain) != 0,
                         env_.english == 1, text::sjisToUtf8(facts_.gameTitle));
  Result result;
  if (window_.headless()) {
    // No one to ask: start with the stored choice unless --no says otherwise.
    result = options_.answer.value_or(true) ? Result::Start : Result::Cancel;
    diag::reportf("Start dialog : %s (headless)", result == Result::Start ? "start" : "cancel");
  } else {
    if (!dialogText_) dialogText_ = ui::systemFontTextDrawer(12);
    window_.configure(WindowConfig{true, false, true});
    window_.show(false);
    int pointerX = 0, pointerY = 0;
    dialog.startButtonPoint(pointerX, pointerY);
    window_.warpPointer(pointerX, pointerY);
    std::vector<uint32_t> screen(640 * 480);
    result = Result::Open;
    while (result == Result::Open) {
      WindowEvent event;
      while (result == Result::Open && window_.pollEvent(event)) {
        switch (event.kind) {
          case WindowEvent::Kind::Close:
            result = Result::Cancel;
            break;
          case WindowEvent::Kind::KeyDown:
            result = dialog.handleKey(event.vk, event.shift);
            break;
          case WindowEvent::Kind::MouseDown:
            result = dialog.handleClick(event.x, event.y);
            break;
          default:
            break;
        }
      }
      if (terminateSignalled()) result = Result::Cancel;
      std::fill(screen.begin(), screen.end(), 0xFF000000u);
      dialog.render(screen.data(), 640, dialogText_);
      window_.present(FrameView{screen.data(), 640, 480, 640});
      clock_.sleep(16);
    }
  }
  if (result == Result::Start) {
    boot.set(Boot::kDrawMode, dialog.drawMode());
    boot.set(Boot::kDoNotShowAgain, dialog.doNotShowAgain() ? 1 : 0);
    if (!records::SaveUserFile(paths::project(), records::kBootFile, boot.SaveToBytes()))
      diag::report("user_data\\Boot.dat could not be written");
  }
  return result;
}

void Application::shutdown() {
  // 1.
  if (graphicsStarted_) {
    if (auto counters = modules_->fontCacheCounters()) {
      diag::reportf("Font10 : %d", counters->first);
      diag::reportf("Font16 : %d", counters->second);
    }
  }
  // 2. Nothing to restore. 3.
  modules_->shutdownSound();
  modules_->shutdownMusic();
  // 4.
  game_.releaseAllScenes();
  // 5.
  modules_->releaseFonts();
  // 6.
  if (graphicsStarted_) modules_->releaseGraphics();
  graphicsStarted_ = false;
  diag::reportf("Exit : %llu frames", static_cast<unsigned long long>(game_.frameIndex()));
}

}  // namespace kestrova::app
