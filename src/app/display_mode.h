#pragma once
// The rules that turn System.ini's Direct3D, WindowMode, Bpp and VSync, the project's colour
// choices and the desktop into the display mode the game starts with.
#include <string>

namespace kestrova::app {

inline constexpr const char* kBadModeFullScreen =
    "画面モードが不正です！\nSystem.iniと画面の設定を見直して下さい！";
inline constexpr const char* kBadModeWindow =
    "画面モードが不正です！\nウインドウモードではSystem.iniの設定と画面の色の設定を合わせて下さい！";

struct DisplayModeInput {
  int direct3D = 1;            // 1 Direct3D, 0 DirectDraw (after the start dialog)
  int windowMode = 0;          // 0 full screen, 1 window, 2 resizable window
  int bpp = 0;                 // 0 automatic
  int vSync = 2;               // 2 or more: decided here
  int colourMode = 0;          // CM: 0 256 colours with palette, 1 full colour
  int fullScreenDepthD3D = 0;  // FD3
  int fullScreenDepthDD = 0;   // FDD
  int desktopBpp = 32;
  // DirectDraw full screen decides VSync by the system's age; every system we run on counts
  // as the newer kind (Windows 6.0 and later), where VSync defaults to off.
  bool modernSystem = true;
};

struct DisplayMode {
  bool valid = false;
  std::string message;  // the error text when not valid
  bool windowed = false;
  int bpp = 0;    // the resolved depth (written back to Bpp)
  int vSync = 0;  // the resolved VSync setting (0 or 1, or a value < 2 given in System.ini)
  bool sizingBorder = false;
};

DisplayMode resolveDisplayMode(const DisplayModeInput& in);

}  // namespace kestrova::app
