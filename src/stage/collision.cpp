// Characters against the block map and against block characters.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "diag/report_log.h"
#include "stage/stage.h"

namespace kestrova::stage {

namespace {

// v mod 32 for world positions (never negative).
double mod32(double v) {
  // Rounding down instead of towards zero keeps the result from going negative left of or above
  // the origin: 70 gives 6 and -5 gives 27.
  return v - std::floor(v / 32) * 32;
}

// Overlap depths of touching boxes a and b.
double depthX(const Box& a, const Box& b) {
  if (!a.touches(b)) return 0;
  // Edges are inclusive, hence the + 1: a from 0 to 31 and b from 30 to 61 give 2. This is the
  // distance that parts them on the chosen side, not the width of the intersection: b from 10 to
  // 15 inside that same a gives 22.
  return a.right >= b.left && b.left > a.left ? a.right - b.left + 1 : b.right - a.left + 1;
}
double depthY(const Box& a, const Box& b) {
  if (!a.touches(b)) return 0;
  return a.bottom >= b.top && b.top > a.top ? a.bottom - b.top + 1 : b.bottom - a.top + 1;
}

// A push target: the extreme value over all block characters and the one that gave it.
struct Push {
  bool set = false;
  double value = 0;
  Chara* by = nullptr;

  // Keeps the largest value, so a push right or down clears the furthest block character. The
  // strict comparison leaves the first of equal pushers in place; atMost does the same for pushes
  // left or up.
  void atLeast(double v, Chara* b) {
    if (!set || v > value) *this = {true, v, b};
  }
  void atMost(double v, Chara* b) {
    if (!set || v < value) *this = {true, v, b};
  }
};

}  // namespace

// The usual size samples the two ends of the side. Where both cells are plain (their quick kind
// settles the solidity for everyone) the result is the larger kind, with nothing to keep: that
// is as quick as looking the kept sample up. The side's column, the body's top row and the
// bottom end's row are kept with the body (`x` is the body's left or right).
inline int Stage::sampleVertical(Chara& c, double x, int side) {
  // This path reads the cached cells, so updateBoxX and updateBoxY must have run after the last
  // change of position or size.
  if (c.scale == 1) {
    assert(cellEdgesFollowBody(c));
    const int cx = side == 0 ? c.cellLeft : c.cellRight;
    if (cx < 0 || cx >= blocks.stride()) return 0;  // no block outside the map
    const int rows = blocks.rows(), bits = blocks.strideBits();
    const int top = c.cellTop, bottom = c.cellSampleBottom;
    const uint8_t a = top >= 0 && top < rows ? blocks.quickKindInside(cx + (top << bits)) : 0;
    const uint8_t b = bottom >= 0 && bottom < rows ? blocks.quickKindInside(cx + (bottom << bits)) : 0;
    // A lethal top ends the search; a kind above it (a damaged file) does not.
    if (!((a | b) & BlockMap::kNeedsCell)) return a == kBlockLethal || a >= b ? a : b;
  }
  return sampleVerticalGeneral(c, x, side);
}

int Stage::sampleVerticalGeneral(Chara& c, double x, int side) {
  if (c.scale < 0) return 0;
  BlockSample& kept = c.blockSamples[static_cast<size_t>(side)];
  // The comparison is exact, so the slightest move misses the kept sample. Scale and base height
  // are part of the key because they fix where the samples lie.
  if (kept.at == x && kept.from == c.y && kept.version == blocks.version() && kept.scale == c.scale &&
      kept.length == c.baseHeight && kept.group == c.group)
    return kept.solidity;
  const int cx = cellOfDot(x);
  if (cx < 0 || cx >= blocks.stride()) return 0;  // no block outside the map
  // Samples lie one base height less a dot apart, scale + 1 of them: a base height of 32 at scale
  // 2 samples y, y + 31 and y + 62.
  const double step = c.baseHeight - 1;
  const int rows = blocks.rows(), bits = blocks.strideBits();
  auto cellAt = [&](double y) {
    const int cy = cellOfDot(y);
    return cy >= 0 && cy < rows ? cx + (cy << bits) : -1;
  };
  // Starting below 0 lets the first sample become the winner even when its cell is empty.
  int best = -1, winner = -1;
  bool keep = true;
  if (c.scale == 1) {
    // The usual size: the top and the bottom of the side.
    const int top = cellAt(c.y);
    best = sampleCell(top, c, keep);
    winner = top;
    if (best != kBlockLethal) {
      const int bottom = cellAt(c.y + step);
      const int s = sampleCell(bottom, c, keep);
      if (s > best) {
        best = s;
        winner = bottom;
      }
    }
  } else {
    for (int k = 0; k <= c.scale; ++k) {
      const int cell = cellAt(c.y + k * step);
      const int s = sampleCell(cell, c, keep);
      if (s > best) {
        best = s;
        winner = cell;
        if (s == kBlockLethal) break;  // nothing beats it; ties keep the first
      }
    }
  }
  best = std::max(best, 0);
  // Stored only if keep is still true after every sample; otherwise the older entry stays, with
  // its own key.
  if (keep) kept = {x, c.y, blocks.version(), c.scale, c.baseHeight, c.group, winner, best};
  return best;
}

// The same along the floor (`y` the body's bottom) or the ceiling (its top): the row and both
// ends' columns are kept with the body.
inline int Stage::sampleHorizontal(Chara& c, double y, int side, int* winner) {
  // Side 2 is the floor and 3 the ceiling. Unlike the vertical test, this one also reports the
  // cell that won, which landing needs; -1 means that it lies outside the map.
  if (c.scale == 1) {
    assert(cellEdgesFollowBody(c));
    const int cy = side == 2 ? c.cellBottom : c.cellTop;
    if (cy < 0 || cy >= blocks.rows()) {
      *winner = -1;
      return 0;
    }
    const int columns = blocks.stride(), rowStart = cy << blocks.strideBits();
    const int cl = c.cellLeft, cr = c.cellSampleRight;
    const int left = cl >= 0 && cl < columns ? rowStart + cl : -1;
    const int right = cr >= 0 && cr < columns ? rowStart + cr : -1;
    const uint8_t a = left >= 0 ? blocks.quickKindInside(left) : 0;
    const uint8_t b = right >= 0 ? blocks.quickKindInside(right) : 0;
    if (!((a | b) & BlockMap::kNeedsCell)) {
      // Equally far from the middle: the left end wins a tie.
      *winner = b > a ? right : left;
      return b > a ? b : a;
    }
  }
  return sampleHorizontalGeneral(c, y, side, winner);
}

int Stage::sampleHorizontalGeneral(Chara& c, double y, int side, int* winner) {
  *winner = -1;
  if (c.scale < 0) return 0;
  BlockSample& kept = c.blockSamples[static_cast<size_t>(side)];
  // The winner is kept along with the solidity, as a caller gets both from a kept sample.
  if (kept.at == y && kept.from == c.x && kept.version == blocks.version() && kept.scale == c.scale &&
      kept.length == c.baseWidth && kept.group == c.group) {
    *winner = kept.winner;
    return kept.solidity;
  }
  const int cy = cellOfDot(y);
  if (cy < 0 || cy >= blocks.rows()) return 0;
  const double step = c.baseWidth - 1;
  const int columns = blocks.stride(), rowStart = cy << blocks.strideBits();
  auto cellAt = [&](double x) {
    const int cx = cellOfDot(x);
    return cx >= 0 && cx < columns ? rowStart + cx : -1;
  };
  int best = -1;
  bool keep = true;
  if (c.scale == 1) {
    // The usual size: the left and the right end, equally far from the middle.
    const int left = cellAt(c.x), right = cellAt(c.x + step);
    best = sampleCell(left, c, keep);
    *winner = left;
    const int s = sampleCell(right, c, keep);
    if (s > best) {
      best = s;
      *winner = right;
    }
  } else {
    // Twice the distance from the middle sample, in whole numbers: ties go to the middle.
    long long bestDistance = 0;
    const long long twiceMiddle = c.scale;
    for (int k = 0; k <= c.scale; ++k) {
      const int cell = cellAt(c.x + k * step);
      const int s = sampleCell(cell, c, keep);
      // At scale 2 the distances are 2, 0, 2 and the middle sample wins a tie. At scale 3 they are
      // 3, 1, 1, 3, and the left one of the two middle samples wins because the comparison is
      // strict.
      const long long distance = std::llabs(2LL * k - twiceMiddle);
      if (s > best || (s == best && distance < bestDistance)) {
        best = s;
        bestDistance = distance;
        *winner = cell;
      }
    }
  }
  best = std::max(best, 0);
  if (keep) kept = {y, c.x, blocks.version(), c.scale, c.baseWidth, c.group, *winner, best};
  return best;
}

// Picks the block the hero stands on with evenly spread samples over the full width, preferring
// the highest solidity and then the sample nearest the middle.
int Stage::heroFloorCell(Chara& c, double y) {
  const int s = c.scale > 0 ? c.scale : 1;
  // The count is always odd, so one sample falls exactly in the middle: scales 1 and 2 take 3
  // samples, scale 3 takes 5.
  const int count = s % 2 ? s + 2 : s + 1;
  const double spacing = static_cast<double>(c.width) / (count - 1);
  const double centre = (count - 1) / 2.0;
  int best = -1, winner = -1;
  double bestDistance = 0;
  for (int k = 0; k < count; ++k) {
    // The last sample uses the right edge itself. At width 32 with 3 samples the spacing is 16,
    // and x + 32 would already be one dot outside the body.
    const double px = k == count - 1 ? c.right : c.x + k * spacing;
    const int cell = cellIndexAt(px, y);
    const int sol = solidity(cell, c);
    const double distance = std::fabs(k - centre);
    if (sol > best || (sol == best && distance < bestDistance)) {
      best = sol;
      bestDistance = distance;
      winner = cell;
    }
  }
  return winner;
}

// Returns 2 when the contact is deadly, leaving position and contacts alone, and 0 otherwise, even
// after a push out of the block. A lethal block is deadly to the hero only; for other characters
// it is solid like the rest.
int Stage::hitLeft(Chara& c) {
  const int s = sampleVertical(c, c.x, 0);
  if (s == kBlockLethal && c.isHero()) return 2;
  if (s == 0) return 0;
  if (c.blockMode() == 2) return 2;
  c.contactLeft = 1;
  c.inertiaX = 0;
  // Moves the left edge to the first dot of the next cell: x = 70 is 6 dots into its cell, so it
  // moves by 26 to 96. The triggers come after this, so they see the corrected position.
  c.x += 32 - mod32(c.x);
  c.updateBoxX();
  c.lastHitSide = 0;
  fire(c, kTriggerBlock);
  fire(c, kTriggerBlockSides);
  fire(c, kTriggerBlockLeft);
  return 0;
}

int Stage::hitRight(Chara& c) {
  const int s = sampleVertical(c, c.right, 1);
  if (s == kBlockLethal && c.isHero()) return 2;
  if (s == 0) return 0;
  if (c.blockMode() == 2) return 2;
  c.contactRight = 1;
  c.inertiaX = 0;
  // Puts the right edge on the last dot of the cell before: right = 70 moves back by 7 to 63. The
  // fraction goes too, as 70.5 moves by 7.5.
  c.x -= mod32(c.right) + 1;
  c.updateBoxX();
  c.lastHitSide = 1;
  fire(c, kTriggerBlock);
  fire(c, kTriggerBlockSides);
  fire(c, kTriggerBlockRight);
  return 0;
}

void Stage::land(Chara& c, int cell) {
  // The hero's cell has to be chosen before y is corrected below, because afterwards the bottom
  // edge lies in the row above the floor.
  if (c.isHero()) cell = heroFloorCell(c, c.bottom);
  c.vy = 0;
  c.inertiaY = 0;
  c.contactDown = 1;
  c.airCount = 0;
  c.falling = 0;
  c.jumping = 0;
  c.jumpCut = 0;
  c.y -= mod32(c.bottom) + 1;
  c.updateBoxY();
  c.floorCell = cell;
  c.currentCell = cell;
  fire(c, kTriggerBlock);
  fire(c, kTriggerBlockUpDown);
  fire(c, kTriggerBlockDown);
}

int Stage::hitFloor(Chara& c) {
  int cell;
  const int s = sampleHorizontal(c, c.bottom, 2, &cell);
  if (s == 0) {
    noFloor(c);
    return 0;
  }
  if (s == kBlockLethal && c.isHero()) return 2;
  if (c.blockMode() == 2) return 2;
  // A walking character that is still rising is left alone unless landWhileRising is set. It then
  // neither lands nor goes through noFloor, although a solid cell was found.
  if (system.landWhileRising || c.flying != kFlyingOff || c.vy >= 0) land(c, cell);
  return 0;
}

int Stage::hitCeiling(Chara& c) {
  int cell;
  const int s = sampleHorizontal(c, c.y, 3, &cell);
  if (s == 0) return 0;
  if (s == kBlockLethal && c.isHero()) return 2;
  if (c.blockMode() == 2) return 2;
  c.contactUp = 1;
  c.vy = 0;
  c.inertiaY = 0;
  c.jumpCut = 1;
  c.jumpFinished = 1;
  if (!system.keepImpulseAtCeiling) c.impulseY = 0;
  // The mirror of landing: y = 70 moves down to 96, the first dot under the block's row. The
  // upward motion is already cancelled above, except for the impulse where keepImpulseAtCeiling
  // asks to retain it.
  c.y += 32 - mod32(c.y);
  c.updateBoxY();
  fire(c, kTriggerBlock);
  fire(c, kTriggerBlockUpDown);
  fire(c, kTriggerBlockUp);
  return 0;
}

int Stage::blockCollideXSides(Chara& c) {
  // The side being moved towards goes first, and its correction moves the body before the other
  // side is sampled. Without horizontal motion a walking character tests the left first, while
  // flying block mode 1 starts with the right.
  const bool rightFirst = c.dx > 0 || c.blockMode() == 1;
  if ((rightFirst ? hitRight(c) : hitLeft(c)) == 2) return 2;
  return rightFirst ? hitLeft(c) : hitRight(c);
}

int Stage::blockCollideYSides(Chara& c) {
  // Decided once, before the tests, since either of them can set vy to 0. A deadly first contact
  // skips the second test.
  const bool floorFirst = c.vy > 0 || c.blockMode() == 1;
  if ((floorFirst ? hitFloor(c) : hitCeiling(c)) == 2) return 2;
  return floorFirst ? hitCeiling(c) : hitFloor(c);
}

int Stage::recheckX(Chara& c) {
  if (c.blockMode() == 0 || nothingBeside(c)) return 0;
  // Both sides are tested even if the first is deadly, unlike in blockCollideXSides; the larger
  // result lets a 2 from either side through.
  const int a = hitLeft(c);
  const int b = hitRight(c);
  return std::max(a, b);
}

int Stage::recheckY(Chara& c) {
  // With nothing above or below, the floor test's clearing of the floor is undone again.
  if (c.blockMode() == 0 || nothingAboveOrBelow(c)) return 0;
  // A re-check only updates contacts: it does not count a sub-step in the air a second time.
  recheck_ = true;
  const int floorCell = c.floorCell;
  const int a = hitFloor(c);
  if (c.floorCell < 0) c.floorCell = floorCell;
  const int b = hitCeiling(c);
  // Must be lowered again here, or later ordinary floor tests would still pass for re-checks.
  recheck_ = false;
  return std::max(a, b);
}

// The corners' cells are the body's cell edges.
bool Stage::cornerSolid(Chara& c) {
  assert(cellEdgesFollowBody(c));
  // A quick way out when the whole rectangle of cells is empty, which spares the four solidity
  // lookups.
  if (emptyCells(c.cellLeft, c.cellRight, c.cellTop, c.cellBottom)) return false;
  return solidity(blocks.index(c.cellLeft, c.cellTop), c) != 0 ||
         solidity(blocks.index(c.cellRight, c.cellTop), c) != 0 ||
         solidity(blocks.index(c.cellLeft, c.cellBottom), c) != 0 ||
         solidity(blocks.index(c.cellRight, c.cellBottom), c) != 0;
}

void Stage::stopRiding(Chara& c) {
  c.riding = 0;
  // With a vertical impulse still acting, vy is left as it is.
  if (c.impulseY == 0) c.vy = 0;
  c.pushedAside = 1;
}

void Stage::ride(Chara& c) {
  if (!c.riding || c.flying != kFlyingOff) return;
  Chara* b = findBySerial(c.ridden);
  if (!b) return;
  // Adds the distance the carrier has moved since its box was last recorded: from 100 to 103 adds
  // 3 to dx. The box is not renewed here but in blockCharaContactNear, so a second call before
  // that would add the same shift again.
  c.dx += b->x - c.riddenBox.left;
  // vy is replaced, not added to, and only for a carrier that flies or falls.
  if (b->flying != kFlyingOff || b->falling) c.vy = b->y - c.riddenBox.top;
  fire(*b, kTriggerRidden, &c);
  if (c.isHero()) fire(*b, kTriggerRiddenByHero, &c);
}

void Stage::backOffFromBlocksInContact(Chara& c) {
  // While a corner is in a solid cell: up to 15 steps of 0.1 dot towards each side in contact.
  const int flags[4] = {c.contactLeft, c.contactRight, c.contactUp, c.contactDown};
  for (int side = 0; side < 4; ++side) {
    if (!flags[side]) continue;
    for (int i = 0; i < 15 && cornerSolid(c); ++i) {
      switch (side) {
        case 0:
          c.x -= 0.1;
          break;
        case 1:
          c.x += 0.1;
          break;
        case 2:
          c.y -= 0.1;
          break;
        default:
          c.y += 0.1;
          break;
      }
      // cornerSolid reads the cached cell edges, so without this the loop would not notice that
      // the body has moved. One side can shift it by at most 1.5 dots.
      c.updateBoxes();
    }
  }
}

int Stage::rideWithoutBlockCharas(Chara& c) {
  fire(c, kTriggerTouchBlockChara);
  if (c.isHero()) c.jumpBlocked = 0;
  fire(c, kTriggerOnBlockChara);
  // Judged before the back-off below shifts the body and before the ride ends.
  const int result = pinned(c) ? 2 : 0;
  backOffFromBlocks(c);
  if (c.riding) stopRiding(c);
  return result;
}

// Collects the pushes of all touching block characters first and applies them afterwards, so the
// outcome rests on the extreme values and not on each touch in turn. Flying characters are handled
// in their own branch and return early; walking ones can also land, ride and be crushed. A result
// of 2 is deadly, as in the block tests.
int Stage::blockCharaContactNear(Chara& c) {
  bool touched = false;
  Push pushRight, pushLeft, pushDown, pushUp;
  const double startX = c.x;
  const Box startBody = c.body;

  auto covers = [](const Chara& b, double l, double t, double r, double btm) {
    return b.body.touches(Box{l, t, r, btm});
  };

  if (c.flying != kFlyingOff) {
    auto edgesVertical = [&](Chara& b) {
      // The edge is shortened by a dot at each end, so a block character that reaches only the
      // corner column does not count as above or below.
      if (covers(b, c.x + 1, c.y, c.right - 1, c.y)) {
        c.contactUp = 1;
        pushDown.atLeast(b.body.bottom + 1, &b);
      }
      if (covers(b, c.x + 1, c.bottom, c.right - 1, c.bottom)) {
        c.contactDown = 1;
        // The y that puts the bottom edge just above the block character: a top of 100 and a
        // height of 32 give y = 68 and a bottom of 99.
        pushUp.atMost(b.body.top - c.height, &b);
      }
    };
    auto edgesHorizontal = [&](Chara& b) {
      if (covers(b, c.x, c.y + 1, c.x, c.bottom - 1)) {
        c.contactLeft = 1;
        pushRight.atLeast(b.body.right + 1, &b);
      }
      if (covers(b, c.right, c.y + 1, c.right, c.bottom - 1)) {
        c.contactRight = 1;
        pushLeft.atMost(b.body.left - c.width, &b);
      }
    };
    eachBlockCharaTouching(c, c.body, [&](Chara& b) {
      touched = true;
      // The shallower overlap tells the direction of the touch: 20 dots wide and 3 deep is a touch
      // from above or below. Equal depths count as sideways.
      if (depthX(c.body, b.body) > depthY(c.body, b.body))
        edgesVertical(b);
      else
        edgesHorizontal(b);
      return false;
    });
    if (touched) fire(c, kTriggerTouchBlockChara);
    // Block mode 2 never gets moved here: one recorded push is enough for the deadly result.
    if (c.blockMode() == 2) return pushRight.set || pushLeft.set || pushDown.set || pushUp.set ? 2 : 0;

    // A push the pusher makes while moving away from a character that does not follow it is
    // declined; the other axis is then tested again.
    auto retestVertical = [&] {
      Push down, up;
      for (Chara* b : blockCharas_) {
        // Tested against the current body, which an earlier push may have moved since the first
        // pass.
        if (!eligibleBlockChara(*b, c) || !c.body.touches(b->body)) continue;
        if (covers(*b, c.x + 1, c.y, c.right - 1, c.y)) {
          c.contactUp = 1;
          down.atLeast(b->body.bottom + 1, b);
        }
        if (covers(*b, c.x + 1, c.bottom, c.right - 1, c.bottom)) {
          c.contactDown = 1;
          up.atMost(b->body.top - c.height, b);
        }
      }
      if (down.set) c.y = down.value;
      if (up.set) c.y = up.value;
      c.updateBoxY();
    };
    auto retestHorizontal = [&] {
      Push rightP, leftP;
      for (Chara* b : blockCharas_) {
        if (!eligibleBlockChara(*b, c) || !c.body.touches(b->body)) continue;
        if (covers(*b, c.x, c.y + 1, c.x, c.bottom - 1)) {
          c.contactLeft = 1;
          rightP.atLeast(b->body.right + 1, b);
        }
        if (covers(*b, c.right, c.y + 1, c.right, c.bottom - 1)) {
          c.contactRight = 1;
          leftP.atMost(b->body.left - c.width, b);
        }
      }
      for (Push* p : {&rightP, &leftP}) {
        if (!p->set) continue;
        c.x = p->value;
        if (!(c.riding && p->by->serial == c.ridden)) c.pushedAside = 1;
      }
      c.updateBoxX();
    };

    if (pushRight.set) {
      c.inertiaX = 0;
      // Example: the pusher on the left has dx = -2 and this character dx = 0. It is leaving by
      // itself, so the contact is dropped and x stays.
      if (pushRight.by->dx < 0 && c.dx >= 0) {
        c.contactLeft = 0;
        retestVertical();
      } else {
        c.x = pushRight.value;
        c.updateBoxX();
        c.pushedAside = 1;
      }
    }
    if (pushLeft.set) {
      c.inertiaX = 0;
      if (pushLeft.by->dx > 0 && c.dx <= 0) {
        c.contactRight = 0;
        retestVertical();
      } else {
        c.x = pushLeft.value;
        c.updateBoxX();
        c.pushedAside = 1;
      }
    }
    if (pushDown.set) {
      c.inertiaY = 0;
      if (pushDown.by->vy < 0 && c.vy >= 0) {
        c.contactUp = 0;
        retestHorizontal();
      } else {
        c.y = pushDown.value;
        c.updateBoxY();
      }
    }
    if (pushUp.set) {
      c.inertiaY = 0;
      if (pushUp.by->vy > 0 && c.vy <= 0) {
        c.contactDown = 0;
        retestHorizontal();
      } else {
        c.y = pushUp.value;
        c.updateBoxY();
      }
    }
    return 0;
  }

  // Walking characters.
  const int half = c.height / 2;
  const Box upper{c.x, c.y, c.right, c.y + half};
  Push landing;  // the smallest y wins: the highest landing
  // The old columns at the present height: this tells whether the two were already above one
  // another before the sideways move.
  const Box previousXBox{c.previousX, c.y, c.previousRight, c.bottom};
  const Box previousBody{c.previousX, c.previousY, c.previousRight, c.previousBottom};
  const double fastFall = 2.0 / settings.n;

  auto candidate = [&](Chara& b) {
    const double target = b.body.top - c.height;
    // Only a strictly higher landing replaces the one found so far.
    if (landing.set && landing.value <= target) return;
    landing = {true, target, &b};
    // Recorded at once, before it is settled whether the landing is used; c.riding alone tells
    // whether a ride is on.
    c.ridden = b.serial;
    c.riddenBox = b.body;
  };

  eachBlockCharaTouching(c, c.body, [&](Chara& b) {
    touched = true;
    const Box bPrevious{b.previousX, b.previousY, b.previousRight, b.previousBottom};
    if (upper.touches(b.body)) {
      const double hU = depthX(upper, b.body), vU = depthY(upper, b.body);
      // A fast fall can bring the upper half into a block character within one step. If this one
      // was higher than the other before, it still counts as landing on top.
      if (c.vy > fastFall && previousXBox.touches(bPrevious) && c.previousY < b.previousY) {
        diag::trace("D Hit");
        if (b.vy < 0) c.contactDown = 1;
        candidate(b);
      } else if ((hU - vU > 0.4 / settings.n && c.bottom > b.body.bottom) ||
                 (previousXBox.touches(bPrevious) && c.previousY > b.previousY &&
                  !previousBody.touches(bPrevious))) {
        // A bump from below: either the overlap is clearly wider than deep and this body reaches
        // lower, or it was lower before, in the same columns, without touching.
        if (b.vy > 0) c.contactUp = 1;
        pushDown.atLeast(b.body.bottom + 1, &b);
        if (c.riding && c.vy < 0) c.contactDown = 1;
      } else {
        auto rightEdge = [&] {
          if (!covers(b, upper.right, upper.top, upper.right, upper.bottom)) return false;
          c.contactRight = 1;
          // Leaves a gap of half a dot: a left edge of 100 and a width of 32 give x = 67.5 and a
          // right edge of 98.5, where flush would be 99.
          pushLeft.atMost(b.body.left - c.width - 0.5, &b);
          return true;
        };
        auto leftEdge = [&] {
          if (!covers(b, upper.left, upper.top, upper.left, upper.bottom)) return false;
          c.contactLeft = 1;
          pushRight.atLeast(b.body.right + 1.5, &b);
          return true;
        };
        // The leading edge is tried first, and the other only if that one is not covered, so this
        // branch records at most one side push for each block character.
        if (c.dx >= 0) {
          if (!rightEdge()) leftEdge();
        } else {
          if (!leftEdge()) rightEdge();
        }
      }
    } else {
      if (depthX(c.body, b.body) < depthY(c.body, b.body)) {
        if (covers(b, c.right, c.y, c.right, c.bottom)) {
          c.contactRight = 1;
          pushLeft.atMost(b.body.left - c.width - 0.5, &b);
        }
        if (covers(b, c.x, c.y, c.x, c.bottom)) {
          c.contactLeft = 1;
          pushRight.atLeast(b.body.right + 1.5, &b);
        }
      } else if (covers(b, c.x + 1, c.bottom - c.height / 3, c.right - 1, c.bottom)) {
        // Reached when the bottom third of the body is covered, less a dot at each side; for a
        // height of 32 that is the strip from bottom - 10 to bottom.
        if (b.vy < 0) c.contactDown = 1;
        candidate(b);
      }
    }
    return false;
  });

  // Pushed under the first block character that touches the upper half.
  auto pushUnder = [&](bool setUp) {
    // Built again from the present position, because the body may have moved since the upper box
    // was made.
    const Box z{c.x, c.y, c.right, c.y + c.height / 2};
    for (Chara* b : blockCharas_) {
      if (!eligibleBlockChara(*b, c) || !b->body.touches(z)) continue;
      c.jumpCut = 1;
      c.jumpFinished = 1;
      c.inertiaY = 0;
      if (!system.keepImpulseOnBlockChara) c.impulseY = 0;
      c.vy = b->vy;
      c.y = b->body.bottom + 1;
      c.updateBoxY();
      if (setUp && b->vy > 0) c.contactUp = 1;
      return true;
    }
    return false;
  };

  bool landed = false;
  bool sidePushes = true;
  const bool bothSides = pushRight.set && pushLeft.set;
  // A landing goes before a push from above. Squeezed from both sides without a landing, the
  // character is put under whatever touches its upper half, and the side pushes are skipped.
  if (!pushDown.set || landing.set) {
    if (bothSides && !landing.set) {
      pushUnder(false);
      c.contactLeft = c.contactRight = 0;
      sidePushes = false;
    } else if (bothSides) {
      landing.set = false;  // dropped: the side pushes decide
    } else if (landing.set) {
      Chara& b = *landing.by;
      // A carrier moving down does not take along a character whose corner is in a solid block.
      if (b.vy > 0 && cornerSolid(c)) {
        c.riding = 0;
      } else {
        c.inertiaY = 0;
        // The ridden triggers fire here only when the ride begins, not on each renewed landing.
        if (!c.riding) {
          c.riding = 1;
          if (c.isHero()) fire(b, kTriggerRiddenByHero, &c);
          fire(b, kTriggerRidden, &c);
        }
        c.y = landing.value;
        c.updateBoxY();
        c.vy = 0;
        c.airCount = 0;
        c.falling = 0;
        c.jumping = 0;
        c.jumpCut = 0;
        if (c.isHero()) c.jumpBlocked = 0;
        landed = true;
      }
    }
  } else {
    Chara& b = *pushDown.by;
    bool make = true;
    // Under a rising block character the push down is made only if no corner is in a solid block
    // and no other block character is in the space from the new top to the present bottom.
    if (b.vy < 0) {
      make = !cornerSolid(c);
      const Box below{c.x, pushDown.value, c.right, c.bottom};
      for (Chara* o : blockCharas_)
        if (make && o != &b && eligibleBlockChara(*o, c) && o->body.touches(below)) make = false;
    }
    if (make) {
      c.inertiaY = 0;
      c.jumpCut = 1;
      c.jumpFinished = 1;
      if (!system.keepImpulseOnBlockChara) c.impulseY = 0;
      c.vy = b.vy;
      c.y = pushDown.value;
      c.updateBoxY();
      // The push down may have driven the body into the floor, so the vertical block contacts are
      // tested again.
      recheckY(c);
    }
  }
  if (sidePushes && (pushRight.set || pushLeft.set)) {
    for (Push* p : {&pushRight, &pushLeft}) {
      if (!p->set) continue;
      c.inertiaX = 0;
      // The carrier's own sideways push does not count as being pushed aside.
      if (!(c.riding && p->by->serial == c.ridden)) c.pushedAside = 1;
      c.x = p->value;
      c.updateBoxX();
    }
    if (bothSides && !landing.set) {
      // The two side pushes contradict each other, so x goes back to where it began. The side
      // contacts are cleared only if a block character above was found to be put under; otherwise
      // they are still set when pinned is asked.
      c.x = startX;
      c.updateBoxX();
      if (pushUnder(true)) c.contactLeft = c.contactRight = 0;
    }
  }

  if (touched || c.riding) fire(c, kTriggerTouchBlockChara);
  if (c.riding) {
    if (c.isHero()) c.jumpBlocked = 0;
    fire(c, kTriggerOnBlockChara);
  }

  // Crushed: squeezed from both sides, or with every corner inside block characters.
  int result = pinned(c) ? 2 : 0;
  if (!result) {
    // Tests a single dot, and the four corners may each lie in a different block character.
    auto insideAny = [&](double px, double py) {
      return eachBlockCharaTouching(c, Box{px, py, px, py}, [](Chara&) { return true; });
    };
    auto allCorners = [&](const Box& b) {
      return insideAny(b.left, b.top) && insideAny(b.right, b.top) && insideAny(b.left, b.bottom - 1) &&
             insideAny(b.right, b.bottom - 1);
    };
    // The starting body is tested as well, since the pushes above may already have moved the
    // character out of a position where it was enclosed.
    if (touched && (allCorners(c.body) || allCorners(startBody))) result = 2;
  }

  backOffFromBlocks(c);

  // Ride upkeep.
  if (c.riding && !landed) {
    // A landing in this call has just recorded its carrier, so only older rides get here. An
    // upward impulse ends the ride.
    if (c.impulseY < 0) {
      stopRiding(c);
    } else {
      // Reaches 5 dots below the feet, so a carrier that has sunk a little is still found: a
      // bottom of 99 searches 99 to 104.
      const Box strip{c.x, c.bottom, c.right, c.bottom + 5};
      Chara* b = findBySerial(c.ridden);
      if (b && eligibleBlockChara(*b, c) && b->body.touches(strip)) {
        // Renews the position from which ride measures the carrier's next movement; the rider
        // itself is not moved here.
        c.riddenBox = b->body;
      } else {
        Chara* found = nullptr;
        for (Chara* o : blockCharas_)
          if (eligibleBlockChara(*o, c) && o->body.touches(strip)) {
            found = o;
            break;
          }
        if (found) {
          // The first eligible block character under the feet takes over the ride, without firing
          // the ridden triggers.
          c.ridden = found->serial;
          c.riddenBox = found->body;
          c.airCount = 0;
        } else {
          stopRiding(c);
        }
      }
    }
  }
  return result;
}

}  // namespace kestrova::stage
