#pragma once
// What the shell asks of the modules around it: each start-up step that belongs to another
// module, what a frame needs, and the shutdown steps. The program passes ProjectModules; the
// shell's own tests pass small fakes. Every step is a pure virtual function, so none can be
// left out.
#include "app/command_line.h"
#include "platform/display.h"
#include "records/system_ini.h"
#include "scenes/scene.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestrova::app {

// What the shell needs of the project's system file (data\System.dat).
struct SystemFacts {
  std::string gameTitle;                                     // Shift-JIS
  int colourMode = 0;                                        // CM: 0 256 colours with palette, 1 full colour
  int fullScreenDepthD3D = 0;                                // FD3
  int fullScreenDepthDD = 0;                                 // FDD
  int fontFace = 0;                                          // index into the face list
  records::EnvKeyTable envKeys = records::builtInEnvKeys();  // section 13: System.ini keys and defaults
};

// The arguments of DDInit.
struct GraphicsSetup {
  bool useDirect3D = true;
  int width = 640;
  int height = 480;
  int bpp = 32;
  bool vSync = true;
  bool windowed = true;
  int backBufferCount = 1;
  int refreshRate = 60;
  bool ask60Hz = true;  // = VSync
  // The 71-slot surface table belongs to the graphics module, which passes its own.
};

struct FontSetup {
  int faceIndex = 0;     // from the system file
  int cacheForAuto = 0;  // D3D_FontCache under Direct3D, DD_FontCache under DirectDraw
};

// What GameApp's frame needs.
class FrameModules {
 public:
  virtual ~FrameModules() = default;
  // Step 4: keyboard and joysticks (or the input script) into input record 0.
  virtual void pollInput() = 0;
  // The scene of a type, made with the scene services.
  virtual std::unique_ptr<scenes::Scene> createScene(int32_t type) = 0;
  // After the scene's frame: sound that is rendered in step with the frames (--audio-out)
  // takes this frame's samples, a frame lasting 1 / `frameRate` seconds.
  virtual void renderFrameSound(int frameRate) = 0;
  // Step 7: "FPS%2d(%2d)" in the font and place `showFps` selects.
  virtual void drawFrameRate(int framesPerSecond, int averageWorkMs, int showFps) = 0;
  // Step 8: the finished back buffer.
  virtual FrameView finishedFrame() = 0;
};

class GameModules : public FrameModules {
 public:
  // Start-up, in the order the steps run.
  // 1. Data version 814, carriage-return stripping, the command parameter definitions.
  virtual void prepareRecords() = 0;
  // 4-5. The ten project databases and the tables derived from them. False:
  // "データベースの読み込みに失敗…".
  virtual bool loadDatabases() = 0;
  // 6. data\System.dat; fills the facts the shell needs. False: "%s の読み込みに失敗…".
  virtual bool loadSystemDat(SystemFacts& facts) = 0;
  // 10. Key repeat delay and interval (frames) on every input record.
  virtual void setKeyRepeat(int delay, int interval) = 0;
  // 14. DDInit; called a second time with DirectDraw when Direct3D fails.
  virtual bool startGraphics(const GraphicsSetup& setup) = 0;
  // 15. The texture-failure message of the Direct3D layer.
  virtual void setTextureFailureMessage(const std::string& message) = 0;
  // 17. Palette from slot 0 and the transparent colour; traces which one failed.
  virtual bool setupColours(bool windowed) = 0;
  // 18. DirectDraw: copy the back buffer instead of flipping.
  virtual void setBlitInsteadOfFlip(bool blit) = 0;
  // 19. Slot 1 ("bmp\Debug.bmp").
  virtual bool loadDebugSlot() = 0;
  // 20. The three fonts and their text surfaces.
  virtual bool createFonts(const FontSetup& fonts) = 0;
  // 21-22. Default joystick button maps; user_data\KeyConfig.dat or the default configuration.
  virtual void setupInput() = 0;
  // 23. user_data\Option.dat (a missing file leaves the defaults).
  virtual void loadOptions() = 0;
  // 24. DirectDraw at depth 8: the colour option.
  virtual bool applyColourOption() = 0;
  // 25. When the music option is on: the music manager with the title music.
  virtual void startMusic() = 0;
  // 26. The sound-effect table and the sound device. False: "DS_Init失敗！".
  virtual bool startSound() = 0;
  // 27. data\WorldMap.dat, then data\CommonPalette.cplt4. The name of the file that failed
  // ("%s のロードに失敗！"), nothing on success.
  virtual std::optional<std::string> loadWorldAndPalette() = 0;
  // 28. Loads a stage file for free play (already the newest numbered copy). False stops
  // start-up.
  virtual bool loadFreeStage(const std::string& stageFile) = 0;
  // After start-up: empty when every scene has the services it needs, else what is missing.
  virtual std::string checkScenes() = 0;
  // --input, --record-input, --screenshot. False ends the program as a failed start.
  virtual bool applyToolOptions(const Options& options) = 0;

  // The close request: the music stops before the threads end.
  virtual void stopMusic() = 0;

  // Shutdown, in this order: the two fonts' cache counters (only when graphics exist), the
  // sound device, the music manager, (the scenes,) the fonts, the graphics.
  virtual std::optional<std::pair<int, int>> fontCacheCounters() = 0;
  virtual void shutdownSound() = 0;
  virtual void shutdownMusic() = 0;
  virtual void releaseFonts() = 0;
  // Also between the two tries of step 14.
  virtual void releaseGraphics() = 0;
};

}  // namespace kestrova::app
