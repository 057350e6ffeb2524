// Monitors, virtual coordinates, pointer position and change notification on the real X server.
// The layout tests split the one Xvfb screen into monitors with `xrandr --setmonitor` and always
// put the original layout back.
#include "platform/screen/screen.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace platform::screen;

namespace {

int Shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

class ScreenLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    Restore();
  }
  void TearDown() override { Restore(); }
  static void Restore() {
    Shell("xrandr --delmonitor A");
    Shell("xrandr --delmonitor B");
  }
};

}  // namespace

TEST(MonitorLookupTest, PointAndRectangleFindTheRightMonitor) {
  std::vector<Monitor> mons(2);
  mons[0].rcMonitor = RECT{0, 0, 1920, 1080};
  mons[1].rcMonitor = RECT{-1280, 0, 0, 1024};
  struct Case { POINT pt; int want; } points[] = {
      {{0, 0}, 0}, {{1919, 1079}, 0}, {{1920, 0}, -1}, {{-1, 5}, 1}, {{-1280, 1023}, 1},
      {{-5, 1024}, -1}};
  for (const auto &c : points) EXPECT_EQ(MonitorFromPoint(mons, c.pt), c.want) << c.pt.x << "," << c.pt.y;
  struct RCase { RECT rc; int want; } rects[] = {
      {{-100, 0, 50, 10}, 1},      // more of it on the left monitor
      {{-50, 0, 100, 10}, 0},      // more of it on the primary
      {{3000, 0, 3100, 10}, -1},   // on neither
      {{-1280, 0, 1920, 1080}, 0}, // across both: the larger overlap wins
  };
  for (const auto &c : rects) EXPECT_EQ(MonitorFromRect(mons, c.rc), c.want);
}

TEST_F(ScreenLayoutTest, OneScreenIsOneMonitorAtTheOrigin) {
  std::vector<Monitor> mons;
  ASSERT_EQ(EnumMonitors(&mons), S_OK);
  ASSERT_EQ(mons.size(), 1u);
  EXPECT_EQ(mons[0].rcMonitor, (RECT{0, 0, 1920, 1080}));
  RECT inter;
  ASSERT_TRUE(IntersectRect(&inter, mons[0].rcWork, mons[0].rcMonitor));
  EXPECT_EQ(inter, mons[0].rcWork);  // the work area lies within the monitor
  EXPECT_EQ(VirtualScreenRect(), (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(PrimaryScreenSize(), (SIZE{1920, 1080}));
}

TEST_F(ScreenLayoutTest, TwoMonitorsListInOrderWithThePrimaryAtTheOrigin) {
  ChangeWatcher watcher;
  ASSERT_EQ(watcher.Start(), S_OK);
  watcher.TakeChange();
  // The right half is primary, so the left half lies at negative x.
  ASSERT_EQ(Shell("xrandr --setmonitor A 960/254x1080/286+0+0 screen"), 0);
  ASSERT_EQ(Shell("xrandr --setmonitor '*B' 960/254x1080/286+960+0 none"), 0);
  EXPECT_TRUE(watcher.WaitForChange(10000));

  std::vector<Monitor> mons;
  ASSERT_EQ(EnumMonitors(&mons), S_OK);
  ASSERT_EQ(mons.size(), 2u);
  int a = mons[0].name == "A" ? 0 : 1;
  EXPECT_EQ(mons[a].name, "A");
  EXPECT_EQ(mons[1 - a].name, "B");
  EXPECT_TRUE(mons[1 - a].primary);
  EXPECT_EQ(mons[1 - a].rcMonitor, (RECT{0, 0, 960, 1080}));
  EXPECT_EQ(mons[a].rcMonitor, (RECT{-960, 0, 0, 1080}));
  EXPECT_EQ(mons[a].rcRoot, (RECT{0, 0, 960, 1080}));
  POINT origin;
  ASSERT_EQ(VirtualOrigin(&origin), S_OK);
  EXPECT_EQ(origin, (POINT{960, 0}));
  EXPECT_EQ(VirtualScreenRect(), (RECT{-960, 0, 960, 1080}));

  ASSERT_EQ(Shell("xdotool mousemove 100 200"), 0);
  POINT pt;
  ASSERT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt, (POINT{100 - 960, 200}));
  EXPECT_EQ(MonitorFromPoint(mons, pt), a);
}

TEST_F(ScreenLayoutTest, PointerPositionFollowsXdotool) {
  for (POINT want : {POINT{0, 0}, POINT{1919, 1079}, POINT{640, 480}}) {
    ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(want.x) + " " + std::to_string(want.y)), 0);
    POINT pt;
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt, want);
  }
}

TEST(FakeScreenTest, ScriptedMonitorsAndPointerReplaceTheServer) {
  FakeScreen fake;
  fake.monitors.resize(2);
  fake.monitors[0].rcMonitor = fake.monitors[0].rcWork = RECT{0, 0, 800, 600};
  fake.monitors[1].rcMonitor = fake.monitors[1].rcWork = RECT{800, 0, 1600, 600};
  fake.cursor = POINT{900, 10};
  SetFakeScreenForTest(fake);
  std::vector<Monitor> mons;
  EXPECT_EQ(EnumMonitors(&mons), S_OK);
  EXPECT_EQ(mons.size(), 2u);
  POINT pt;
  EXPECT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt, (POINT{900, 10}));
  EXPECT_EQ(VirtualScreenRect(), (RECT{0, 0, 1600, 600}));
  SetFakeScreenForTest(std::nullopt);
}
