// Monitors, virtual coordinates, pointer position and change notification on the real X server.
// The layout tests split the one Xvfb screen into monitors with `xrandr --setmonitor` and always
// put the original layout back.
#include "platform/screen/screen.h"
#include "support/testenv.h"
#include "support/xrandr.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>

using namespace platform::screen;

using vorlix::test::Shell;

// Found by the test framework (RECT is in the global namespace) when it prints a rectangle.
static std::ostream &operator<<(std::ostream &os, const RECT &r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

using ScreenLayoutTest = vorlix::test::MonitorLayoutTest;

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

namespace {

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

// A dock window that reserves `top` pixels along the top edge of the screen.
class TopStrut {
 public:
  explicit TopStrut(uint32_t top) {
    m_conn = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_win = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_win, screen->root, 0, 0, 1920, uint16_t(top), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t dock = Atom(m_conn, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_win, Atom(m_conn, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    const uint32_t strut[12] = {0, 0, top, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_win, Atom(m_conn, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_win, Atom(m_conn, "_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(m_conn, m_win);
    xcb_flush(m_conn);
  }
  ~TopStrut() {
    xcb_destroy_window(m_conn, m_win);
    xcb_flush(m_conn);
    xcb_disconnect(m_conn);
  }

 private:
  xcb_connection_t *m_conn;
  xcb_window_t m_win;
};

// Polls the first monitor's work area until it equals `want` or 10 s pass (the window manager
// updates _NET_WORKAREA asynchronously); returns the last one seen.
RECT WaitForWorkArea(const RECT &want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  RECT seen{};
  do {
    std::vector<Monitor> mons;
    if (SUCCEEDED(EnumMonitors(&mons)) && !mons.empty()) seen = mons[0].rcWork;
    if (seen == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return seen;
}

}  // namespace

TEST_F(ScreenLayoutTest, WorkAreaLeavesOutWhatDocksReserve) {
  {
    TopStrut strut(40);
    EXPECT_EQ(WaitForWorkArea(RECT{0, 40, 1920, 1080}), (RECT{0, 40, 1920, 1080}));
    // Split into two monitors: each gets its part of the work area (the window manager may
    // rework the area after the change, so wait for it to settle).
    ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
    std::vector<Monitor> mons;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto split = [&] {
      if (FAILED(EnumMonitors(&mons)) || mons.size() != 2) return false;
      for (const Monitor &m : mons)
        if (m.rcWork != RECT{m.rcMonitor.left, 40, m.rcMonitor.right, 1080}) return false;
      return true;
    };
    while (!split() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(mons.size(), 2u);
    for (const Monitor &m : mons)
      EXPECT_EQ(m.rcWork, (RECT{m.rcMonitor.left, 40, m.rcMonitor.right, 1080})) << m.name;
    RestoreLayout();
  }
  EXPECT_EQ(WaitForWorkArea(RECT{0, 0, 1920, 1080}), (RECT{0, 0, 1920, 1080}));
}
