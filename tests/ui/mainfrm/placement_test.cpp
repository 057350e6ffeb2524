// Where the main window starts: default size centred in the work area, a remembered rectangle kept
// when it lies inside the virtual screen and centred otherwise.
#include "app/options.h"
#include "ui/mainfrm.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindowPlacement, Rules) {
  const RECT vs{0, 0, 1920, 1080};
  const SIZE primary{1920, 1080};
  const RECT work{0, 0, 1920, 1040};
  const RECT two{0, 0, 3840, 1080};  // two monitors side by side
  const DWORD remember = OPT_REMEMBERWINDOW;
  const struct {
    const char *why;
    DWORD flags;
    RECT stored, virt, work;
    int dpi;
    RECT expected;
  } cases[] = {
      // 700 high, 700 * 1920 / 1080 - 40 = 1204 wide, centred in 1920 x 1040.
      {"no stored rectangle", remember, {}, vs, work, 96, {358, 170, 358 + 1204, 170 + 700}},
      {"not remembered", 0, {10, 10, 810, 610}, vs, work, 96, {358, 170, 1562, 870}},
      // 144 dpi: 1050 high is not less than 1040, so the work-area height; 1040*16/9 - 60 = 1789.
      {"large DPI", 0, {}, vs, work, 144, {65, 0, 65 + 1789, 1040}},
      {"small work area", 0, {}, vs, {0, 0, 800, 600}, 96, {0, 0, 800, 600}},
      {"fits: kept", remember, {100, 50, 900, 650}, vs, work, 96, {100, 50, 900, 650}},
      {"touches the edges: kept", remember, {0, 0, 1920, 1080}, vs, work, 96, {0, 0, 1920, 1080}},
      {"one pixel beyond: centred", remember, {1121, 50, 1921, 650}, vs, work, 96, {560, 220, 1360, 820}},
      {"above the screen: centred", remember, {100, -1, 900, 599}, vs, work, 96, {560, 220, 1360, 820}},
      {"on the second monitor: kept", remember, {2000, 100, 2800, 700}, two, work, 96, {2000, 100, 2800, 700}},
  };
  for (const auto &c : cases) {
    const RECT r = ComputeMainWindowRect(c.flags, c.stored, c.virt, primary, c.work, c.dpi, c.dpi);
    EXPECT_EQ(r, c.expected) << c.why << ": got " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

}  // namespace
