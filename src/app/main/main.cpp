// kestrova: plays a Kestrova game project.
#include "app/application.h"
#include "app/command_line.h"
#include "app/project_modules.h"
#include "diag/error_box.h"
#include "platform/audio_device.h"
#include "platform/clock.h"
#include "platform/input_source.h"
#include "platform/paths.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs as a signal handler, where very little is allowed, so it only leaves a note and does no
// closing work itself.
void onTerminate(int) {
  kestrova::app::noteTerminateSignal();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrova;
  std::vector<std::string> args(argv + 1, argv + argc);
  app::ParseResult parsed = app::parseCommandLine(args);
  // Errors are checked first, so a faulty command line that also asks for help reports the error.
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kestrova: %s\n", parsed.error.c_str());
    return 64;
  }
  const app::Options& options = parsed.options;
  if (options.help) {
    std::fputs(app::helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(app::versionText().c_str(), stdout);
    return 0;
  }
  if (!options.projectDir.empty()) {
    // With an error code, current_path reports failure here instead of throwing.
    std::error_code ec;
    std::filesystem::current_path(options.projectDir, ec);
    if (ec) {
      std::fprintf(stderr, "kestrova: cannot enter the project folder %s: %s\n", options.projectDir.c_str(),
                   ec.message().c_str());
      return 66;
    }
  }
  // The root is relative, so the change of folder above has to come first.
  paths::setProjectRoot(".");

  // SIGTERM (a second copy ending this one, the session closing) closes the game in order.
  struct sigaction action {};
  // The zeroed structure sets no SA_RESTART, so a blocking system call may return early when a
  // signal arrives.
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  // The platform: an SDL window, keyboard, joysticks and sound card, or nothing when headless.
  SteadyClock clock;
  std::unique_ptr<WindowHost> window;
  std::unique_ptr<InputSource> input;
  std::unique_ptr<AudioDevice> audio;
  if (options.headless) {
    window = std::make_unique<NullWindow>(options.answer.value_or(false));
    input = std::make_unique<NullInputSource>();
    audio = std::make_unique<NullAudioDevice>();
  } else {
    auto sdlWindow = sdl::createSdlWindow();
    auto sdlInput = std::make_unique<sdl::SdlInput>();
    // The hooks capture raw pointers because both owners are moved below; moving a unique_ptr
    // leaves its object in place, so the pointers stay valid.
    sdlWindow->setInputEventHook([raw = sdlInput.get()](const SDL_Event& e) { raw->handleEvent(e); });
    // Pointer moves asked of the input object are carried out here, through the window that owns
    // the pointer.
    sdlWindow->setPumpHook([raw = sdlInput.get(), host = sdlWindow.get()] {
      raw->serveMainThread([host](int x, int y) { host->warpPointer(x, y); });
    });
    window = std::move(sdlWindow);
    input = std::move(sdlInput);
    audio = std::make_unique<SdlAudioDevice>();
  }
  try {
    // Both objects live inside the try block, so they are destroyed, modules first, before the
    // window, input and audio they refer to.
    app::Application application(options, *window, clock);
    app::ProjectModules modules(application, *input, *audio);
    return application.run(modules);
  } catch (const std::bad_alloc&) {
    diag::outOfMemory();
    return app::kExitStartupFailed;
  }
}
