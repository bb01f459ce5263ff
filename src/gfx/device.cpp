/*
 * Runs one software drawing device under two sets of rules, Direct3D's and DirectDraw's, chosen by
 * the `direct3D` flag that DDInit sets. DDInit has to come first, because the surface formats, the
 * screen surfaces and the slot definitions are set up there; loadSlots then fills slots through
 * createBlank or DDCreateSurfaceFromFile. While the virtual back buffer is in use, drawTarget and
 * drawSource swap it in for the real one, and frameView copies its pixels back before present
 * hands the frame to the display. The state sits in g_device without locking, so calls belong on
 * one thread.
 */
#include "gfx/device.h"

#include "diag/checked.h"
#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/bmp.h"
#include "gfx/palette.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace kestrova::gfx {
namespace {

Device g_device;

// Doubles from 1 until `v` is reached: 640 gives 1024, 512 stays 512, zero or less gives 1. The
// stop at 1 << 30 keeps the shift from overflowing an int.
int nextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// Stored names are Shift-JIS, while log lines and message boxes take UTF-8; loadBmp still gets the
// stored form.
std::string utf8Name(std::string_view stored) {
  return text::sjisToUtf8(stored);
}

void makeScreen(Surface& out, const char* kind, PixelFormat format, int width, int height) {
  Surface s;
  s.kind = std::string(kind);
  s.width = s.allocWidth = width;
  s.height = s.allocHeight = height;
  s.fileName = std::string("E");
  s.screen = true;
  s.renderTarget = true;
  s.binaryAlpha = true;
  s.format = format;
  // Opaque black, which on the 8-bit display is also the stored form of palette number 0.
  s.pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  out = std::move(s);
}

// The bitmap's pixels as the surface stores them. On the 8-bit display an 8-bit bitmap's
// numbers are copied as they are; other bitmaps take the nearest palette colour, their
// transparent colour the transparent number.
void copyPixels(Surface& s, const Bitmap& bmp) {
  if (s.format != PixelFormat::Indexed8) {
    // The colour is kept as the format would show it: a red of 200 on Rgb565 becomes 200 >> 3 =
    // 25, read back as 25 * 255 / 31 = 205.
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = quantise(bmp.pixels[i], s.format);
    return;
  }
  // The size test keeps the loop inside `indices`; if it fails, the pixels go through the colour
  // search below.
  if (bmp.bitCount == 8 && bmp.indices.size() == s.pixels.size()) {
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = indexPixel(bmp.indices[i]);
    return;
  }
  const Device& d = g_device;
  const uint32_t key =
      static_cast<uint32_t>(d.textureKey.red) << 16 | d.textureKey.green << 8 | d.textureKey.blue;
  std::unordered_map<uint32_t, uint8_t> found;  // pictures use few colours: search each once
  for (size_t i = 0; i < s.pixels.size(); ++i) {
    // The upper byte is dropped so that the comparison with the key and the lookup depend on red,
    // green and blue alone.
    const uint32_t p = bmp.pixels[i] & 0xFFFFFF;
    if (p == key) {
      s.pixels[i] = indexPixel(d.transmitIndex);
      continue;
    }
    // The 0 is a placeholder: `added` is true only at a colour's first appearance, and the search
    // then overwrites it.
    auto [it, added] = found.try_emplace(p, uint8_t{0});
    if (added) it->second = nearestPaletteNumber(d.palette, p);
    s.pixels[i] = indexPixel(it->second);
  }
}

const char* errorName(int code) {
  switch (code) {
    case CREATESURFACE_ERR:
      return "CREATESURFACE_ERR";
    case LOADIMAGE_ERR:
      return "LOADIMAGE_ERR";
    case SETCOLORKEY_ERR:
      return "SETCOLORKEY_ERR";
  }
  return "";
}

}  // namespace

Device& device() {
  return g_device;
}

bool indexedDisplay() {
  return !g_device.direct3D && g_device.depth == 8;
}

// Entry 246 is the first of the high table and 255 the last. Entries 10 to 245 are not system
// colours and come back as all zeros.
PaletteEntry systemColour(int entry) {
  static constexpr PaletteEntry kLow[10] = {
      {0, 0, 0, 2},     {128, 0, 0, 2},   {0, 128, 0, 2},     {128, 128, 0, 2},   {0, 0, 128, 2},
      {128, 0, 128, 2}, {0, 128, 128, 2}, {192, 192, 192, 2}, {192, 220, 192, 2}, {166, 202, 240, 2}};
  static constexpr PaletteEntry kHigh[10] = {
      {255, 251, 240, 2}, {160, 160, 164, 2}, {128, 128, 128, 2}, {255, 0, 0, 2},   {0, 255, 0, 2},
      {255, 255, 0, 2},   {0, 0, 255, 2},     {255, 0, 255, 2},   {0, 255, 255, 2}, {255, 255, 255, 2}};
  if (entry >= 0 && entry < 10) return kLow[entry];
  if (entry >= 246 && entry < 256) return kHigh[entry - 246];
  return {};
}

bool DDInit(const DDInitParams& params) {
  Device& d = g_device;
  diag::reportf("VSync : %d", params.vsync ? 1 : 0);
  const int depth = params.depth;
  // Depths 16 and 32 pass under both rule sets, 8 only without Direct3D. The test stands before
  // the first write to the device, so a refused depth leaves the earlier state as it was.
  if (depth != 16 && depth != 32 && (params.useDirect3D || depth != 8)) {
    diag::reportf("colour depth %d is not available", depth);
    return false;
  }
  d.initialised = true;
  d.direct3D = params.useDirect3D;
  d.depth = depth;
  d.windowed = params.windowed;
  d.vsync = params.vsync;
  d.refreshRate = params.refreshRate;
  // Reset on each start, so a caller who wants the copy has to set it after DDInit.
  d.blitInsteadOfFlip = false;
  if (d.direct3D) {
    d.textureFormat = depth == 16 ? PixelFormat::Argb1555 : PixelFormat::Argb8888;
    // At 16 bits a window gets five bits per channel, while full screen gets six for green.
    d.backFormat =
        depth == 32 ? PixelFormat::Xrgb8888 : (params.windowed ? PixelFormat::Xrgb1555 : PixelFormat::Rgb565);
  } else if (depth == 8) {
    d.textureFormat = d.backFormat = PixelFormat::Indexed8;
  } else {
    d.textureFormat = d.backFormat = depth == 16 ? PixelFormat::Rgb565 : PixelFormat::Xrgb8888;
  }
  diag::report(formatName(d.backFormat));
  if (depth == 8) {
    // Until the palette is loaded: entry i is red i, green i, blue 0; entry 0 blue.
    for (int i = 0; i < 256; ++i)
      d.displayPalette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 1};
    d.displayPalette[0].blue = 255;
    d.transmitIndex = 0;
    d.backTransmit = indexPixel(0);
  }
  d.mixingTable.clear();
  d.cycleFrames = 0;
  makeScreen(d.backBuffer, "BackBuffer", d.backFormat, params.width, params.height);
  if (d.direct3D) {
    makeScreen(d.virBackBuffer, "VirBackBuffer", d.backFormat, params.width, params.height);
    d.workSD = Surface{};
    // Needs `textureFormat` set above, which createBlank copies into the surface. Being an alias,
    // the work surface takes no surface number.
    createBlank(d.workSD, params.width, params.height, true, 0, DTMEMORYTYPE_VIDEO_RT, true);
    d.workSD.kind = std::string("WorkSD");
  } else {
    d.virBackBuffer = Surface{};
    d.workSD = Surface{};
  }
  d.virtualInUse = false;
  d.draw = DrawState{};
  d.slotDefs = params.slotDefs;
  // A list of another length is cut or padded with default definitions, so every valid slot number
  // can index it in loadSlots.
  d.slotDefs.resize(kSurfaceSlotCount);
  for (Surface& s : d.slots) s = Surface{};
  // These two start out black; `displayPalette` keeps the ramp written above for the 8-bit
  // display.
  d.palette = Palette{};
  d.workingPalette = Palette{};
  return true;
}

void releaseAll() {
  Device& d = g_device;
  for (Surface& s : d.slots) releaseSurface(s);
  d.backBuffer = Surface{};
  d.virBackBuffer = Surface{};
  d.workSD = Surface{};
  d.virtualInUse = false;
  d.initialised = false;
}

// A number out of range is reported and answered with slot 0, so the caller gets a real surface
// but then works on that slot's contents.
Surface& slot(int number) {
  if (number < 0 || number >= kSurfaceSlotCount) {
    diag::indexError('V', number, kSurfaceSlotCount, sizeof(Surface));
    return g_device.slots[0];
  }
  return g_device.slots[static_cast<size_t>(number)];
}

// With both caps on, 640 x 480 becomes 1024 x 512 and then 1024 x 1024. `keepSize` skips this
// rounding but not the check against the maximum. Exceeding the maximum is only logged: the size
// is returned unreduced, and creation goes on.
TextureSize textureSize(int width, int height, bool keepSize, std::string_view label) {
  const Device& d = g_device;
  TextureSize t{width, height};
  if (!d.direct3D) return t;
  if (!keepSize) {
    if (d.caps.powerOfTwo) {
      t.width = nextPowerOfTwo(t.width);
      t.height = nextPowerOfTwo(t.height);
    }
    if (d.caps.square) t.width = t.height = std::max(t.width, t.height);
  }
  bool tooBig = false;
  if (t.width > d.caps.maxWidth) {
    diag::reportf("このビデオカードでは横幅%dを超える画像はサポートされていません！", d.caps.maxWidth);
    tooBig = true;
  }
  if (t.height > d.caps.maxHeight) {
    diag::reportf("このビデオカードでは縦幅%dを超える画像はサポートされていません！", d.caps.maxHeight);
    tooBig = true;
  }
  if (tooBig)
    diag::reportf("上記の理由でテクスチャの描画が失敗する可能性があります。(%s)",
                  label.empty() ? "(空)" : utf8Name(label).c_str());
  return t;
}

// Divides by the allocated size, not the picture's: 32 pixels from x = 64 in a 1024 wide texture
// run from 0.0625 to 0.09375. A surface without a size divides by 1 instead of 0.
TexCoords textureCoords(const Surface& s, int sx, int sy, int sw, int sh) {
  const float aw = static_cast<float>(s.allocWidth > 0 ? s.allocWidth : 1);
  const float ah = static_cast<float>(s.allocHeight > 0 ? s.allocHeight : 1);
  return {sx / aw, sy / ah, (sx + sw) / aw, (sy + sh) / ah};
}

// Direct3D textures mark transparency with a zero pixel, as loading writes it. Screen surfaces and
// DirectDraw surfaces are compared with an opaque key colour instead.
uint32_t transparentValue(const Surface& s) {
  const Device& d = g_device;
  if (d.direct3D && !s.screen) return 0;
  return d.backTransmit;
}

// Builds the surface aside and moves it into `target` at the end, so a refused size leaves the old
// contents in place.
bool createBlank(Surface& target, int width, int height, bool transparent, int ddMemoryType,
                 int d3dMemoryType, bool alias, bool restoring) {
  Device& d = g_device;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    diag::reportf("CreateSurface Err (%d,%d)", width, height);
    return false;
  }
  // Read before `target` is replaced. 0 stands for no number, so a restored surface that had none
  // draws a new one below.
  const int number = restoring ? target.surfaceNumber : 0;
  Surface s;
  s.kind = std::string("OffScreen");
  s.binaryAlpha = true;
  s.fileName = std::string("E");
  s.width = width;
  s.height = height;
  s.colourKeyed = transparent;
  s.alias = alias ? 1 : 0;
  s.format = d.textureFormat;
  if (d.direct3D) {
    TextureSize t = textureSize(width, height, false, {});
    s.allocWidth = t.width;
    s.allocHeight = t.height;
    s.d3dMemoryType = d3dMemoryType == DTMEMORYTYPE_VIDEO_NORT ? DTMEMORYTYPE_VIDEO_RT : d3dMemoryType;
    s.renderTarget = s.d3dMemoryType == DTMEMORYTYPE_VIDEO_RT;
    if (!alias) s.surfaceNumber = number ? number : ++d.surfaceCount;
    // The store has the picture's own size; the rounded size is recorded only in `allocWidth` and
    // `allocHeight`. Zero pixels are fully transparent.
    s.pixels.assign(static_cast<size_t>(width) * height, 0);
  } else {
    s.allocWidth = width;
    s.allocHeight = height;
    s.memoryType = ddMemoryType;
    s.pixels.assign(static_cast<size_t>(width) * height, d.backTransmit);
  }
  target = std::move(s);
  return true;
}

// Returns 0 or an error code. The picture is built in `out` and replaces `s` only in the last
// step, so a failed load or mirror leaves `s` untouched.
int DDCreateSurfaceFromFile(Surface& s, std::string_view file, bool transparent, int depth, int ddMemoryType,
                            int d3dMemoryType, bool alias, bool buildIndexMap, int mirrorCellWidth,
                            int mirrorCellHeight, bool restoring) {
  Device& d = g_device;
  if (d.direct3D && d3dMemoryType == DTMEMORYTYPE_VIDEO_NORT) {
    diag::report(
        "DDCreateSurfaceFromFile Err DTMEMORYTYPE_VIDEO_NORTの指定は未対応です。"
        "DTMEMORYTYPE_VIDEO_RTでテクスチャを作成します。");
    d3dMemoryType = DTMEMORYTYPE_VIDEO_RT;
  }
  std::string why;
  auto bmp = loadBmp(file, &why);
  if (!bmp) {
    diag::reportf("LoadImage Err %s (%s)", utf8Name(file).c_str(), why.c_str());
    diag::trace(errorName(LOADIMAGE_ERR));
    return LOADIMAGE_ERR;
  }
  const int number = restoring ? s.surfaceNumber : 0;
  Surface out;
  out.kind = std::string("OffScreenFromFile");
  out.fileName = std::string(file);
  out.width = bmp->width;
  out.height = bmp->height;
  out.colourKeyed = transparent;
  out.alias = alias ? 1 : 0;
  out.mirrorCellWidth = mirrorCellWidth;
  out.mirrorCellHeight = mirrorCellHeight;
  out.format = d.textureFormat;
  out.pixels.resize(bmp->pixels.size());
  if (d.direct3D) {
    // `alias` is passed as `keepSize`: an alias keeps the bitmap's exact size even when the caps
    // ask for rounding.
    TextureSize t = textureSize(bmp->width, bmp->height, alias, file);
    out.allocWidth = t.width;
    out.allocHeight = t.height;
    out.d3dMemoryType = d3dMemoryType;
    if (!alias) out.surfaceNumber = number ? number : ++d.surfaceCount;
    // The colour key turns the transparent colour into fully transparent texels.
    const uint32_t key =
        static_cast<uint32_t>(d.textureKey.red) << 16 | d.textureKey.green << 8 | d.textureKey.blue;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
      uint32_t p = bmp->pixels[i];
      // Alpha is forced on before quantising because Argb1555 decides opacity from it: a bitmap
      // pixel with upper byte 0 would otherwise turn transparent.
      out.pixels[i] = transparent && (p & 0xFFFFFF) == key ? 0 : quantise(p | 0xFF000000u, out.format);
    }
  } else {
    out.allocWidth = bmp->width;
    out.allocHeight = bmp->height;
    out.memoryType = ddMemoryType;
    copyPixels(out, *bmp);
  }
  if (mirrorCellWidth > 0) {
    // CreateMirror clears its destination before reading the source, so it needs a separate copy
    // to read from.
    Surface plain = out;
    if (!CreateMirror(out, plain, mirrorCellWidth, mirrorCellHeight)) {
      diag::report("CreateMirror Err");
      return CREATESURFACE_ERR;
    }
  }
  (void)depth;
  // Comes after mirroring so that the map is built from the final pixels. At depth 8 the pixels
  // are palette numbers already.
  if (buildIndexMap && d.depth != 8) buildPaletteIndexMap(out);
  // Mirrored pictures are left out because columns beyond the last whole cell stay transparent.
  out.allOpaque = d.direct3D && !transparent && mirrorCellWidth <= 0;
  out.binaryAlpha = true;
  // Texels are opaque or fully transparent: where they are opaque is known from now on.
  if (d.direct3D && transparent) out.runs = OpaqueRuns::of(out.pixels.data(), out.width, out.height);
  s = std::move(out);
  return 0;
}

// Flips each cell within its own columns. With cells 32 wide, column 0 takes column 31 and column
// 32 takes column 63; in a picture 100 wide, columns 96 to 99 belong to no whole cell and keep the
// transparent value. The cell height plays no part, since every row is flipped alike. `dst` and
// `src` must be different surfaces.
bool CreateMirror(Surface& dst, const Surface& src, int cellWidth, int /*cellHeight*/) {
  if (cellWidth <= 0 || dst.width != src.width || dst.height != src.height || !src.hasStore()) return false;
  std::fill(dst.pixels.begin(), dst.pixels.end(), transparentValue(dst));
  const int cells = src.width / cellWidth;
  for (int y = 0; y < src.height; ++y) {
    const uint32_t* in = src.row(y);
    uint32_t* out = dst.row(y);
    for (int c = 0; c < cells; ++c) {
      const int base = c * cellWidth;
      for (int x = 0; x < cellWidth; ++x) out[base + x] = in[base + cellWidth - 1 - x];
    }
  }
  return true;
}

bool CopyBitmap(Surface& s, std::string_view file, int /*depth*/, int mirrorCellWidth, int mirrorCellHeight) {
  if (g_device.direct3D) return false;
  std::string why;
  auto bmp = loadBmp(file, &why);
  if (!bmp) {
    diag::reportf("LoadImage Err %s (%s)", utf8Name(file).c_str(), why.c_str());
    return false;
  }
  // copyPixels walks the surface's pixel count through the bitmap, so the sizes have to agree. Up
  // to here the surface is unchanged.
  if (bmp->width != s.width || bmp->height != s.height) {
    diag::reportf("CopyBitmap Err %s Surface(%d,%d) Bmp(%d,%d)", utf8Name(file).c_str(), s.width, s.height,
                  bmp->width, bmp->height);
    return false;
  }
  copyPixels(s, *bmp);
  if (mirrorCellWidth > 0) {
    Surface plain = s;
    CreateMirror(s, plain, mirrorCellWidth, mirrorCellHeight);
  }
  s.bLost = 0;
  return true;
}

// Succeeds under both rule sets; only a call under Direct3D leaves a log line. DDRestoreSurface is
// its counterpart with the roles exchanged.
bool DDRestore() {
  if (g_device.direct3D) diag::report("D3DではDDRestoreは未対応");
  return true;
}

bool DDRestoreSurface() {
  if (!g_device.direct3D) diag::report("DDではDDRestoreSurfaceは未対応");
  return true;
}

void releaseSurface(Surface& s) {
  s = Surface{};
}

// Bad numbers are reported and skipped. The first required slot that fails ends the loop: slots
// before it stay loaded, later ones keep what they had.
bool loadSlots(std::span<const int> slotNumbers) {
  Device& d = g_device;
  for (int n : slotNumbers) {
    if (n < 0 || n >= kSurfaceSlotCount) {
      diag::indexError('V', n, kSurfaceSlotCount, sizeof(Surface));
      continue;
    }
    const SurfaceSlotDef& def = d.slotDefs[n];
    Surface& s = d.slots[n];
    // Emptied before loading, so an optional slot whose file fails ends up empty instead of
    // showing its old picture.
    releaseSurface(s);
    // "E" in place of a file name asks for a blank surface of the size in the definition.
    if (def.fileName == "E") {
      if (!createBlank(s, def.blankWidth, def.blankHeight, def.transparent, def.ddMemoryType,
                       def.d3dMemoryType, def.alias) &&
          !def.optional) {
        diag::outOfMemory();
        return false;
      }
      continue;
    }
    // `restoring` is left at false, so under Direct3D each load of a slot that is no alias draws a
    // fresh surface number.
    int code = DDCreateSurfaceFromFile(s, def.fileName, def.transparent, d.depth, def.ddMemoryType,
                                       def.d3dMemoryType, def.alias, def.buildIndexMap, def.mirrorCellWidth,
                                       def.mirrorCellHeight);
    if (code != 0 && !def.optional) {
      std::string message = diag::format("%s の読み込みに失敗！", utf8Name(def.fileName).c_str());
      diag::report(message);
      diag::errorBox(message);
      return false;
    }
  }
  return true;
}

void useVirtualBackBuffer(bool on) {
  Device& d = g_device;
  if (!d.direct3D) return;
  // Switching off in mid-frame carries over what was drawn so far; without the copy the back
  // buffer would show older pixels.
  if (d.virtualInUse && !on) d.backBuffer.pixels = d.virBackBuffer.pixels;
  d.virtualInUse = on;
}

// Recognises the back buffer by address, so a copy of it is not redirected.
Surface& drawTarget(Surface& s) {
  Device& d = g_device;
  return d.virtualInUse && &s == &d.backBuffer ? d.virBackBuffer : s;
}

// Unlike drawTarget it also follows `aliasOf`, one step only, so an alias reads its owner's
// pixels.
const Surface& drawSource(const Surface& s) {
  Device& d = g_device;
  if (d.virtualInUse && &s == &d.backBuffer) return d.virBackBuffer;
  return s.aliasOf ? *s.aliasOf : s;
}

// The view points into storage the device owns and copies nothing for the caller; use it before
// the next drawing, frameView or DDInit call.
FrameView frameView() {
  Device& d = g_device;
  if (d.virtualInUse) d.backBuffer.pixels = d.virBackBuffer.pixels;
  if (d.backBuffer.format == PixelFormat::Indexed8) {
    // The 8-bit display shows each palette number in the display palette's colour; a window
    // shares entries 0-9 and 246-255 with the system.
    uint32_t colours[256];
    // The 256 colours are worked out once per frame, leaving one lookup per pixel. In a window,
    // number 5 shows the system's (128, 0, 128) whatever the palette holds; full screen shows the
    // palette's own entry.
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry e =
          d.windowed && (i < 10 || i > 245) ? systemColour(i) : d.displayPalette[static_cast<size_t>(i)];
      colours[i] = argb(255, e.red, e.green, e.blue);
    }
    d.presented.resize(d.backBuffer.pixels.size());
    const uint32_t* in = d.backBuffer.pixels.data();
    uint32_t* out = d.presented.data();
    // The mask removes the upper byte that indexPixel sets, leaving the palette number.
    for (size_t i = 0, n = d.presented.size(); i < n; ++i) out[i] = colours[in[i] & 0xFF];
    FrameView v;
    v.pixels = d.presented.data();
    v.width = v.pitch = d.backBuffer.width;
    v.height = d.backBuffer.height;
    return v;
  }
  FrameView v;
  v.pixels = d.backBuffer.pixels.data();
  v.width = d.backBuffer.width;
  v.height = d.backBuffer.height;
  // Counted in pixels, not bytes.
  v.pitch = d.backBuffer.width;
  return v;
}

// False before DDInit and after releaseAll, when there is no frame to show.
bool present(Display& display) {
  if (!g_device.initialised) return false;
  display.present(frameView());
  return true;
}

// `*pixels` is written only on success. The pointer leads straight into the surface's store, so it
// must not be used once the surface is released or recreated.
bool DDLock(Surface& s, uint32_t** pixels) {
  if (g_device.direct3D) {
    diag::report("D3DではDDLockは未対応");
    return false;
  }
  if (!s.hasStore()) return false;
  s.drawnOn();  // the caller may write the pixels
  *pixels = s.pixels.data();
  return true;
}

bool DDMesBox(std::string_view text, std::string_view caption, diag::BoxStyle style,
              diag::BoxAnswer* answer) {
  diag::BoxAnswer a = diag::showBox(text, caption, style);
  if (answer) *answer = a;
  return true;
}

}  // namespace kestrova::gfx
