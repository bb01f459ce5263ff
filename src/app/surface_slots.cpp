/*
 * Builds the fixed table of surface slots once and hands out one shared copy. Two helpers fill an
 * entry, one for a bitmap file and one for a blank surface, and leave the fields they do not take
 * at their zero defaults. Entries are assigned by slot number, so moving one changes what callers
 * find at that index.
 */
#include "app/surface_slots.h"

#include "platform/text.h"

namespace kestrova::app {
namespace {

SurfaceSlotDef file(const char* name, int transparent, int ddMemory, int alias = 0, int optional = 0,
                    int mirror = 0) {
  SurfaceSlotDef d;
  d.file = name;
  d.transparent = transparent;
  d.ddMemory = ddMemory;
  d.alias = alias;
  d.optional = optional;
  d.mirrorCellWidth = mirror;
  return d;
}

SurfaceSlotDef blank(int transparent, int ddMemory, int width, int height, int alias = 0, int d3dMemory = 0) {
  SurfaceSlotDef d;
  d.file = "E";
  d.transparent = transparent;
  d.ddMemory = ddMemory;
  d.alias = alias;
  d.blankWidth = width;
  d.blankHeight = height;
  d.d3dMemory = d3dMemory;
  return d;
}

SurfaceSlotTable build() {
  SurfaceSlotTable t;
  t[0] = file("bmp\\plt\\Palette.bmp", 0, 1);
  t[1] = file("bmp\\Debug.bmp", 1, 0);
  t[2] = file("bmp\\Block.bmp", 1, 0);
  t[3] = file("bmp\\Block.bmp", 1, 1, 1);
  // Characters and shots: plain and mirrored pairs, first in video memory, then in system
  // memory. Characters 2..8 are optional.
  for (int c = 1; c <= 8; ++c) {
    std::string name = "bmp\\Character" + std::to_string(c) + ".bmp";
    int optional = c == 1 ? 0 : 1;
    // Character 1 takes slots 4 and 5, then 22 and 23; character 8 takes 18 and 19, then 36 and
    // 37. Slots 20, 21, 38 and 39 stay free for the shots below.
    int video = 4 + 2 * (c - 1);
    int system = 22 + 2 * (c - 1);
    t[video] = file(name.c_str(), 1, 0, 0, optional, 0);
    t[video + 1] = file(name.c_str(), 1, 0, 1, optional, 32);
    t[system] = file(name.c_str(), 1, 1, 1, optional, 0);
    t[system + 1] = file(name.c_str(), 1, 1, 1, optional, 32);
  }
  t[20] = file("bmp\\Shot.bmp", 1, 0, 0, 0, 0);
  t[21] = file("bmp\\Shot.bmp", 1, 0, 1, 0, 16);
  t[38] = file("bmp\\Shot.bmp", 1, 1, 1, 0, 0);
  t[39] = file("bmp\\Shot.bmp", 1, 1, 1, 0, 16);
  t[40] = file("bmp\\Item.bmp", 1, 0);
  t[41] = file("bmp\\Item.bmp", 1, 1, 1);
  t[42] = file("bmp\\Item_Mini.bmp", 1, 0);
  t[43] = file("bmp\\Mark.bmp", 1, 0);
  t[44] = file("bmp\\Mark.bmp", 1, 1, 1);
  t[45] = file("bmp\\Window.bmp", 0, 0);
  t[46] = file("bmp\\StatusWindow.bmp", 1, 0);
  t[47] = file("bmp\\Title.bmp", 0, 0);
  t[48] = file("bmp\\GameMode.bmp", 1, 0, 0, 1);
  t[49] = file("bmp\\Accessory.bmp", 1, 0);
  t[50] = file("bmp\\Symbol.bmp", 1, 0);
  t[51] = file("bmp\\Word.bmp", 1, 0);
  t[52] = file("bmp\\WorldMapChip.bmp", 1, 0);
  t[53] = file("bmp\\WorldEvent.bmp", 1, 1);
  t[54] = file("bmp\\WorldBack.bmp", 0, 1, 0, 1);
  static const char* const kBackNumbers[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  for (int i = 0; i < 8; ++i) {
    // The table holds Shift-JIS names, so the UTF-8 name is converted before it is stored. The
    // loop fills slots 55 to 62.
    std::string name = text::utf8ToSjis(std::string("背景その") + kBackNumbers[i] + ".bmp");
    t[55 + i] = file(name.c_str(), 1, 0, 0, 1);
  }
  t[63] = blank(1, 1, 256, 960);
  t[64] = blank(1, 1, 256, 960);
  t[65] = blank(1, 1, 640, 480);
  t[66] = blank(0, 1, 640, 480);
  t[67] = blank(1, 0, 640, 480);
  // The last two arguments are alias and d3dMemory, so slot 69 gets 0 and 2.
  t[68] = blank(1, 1, 640, 480, 1);
  t[69] = blank(1, 0, 1024, 1024, 0, 2);
  t[70] = blank(1, 1, 1024, 1024, 0, 1);
  return t;
}

}  // namespace

const SurfaceSlotTable& surfaceSlotTable() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const SurfaceSlotTable table = build();
  return table;
}

}  // namespace kestrova::app
