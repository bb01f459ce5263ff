#include "app/project_modules.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/palette.h"
#include "gfx/png.h"
#include "gfx/startup.h"
#include "records/data_io.h"
#include "scenes/scene_factory.h"

#include <algorithm>
#include <cstdio>

namespace kestrova::app {
namespace {

std::vector<sound::SoundDef> soundTableFrom(const records::SystemData& system,
                                            const records::ProjectDatabase& db) {
  std::vector<std::string> project;
  for (size_t i = 1; i < db.sounds.size(); ++i) project.push_back(db.sounds[i].wavFile);
  return sound::buildSoundTable(system.systemSounds, project);
}

sound::MusicSettings musicFrom(const records::SystemData& system, const records::ProjectDatabase& db) {
  sound::MusicSettings music;
  for (const records::Bgm& b : db.bgms) music.tracks.push_back({b.musicFile, b.volume});
  for (size_t i = 0; i < 4; ++i) {
    music.screenMusic[i] = i < system.screenMusic.size() ? system.screenMusic[i] : 0;
    music.screenEnabled[i] = i < system.screenMusicOn.size() ? system.screenMusicOn[i] != 0 : true;
  }
  return music;
}

}  // namespace

ProjectModules::ProjectModules(Application& application, InputSource& input, AudioDevice& audio)
    : application_(application),
      audioOut_(application.options().audioOut.empty()
                    ? nullptr
                    : std::make_unique<sound::LockstepAudio>(application.options().audioOut)),
      audio_(audioOut_ ? *audioOut_ : audio),
      resolver_(paths::project()),
      input_(input),
      sound_(paths::project()),
      inputService_(input_),
      drawService_(application.game().settings()),
      soundService_(application.requests()),
      fileService_(resolver_, data_),
      replays_(fileService_, application.game(), soundService_),
      rankings_(fileService_, application.game(), soundService_, drawService_) {
  services_ = {&inputService_, &drawService_, &soundService_, &application.game(),
               &fileService_,  &replays_,     &rankings_};
  fileService_.setReplays(&replays_);
  serveSoundRequests(application.requests(), sound_);
}

ProjectModules::~ProjectModules() = default;

void ProjectModules::prepareRecords() {
  records::InitSerialization();
}

bool ProjectModules::loadDatabases() {
  // Step 5 (frame tables, effect working copies) is part of LoadProjectDatabase.
  std::string message;
  if (records::LoadProjectDatabase(data_.database, ".", &message)) return true;
  diag::errorBox(message);
  return false;
}

bool ProjectModules::loadSystemDat(SystemFacts& facts) {
  const records::SystemData& system = data_.system;
  std::string message;
  if (!records::LoadSystemData(data_.system, ".", &message)) {
    diag::errorBox(message);
    return false;
  }
  facts.gameTitle = system.title;
  facts.colourMode = system.colourMode;
  facts.fullScreenDepthD3D = system.d3dFullScreenDepth;
  facts.fullScreenDepthDD = system.ddFullScreenDepth;
  facts.fontFace = system.fontFace;
  facts.envKeys = records::EnvKeysFrom(system);
  return true;
}

void ProjectModules::setKeyRepeat(int delay, int interval) {
  for (InputDevice& d : input_.devices()) setRepeat(d, delay, interval);
}

bool ProjectModules::startGraphics(const GraphicsSetup& setup) {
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
}

void ProjectModules::setTextureFailureMessage(const std::string& message) {
  gfx::device().textureFailureMessage = message;
}

bool ProjectModules::setupColours(bool windowed) {
  // A full-colour project names its transparent colour; otherwise the palette bitmap's
  // top-left pixel is it.
  std::optional<gfx::Rgb> explicitColour;
  const records::SystemData& system = data_.system;
  if (system.colourMode == 1)
    explicitColour = gfx::Rgb{system.transparentRed, system.transparentGreen, system.transparentBlue};
  return gfx::setupColours(windowed, explicitColour);
}

void ProjectModules::setBlitInsteadOfFlip(bool blit) {
  gfx::device().blitInsteadOfFlip = blit;
}

bool ProjectModules::loadDebugSlot() {
  const int debugSlot[] = {1};
  return gfx::loadSlots(debugSlot);
}

bool ProjectModules::createFonts(const FontSetup& fonts) {
  return gfx::createFonts(gfx::defaultFontDefs(), fonts.faceIndex, fonts.cacheForAuto);
}

void ProjectModules::setupInput() {
  input_.startUp(resolver_.findUtf8("user_data\\KeyConfig.dat"));
}

void ProjectModules::loadOptions() {
  records::LoadUserFile(resolver_, records::kOptionFile, data_.options);
}

bool ProjectModules::applyColourOption() {
  // The colour option picks among palette variants, which only the 8-bit display has.
  gfx::device().paletteAnimation = data_.system.paletteAnimation != 0;
  const int64_t colour = data_.options.get(records::OptionSettings::kColour);
  return gfx::setPaletteVariant(static_cast<int>(std::clamp<int64_t>(colour, -1, 99)));
}

void ProjectModules::startMusic() {
  sound_.setMusicSettings(musicFrom(data_.system, data_.database));
  if (data_.options.get(records::OptionSettings::kMusicOn)) sound_.startMusic();
}

bool ProjectModules::startSound() {
  // Without a sound device the game goes on silent (the sound system has said so).
  sound_.startSound(
      audio_, soundTableFrom(data_.system, data_.database),
      static_cast<int>(std::clamp<int64_t>(data_.options.get(records::OptionSettings::kVolume), 0, 10)));
  return true;
}

std::optional<std::string> ProjectModules::loadWorldAndPalette() {
  auto map = resolver_.findUtf8(records::kWorldMapFile);
  records::LoadResult loaded;
  if (!map || !(loaded = data_.worldMap.LoadFromPath(*map))) {
    diag::errorBox(records::ReportLoadFailure(records::kWorldMapFile, loaded.tooNew));
    return std::string(records::kWorldMapFile);
  }
  data_.commonPalette.sizes = records::SizesOf(data_.database);
  auto palette = resolver_.findUtf8(records::kCommonPaletteFile);
  if (!palette || !records::LoadCommonPalette(*palette, data_.commonPalette))
    return std::string(records::kCommonPaletteFile);
  return std::nullopt;
}

bool ProjectModules::loadFreeStage(const std::string& stageFile) {
  auto path = resolver_.findUtf8(stageFile);
  if (!path) {
    diag::reportf("「%s」の読み込みに失敗しました！", stageFile.c_str());
    return false;
  }
  data_.freeStage = records::StageData();
  data_.freeStage.context = {&data_.commonPalette.palette, nullptr, records::SizesOf(data_.database)};
  std::string message;
  if (records::LoadStageFile(*path, stageFile, data_.freeStage, false, &message) ==
      records::StageLoadResult::Ok)
    return true;
  // A failed load stops start-up, which closes the program in order.
  diag::errorBox(message);
  return false;
}

std::string ProjectModules::checkScenes() {
  return scenes::checkSceneServices(services_);
}

bool ProjectModules::applyToolOptions(const Options& options) {
  // These take effect once the report log exists, so their problems are logged.
  if (audioOut_ && !audioOut_->isOpen()) {
    diag::reportf("--audio-out: %s cannot be written", options.audioOut.c_str());
    std::fprintf(stderr, "kestrova: --audio-out: %s cannot be written\n", options.audioOut.c_str());
    return false;
  }
  screenshot_ = options.screenshot;
  if (!options.input.empty()) input_.useScript(options.input);
  if (!options.recordInput.empty()) input_.recordTo(options.recordInput);
  if (!options.replay.empty()) {
    std::string message;
    if (!replays_.load(options.replay, &message)) {
      diag::errorBox(message);
      return false;
    }
    const std::vector<records::RankingSetting>& rankings = data_.system.rankings;
    const auto replayKind = static_cast<size_t>(scenes::kPlayReplay);
    application_.game().startReplay(replayKind < rankings.size() ? rankings[replayKind].enabled : 0);
    // A headless, unpaced run of a replay is a check: it ends when the replay does.
    if (options.headless && options.fast) replays_.setOnEnd([this] { application_.game().requestClose(); });
  }
  return true;
}

void ProjectModules::stopMusic() {
  // Sound rendered frame by frame is silent between frames, so there is nothing to stop
  // before the threads end; stopping here could cut the last frame's music or not, depending
  // on which thread came first. Shutdown releases the music.
  if (audioOut_) return;
  sound_.stopMusic();
}

std::optional<std::pair<int, int>> ProjectModules::fontCacheCounters() {
  if (!gfx::device().initialised) return std::nullopt;
  return std::make_pair(gfx::font(0).cacheCount(), gfx::font(1).cacheCount());
}

void ProjectModules::shutdownSound() {
  // Closing the sound device finishes the --audio-out file.
  sound_.shutDown();
  if (audioOut_ && !audioOut_->ok())
    std::fprintf(stderr, "kestrova: --audio-out: %s could not be written (see Report_Game.txt)\n",
                 application_.options().audioOut.c_str());
}

void ProjectModules::shutdownMusic() {
  sound_.shutDownMusic();
}

void ProjectModules::releaseFonts() {
  gfx::releaseFonts();
}

void ProjectModules::releaseGraphics() {
  // Start-up also releases the graphics when Direct3D fails before trying DirectDraw; the
  // screenshot is of the last frame the game showed, so only a running game takes it.
  if (!screenshot_.empty() && application_.running() && gfx::device().initialised) {
    if (!gfx::writePng(screenshot_, gfx::frameView()))
      diag::reportf("screenshot %s could not be written", screenshot_.c_str());
    screenshot_.clear();
  }
  gfx::releaseAll();
}

void ProjectModules::pollInput() {
  input_.pollFrame();
  // Escape closes the program in every scene. The main thread hears the live key at once; the
  // channel carries it too, so a script (or a recording of a session) closes on the same frame.
  // An open dialog takes Escape as its cancel.
  if (input_.stageKeys().newlyDown(kKeyEscape) && !application_.game().dialogOpen())
    application_.game().requestClose();
}

std::unique_ptr<scenes::Scene> ProjectModules::createScene(int32_t type) {
  return scenes::createScene(type, services_);
}

void ProjectModules::renderFrameSound(int frameRate) {
  if (audioOut_) audioOut_->renderFrame(frameRate);
}

void ProjectModules::drawFrameRate(int framesPerSecond, int averageWorkMs, int showFps) {
  gfx::drawFrameRate(framesPerSecond, averageWorkMs, showFps);
}

FrameView ProjectModules::finishedFrame() {
  return gfx::frameView();
}

}  // namespace kestrova::app
