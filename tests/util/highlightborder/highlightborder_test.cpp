// The region border: strip geometry against monitor edges (two scripted monitors side by side),
// the refusals, the blink state machine tick by tick, and the real 60 ms timer on the X server.
#include "platform/framework/wnd.h"
#include "platform/screen/screen.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "util/highlightborder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

using vorlix::test::SpinUntil;

class Border : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    // Two monitors: the primary 960 x 1080 at the origin and a second one to its right.
    platform::screen::FakeScreen fake;
    fake.monitors = {{"A", {0, 0, 960, 1080}, {0, 0, 960, 1080}, {0, 0, 960, 1080}, true},
                     {"B", {960, 0, 1920, 1080}, {960, 0, 1920, 1080}, {960, 0, 1920, 1080}, false}};
    platform::screen::SetFakeScreenForTest(fake);
  }
  void TearDown() override { platform::screen::SetFakeScreenForTest(std::nullopt); }
  void Tick(CHighlightBorder &b) {
    HighlightBorderWndProc(b.m_hWnds[0], 0x0113, reinterpret_cast<WPARAM>(&b), 0);
  }
};

TEST_F(Border, StripsLieOutsideTheRectangleClippedToItsMonitor) {
  struct Case {
    RECT rect;
    RECT top, left, bottom, right;
  } cases[] = {
      // In the middle of the primary monitor: four full strips, corners in top and bottom.
      {{100, 100, 300, 200}, {95, 95, 305, 100}, {95, 100, 100, 200}, {95, 200, 305, 205},
       {300, 100, 305, 200}},
      // At the left edge of the primary monitor: no left strip, the others clipped at x = 0.
      {{0, 100, 300, 200}, {0, 95, 305, 100}, {}, {0, 200, 305, 205}, {300, 100, 305, 200}},
      // Mostly on the second monitor, touching their shared edge: clipped to the second one.
      {{960, 500, 1500, 700}, {960, 495, 1505, 500}, {}, {960, 700, 1505, 705},
       {1500, 500, 1505, 700}},
      // Exactly a monitor: shown, but every strip lies outside and stays empty.
      {{960, 0, 1920, 1080}, {}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    CHighlightBorder b;
    ASSERT_TRUE(b.Show(&c.rect));
    EXPECT_EQ(c.top, b.GetStripRect(0));
    EXPECT_EQ(c.left, b.GetStripRect(1));
    EXPECT_EQ(c.bottom, b.GetStripRect(2));
    EXPECT_EQ(c.right, b.GetStripRect(3));
    for (int i = 0; i < 4; ++i) {
      QWidget *w = fw::WidgetFromHandle(b.m_hWnds[i]);
      ASSERT_NE(nullptr, w);
      EXPECT_EQ(!b.GetStripRect(i).IsEmpty(), w->isVisible()) << i;
    }
    EXPECT_EQ(220, b.m_nAlpha);
  }
}

TEST_F(Border, EmptyOrAllAroundRectanglesShowNothingAndHideIsIdempotent) {
  CHighlightBorder b;
  const RECT empty{100, 100, 100, 300};
  EXPECT_FALSE(b.Show(&empty));
  const RECT around{-10, -10, 970, 1090};  // out of the primary monitor on all four sides
  EXPECT_FALSE(b.Show(&around));
  EXPECT_FALSE(b.m_bActive);
  b.Hide();
  b.Hide();
  const RECT ok{10, 10, 50, 50};
  ASSERT_TRUE(b.Show(&ok));
  const HWND first = b.m_hWnds[0];
  // Show again replaces the old border.
  ASSERT_TRUE(b.Show(&ok));
  EXPECT_NE(first, b.m_hWnds[0]);
  b.Hide();
  EXPECT_FALSE(b.m_bActive);
  EXPECT_EQ(nullptr, b.m_hWnds[0]);
  b.Hide();
}

TEST_F(Border, BlinkFallsToZeroRisesBackAndCountsBlinks) {
  CHighlightBorder b;
  const RECT r{100, 100, 300, 200};
  ASSERT_TRUE(b.Show(&r));
  // 22 ticks down (220 -> 0), then 22 up (0 -> 220): one blink is 44 ticks.
  std::vector<int> alphas;
  for (int i = 0; i < 44; ++i) {
    Tick(b);
    alphas.push_back(b.m_nAlpha);
  }
  EXPECT_EQ(210, alphas[0]);
  EXPECT_EQ(10, alphas[20]);
  EXPECT_EQ(0, alphas[21]);  // bottom: count + 1, rising
  EXPECT_EQ(1, b.m_nBlinkCount);
  EXPECT_EQ(10, alphas[22]);
  EXPECT_EQ(210, alphas[42]);
  EXPECT_EQ(220, alphas[43]);  // top: falling again
  EXPECT_FALSE(b.m_bRising);
  QWidget *w = fw::WidgetFromHandle(b.m_hWnds[0]);
  EXPECT_NEAR(220 / 255.0, w->windowOpacity(), 0.01);

  // With a limit, the border hides itself at the bottom of the last blink.
  b.m_nBlinkLimit = 2;
  for (int i = 0; i < 22 && b.m_bActive; ++i) Tick(b);
  EXPECT_FALSE(b.m_bActive);
  EXPECT_EQ(2, b.m_nBlinkCount);
}

// The opacity as the X server holds it (_NET_WM_WINDOW_OPACITY, 0..0xFFFFFFFF), read through a
// connection of its own; -1 when the window has none.
long long ServerOpacity(xcb_connection_t *c, xcb_window_t w) {
  auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 22, "_NET_WM_WINDOW_OPACITY"), nullptr);
  if (!atom) return -1;
  auto *p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  std::free(atom);
  long long v = -1;
  if (p && xcb_get_property_value_length(p) == 4) v = *static_cast<const uint32_t *>(xcb_get_property_value(p));
  std::free(p);
  return v;
}

// Each step reaches the X server as it is made, not with later traffic: the compositor sees
// the 60 ms steps, not a jump now and then.
TEST_F(Border, EveryOpacityStepReachesTheServerAtOnce) {
  CHighlightBorder b;
  const RECT r{100, 100, 300, 200};
  ASSERT_TRUE(b.Show(&r));
  QWidget *top = fw::WidgetFromHandle(b.m_hWnds[0]);
  ASSERT_TRUE(SpinUntil([&] { return top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed(); }));
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const auto window = xcb_window_t(top->winId());
  // No event loop runs between the steps: nothing else would send what the step queued. The
  // server takes the step in its own time (requests of two clients have no order), so each step
  // is awaited, without the event loop.
  for (int i = 0; i < 24; ++i) {
    Tick(b);
    const double want = b.m_nAlpha / 255.0 * 0xFFFFFFFFu;
    long long seen = -1;
    const bool arrived = vorlix::test::WaitForCondition(
        [&] { return std::abs(double(seen = ServerOpacity(c, window)) - want) < 0x01000000; },
        std::chrono::seconds(5));
    EXPECT_TRUE(arrived) << "step " << i << ": the server holds " << seen << ", the border " << want;
    if (!arrived) break;
  }
  xcb_disconnect(c);
}

TEST_F(Border, TheRealTimerBlinksEverySixtyMilliseconds) {
  CHighlightBorder b;
  const RECT r{100, 100, 300, 200};
  ASSERT_TRUE(b.Show(&r));
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(SpinUntil([&] { return b.m_nBlinkCount >= 1; }, 10000));
  EXPECT_GE(t.elapsed(), 21 * 60 - 100);  // 22 ticks to the bottom, some slack for timer jitter
  b.Hide();
  EXPECT_FALSE(b.m_bActive);
}

}  // namespace
