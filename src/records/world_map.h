#pragma once
// The story mode's world map: the cell grid, the terrain table and the two point lists.
#include <cstdint>
#include <vector>

#include "records/member_record.h"

namespace kestrova::records {

class TerrainEntry : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(16, 2)
 public:
  enum Member { kSetting = 1, kImpassable, kChip };
  static const RecordLayout& Layout();
  TerrainEntry();
};

class MapEntry : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(56, 2)
 public:
  enum Member {
    kKind = 1,
    kIconRow,
    kClearFlag,
    kConfirm,
    kReenterable,
    kWorldEnd,
    kRequiredFlag,
    kConditionVar,
    kConditionValue,
    kComparison,
    kRequiredScore,
    kStartVarOn,
    kStartVar,
    kStartValue
  };
  static const RecordLayout& Layout();
  MapEntry();
  const std::string& stageFile() const { return text(2); }
};

class MapEvent : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 1)
 public:
  enum Member { kCellX = 1, kCellY };
  static const RecordLayout& Layout();
  MapEvent();
  void Children(ChildVisitor& visitor, uint32_t version) override;

  std::vector<MapEntry> entries;
};

class WorldMap : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(32, 2)
 public:
  enum Member { kWidth = 1, kHeight, kPitch, kPitchShift, kStartX, kStartY, kBackColour, kBackPicture };
  // Largest side a map may have; the editor's maps are a few hundred cells at most.
  static constexpr int32_t kMaxSide = 4096;
  static const RecordLayout& Layout();
  WorldMap();

  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, checks the cell count against the size, converts old versions and normalizes.
  void Read(DataReader& in) override;
  // Normalizes, then writes.
  void Write(DataWriter& out) override;

  // Resizes the map keeping the overlapping top-left cells. False (and nothing changes) when
  // either side is 0.
  bool SetSize(int32_t width, int32_t height);
  void Normalize();

  int32_t width() const { return static_cast<int32_t>(get(kWidth)); }
  int32_t height() const { return static_cast<int32_t>(get(kHeight)); }
  int32_t pitchShift() const { return static_cast<int32_t>(get(kPitchShift)); }
  // Terrain entry of cell (x, y); 0 outside the map.
  int32_t cell(int32_t x, int32_t y) const;
  void setCell(int32_t x, int32_t y, int32_t value);

  std::vector<TerrainEntry> terrains;
  std::vector<int32_t> cells;  // height x pitch
  std::vector<MapEvent> events;
  std::vector<MapEvent> secondEvents;  // kept and written unchanged

  // The terrain table of maps older than version 812.
  static std::vector<TerrainEntry> DefaultTerrains();
};

inline constexpr const char* kWorldMapFile = "data\\WorldMap.dat";

// Row pitch for a width: the smallest power of two not below it, and its logarithm.
int32_t MapPitchShift(int32_t width);

}  // namespace kestrova::records
