/*
 * Checks cursor movement with literal states and no scene or fake services. Grid steps wrap at the
 * edges, while list steps clamp and move a scroll offset that the caller owns. Stacked states let
 * a nested menu move its cursor without losing the one below, and the pop mode decides what the
 * uncovered state holds.
 */
#include "scenes/menu_cursor.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(MenuCursor, GridStepWrapsBothWaysAndPlacesTheCursor) {
  MenuCursor c;
  // Up from row 0 of 7 wraps to row 6, so y becomes 240 + 6 * 32 = 432.
  c.gridStep(kDirUp, 192, 240, 0, 32, 1, 7);
  EXPECT_EQ(c.current().row, 6);
  EXPECT_EQ(c.current().y, 240 + 6 * 32);
  c.gridStep(kDirDown, 192, 240, 0, 32, 1, 7);
  EXPECT_EQ(c.current().row, 0);
  EXPECT_EQ(c.current().x, 192);
  // Up wins over down, left over right, as the bits are tested in that order.
  c.gridStep(kDirUp | kDirDown | kDirLeft | kDirRight, 0, 0, 10, 10, 3, 2);
  EXPECT_EQ(c.current().row, 1);
  EXPECT_EQ(c.current().column, 2);
  // Negative sizes leave everything alone.
  c.gridStep(kDirDown, 0, 0, 1, 1, -1, 2);
  EXPECT_EQ(c.current().row, 1);
}

TEST(MenuCursor, PushCopiesTheParentOnlyWhenAskedAndPopModes) {
  MenuCursor c;
  c.current() = {1, 2, 3, 4};
  c.push(true);  // only one state below: starts at zero
  EXPECT_EQ(c.current().row, 0);
  c.current() = {5, 6, 7, 8};
  c.push(true);  // copies the state below it
  EXPECT_EQ(c.current().row, 6);
  c.current().row = 9;
  // Restore carries the popped row 9 down over the 6 that lay below.
  c.pop(MenuCursor::PopMode::Restore);
  EXPECT_EQ(c.current().row, 9);
  // Keep drops the 9 and leaves the bottom state's own row 2 as it was.
  c.pop(MenuCursor::PopMode::Keep);
  EXPECT_EQ(c.current().row, 2);
  c.pop(MenuCursor::PopMode::Zero);  // a single state is never popped
  EXPECT_EQ(c.depth(), 1u);
  EXPECT_EQ(c.current().row, 2);
  c.push(false);
  // With two states the pop goes through, and Zero clears the uncovered row, which was 2.
  c.pop(MenuCursor::PopMode::Zero);
  EXPECT_EQ(c.current().row, 0);
}

// Indices count from the start of the whole list, and a top is the index of the first visible row.
struct ListCase {
  const char* name;
  int startIndex, startTop;
  uint32_t dirs;
  int wantIndex, wantTop;
};

class ListStep : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListStep, ScrollsPagesAndNeverWraps) {
  const ListCase& k = GetParam();
  MenuCursor c;
  c.current().row = k.startIndex;
  int32_t top = k.startTop;
  // 99 stored-story slots, ten visible rows, as the title's list uses them.
  c.listStep(k.dirs, MenuCursor::Axis::Row, top, 160, 16, 160, 10, 99, true);
  EXPECT_EQ(c.current().row, k.wantIndex);
  EXPECT_EQ(top, k.wantTop);
  // The cursor is drawn relative to the top: page_right ends at index 11 with top 9, so y is 160 +
  // 16 * 2 = 192.
  EXPECT_EQ(c.current().y, 160 + 16 * (k.wantIndex - k.wantTop));
  EXPECT_EQ(c.current().x, 160);
}

// A page moves index and top by nine, one less than the visible rows. From 90 that would reach 99,
// so it stops at 98, with the top at 99 - 10 = 89.
INSTANTIATE_TEST_SUITE_P(Cases, ListStep,
                         ::testing::Values(ListCase{"down_inside", 3, 0, kDirDown, 4, 0},
                                           ListCase{"down_last_visible_scrolls", 9, 0, kDirDown, 10, 1},
                                           ListCase{"up_at_top_scrolls", 5, 5, kDirUp, 4, 4},
                                           ListCase{"up_at_first_stays", 0, 0, kDirUp, 0, 0},
                                           ListCase{"down_at_last_stays", 98, 89, kDirDown, 98, 89},
                                           ListCase{"page_right", 2, 0, kDirRight, 11, 9},
                                           ListCase{"page_right_at_end_goes_last", 90, 89, kDirRight, 98, 89},
                                           ListCase{"page_left", 20, 18, kDirLeft, 11, 9},
                                           ListCase{"page_left_at_start_goes_first", 4, 0, kDirLeft, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the second argument bit 2 stands for up and down, bit 1 for left and right.
TEST(MenuCursor, CursorSoundListensToTheGivenAxes) {
  EXPECT_TRUE(MenuCursor::cursorSound(kDirUp, 2));
  EXPECT_FALSE(MenuCursor::cursorSound(kDirUp, 1));
  EXPECT_TRUE(MenuCursor::cursorSound(kDirRight, 1));
  EXPECT_FALSE(MenuCursor::cursorSound(0, 3));
}

}  // namespace
}  // namespace kestrova
