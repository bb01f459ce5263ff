/*
 * Settles windowing and VSync first, then the depth, then validity, since each later step reads
 * what the earlier ones decided. A refused mode still carries its resolved values beside the
 * message.
 */
#include "app/display_mode.h"

namespace kestrova::app {

DisplayMode resolveDisplayMode(const DisplayModeInput& in) {
  DisplayMode out;
  const bool d3d = in.direct3D != 0;
  out.vSync = in.vSync;
  if (d3d) {
    out.windowed = in.windowMode != 0;
    if (out.vSync >= 2) out.vSync = 1;
  } else if (in.windowMode != 0) {
    out.windowed = true;
    out.vSync = 0;
  } else {
    out.windowed = false;
    if (out.vSync >= 2) out.vSync = in.modernSystem ? 0 : 1;
  }

  if (in.bpp != 0) {
    out.bpp = in.bpp;
  } else if (out.windowed) {
    out.bpp = in.desktopBpp;
  } else if (d3d) {
    out.bpp = in.fullScreenDepthD3D == 1 ? 16 : 32;
  } else if (in.fullScreenDepthDD == 1) {
    out.bpp = 16;
  } else if (in.fullScreenDepthDD == 2) {
    out.bpp = in.colourMode == 0 ? 8 : 32;
  } else {
    out.bpp = 32;
  }

  bool allowed = out.bpp == 16 || out.bpp == 32 || (!d3d && in.colourMode == 0 && out.bpp == 8);
  if (!out.windowed) {
    out.valid = allowed;
    if (!allowed) out.message = kBadModeFullScreen;
  } else {
    bool deep = out.bpp == 16 || out.bpp == 32;
    out.valid = allowed && deep && out.bpp == in.desktopBpp;
    // A window has to match the desktop's depth: 16 on a 32-bit desktop gives kBadModeWindow,
    // while a depth such as 8 gives kBadModeFullScreen even for a window.
    if (!out.valid) out.message = deep ? kBadModeWindow : kBadModeFullScreen;
  }
  out.sizingBorder = out.valid && d3d && in.windowMode == 2;
  return out;
}

}  // namespace kestrova::app
