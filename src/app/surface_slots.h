#pragma once
// The 71 surface slot definitions the graphics layer is started with. Which file sits in
// which slot is the shell's business; the scenes load slot lists from this table.
#include <array>
#include <string>

namespace kestrova::app {

struct SurfaceSlotDef {
  std::string file;  // Shift-JIS, '\' separated; "E" = a blank surface of the blank size
  int transparent = 0;
  int ddMemory = 0;   // 0 video memory, 1 system memory
  int d3dMemory = 0;  // 0 render target, 1 system memory, 2 video non-render-target
  int alias = 0;
  int buildIndexMap = 0;
  int optional = 0;  // a failed load is not an error
  int mirrorCellWidth = 0;
  int mirrorCellHeight = 0;
  int blankWidth = 0;
  int blankHeight = 0;
};

inline constexpr int kSurfaceSlotCount = 71;
using SurfaceSlotTable = std::array<SurfaceSlotDef, kSurfaceSlotCount>;

const SurfaceSlotTable& surfaceSlotTable();

}  // namespace kestrova::app
