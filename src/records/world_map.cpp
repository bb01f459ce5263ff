/*
 * Defines the member layouts of the map records and keeps the cell grid consistent with its size.
 * Rows are stored at a power-of-two pitch, so a cell's index is x + (y << shift), and the width,
 * pitch, shift and cell vector have to change together; SetSize does that. Read checks that they
 * agree before the grid is used and then normalizes, while Write normalizes first, so both
 * directions pass through the same cleaning.
 */
#include "records/world_map.h"

#include <algorithm>

#include "diag/report_log.h"
#include "platform/text.h"

namespace kestrova::records {

const RecordLayout& TerrainEntry::Layout() {
  static const RecordLayout layout("TerrainEntry", {i32(), i32(), i32()}, {{0, -1, "name"}, {}},
                                   {{kImpassable, "impassable"}, {kChip, "chip"}});
  return layout;
}
TerrainEntry::TerrainEntry() : MemberRecord(Layout()) {}

const RecordLayout& MapEntry::Layout() {
  static const RecordLayout layout("MapEntry",
                                   {i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32(),
                                    i32(209), i32(758), i32(758), i32(758)},
                                   {{0, -1, "name"}, {0, -1, "stageFile"}},
                                   {{kKind, "kind"},
                                    {kIconRow, "iconRow"},
                                    {kClearFlag, "clearFlag"},
                                    {kConfirm, "confirm"},
                                    {kReenterable, "reenterable"},
                                    {kWorldEnd, "worldEnd"},
                                    {kRequiredFlag, "requiredFlag"},
                                    {kConditionVar, "conditionVar"},
                                    {kConditionValue, "conditionValue"},
                                    {kComparison, "comparison"},
                                    {kRequiredScore, "requiredScore"},
                                    {kStartVarOn, "startVarOn"},
                                    {kStartVar, "startVar"},
                                    {kStartValue, "startValue"}});
  return layout;
}
MapEntry::MapEntry() : MemberRecord(Layout()) {}

const RecordLayout& MapEvent::Layout() {
  static const RecordLayout layout("MapEvent", {i32(), i32()}, {{0, -1, "name"}},
                                   {{kCellX, "cellX"}, {kCellY, "cellY"}});
  return layout;
}
MapEvent::MapEvent() : MemberRecord(Layout()) {}

void MapEvent::Children(ChildVisitor& visitor, uint32_t) {
  visitor.list("entries", entries);
}

// Width 20 gives 5, a pitch of 32, and a width of 1 or less gives 0. Stopping at 30 keeps the
// shifted value inside an int32_t.
int32_t MapPitchShift(int32_t width) {
  int32_t shift = 0;
  while (shift < 30 && (int32_t{1} << shift) < width) ++shift;
  return shift;
}

const RecordLayout& WorldMap::Layout() {
  static const RecordLayout layout("WorldMap", {i32(), i32(), i32(), i32(), i32(), i32(), i32(), i32()},
                                   {{0, -1, "name"}, {0, -1, "backPictureFile"}},
                                   {{kWidth, "width"},
                                    {kHeight, "height"},
                                    {kPitch, "pitch"},
                                    {kPitchShift, "pitchShift"},
                                    {kStartX, "startX"},
                                    {kStartY, "startY"},
                                    {kBackColour, "backColour"},
                                    {kBackPicture, "backPicture"}});
  return layout;
}

WorldMap::WorldMap() : MemberRecord(Layout()) {
  text(1) = text::utf8ToSjis("ワールド");
  set(kStartX, 9);
  set(kStartY, 7);
  set(kBackColour, 16);
  set(kBackPicture, 0);
  // The grid is still empty here, so there is nothing to carry over: SetSize sets the pitch to 32
  // and fills 15 * 32 = 480 cells with 0.
  SetSize(20, 15);
}

// Ten entries using chips 0 to 9, the first five impassable and the rest passable. The two names
// are converted once and shared by later calls.
std::vector<TerrainEntry> WorldMap::DefaultTerrains() {
  static const std::string impassable = text::utf8ToSjis("移動不可");
  static const std::string passable = text::utf8ToSjis("移動可");
  std::vector<TerrainEntry> list(10);
  for (int i = 0; i < 10; ++i) {
    list[i].set(TerrainEntry::kImpassable, i < 5 ? 1 : 0);
    list[i].set(TerrainEntry::kChip, i);
    list[i].text(1) = i < 5 ? impassable : passable;
  }
  return list;
}

// The order of these calls fixes the order of the lists in the file, so moving one breaks existing
// maps.
void WorldMap::Children(ChildVisitor& visitor, uint32_t) {
  visitor.list("terrains", terrains);
  visitor.int32s("cells", cells);
  visitor.list("events", events);
  visitor.list("secondEvents", secondEvents);
}

void WorldMap::Read(DataReader& in) {
  MemberRecord::Read(in);
  if (!in.ok()) return;
  int64_t w = get(kWidth), h = get(kHeight);
  // The range is checked on the 64-bit values, before they are narrowed or used in a shift. At the
  // limit of 4096 the shift is 12 and the grid has 16777216 cells.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    in.fail(diag::format("world map size %lld x %lld is out of range", static_cast<long long>(w),
                         static_cast<long long>(h)));
    return;
  }
  // The pitch follows from the width; a stored pitch that disagrees would misplace rows.
  int32_t shift = MapPitchShift(static_cast<int32_t>(w));
  // A 20 x 15 map must have pitch 32, shift 5 and 480 cells, padding included. Passing this test
  // is what lets later code index rows by the stored shift.
  if (get(kPitch) != (int64_t{1} << shift) || get(kPitchShift) != shift ||
      cells.size() != static_cast<size_t>(h) << shift) {
    in.fail(diag::format("world map of %lld x %lld has pitch %lld and %zu cells", static_cast<long long>(w),
                         static_cast<long long>(h), static_cast<long long>(get(kPitch)), cells.size()));
    return;
  }
  // The table must be replaced before Normalize, which resets cells by comparing them with the
  // number of terrains.
  if (in.fileVersion() < 812) terrains = DefaultTerrains();
  Normalize();
}

// Normalizing changes the record itself, so saving can also alter the map in memory.
void WorldMap::Write(DataWriter& out) {
  Normalize();
  MemberRecord::Write(out);
}

void WorldMap::Normalize() {
  if (get(kStartX) > width() - 1) set(kStartX, width() - 1);
  if (get(kStartY) > height() - 1) set(kStartY, height() - 1);
  // Padding cells are checked too. With an empty terrain table, each cell becomes 0.
  for (auto& c : cells)
    if (c < 0 || static_cast<size_t>(c) >= terrains.size()) c = 0;
  std::erase_if(events, [&](const MapEvent& e) {
    int64_t x = e.get(MapEvent::kCellX), y = e.get(MapEvent::kCellY);
    return x < 0 || y < 0 || x >= width() || y >= height();
  });
}

// Negative sides and sides above kMaxSide are refused as well as 0, before any member is touched.
bool WorldMap::SetSize(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    diag::report("SetSize()で 0 を指定しました！");
    return false;
  }
  // The old geometry is taken before the members are overwritten, since the copy below needs it to
  // find the old rows.
  int32_t oldWidth = width(), oldHeight = height(), oldShift = pitchShift();
  diag::tracef("nBeforeWidth = %d,nBeforePitch = %d,nBeforePitch_Shift = %d", oldWidth,
               static_cast<int32_t>(get(kPitch)), oldShift);
  std::vector<int32_t> old = std::move(cells);
  int32_t shift = MapPitchShift(w);
  set(kWidth, w);
  set(kHeight, h);
  set(kPitch, int64_t{1} << shift);
  set(kPitchShift, shift);
  cells.assign(static_cast<size_t>(h) << shift, 0);
  for (int32_t y = 0; y < std::min(h, oldHeight); ++y)
    for (int32_t x = 0; x < std::min(w, oldWidth); ++x) {
      // Source and target use different shifts. Widening from 20 to 40 raises the shift from 5 to
      // 6, so cell (3, 2) moves from index 67 to 131.
      size_t from = static_cast<size_t>(x) + (static_cast<size_t>(y) << oldShift);
      if (from < old.size()) cells[static_cast<size_t>(x) + (static_cast<size_t>(y) << shift)] = old[from];
    }
  return true;
}

int32_t WorldMap::cell(int32_t x, int32_t y) const {
  // The test uses the width, not the pitch: on a map 20 wide, columns 20 to 31 exist in the vector
  // but read as 0.
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  size_t i = static_cast<size_t>(x) + (static_cast<size_t>(y) << pitchShift());
  return i < cells.size() ? cells[i] : 0;
}

// Writes outside the map are dropped, and the value is not checked against the terrain table until
// Normalize runs.
void WorldMap::setCell(int32_t x, int32_t y, int32_t value) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  size_t i = static_cast<size_t>(x) + (static_cast<size_t>(y) << pitchShift());
  if (i < cells.size()) cells[i] = value;
}

}  // namespace kestrova::records
