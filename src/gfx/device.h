#pragma once
// The drawing device: one software renderer standing in for both the DirectDraw and the
// Direct3D behaviour sets, the screen surfaces, the 71 surface slots and presenting.
#include "diag/error_box.h"
#include "gfx/surface.h"
#include "platform/display.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::gfx {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flag = 0;
  bool operator==(const PaletteEntry&) const = default;
};
using Palette = std::array<PaletteEntry, 256>;

// What a real Direct3D device would demand of texture sizes. Our renderer needs nothing, but
// the size rule and its log lines stay reachable (tests switch them on).
struct DeviceCaps {
  bool powerOfTwo = false;
  bool square = false;
  int maxWidth = 8192;
  int maxHeight = 8192;
};

// Texture-stage state of every quad.
struct DrawState {
  uint32_t colour = 0xFFFFFFFF;
  int colourOp = 4;  // 1 disable, 2 texture, 3 vertex colour, 4 modulate
  int alphaOp = 2;
};
inline constexpr int kOpDisable = 1, kOpTexture = 2, kOpDiffuse = 3, kOpModulate = 4;

struct DDInitParams {
  bool useDirect3D = true;
  int width = 640;
  int height = 480;
  int depth = 32;  // 16 or 32; 8 with DirectDraw only (the indexed display)
  bool vsync = true;
  bool windowed = true;
  int backBufferCount = 1;
  int refreshRate = 60;
  bool ask60Hz = true;
  std::vector<SurfaceSlotDef> slotDefs = surfaceSlotTable();
};

struct Device {
  bool initialised = false;
  bool direct3D = true;
  int depth = 32;
  bool windowed = true;
  bool vsync = true;
  int refreshRate = 60;
  // DirectDraw: copy the back buffer instead of flipping (the shell sets it, start-up step 18).
  bool blitInsteadOfFlip = false;
  DeviceCaps caps;
  PixelFormat textureFormat = PixelFormat::Argb8888;  // blank and loaded surfaces
  PixelFormat backFormat = PixelFormat::Xrgb8888;     // screen surfaces

  Surface backBuffer;
  Surface virBackBuffer;
  Surface workSD;
  bool virtualInUse = false;

  Palette palette{};
  Palette workingPalette{};
  // 8-bit display: the colours the screen shows for each palette number. Fades, cycling and
  // variants write it from the working palette; presenting converts the back buffer through it.
  Palette displayPalette{};
  // 8-bit display: the palette number of the transparent colour (the colour key).
  uint8_t transmitIndex = 0;
  // 8-bit display: the mixing table of the palette variant, 256 x 256 palette numbers indexed
  // [pixel * 256 + colour]; empty when none could be read (mixing then draws plainly).
  std::vector<uint8_t> mixingTable;
  bool paletteAnimation = false;    // the project's palette-animation switch
  int cycleFrames = 0;              // frames since the last palette cycle step
  std::vector<uint32_t> presented;  // 8-bit display: the frame converted for showing
  Rgb rgbTransmit;
  // The 8-bit colour that loading a picture compares against (in 16-bit mode rgbTransmit holds
  // channel values of 5 or 6 bits, while bitmap files carry 8-bit ones).
  Rgb textureKey;
  uint16_t wTransmit_16 = 0;
  uint32_t backTransmit = 0xFF000000;  // transparent colour as opaque ARGB on screen surfaces

  DrawState draw;
  std::string textureFailureMessage;
  int surfaceCount = 0;

  std::vector<SurfaceSlotDef> slotDefs;
  std::array<Surface, kSurfaceSlotCount> slots;
};

// The one device of the program (game thread only).
Device& device();
// True on the 8-bit DirectDraw display, where surfaces hold palette numbers.
bool indexedDisplay();
// The Windows system colours of entries 0-9 and 246-255, which a windowed 8-bit display shows
// whatever the palette says.
PaletteEntry systemColour(int entry);

// Starts the device: screen surfaces, formats, draw state. Logs "VSync : %d".
bool DDInit(const DDInitParams& params);
// Releases every slot, screen surface and the palette; the device is uninitialised after.
void releaseAll();

Surface& slot(int number);

// The texture-size rule of Direct3D (logs when the device maximum is exceeded). `label` is the
// file name, or empty for a blank surface.
struct TextureSize {
  int width = 0, height = 0;
};
TextureSize textureSize(int width, int height, bool keepSize, std::string_view label);
// Texture coordinates of a source rectangle: rectangle / allocated size.
struct TexCoords {
  float u0, v0, u1, v1;
};
TexCoords textureCoords(const Surface& source, int sx, int sy, int sw, int sh);

bool createBlank(Surface& surface, int width, int height, bool transparent, int ddMemoryType,
                 int d3dMemoryType, bool alias, bool restoring = false);

// Error codes of DDCreateSurfaceFromFile.
inline constexpr int CREATESURFACE_ERR = 4;
inline constexpr int LOADIMAGE_ERR = 8;
inline constexpr int SETCOLORKEY_ERR = 9;

int DDCreateSurfaceFromFile(Surface& surface, std::string_view file, bool transparent, int depth,
                            int ddMemoryType, int d3dMemoryType, bool alias, bool buildIndexMap,
                            int mirrorCellWidth, int mirrorCellHeight, bool restoring = false);

// Releases and recreates each listed slot from its definition. False when a slot that is not
// optional failed (its message has been shown).
bool loadSlots(std::span<const int> slotNumbers);
void releaseSurface(Surface& surface);

// DirectDraw: copies the bitmap's pixels into the existing surface (mirrored by cells when the
// cell width is set). False when the sizes differ or the file cannot be read.
bool CopyBitmap(Surface& surface, std::string_view file, int depth, int mirrorCellWidth,
                int mirrorCellHeight);

// Device loss never happens on this renderer; these keep the calls and their notices.
bool DDRestore();
bool DDRestoreSurface();

// Mirrors every cell of `source` left-right in place into `destination` (same size).
bool CreateMirror(Surface& destination, const Surface& source, int cellWidth, int cellHeight);

// Direct3D only: draw the frame into "VirBackBuffer" instead of "BackBuffer".
void useVirtualBackBuffer(bool on);
// The surface drawing into "BackBuffer" really lands on at the moment.
Surface& drawTarget(Surface& surface);
const Surface& drawSource(const Surface& surface);

// The finished frame: copies the virtual back buffer when in use and returns a view of the
// back buffer's pixels.
FrameView frameView();
// Hands the finished frame to the display.
bool present(Display& display);

// Under DirectDraw the "lock" of a surface; Direct3D only logs that it is not available.
bool DDLock(Surface& surface, uint32_t** pixels);

// A message box shown safely over the game screen. False when it could not be shown.
// `answer`, when given, receives the button chosen.
bool DDMesBox(std::string_view text, std::string_view caption, diag::BoxStyle style = diag::BoxStyle::Ok,
              diag::BoxAnswer* answer = nullptr);

// The transparent value of a surface: what palette number 0 and skipped pixels look like there.
uint32_t transparentValue(const Surface& surface);

}  // namespace kestrova::gfx
