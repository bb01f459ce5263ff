/*
 * Connects the shell's start-up, frame, scene and shutdown hooks to the real modules. wire mostly
 * stores lambdas that run later, so they can read data an earlier step has loaded, such as the
 * system data behind the key table, sound table and music settings. The input and sound systems
 * are created at once, the audio device only in the sound step. Many lambdas hold GameModules or
 * Application by reference, so both must outlive the last hook call.
 */
#include "app/main/game_modules.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/png.h"
#include "gfx/startup.h"
#include "platform/audio_device.h"
#include "platform/paths.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/sdl_window.h"
#include "platform/text.h"
#include "records/data_io.h"
#include "scenes/menu_cursor.h"
#include "scenes/scene_context.h"
#include "scenes/title_scene.h"

#include <algorithm>

namespace kestrova::game {
namespace {

// System.ini key table from section 13 of the system file; entries it lacks keep the
// built-in names and defaults.
app::EnvKeyTable envKeysFrom(const records::SystemData& system) {
  // Entries match by position: number i of the system file replaces number i of the built-in
  // table. An empty name keeps the whole built-in entry, even if the file gives it a default, and
  // entries past the end of the built-in table are ignored.
  app::EnvKeyTable keys = app::builtInEnvKeys();
  for (size_t i = 0; i < keys.size() && i < system.iniKeys.size(); ++i) {
    const records::IniKey& k = system.iniKeys[i];
    if (k.name.empty()) continue;
    keys[i].name = k.name;
    keys[i].value = k.defaultValue;
    keys[i].text = k.defaultText;
  }
  return keys;
}

std::vector<sound::SoundDef> soundTableFrom(const records::SystemData& system,
                                            const records::ProjectDatabase& db) {
  std::vector<std::string> project;
  // Entry 0 is left out, so the first project sound is db.sounds[1]; a table of four entries
  // passes on three files, and an empty one passes on none.
  for (size_t i = 1; i < db.sounds.size(); ++i) project.push_back(db.sounds[i].wavFile);
  return sound::buildSoundTable(system.systemSounds, project);
}

sound::MusicSettings musicFrom(const records::SystemData& system, const records::ProjectDatabase& db) {
  sound::MusicSettings music;
  // Entry 0 is copied here, unlike in soundTableFrom.
  for (const records::Bgm& b : db.bgms) music.tracks.push_back({b.musicFile, b.volume});
  for (size_t i = 0; i < 4; ++i) {
    // Short lists are filled up: with two numbers stored, screens 2 and 3 get number 0. A missing
    // switch counts as on.
    music.screenMusic[i] = i < system.screenMusic.size() ? system.screenMusic[i] : 0;
    music.screenEnabled[i] = i < system.screenMusicOn.size() ? system.screenMusicOn[i] != 0 : true;
  }
  return music;
}

}  // namespace

GameModules::GameModules() = default;
GameModules::~GameModules() = default;

void wire(app::Application& application, GameModules& m, const app::Options& options,
          sdl::SdlWindowHost* sdlWindow) {
  app::StartupServices& s = application.services;
  app::GameApp& game = application.game();
  m.screenshot = options.screenshot;

  // Input: SDL keyboard and joysticks in a window, nothing when headless; --input replaces
  // polling with a script, --record-input writes what was polled.
  if (sdlWindow) {
    auto input = std::make_unique<sdl::SdlInput>();
    // The hook keeps a raw pointer because ownership moves to m.inputSource on the next line. The
    // move leaves the object at its address, so the pointer holds for as long as m.inputSource
    // keeps it.
    sdlWindow->setInputEventHook([raw = input.get()](const SDL_Event& e) { raw->handleEvent(e); });
    m.inputSource = std::move(input);
  } else {
    m.inputSource = std::make_unique<NullInputSource>();
  }
  // The input system works on the source by reference. GameModules declares inputSource before
  // input, so the source is destroyed after its user.
  m.input = std::make_unique<InputSystem>(*m.inputSource);
  // The tool options take effect once the report log exists, so their problems are logged.
  application.applyToolOptions = [&m](const app::Options& o) {
    if (!o.input.empty()) m.input->useScript(o.input);
    if (!o.recordInput.empty()) m.input->recordTo(o.recordInput);
    // Pointers to the option strings avoid copying them. These options only produce a log line,
    // and the hook still returns true.
    for (const auto& [name, value] :
         {std::pair{"--replay", &o.replay}, std::pair{"--dump-state", &o.dumpState}})
      if (!value->empty()) diag::reportf("%s is not available in this build yet; ignored", name);
    return true;
  };

  s.prepareRecords = [] { records::InitSerialization(); };
  s.loadDatabases = [&m] { return records::LoadProjectDatabase(m.database); };
  // Step 5 (frame tables, effect working copies) is part of LoadProjectDatabase.
  s.loadSystemDat = [&m](app::SystemFacts& facts) {
    // On failure the facts stay as the caller passed them.
    if (!records::LoadSystemData(m.system)) return false;
    facts.gameTitle = m.system.title;
    facts.colourMode = m.system.colourMode;
    facts.fullScreenDepthD3D = m.system.d3dFullScreenDepth;
    facts.fullScreenDepthDD = m.system.ddFullScreenDepth;
    facts.fontFace = m.system.fontFace;
    // The key table is built from the system data just loaded, so this cannot move ahead of the
    // load.
    facts.envKeys = envKeysFrom(m.system);
    return true;
  };
  s.setKeyRepeat = [&m](int delay, int interval) {
    // The repeat setting is kept per device, so every input record gets it, not just the one the
    // menus read.
    for (InputDevice& d : m.input->devices()) setRepeat(d, delay, interval);
  };

  // Graphics, start-up steps 14-20.
  s.startGraphics = [](const app::GraphicsSetup& setup) {
    gfx::DDInitParams params;
    params.useDirect3D = setup.useDirect3D;
    params.width = setup.width;
    params.height = setup.height;
    params.depth = setup.bpp;
    params.vsync = setup.vSync;
    params.windowed = setup.windowed;
    params.backBufferCount = setup.backBufferCount;
    params.refreshRate = setup.refreshRate;
    params.ask60Hz = setup.ask60Hz;
    return gfx::DDInit(params);
  };
  s.releaseGraphics = [&m, &application](bool) {
    // Start-up also releases the graphics when Direct3D fails before trying DirectDraw; the
    // screenshot is of the last frame the game showed, so only a running game takes it.
    if (!m.screenshot.empty() && application.running() && gfx::device().initialised) {
      if (!gfx::writePng(m.screenshot, gfx::frameView()))
        diag::reportf("screenshot %s could not be written", m.screenshot.c_str());
      // Cleared even when writing failed, so a later release makes no second attempt.
      m.screenshot.clear();
    }
    gfx::releaseAll();
  };
  s.setTextureFailureMessage = [](const std::string& message) {
    gfx::device().textureFailureMessage = message;
  };
  s.setupColours = [&m, &application] {
    // A full-colour project names its transparent colour; otherwise the palette bitmap's
    // top-left pixel is it.
    std::optional<gfx::Rgb> explicitColour;
    if (m.system.colourMode == 1)
      explicitColour = gfx::Rgb{m.system.transparentRed, m.system.transparentGreen, m.system.transparentBlue};
    return gfx::setupColours(application.windowed(), explicitColour);
  };
  s.setBlitInsteadOfFlip = [](bool blit) { gfx::device().blitInsteadOfFlip = blit; };
  s.loadDebugSlot = [] {
    const int debugSlot[] = {1};
    return gfx::loadSlots(debugSlot);
  };
  s.createFonts = [](const app::FontSetup& setup) {
    return gfx::createFonts(gfx::defaultFontDefs(), setup.faceIndex, setup.cacheForAuto);
  };
  s.fontCacheCounters = []() -> std::optional<std::pair<int, int>> {
    // The fonts are asked only once the graphics exist; before that the shell gets no counters
    // instead of zeros.
    if (!gfx::device().initialised) return std::nullopt;
    return std::make_pair(gfx::font(0).cacheCount(), gfx::font(1).cacheCount());
  };
  s.releaseFonts = [] { gfx::releaseFonts(); };

  // Input, steps 21-22.
  s.setupInput = [&m] { m.input->startUp(paths::project().findUtf8("user_data\\KeyConfig.dat")); };
  // The load result is dropped, so an absent option file does not stop start-up.
  s.loadOptions = [&m] { records::LoadUserFile(paths::project(), records::kOptionFile, m.options); };

  // Sound and music, steps 25-26.
  m.sound = std::make_unique<sound::SoundSystem>(paths::project());
  s.startMusic = [&m] {
    // The settings are handed over even when the music option is off, so that a later startMusic
    // has its tracks.
    m.sound->setMusicSettings(musicFrom(m.system, m.database));
    if (m.options.get(records::OptionSettings::kMusicOn)) m.sound->startMusic();
  };
  s.startSound = [&m, sdlWindow] {
    // The device is kept in GameModules, declared before sound, so the sound system is destroyed
    // while its device still exists.
    if (sdlWindow)
      m.audio = std::make_unique<SdlAudioDevice>();
    else
      m.audio = std::make_unique<NullAudioDevice>();
    // The stored volume is clamped as a 64-bit value before the cast: 25 becomes 10 and -3 becomes
    // 0.
    m.sound->startSound(
        *m.audio, soundTableFrom(m.system, m.database),
        static_cast<int>(std::clamp<int64_t>(m.options.get(records::OptionSettings::kVolume), 0, 10)));
    return true;
  };
  s.stopMusic = [&m] { m.sound->stopMusic(); };
  s.shutdownSound = [&m] { m.sound->shutDown(); };
  s.shutdownMusic = [&m] { m.sound->shutDownMusic(); };
  application.requests().setHandler(app::RequestKind::PlaySe, [&m](const app::Request& r) {
    m.sound->playSe(static_cast<int>(r.wParam));
    return 1;
  });
  // The sender gets 1 or 0 back and can tell from it whether the track was started.
  application.requests().setHandler(app::RequestKind::PlayBgm, [&m](const app::Request& r) {
    return m.sound->playBgm(static_cast<int>(r.wParam), static_cast<int>(r.lParam)) ? 1 : 0;
  });

  // Step 27.
  s.loadWorldAndPalette = [&m]() -> std::optional<std::string> {
    // The returned name marks the file that failed, and an empty optional means success. The
    // palette is not tried when the world map fails.
    auto map = paths::project().findUtf8(records::kWorldMapFile);
    if (!map || !m.worldMap.LoadFromPath(*map)) {
      records::ReportLoadFailure(records::kWorldMapFile);
      return std::string(records::kWorldMapFile);
    }
    // The sizes come from the databases, which must be loaded by now, and are set first because
    // LoadCommonPalette receives them inside the palette object.
    m.commonPalette.sizes = records::SizesOf(m.database);
    auto palette = paths::project().findUtf8(records::kCommonPaletteFile);
    if (!palette || !records::LoadCommonPalette(*palette, m.commonPalette))
      return std::string(records::kCommonPaletteFile);
    return std::nullopt;
  };

  // Step 28: a stage file named on the command line (already the newest numbered copy).
  s.loadFreeStage = [&m](const std::string& stageFile) {
    auto path = paths::project().findUtf8(stageFile);
    if (!path) {
      diag::reportf("「%s」の読み込みに失敗しました！", stageFile.c_str());
      return false;
    }
    // A fresh object keeps anything of a previously loaded stage from leaking into this one. Its
    // context points into m.commonPalette, so that palette must be loaded first and must outlive
    // the stage.
    m.stage = records::StageData();
    m.stage.context = {&m.commonPalette.palette, nullptr, records::SizesOf(m.database)};
    return records::LoadStageFile(*path, stageFile, m.stage) == records::StageLoadResult::Ok;
  };

  // The frame: input polling (step 4), the frame-rate display (step 7), the finished frame.
  game.hooks.pollInput = [&m] { m.input->pollFrame(); };
  // The hook's own arguments are ignored; the rate, work time and display choice are read from the
  // game when the frame is drawn.
  game.hooks.drawFrameRate = [&game](const std::string&, int, int, int) {
    gfx::drawFrameRate(game.fps(), static_cast<int>(game.averageWorkTime()), game.showFps);
  };
  game.hooks.frameToPresent = [] { return gfx::frameView(); };
  // A type other than the title yields null, which the caller must be ready for.
  game.hooks.createScene = [](int32_t type, app::GameApp& app) -> std::unique_ptr<app::Scene> {
    if (type == app::kSceneTitle) return std::make_unique<scenes::TitleScene>(app);
    return nullptr;
  };

  // What every menu scene shares.
  app::MenuSceneServices& ms = game.sceneServices;
  // Only the low 16 bits of the mask reach the input code.
  ms.updateMenuInput = [&m](int mask) { menuFrame(m.input->device(), static_cast<uint16_t>(mask)); };
  // Both fade steps work on the same m.fade, so fading in and out share one state.
  ms.fadeInStep = [&m](int step) { return m.fade.fadeIn(step); };
  ms.fadeOutStep = [&m](int step) { return m.fade.fadeOut(step); };
  ms.fillBackBuffer = [](int index) {
    gfx::fillSurface(gfx::device().backBuffer, static_cast<uint32_t>(index));
  };
  ms.loadSlots = [](const std::vector<int>& slots) { return gfx::loadSlots(slots); };
  ms.releaseSlots = [](const std::vector<int>& slots) {
    for (int n : slots) gfx::releaseSurface(gfx::slot(n));
  };
  ms.resetMenuCursor = [] { menuCursor().reset(); };
  ms.colourDepth = [&application] { return application.colourDepth(); };
  // An entry outside the list gives music number 0, matching the fallback in musicFrom.
  ms.sceneMusicNumber = [&m](int entry) {
    return entry >= 0 && entry < static_cast<int>(m.system.screenMusic.size()) ? m.system.screenMusic[entry]
                                                                               : 0;
  };
  // An entry without a stored switch counts as enabled, again as in musicFrom.
  ms.sceneMusicEnabled = [&m](int entry) {
    return entry >= 0 && entry < static_cast<int>(m.system.screenMusicOn.size())
               ? m.system.screenMusicOn[entry]
               : 1;
  };

  // The context is reached through a global function and stores plain pointers into m, so scenes
  // must not use it after m is gone.
  scenes::SceneContext& ctx = scenes::context();
  ctx.system = &m.system;
  ctx.input = &m.input->device();
  // Sounds go through the request queue, where the PlaySe handler installed above plays them, and
  // not straight to the sound system.
  ctx.playSound = [&application](int entry) { application.requests().send(app::RequestKind::PlaySe, entry); };
  ctx.postClose = [] { diag::requestClose(); };
  ctx.startNewStory = [&m] { m.playState.Reset(); };
  ctx.loadStory = [&m](int slot) { return records::LoadStory(paths::project(), slot, m.playState); };
  ctx.refreshStoredStories = [] {
    return records::RefreshStoredStories(paths::project(), records::PlayStateLimits{});
  };
}

}  // namespace kestrova::game
