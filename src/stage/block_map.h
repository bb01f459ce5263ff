#pragma once
// The block map: one cell per 32 x 32 dots of the world, rows of 2^b cells.
#include <cstdint>
#include <vector>

#include "records/definitions.h"

namespace kestrova::stage {

// Block kinds and effects.
inline constexpr int kBlockPassable = 0;
inline constexpr int kBlockSolid = 1;
inline constexpr int kBlockLethal = 2;  // solid for characters, lethal for the hero

enum BlockEffect : uint8_t {
  kEffectNone = 0,
  kEffectSpring = 1,
  kEffectNoJump = 2,
  kEffectSpeed = 3,
  kEffectPushLeft = 4,
  kEffectPushRight = 5
};

// A placed block: the members of its definition the world uses, and its run-time marks.
struct BlockCell {
  const records::BlockDef* definition = nullptr;  // the placement in the working stage; none = empty
  int32_t effectValue = 0;
  int16_t pattern = 0;
  int16_t bitmap = 0;
  int16_t mark = 0;
  int16_t itemEntry = 0;
  int16_t counter = 0;  // run-time counter, 0 at set-up
  uint8_t kind = kBlockPassable;
  uint8_t passGroup = 255;  // 255 none
  uint8_t effect = kEffectNone;
  uint8_t itemSource = 0;  // 0 none, 1 common palette, 2 stage palette
  uint8_t graphicSource = 0;
  uint8_t layer = 0;
  uint8_t hidden = 0;
  uint8_t markShown = 0;
  uint8_t conditionMode = 0;
  uint8_t conditionLatch = 0;
  uint8_t hasConditions = 0;
  uint8_t appeared = 0;  // latch state of the appearance conditions

  static BlockCell from(const records::BlockDef& definition);
  bool operator==(const BlockCell&) const = default;
};

class BlockMap {
 public:
  static constexpr size_t kMaxCells = size_t{1} << 24;

  // (rows) x (1 << strideBits) empty cells. False when the memory could not be had.
  bool reset(int rows, int strideBits);
  void clear();

  int rows() const { return rows_; }
  int stride() const { return 1 << strideBits_; }
  int strideBits() const { return strideBits_; }
  size_t size() const { return cells_.size(); }

  // Cell (cx, cy) in world cells; -1 when outside the map.
  int index(int cx, int cy) const {
    if (cx < 0 || cy < 0 || cx >= stride() || cy >= rows_) return -1;
    return cx + (cy << strideBits_);
  }
  // The cell at index `i`; an empty cell for -1 or an index outside the map.
  const BlockCell& cell(int i) const {
    return i >= 0 && static_cast<size_t>(i) < cells_.size() ? cells_[static_cast<size_t>(i)] : empty_;
  }
  // The cell's kind when that settles its solidity for every character (no passable group,
  // no appearance conditions), else kNeedsCell | kind. One byte a cell: the collision tests
  // read this compact copy and only touch the full cell when they must.
  static constexpr uint8_t kNeedsCell = 0x80;
  uint8_t quickKind(int i) const {
    return i >= 0 && static_cast<size_t>(i) < quick_.size() ? quick_[static_cast<size_t>(i)] : 0;
  }
  // The same for an index known to be inside the map.
  uint8_t quickKindInside(int i) const { return quick_[static_cast<size_t>(i)]; }
  const uint8_t* quickKinds() const { return quick_.data(); }
  // Set-up writes cells with `place`; later changes go through `set` and are remembered.
  void place(int i, const BlockCell& cell);
  void set(int i, const BlockCell& cell);
  // The appearance latch: kept as a change of the cell.
  void setAppeared(int i);
  // Cells changed since set-up, in the order they first changed.
  const std::vector<int>& changedCells() const { return changed_; }
  // Goes up with every change to the map (never 0): what was read from the map at one version
  // still holds while the version stays.
  uint64_t version() const { return version_; }

 private:
  void markChanged(int i);

  void setQuick(int i);

  std::vector<BlockCell> cells_;
  std::vector<uint8_t> quick_;
  std::vector<uint8_t> changedMark_;
  std::vector<int> changed_;
  int rows_ = 0;
  int strideBits_ = 0;
  uint64_t version_ = 1;
  BlockCell empty_{};
};

}  // namespace kestrova::stage
