/*
 * Builds the fixed table that says which picture or blank surface belongs in each surface slot.
 * Two small helpers each fill one definition, one for a bitmap with a path and one for an empty
 * surface, and the table function appends their results in slot order. An entry's position is its
 * slot number, so inserting or dropping one renumbers everything after it. No picture is loaded
 * here; the caller gets plain data by value.
 */
#include "gfx/surface.h"
#include "platform/text.h"

namespace kestrova::gfx {
namespace {

// The optional flag comes before the mirror width, so a mirrored entry has to spell out both. The
// Direct3D memory type and the mirror cell height are not set and stay 0.
SurfaceSlotDef file(const char* name, int transparent, int ddMemory, int alias, int optional = 0,
                    int mirrorWidth = 0) {
  SurfaceSlotDef d;
  d.fileName = text::utf8ToSjis(name);
  d.transparent = transparent;
  d.ddMemoryType = ddMemory;
  d.alias = alias;
  d.optional = optional;
  d.mirrorCellWidth = mirrorWidth;
  return d;
}

SurfaceSlotDef blank(int transparent, int ddMemory, int alias, int width, int height, int d3dMemory = 0) {
  SurfaceSlotDef d;
  // The name "E" marks the entry as blank; its size then comes from the two blank fields.
  d.fileName.push_back('E');
  d.transparent = transparent;
  d.ddMemoryType = ddMemory;
  d.d3dMemoryType = d3dMemory;
  d.alias = alias;
  d.blankWidth = width;
  d.blankHeight = height;
  return d;
}

}  // namespace

std::vector<SurfaceSlotDef> surfaceSlotTable() {
  std::vector<SurfaceSlotDef> t;
  t.reserve(kSurfaceSlotCount);
  t.push_back(file("bmp\\plt\\Palette.bmp", 0, 1, 0));
  t.push_back(file("bmp\\Debug.bmp", 1, 0, 0));
  t.push_back(file("bmp\\Block.bmp", 1, 0, 0));
  t.push_back(file("bmp\\Block.bmp", 1, 1, 1));
  const std::string chara = "bmp\\Character";
  // 4..21: plain and mirrored copies in video memory.
  for (int n = 1; n <= 8; ++n) {
    std::string name = chara + std::to_string(n) + ".bmp";
    // Only character 1 has to load; 2 to 8 may be missing without an error.
    int optional = n == 1 ? 0 : 1;
    // Character n takes slots 4 + 2(n - 1) and the one after: n = 3 gives 8 plain and 9 mirrored.
    t.push_back(file(name.c_str(), 1, 0, 0, optional, 0));
    t.push_back(file(name.c_str(), 1, 0, 1, optional, 32));
  }
  t.push_back(file("bmp\\Shot.bmp", 1, 0, 0, 0, 0));
  t.push_back(file("bmp\\Shot.bmp", 1, 0, 1, 0, 16));
  // 22..39: the same in system memory.
  for (int n = 1; n <= 8; ++n) {
    std::string name = chara + std::to_string(n) + ".bmp";
    int optional = n == 1 ? 0 : 1;
    // Here the plain copy carries the alias flag too, as its path already stands in an earlier
    // slot. Each entry sits 18 above its video memory twin: n = 3 gives 26 and 27.
    t.push_back(file(name.c_str(), 1, 1, 1, optional, 0));
    t.push_back(file(name.c_str(), 1, 1, 1, optional, 32));
  }
  t.push_back(file("bmp\\Shot.bmp", 1, 1, 1, 0, 0));
  t.push_back(file("bmp\\Shot.bmp", 1, 1, 1, 0, 16));
  t.push_back(file("bmp\\Item.bmp", 1, 0, 0));          // 40
  t.push_back(file("bmp\\Item.bmp", 1, 1, 1));          // 41
  t.push_back(file("bmp\\Item_Mini.bmp", 1, 0, 0));     // 42
  t.push_back(file("bmp\\Mark.bmp", 1, 0, 0));          // 43
  t.push_back(file("bmp\\Mark.bmp", 1, 1, 1));          // 44
  t.push_back(file("bmp\\Window.bmp", 0, 0, 0));        // 45
  t.push_back(file("bmp\\StatusWindow.bmp", 1, 0, 0));  // 46
  t.push_back(file("bmp\\Title.bmp", 0, 0, 0));         // 47
  t.push_back(file("bmp\\GameMode.bmp", 1, 0, 0, 1));   // 48
  t.push_back(file("bmp\\Accessory.bmp", 1, 0, 0));     // 49
  t.push_back(file("bmp\\Symbol.bmp", 1, 0, 0));        // 50
  t.push_back(file("bmp\\Word.bmp", 1, 0, 0));          // 51
  t.push_back(file("bmp\\WorldMapChip.bmp", 1, 0, 0));  // 52
  t.push_back(file("bmp\\WorldEvent.bmp", 1, 1, 0));    // 53
  t.push_back(file("bmp\\WorldBack.bmp", 0, 1, 0, 1));  // 54
  for (int n = 1; n <= 8; ++n) {                        // 55..62
    std::string name = "背景その" + std::to_string(n) + ".bmp";
    t.push_back(file(name.c_str(), 1, 0, 0, 1));
  }
  t.push_back(blank(1, 1, 0, 256, 960));                             // 63
  t.push_back(blank(1, 1, 0, 256, 960));                             // 64
  t.push_back(blank(1, 1, 0, 640, 480));                             // 65
  t.push_back(blank(0, 1, 0, 640, 480));                             // 66
  t.push_back(blank(1, 0, 0, 640, 480));                             // 67
  t.push_back(blank(1, 1, 1, 640, 480));                             // 68
  t.push_back(blank(1, 0, 0, 1024, 1024, DTMEMORYTYPE_VIDEO_NORT));  // 69
  t.push_back(blank(1, 1, 0, 1024, 1024, DTMEMORYTYPE_SYSTEM));      // 70
  return t;
}

}  // namespace kestrova::gfx
