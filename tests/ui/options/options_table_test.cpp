// The option tables of the frame's commands: which percent item carries the mark, and the
// placement bits of the watermark and webcam position grids with the item that shows them.
#include "app/options.h"
#include "ui/mainfrm.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionTables, PercentItems) {
  // value, the item that carries the mark (0 = Other, -1 = none).
  const struct {
    int value, marked;
  } cases[] = {{10, 1}, {60, 6}, {100, 10}, {0, 0}, {65, 0}, {5, 0}, {-10, 0}, {110, -1}, {200, -1}};
  for (const auto &c : cases)
    for (int n = 0; n <= 10; ++n)
      EXPECT_EQ(PercentItemChecked(n, c.value), n == c.marked) << "value " << c.value << " item " << n;
}

TEST(OptionTables, WatermarkGrid) {
  const DWORD anchors = ST_TOP | ST_BOTTOM | ST_LEFT | ST_RIGHT;
  const DWORD expected[9] = {ST_TOP | ST_LEFT, ST_TOP, ST_TOP | ST_RIGHT, ST_LEFT, 0, ST_RIGHT,
                             ST_BOTTOM | ST_LEFT, ST_BOTTOM, ST_BOTTOM | ST_RIGHT};
  for (UINT i = 0; i < 9; ++i) {
    const DWORD flags = ApplyWatermarkPosition(ST_TEXT | ST_BOTTOM | ST_RIGHT | 0x100, ID_WATERMARK_POS_FIRST + i);
    EXPECT_EQ(flags & anchors, expected[i]) << i;
    EXPECT_EQ(flags & ~anchors, ST_TEXT | 0x100u) << "other bits stay";
    EXPECT_EQ(WatermarkPositionCommand(flags), ID_WATERMARK_POS_FIRST + i);
  }
  // Both vertical bits read as top, both horizontal as left.
  EXPECT_EQ(WatermarkPositionCommand(ST_TOP | ST_BOTTOM | ST_LEFT | ST_RIGHT), ID_WATERMARK_POS_FIRST);
}

TEST(OptionTables, WebcamGrid) {
  const UINT nibbles[9] = {5, 1, 9, 4, 0, 8, 6, 2, 10};
  for (UINT i = 0; i < 9; ++i) {
    const UINT flags = ApplyWebcamPosition(WEBCAM_LARGE | WEBCAM_TOP | WEBCAM_RIGHT | 0x100, ID_WEBCAM_POS_FIRST + i);
    EXPECT_EQ(flags, WEBCAM_LARGE | nibbles[i]) << "size kept, every other bit replaced";
    EXPECT_EQ(WebcamPositionCommand(flags), ID_WEBCAM_POS_FIRST + i);
  }
  EXPECT_EQ(ApplyWebcamPosition(WEBCAM_LARGE, ID_WEBCAM_POS_FIRST + 8), WEBCAM_LARGE | 10u);
  EXPECT_EQ(ApplyWebcamPosition(WEBCAM_SMALL | WEBCAM_LARGE, ID_WEBCAM_POS_FIRST), WEBCAM_SMALL | WEBCAM_LARGE | 5u);
  EXPECT_EQ(WebcamPositionCommand(3), 0u) << "top and bottom together match no item";
}

}  // namespace
