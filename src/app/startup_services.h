#pragma once
// The seams between the start-up routine and the modules it starts. Every step that belongs
// to another module calls one hook here; an empty hook succeeds and does nothing, so the
// shell runs on its own. The order of the steps never changes.
#include "app/env_settings.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kestrova::app {

// What the shell needs of the project's system file (data\System.dat).
struct SystemFacts {
  std::string gameTitle;                   // Shift-JIS
  int colourMode = 0;                      // CM: 0 256 colours with palette, 1 full colour
  int fullScreenDepthD3D = 0;              // FD3
  int fullScreenDepthDD = 0;               // FDD
  int fontFace = 0;                        // index into the face list
  EnvKeyTable envKeys = builtInEnvKeys();  // section 13: System.ini key names and defaults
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

// Attenuation in hundredths of a decibel by volume option 0..10.
inline constexpr int kVolumeAttenuation[11] = {-10000, -3000, -2000, -1300, -800, -500,
                                               -300,   -150,  -80,   -30,   0};

struct StartupServices {
  // 1. Data version 814 and carriage-return stripping; the command parameter definitions.
  std::function<void()> prepareRecords;
  // 4. The ten project databases. False: "データベースの読み込みに失敗…".
  std::function<bool()> loadDatabases;
  // 5. Working copies of the effect lists and the lookup tables derived from the databases.
  std::function<void()> buildDerivedTables;
  // 6. data\System.dat; fills the facts the shell needs. False: "%s の読み込みに失敗…".
  std::function<bool(SystemFacts& facts)> loadSystemDat;
  // 10. Key repeat delay and interval (frames) on every input record.
  std::function<void(int delay, int interval)> setKeyRepeat;
  // 14. DDInit; called a second time with DirectDraw when Direct3D fails.
  std::function<bool(const GraphicsSetup& setup)> startGraphics;
  // 14 (between the two tries) and shutdown step 6: releases the graphics layer.
  std::function<void(bool windowed)> releaseGraphics;
  // 15. The texture-failure message of the Direct3D layer.
  std::function<void(const std::string& message)> setTextureFailureMessage;
  // 17. Palette from slot 0 and the transparent colour. The hook traces which one failed.
  std::function<bool()> setupColours;
  // 18. DirectDraw: copy the back buffer instead of flipping.
  std::function<void(bool blit)> setBlitInsteadOfFlip;
  // 19. Slot 1 ("bmp\Debug.bmp").
  std::function<bool()> loadDebugSlot;
  // 20. The three fonts and their text surfaces.
  std::function<bool(const FontSetup& fonts)> createFonts;
  // 21-22. Default joystick button maps; user_data\KeyConfig.dat or the default configuration.
  std::function<void()> setupInput;
  // 23. user_data\Option.dat (a missing file leaves the defaults).
  std::function<void()> loadOptions;
  // 24. DirectDraw at depth 8: the colour option.
  std::function<bool()> applyColourOption;
  // 25. When the music option is on: the music manager with the title music.
  std::function<void()> startMusic;
  // 26. The sound-effect table and the sound device (22050 Hz, 8 bits, 1 channel), every
  // entry loaded with kVolumeAttenuation[volume]. False: "DS_Init失敗！".
  std::function<bool()> startSound;
  // 27. data\WorldMap.dat, then data\CommonPalette.cplt4. Returns the name of the file that
  // failed ("%s のロードに失敗！"), nothing on success.
  std::function<std::optional<std::string>()> loadWorldAndPalette;
  // 28. Loads a stage file for free play (newest numbered copy). False stops start-up.
  std::function<bool(const std::string& stageFile)> loadFreeStage;

  // Shutdown, in order: the two fonts' cache counters (only when graphics exist), the sound
  // device, the music manager, the fonts; then releaseGraphics.
  std::function<std::optional<std::pair<int, int>>()> fontCacheCounters;
  std::function<void()> shutdownSound;
  std::function<void()> shutdownMusic;
  std::function<void()> releaseFonts;
  // WM_CLOSE: stop the music before the threads end.
  std::function<void()> stopMusic;
};

}  // namespace kestrova::app
