/*
 * Loads the 256-colour palette, works out the transparent colour in the pixel form of the current
 * display mode, and runs the effects built on them: blends, rotations, scene fades, cycling and
 * table mixing. The state lives in the shared Device: palette holds the base colours,
 * workingPalette the copy that fades rebuild, and displayPalette the colours shown on an indexed
 * display. A palette has to be loaded before the transparent colour is set, because an 8-bit
 * display finds the key by searching d.palette. Fades recompute from the base palette or a saved
 * picture where they can, so that rounding and darkness do not pile up from frame to frame.
 */
#include "gfx/palette.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/bmp.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace kestrova::gfx {
namespace {

std::string utf8Name(std::string_view stored) {
  return text::sjisToUtf8(stored);
}

// Packs as 0x00RRGGBB with an empty top byte, the form nearestPaletteNumber takes: {1, 2, 3} gives
// 0x010203.
uint32_t rgbOf(const Rgb& c) {
  return static_cast<uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
}

}  // namespace

// Both checks come before the first write, so a false return leaves the palette as it was. Pixel
// (3, 9) fills entry (9 - 8) * 16 + 3 = 19.
bool DDSetPalette_UnPal(Palette& palette, const Surface& s) {
  const Device& d = device();
  if (!s.hasStore() || s.width < 16 || s.height < 24) {
    diag::reportf("DDSetPalette_UnPal Lock Err (the palette picture is %dx%d, it needs 16x24)", s.width,
                  s.height);
    return false;
  }
  for (int row = 8; row < 24; ++row) {
    for (int col = 0; col < 16; ++col) {
      const uint32_t p = s.pixel(col, row);
      PaletteEntry& e = palette[static_cast<size_t>((row - 8) * 16 + col)];
      // A pixel with zero alpha leaves its entry alone, so the caller's earlier colour for that
      // number survives.
      if (d.direct3D && (p >> 24) == 0) continue;
      const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      // At 16 bits the entries hold 5-6-5 channel values, so white is stored as 31, 63, 31.
      // DDPalToRGB16 packs them without shifting and buildPaletteIndexMap widens them before
      // comparing, so all three have to agree on this form.
      if (!d.direct3D && d.depth == 16) {
        // The display's own channel values, unwidened.
        e = {static_cast<uint8_t>(r >> 3), static_cast<uint8_t>(g >> 2), static_cast<uint8_t>(b >> 3), 0};
      } else {
        e = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
             static_cast<uint8_t>(p >> 24)};
      }
    }
  }
  return true;
}

// Takes one of three routes by display mode and file depth. Every false return comes before the
// first write to palette, so passing d.palette itself keeps the old colours on failure. Success
// also changes the device: workingPalette follows, and so does displayPalette on an indexed
// display.
bool DDLoadPaletteFromFile(Palette& palette, std::string_view file, bool /*windowed*/) {
  Device& d = device();
  std::string why;
  auto bmp = loadBmp(file, &why);
  if (!bmp) {
    diag::reportf("LoadImage Err %s (%s)", utf8Name(file).c_str(), why.c_str());
    return false;
  }
  if (bmp->bitCount == 8 && d.direct3D) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t c = bmp->colourTable[i];
      palette[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                    255};
    }
  } else if (indexedDisplay()) {
    // Entries 0-9 and 246-255 are marked as the system's (a window shows the system's colours
    // there); an 8-bit file gives its colour table, any other its 16 x 16 block at rows 8-23.
    const bool table = bmp->bitCount == 8 && bmp->colourTable.size() >= 256;
    // Only the pixel block needs the picture to be this large; a file with a full colour table may
    // have other dimensions.
    if (!table && (bmp->width < 16 || bmp->height < 24)) {
      diag::reportf("DDSetPalette_UnPal Lock Err (the palette picture is %dx%d, it needs 16x24)", bmp->width,
                    bmp->height);
      return false;
    }
    for (int i = 0; i < 256; ++i) {
      // Without a table, entry 35 comes from column 35 % 16 = 3 and row 8 + 35 / 16 = 10.
      const uint32_t c = table ? bmp->colourTable[static_cast<size_t>(i)] : bmp->at(i % 16, 8 + i / 16);
      palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c),
                                         static_cast<uint8_t>(i < 10 || i > 245 ? 2 : 1)};
    }
    d.displayPalette = palette;
  } else {
    // The remaining cases read the picture back from a surface, so DDSetPalette_UnPal sees the
    // pixels as that surface holds them.
    Surface work;
    if (DDCreateSurfaceFromFile(work, file, false, d.depth, 1, DTMEMORYTYPE_SYSTEM, true, false, 0, 0) != 0)
      return false;
    if (!DDSetPalette_UnPal(palette, work)) return false;
  }
  // Done even when palette is a caller's local, as in setPaletteVariant, so the working colours
  // change before d.palette does.
  d.workingPalette = palette;
  return true;
}

// Keeps the key in several forms at once: rgbTransmit as passed, backTransmit as a back-buffer
// pixel, textureKey for pictures, and a 16-bit word or palette number where the mode needs one.
// Under Direct3D at 16 bits the arguments are channel values from 0 to 31, and textureKey is left
// for setTransparentColour to fill in.
void DDSetTransmit(uint8_t red, uint8_t green, uint8_t blue) {
  Device& d = device();
  if (d.direct3D) {
    d.rgbTransmit = {red, green, blue};
    diag::reportf(
        "SetTrans lpDTCon->rgbTransmit.rgbtRed = %d,lpDTCon->rgbTransmit.rgbtGreen = %d,"
        "lpDTCon->rgbTransmit.rgbtBlue = %d",
        red, green, blue);
    if (d.depth == 16) {
      // Channel values of the 16-bit formats here, not 8-bit ones.
      d.wTransmit_16 = static_cast<uint16_t>(0x8000 | (red & 31) << 10 | (green & 31) << 5 | (blue & 31));
      d.backTransmit =
          quantise(argb(255, widen(red & 31, 31), widen(green & 31, 31), widen(blue & 31, 31)), d.backFormat);
    } else {
      d.backTransmit = argb(255, red, green, blue);
      d.textureKey = {red, green, blue};
    }
    return;
  }
  d.rgbTransmit = {red, green, blue};
  d.textureKey = {red, green, blue};
  if (d.depth == 8) {
    // The key is a palette number: the one showing this colour.
    d.transmitIndex = nearestPaletteNumber(d.palette, rgbOf(d.rgbTransmit));
    d.backTransmit = indexPixel(d.transmitIndex);
  } else if (d.depth == 16) {
    // The channels are narrowed first and backTransmit is built from the narrowed values, so it
    // agrees with the 16-bit word and not with the finer colour that was asked for.
    const uint32_t r = narrow(red, 31), g = narrow(green, 63), b = narrow(blue, 31);
    d.wTransmit_16 = static_cast<uint16_t>(r << 11 | g << 5 | b);
    diag::trace("※16bit色で　DDSetTransmit(BYTE cbRed,BYTE cbGreen,BYTE cbBlue)　は未対応！");
    diag::tracef("Tr %d RGB32(%d,%d,%d) -> RGB16(%u,%u,%u)", d.wTransmit_16, red, green, blue, widen(r, 31),
                 widen(g, 63), widen(b, 31));
    d.backTransmit = argb(255, widen(r, 31), widen(g, 63), widen(b, 31));
  } else {
    d.backTransmit = argb(255, red, green, blue);
  }
}

// An explicit setting avoids the file except at 16 bits. There the file is loaded even though the
// setting then replaces both keys, so an unreadable file fails the call in that mode.
bool setTransparentColour(std::string_view file, std::optional<Rgb> setting) {
  Device& d = device();
  if (setting && d.depth != 16) {
    DDSetTransmit(setting->red, setting->green, setting->blue);
    return true;
  }
  std::string why;
  auto bmp = loadBmp(file, &why);
  if (!bmp) {
    diag::reportf("%s 作成失敗！", utf8Name(file).c_str());
    return false;
  }
  const uint32_t p = bmp->at(0, 0);
  Rgb key{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  if (indexedDisplay() && bmp->bitCount == 8 && !bmp->indices.empty()) {
    // The top-left pixel of an 8-bit file is itself the palette number of the key.
    DDSetTransmit(key.red, key.green, key.blue);
    // Has to follow DDSetTransmit, which stores the first entry with the nearest colour. If
    // entries 5 and 40 share a colour and the pixel is 40, the search gives 5 and this puts 40
    // back.
    d.transmitIndex = bmp->indices[0];
    d.backTransmit = indexPixel(d.transmitIndex);
    return true;
  }
  if (d.depth != 16) {
    DDSetTransmit(key.red, key.green, key.blue);
    return true;
  }
  // 16-bit: pictures are compared against the 8-bit colour as files carry it (an 8-bit file's
  // colour-table entry 0), the screen against the 16-bit pixel.
  Rgb fileKey = key;
  if (bmp->bitCount == 8) {
    const uint32_t c = bmp->colourTable[0];
    fileKey = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  }
  if (setting) key = fileKey = *setting;
  if (d.direct3D) {
    // DDSetTransmit masks with 31 in this mode, so the channels are reduced first: 248 becomes 31,
    // while masking 248 directly would give 24.
    DDSetTransmit(static_cast<uint8_t>(key.red >> 3), static_cast<uint8_t>(key.green >> 3),
                  static_cast<uint8_t>(key.blue >> 3));
  } else {
    // The key is the pixel itself; passing its channel values through the 8-bit conversion
    // again would shrink them to a different colour.
    DDSetTransmit(key.red, key.green, key.blue);
    // Replaces the word DDSetTransmit has just stored, so it has to come after that call. (200,
    // 100, 50) gives 25, 25 and 6, packed as 0xCB26.
    d.wTransmit_16 = static_cast<uint16_t>((key.red >> 3) << 11 | (key.green >> 2) << 5 | (key.blue >> 3));
    d.backTransmit = quantise(argb(255, key.red, key.green, key.blue), d.backFormat);
  }
  // Set last because the DirectDraw branch of DDSetTransmit writes its own arguments here, and the
  // 16-bit Direct3D branch writes nothing.
  d.textureKey = fileKey;
  diag::reportf("SetTrans(%s) lpDTCon->wTransmit_16 = (%x)", utf8Name(file).c_str(), d.wTransmit_16);
  return true;
}

// The form of the result follows the mode: an ARGB pixel under Direct3D, a palette number at 8
// bits, a 5-6-5 word at 16 bits, and 0x00RRGGBB otherwise. A number above 255 is logged and
// handled as number 0, so it yields the transparent value.
uint32_t PalNumToRGB(uint32_t palNum) {
  const Device& d = device();
  if (palNum > 255) {
    diag::reportf("PalNumToRGB(DWORD dwPalNum) Err dwPalNum = %u", palNum);
    palNum = 0;
  }
  const PaletteEntry& e = d.palette[palNum];
  if (d.direct3D) {
    // Zero has no alpha, which sets it apart from opaque black, 0xFF000000.
    if (palNum == 0) return 0;
    if (d.depth == 24) return argb(255, e.blue, e.green, e.red);
    return argb(255, e.red, e.green, e.blue);
  }
  if (d.depth == 8) return palNum == 0 ? d.transmitIndex : palNum;
  if (d.depth == 16) return palNum == 0 ? d.wTransmit_16 : DDPalToRGB16(e);
  if (palNum == 0) return rgbOf(d.rgbTransmit);
  return rgbOf({e.red, e.green, e.blue});
}

// Expects entries that already hold 5-6-5 channel values, as DDSetPalette_UnPal stores them at 16
// bits. It masks and does not scale, so (31, 63, 31) gives 0xFFFF, but an 8-bit channel value
// would lose its high bits.
uint16_t DDPalToRGB16(const PaletteEntry& e) {
  if (device().direct3D) {
    diag::report("DDPalToRGB16はDirect3Dでは未対応");
    return 0;
  }
  return static_cast<uint16_t>((e.red & 31) << 11 | (e.green & 63) << 5 | (e.blue & 31));
}

// Finds a palette number for each pixel by exact colour, through a reverse lookup built from
// d.palette. Pixels whose colour is not in the palette get 0, the same number as the transparent
// entry, so the map alone cannot tell the two apart.
void buildPaletteIndexMap(Surface& s) {
  const Device& d = device();
  const bool dd16 = !d.direct3D && d.depth == 16;
  std::map<uint32_t, uint8_t> first;
  // Counting down lets the lowest number overwrite the higher ones: if 3 and 90 share a colour,
  // the map ends with 3.
  for (int n = 255; n >= 0; --n) {
    const PaletteEntry& e = d.palette[static_cast<size_t>(n)];
    uint32_t key = dd16 ? argb(0, widen(e.red & 31, 31), widen(e.green & 63, 63), widen(e.blue & 31, 31))
                        : argb(0, e.red, e.green, e.blue);
    first[key] = static_cast<uint8_t>(n);
  }
  s.indexMap.assign(s.pixels.size(), 0);
  const bool keyedZero = d.direct3D && d.depth == 16 && s.colourKeyed;
  for (size_t i = 0; i < s.pixels.size(); ++i) {
    const uint32_t p = s.pixels[i];
    // Without this test a keyed-out pixel would match a black entry, because the lookup ignores
    // alpha, and would get that entry's number in place of 0.
    if (keyedZero && p == 0) continue;
    auto it = first.find(p & 0xFFFFFF);
    if (it != first.end()) s.indexMap[i] = it->second;
  }
}

// The weight is the share kept from in: 256 keeps its colours and 0 gives the plain colour.
// Entries outside the range are copied whole, while those inside get flag 1. out and in may be the
// same palette, since a new entry depends only on the old one at its own index.
void blendPalette(Palette& out, int first, int last, int weight, uint8_t red, uint8_t green, uint8_t blue,
                  const Palette& in) {
  out = in;
  first = std::clamp(first, 0, 255);
  last = std::clamp(last, 0, 255);
  weight = std::clamp(weight, 0, 256);
  for (int i = first; i <= last; ++i) {
    const PaletteEntry& e = in[static_cast<size_t>(i)];
    // With weight 128, mixing 0 and 200 gives 128 * 200 / 256 = 100. The two shares add up to 256,
    // so the result stays within 0 to 255.
    auto mix = [&](int c, int v) { return static_cast<uint8_t>((c * (256 - weight) + weight * v) / 256); };
    out[static_cast<size_t>(i)] = {mix(red, e.red), mix(green, e.green), mix(blue, e.blue), 1};
  }
}

void rotatePalette(Palette& out, int first, int last, int count, int direction, const Palette& in) {
  // Callers pass the same palette as out and in, so the moves have to read from a copy or they
  // would pick up entries already replaced.
  const Palette copy = in;
  out = copy;
  first = std::clamp(first, 0, 255);
  last = std::clamp(last, 0, 255);
  if (last <= first) return;
  const int n = last - first + 1;
  // Brings a count of either sign into 0 to n - 1: with n = 4, a count of -1 becomes 3 and a count
  // of 5 becomes 1. With direction 1, first 208 and k = 1, entry 208 takes the colour of 209 and
  // entry 211 that of 208.
  const int k = ((count % n) + n) % n;
  for (int i = 0; i < n; ++i) {
    if (direction == 1)
      out[static_cast<size_t>(first + i)] = copy[static_cast<size_t>(first + (i + k) % n)];
    else
      out[static_cast<size_t>(first + (i + k) % n)] = copy[static_cast<size_t>(first + i)];
  }
}

// Covers only the top-left area common to both surfaces. The result is opaque whatever alpha the
// source had, and is reduced to the destination's format.
void DDFade_UnPal(Surface& dst, int weight, uint8_t red, uint8_t green, uint8_t blue, const Surface& src) {
  if (device().direct3D) {
    diag::report("D3DではDDFade_UnPalは未対応");
    return;
  }
  weight = std::clamp(weight, 0, 256);
  dst.drawnOn();
  const int w = std::min(dst.width, src.width), h = std::min(dst.height, src.height);
  const uint32_t colour[3] = {red, green, blue};
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = src.row(y);
    uint32_t* out = dst.row(y);
    for (int x = 0; x < w; ++x) {
      uint32_t p = in[x], result = 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        // The colour array runs red, green, blue, so the shifts are 16, 8 and 0.
        const int shift = 16 - 8 * c;
        const uint32_t v = (colour[c] * (256 - weight) + weight * (p >> shift & 0xFF)) / 256;
        result |= v << shift;
      }
      out[x] = quantise(result, dst.format);
    }
  }
}

// Angle 90 gives full brightness and 0 gives black. The Direct3D branch multiplies the pixels
// already on the target, so the scene has to be drawn again before each call or the darkening adds
// up. The other branches start from d.palette or save and can be repeated.
void drawFadeLevel(int angle, const Surface* save) {
  Device& d = device();
  const double s = std::sin(angle * std::numbers::pi / 180.0);
  if (indexedDisplay()) {
    // The picture stays; the working palette darkens towards black and is shown.
    blendPalette(d.workingPalette, 0, 255, static_cast<int>(256.0 * s), 0, 0, 0, d.palette);
    d.displayPalette = d.workingPalette;
    return;
  }
  Surface& screen = drawTarget(d.backBuffer);
  if (!screen.hasStore()) return;
  if (d.direct3D) {
    // This is the opacity of a black layer over the picture. Angle 50 gives a = 60 and ia = 195,
    // so a channel of 200 becomes (200 * 195 + 127) / 255 = 153; the 127 rounds to the nearest
    // value.
    const uint32_t a = 255 - static_cast<uint32_t>(255.0 * s);
    if (a == 0) return;
    const uint32_t ia = 255 - a;
    for (uint32_t& p : screen.pixels) {
      auto ch = [&](int shift) { return ((p >> shift & 0xFF) * ia + 127) / 255; };
      p = quantise(argb(255, ch(16), ch(8), ch(0)), screen.format);
    }
    return;
  }
  // With no saved picture the screen stays as it is.
  if (save && save->hasStore()) DDFade_UnPal(screen, static_cast<int>(256.0 * s), 0, 0, 0, *save);
}

uint8_t nearestPaletteNumber(const Palette& palette, uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  // The starting distance is above the largest possible one, 3 * 255 * 255 = 195075, so entry 0 is
  // taken at first. The strict comparison below then keeps the lowest number among equals, and the
  // loop ends at an exact match.
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 256 && bestDistance > 0; ++i) {
    const PaletteEntry& e = palette[static_cast<size_t>(i)];
    const int dr = e.red - r, dg = e.green - g, db = e.blue - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

void paletteCycle() {
  Device& d = device();
  if (!indexedDisplay() || !d.paletteAnimation) return;
  if (++d.cycleFrames < 6) return;
  d.cycleFrames = 0;
  // The current palette turns too, so a fade that rebuilds the working palette from it keeps
  // the cycle where it is.
  for (int first = 208; first < 240; first += 4) {
    rotatePalette(d.palette, first, first + 3, 1, 1, d.palette);
    rotatePalette(d.workingPalette, first, first + 3, 1, 1, d.workingPalette);
  }
  // Only the cycling entries are copied, which leaves the rest of the shown palette alone. They
  // come from workingPalette, so during a fade they keep its brightness.
  for (size_t i = 208; i < 240; ++i) d.displayPalette[i] = d.workingPalette[i];
}

// A returned table has exactly kMixingTableSize bytes, the length mixBlit and mixFill test for
// before they index it. why may be null.
std::optional<std::vector<uint8_t>> readMixingTable(std::span<const uint8_t> bytes, std::string* why) {
  if (bytes.size() < kMixingTableSize) {
    if (why) *why = diag::format("%zu bytes, a mixing table has %zu", bytes.size(), kMixingTableSize);
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + kMixingTableSize);
}

// A missing table file returns before the device is changed. A short one does not stop the call:
// the table is cleared and the palette is still replaced.
bool setPaletteVariant(int variant) {
  Device& d = device();
  if (!indexedDisplay()) return true;
  const std::string name = diag::format("bmp\\hbt\\hbt%02d.dat", variant);
  auto path = paths::project().find(name);
  std::optional<std::vector<uint8_t>> bytes;
  if (path) bytes = files::readAll(*path, 16u << 20);  // only the first 65536 bytes count
  if (!bytes) {
    const std::string message = diag::format("%s の読み込みに失敗！", name.c_str());
    diag::report(message);
    diag::errorBox(message);
    return false;
  }
  std::string why;
  if (auto table = readMixingTable(*bytes, &why)) {
    d.mixingTable = std::move(*table);
  } else {
    // Without a whole table nothing can be mixed; the colours still change.
    diag::reportf("%s: %s; translucent pictures are drawn plainly", name.c_str(), why.c_str());
    d.mixingTable.clear();
  }
  // Loaded into a local so that d.palette keeps its colours when the load fails.
  Palette palette{};
  if (d.slotDefs.empty() || !DDLoadPaletteFromFile(palette, d.slotDefs[0].fileName, d.windowed)) {
    diag::report("DDLoadPaletteFromFile失敗");
    return false;
  }
  // The range holds twelve groups of sixteen, so each variant turns it by one whole group: with
  // variant 2, entry 16 takes the colour of entry 48. Variant 0 changes nothing.
  if (variant >= 0 && variant <= 11) {
    rotatePalette(palette, 16, 207, 16 * variant, 1, palette);
  } else if (variant > 11 && 16 * variant + 15 <= 255) {
    const Palette loaded = palette;
    for (int group = 16; group < 208; group += 16)
      for (int k = 0; k < 16; ++k)
        palette[static_cast<size_t>(group + k)] = loaded[static_cast<size_t>(16 * variant + k)];
  } else {
    // Its sixteen entries would lie past the palette's end.
    diag::reportf("palette variant %d has no colour group; the palette is kept as loaded", variant);
  }
  d.palette = palette;
  d.workingPalette = palette;
  // Entry 255 already has its colour from DDLoadPaletteFromFile, and no variant alters it.
  for (size_t i = 0; i < 255; ++i) d.displayPalette[i] = palette[i];
  return true;
}

void mixBlit(Surface& dst0, int x, int y, int w, int h, const Surface& src0, int sx, int sy,
             bool transparent) {
  const Device& d = device();
  // The largest index is 255 * 256 + 255 = 65535, so the exact size test keeps each lookup below
  // inside the table.
  if (!indexedDisplay() || d.mixingTable.size() != kMixingTableSize) {
    blit(dst0, x, y, w, h, src0, sx, sy, transparent);
    return;
  }
  Surface& dst = drawTarget(dst0);
  const Surface& src = drawSource(src0);
  if (!dst.hasStore() || !src.hasStore() || w <= 0 || h <= 0) return;
  // Clips to the destination, the requested rectangle and the source together, in 64 bits so that
  // the sums cannot overflow an int. With x = 10 and sx = -4, source column 0 lands on 14, so
  // drawing starts there. A rectangle clipped to nothing makes the loops run zero times.
  const int64_t x0 = std::max<int64_t>({0, x, static_cast<int64_t>(x) - sx});
  const int64_t y0 = std::max<int64_t>({0, y, static_cast<int64_t>(y) - sy});
  const int64_t x1 =
      std::min<int64_t>({dst.width, static_cast<int64_t>(x) + w, static_cast<int64_t>(x) - sx + src.width});
  const int64_t y1 =
      std::min<int64_t>({dst.height, static_cast<int64_t>(y) + h, static_cast<int64_t>(y) - sy + src.height});
  dst.drawnOn();
  const uint32_t key = transparentValue(src) & 0xFF;
  const uint8_t* table = d.mixingTable.data();
  for (int64_t j = y0; j < y1; ++j) {
    const uint32_t* in = src.row(static_cast<int>(j - y + sy));
    uint32_t* out = dst.row(static_cast<int>(j));
    for (int64_t i = x0; i < x1; ++i) {
      const uint32_t s = in[i - x + sx] & 0xFF;
      if (transparent && s == key) continue;
      // Destination 3 under source 5 reads table[773]. The order matters, since a table need not
      // be symmetric.
      out[i] = indexPixel(table[(out[i] & 0xFF) * 256 + s]);
    }
  }
}

// Without a table this draws nothing, whereas mixBlit falls back to a plain blit.
void mixFill(Surface& dst0, int x, int y, int w, int h, uint32_t palNum) {
  const Device& d = device();
  if (!indexedDisplay() || d.mixingTable.size() != kMixingTableSize) return;
  Surface& dst = drawTarget(dst0);
  const uint32_t colour = fillColour(dst, palNum) & 0xFF;
  dst.drawnOn();
  const int64_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + w, dst.width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + h, dst.height);
  const uint8_t* table = d.mixingTable.data();
  for (int64_t j = y0; j < y1; ++j) {
    uint32_t* out = dst.row(static_cast<int>(j));
    for (int64_t i = x0; i < x1; ++i) out[i] = indexPixel(table[(out[i] & 0xFF) * 256 + colour]);
  }
}

// With the default step, ten calls draw 90, 80 and so on down to 0, and the tenth returns true and
// resets the angle for the next fade. A step below 1 is raised to 1 so that the fade always ends.
bool SceneFade::fadeOut(int step) {
  step = std::max(step, 1);
  Device& d = device();
  // The angle is 90 only on the first call, so the picture is saved before any darkening. Later
  // calls redraw from it, and anything drawn beneath in the meantime is painted over.
  if (!d.direct3D && !indexedDisplay() && out_ == 90) save_ = d.backBuffer;
  drawFadeLevel(out_, &save_);
  if (out_ > 0) {
    out_ = std::max(0, out_ - step);
    return false;
  }
  out_ = 90;
  return true;
}

// Runs from black up to 90 and draws the full-brightness frame on the call that returns true. On a
// DirectDraw display without a palette, the new scene has to be in the back buffer before the
// first call, which saves it.
bool SceneFade::fadeIn(int step) {
  step = std::max(step, 1);
  Device& d = device();
  if (!d.direct3D && !indexedDisplay() && in_ == 0) save_ = d.backBuffer;
  drawFadeLevel(in_, &save_);
  if (in_ < 90) {
    in_ = std::min(90, in_ + step);
    return false;
  }
  in_ = 0;
  return true;
}

}  // namespace kestrova::gfx
