/*
 * Stores the cells of a block map with three companions: a one-byte summary per cell, a changed
 * flag per cell and a list of changed indexes. place() and set() both write a cell, refresh its
 * summary and raise the version; set() and setAppeared() also record the cell as changed. reset()
 * has to size the map first, since writes outside it are ignored.
 */
#include "stage/block_map.h"

#include <new>

namespace kestrova::stage {

using records::BlockDef;

BlockCell BlockCell::from(const BlockDef& d) {
  BlockCell c;
  // The cell keeps a pointer, so the definition must outlive it. counter and appeared are left at
  // 0.
  c.definition = &d;
  c.effectValue = static_cast<int32_t>(d.get(BlockDef::kEffectValue));
  c.pattern = static_cast<int16_t>(d.get(BlockDef::kPattern));
  c.bitmap = static_cast<int16_t>(d.get(BlockDef::kBitmap));
  c.mark = static_cast<int16_t>(d.get(BlockDef::kMark));
  c.itemEntry = static_cast<int16_t>(d.get(BlockDef::kItemEntry));
  c.kind = static_cast<uint8_t>(d.get(BlockDef::kBlockKind));
  c.passGroup = static_cast<uint8_t>(d.get(BlockDef::kPassGroup));
  c.effect = static_cast<uint8_t>(d.get(BlockDef::kEffect));
  c.itemSource = static_cast<uint8_t>(d.get(BlockDef::kItemSource));
  c.graphicSource = static_cast<uint8_t>(d.get(BlockDef::kGraphicSource));
  c.layer = static_cast<uint8_t>(d.get(BlockDef::kLayer));
  c.hidden = static_cast<uint8_t>(d.get(BlockDef::kHidden));
  c.markShown = static_cast<uint8_t>(d.get(BlockDef::kMarkShown));
  c.conditionMode = static_cast<uint8_t>(d.get(BlockDef::kConditionMode));
  c.conditionLatch = static_cast<uint8_t>(d.get(BlockDef::kConditionLatch));
  c.hasConditions = d.conditions.empty() ? 0 : 1;
  return c;
}

bool BlockMap::reset(int rows, int strideBits) {
  ++version_;
  cells_.clear();
  changedMark_.clear();
  changed_.clear();
  rows_ = 0;
  strideBits_ = 0;
  if (rows <= 0 || strideBits < 0 || strideBits > 24) return false;
  // 1024 rows with strideBits 14 give exactly 2^24 cells and are accepted; one row more is
  // refused.
  const size_t count = static_cast<size_t>(rows) << strideBits;
  // A map past this many cells (a stage of some 16000 by 1000 blocks, over half a gigabyte) is
  // no stage an author made but a damaged file: it fails like a map the memory cannot hold,
  // before the allocation rather than after the machine has started swapping.
  if (count > kMaxCells) return false;
  try {
    cells_.assign(count, BlockCell{});
    quick_.assign(count, 0);
    changedMark_.assign(count, 0);
  } catch (const std::bad_alloc&) {
    // An allocation may fail after an earlier vector was filled, so all three are emptied to
    // match.
    cells_.clear();
    quick_.clear();
    changedMark_.clear();
    return false;
  }
  rows_ = rows;
  strideBits_ = strideBits;
  return true;
}

void BlockMap::clear() {
  ++version_;
  cells_.clear();
  quick_.clear();
  changedMark_.clear();
  changed_.clear();
  rows_ = 0;
  strideBits_ = 0;
}

void BlockMap::setQuick(int i) {
  const BlockCell& c = cells_[static_cast<size_t>(i)];
  // The mask leaves the top bit free for kNeedsCell. A solid block without group or conditions
  // gives 1, one with group 3 gives 0x81, and a passable block gives 0 in either case.
  const uint8_t kind = c.kind == kBlockPassable ? 0 : static_cast<uint8_t>(c.kind & 0x7F);
  quick_[static_cast<size_t>(i)] =
      kind != 0 && (c.passGroup != 255 || c.hasConditions) ? static_cast<uint8_t>(kNeedsCell | kind) : kind;
}

void BlockMap::place(int i, const BlockCell& cell) {
  if (i < 0 || static_cast<size_t>(i) >= cells_.size()) return;
  cells_[static_cast<size_t>(i)] = cell;
  setQuick(i);
  ++version_;
}

void BlockMap::set(int i, const BlockCell& cell) {
  if (i < 0 || static_cast<size_t>(i) >= cells_.size()) return;
  cells_[static_cast<size_t>(i)] = cell;
  setQuick(i);
  ++version_;
  markChanged(i);
}

void BlockMap::setAppeared(int i) {
  if (i < 0 || static_cast<size_t>(i) >= cells_.size()) return;
  // The summary byte does not depend on appeared, so setQuick() is not needed.
  cells_[static_cast<size_t>(i)].appeared = 1;
  ++version_;
  markChanged(i);
}

void BlockMap::markChanged(int i) {
  // The flag keeps an index from entering the list twice.
  if (changedMark_[static_cast<size_t>(i)]) return;
  changedMark_[static_cast<size_t>(i)] = 1;
  changed_.push_back(i);
}

}  // namespace kestrova::stage
