#pragma once
// Surfaces: every picture the game draws is a CPU pixel buffer (32-bit ARGB in memory, see
// colour.h for how 16-bit depths are kept), plus the facts the drawing rules depend on.
#include "gfx/colour.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::gfx {

// Direct3D memory types of a surface.
inline constexpr int DTMEMORYTYPE_VIDEO_RT = 0;
inline constexpr int DTMEMORYTYPE_SYSTEM = 1;
inline constexpr int DTMEMORYTYPE_VIDEO_NORT = 2;

// Where a picture with transparent pixels has its opaque ones: per row, the runs of opaque
// pixels as [begin, end) column pairs. A transparent copy then copies the runs whole and
// never reads the clear stretches between them. Rows cut into many short runs are marked
// instead: a per-pixel select is quicker there.
struct OpaqueRuns {
  std::vector<uint32_t> rowFirst;  // height + 1 offsets into `runs` (in pairs)
  std::vector<uint8_t> scattered;  // per row: too many runs to be worth using
  std::vector<int32_t> runs;       // begin, end, begin, end, ...
  // height + 1 counts: of rows [0, y) those opaque throughout (one run over the whole width),
  // so that a block of such rows is found without reading the runs.
  std::vector<uint32_t> wholeBefore;

  // Whether rows [first, last) are all opaque throughout.
  bool whole(int first, int last) const {
    return wholeBefore[static_cast<size_t>(last)] - wholeBefore[static_cast<size_t>(first)] ==
           static_cast<uint32_t>(last - first);
  }

  // Builds the table of a surface whose pixels' alpha is 0 or 255 (alpha 255: opaque).
  static std::shared_ptr<const OpaqueRuns> of(const uint32_t* pixels, int width, int height);
};

// The record the Windows player names DDSURFACEDATA.
struct Surface {
  std::string kind;  // "OffScreen", "OffScreenFromFile", "BackBuffer", "VirBackBuffer", "WorkSD"
  int width = 0;     // logical size: every clip uses it
  int height = 0;
  int allocWidth = 0;  // size of the backing store a Direct3D device would have made
  int allocHeight = 0;
  std::string fileName;  // stored path it was loaded from; "E" for blank surfaces
  int memoryType = 0;    // DirectDraw placement: 0 video, 1 system
  int d3dMemoryType = 0;
  int mirrorCellWidth = 0;
  int mirrorCellHeight = 0;
  int alias = 0;  // alias flag of the slot definition
  uint8_t bLost = 0;
  int surfaceNumber = 0;  // 0 = none (aliased or DirectDraw)
  bool colourKeyed = false;
  bool renderTarget = false;
  bool screen = false;  // back buffer or its virtual stand-in: transparent value is the opaque key
  PixelFormat format = PixelFormat::Argb8888;
  // Every pixel is known to be opaque (a picture loaded without transparency and not drawn on
  // since), so copies of it can skip the per-pixel alpha test.
  bool allOpaque = false;
  // Every alpha is 0 or 255 (pictures, blank surfaces, fills, text), so a transparent copy is a
  // plain select. Code that writes `pixels` itself with other alphas must clear it.
  bool binaryAlpha = false;
  // The opaque runs of a picture loaded with transparency and not drawn on since (null: not
  // known). Code that writes `pixels` itself must call drawnOn().
  std::shared_ptr<const OpaqueRuns> runs;
  // Surface whose store this one draws from (mirrored by its cells when it has them).
  const Surface* aliasOf = nullptr;

  std::vector<uint32_t> pixels;   // width * height, rows top to bottom
  std::vector<uint8_t> indexMap;  // optional palette-index map, one byte per pixel

  bool hasStore() const { return !pixels.empty(); }
  uint32_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
  uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Its pixels are about to change: what was known of them as loaded no longer holds.
  void drawnOn() {
    allOpaque = false;
    runs.reset();
  }
};

// One entry of the surface slot table.
struct SurfaceSlotDef {
  std::string fileName;  // stored (Shift-JIS) path; "E" = a blank surface of the blank size
  int transparent = 0;
  int ddMemoryType = 0;
  int d3dMemoryType = 0;
  int alias = 0;
  int buildIndexMap = 0;
  int optional = 0;  // a failed load is not an error
  int mirrorCellWidth = 0;
  int mirrorCellHeight = 0;
  int blankWidth = 0;
  int blankHeight = 0;
};

inline constexpr int kSurfaceSlotCount = 71;

// The game's 71 slot definitions (slot 0 is also the palette bitmap).
std::vector<SurfaceSlotDef> surfaceSlotTable();

}  // namespace kestrova::gfx
