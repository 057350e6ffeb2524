// Where full-screen playback puts the main window and the floating controls.
#include "ui/mainfrm.h"

#include <gtest/gtest.h>

namespace {

TEST(FullScreenLayout, CoversTheMonitorAndCentresTheControlsOnItsBottomEdge) {
  struct Case {
    RECT monitor;
    int border, paneHeight, caption, gap;
    RECT frame, controls;
  } cases[] = {
      // The primary 1920 x 1080 monitor with a one-pixel border.
      {{0, 0, 1920, 1080}, 1, 80, 20, 8, {-1, -1, 1921, 1081}, {320, 972, 1600, 1080}},
      // A monitor left of the primary: negative coordinates, the width 853 centred (truncating).
      {{-1280, 0, 0, 1024}, 1, 80, 20, 8, {-1281, -1, 1, 1025}, {-1066, 916, -213, 1024}},
      // One below it, at 144 dpi (the gap is 12 pixels there).
      {{0, 1080, 2560, 2520}, 1, 120, 30, 12, {-1, 1079, 2561, 2521}, {427, 2358, 2133, 2520}},
  };
  for (const Case &c : cases) {
    const FULLSCREEN_LAYOUT l = ComputeFullScreenLayout(c.monitor, c.border, c.border, c.paneHeight, c.caption, c.gap);
    EXPECT_EQ(c.frame, l.rcFrame) << c.monitor.left << "," << c.monitor.top;
    EXPECT_EQ(c.controls, l.rcControls) << c.monitor.left << "," << c.monitor.top;
  }
}

}  // namespace
