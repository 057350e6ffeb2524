// CDeskDup on the real X server: a window of known pixels comes back exactly at its place, the
// pointer moved with xdotool comes with its XFixes shape, a region across two monitors fails, and a
// screen change gives black frames until the region fits a monitor again.
#include "engine/deskdup.h"
#include "platform/screen/screen.h"
#include "support/errortext.h"
#include "support/testenv.h"
#include "support/xrandr.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using vorlix::test::FirstLocation;
using vorlix::test::Shell;

namespace {


// The monitors as the screen layer sees them, for failure messages.
std::string Layout() {
  std::vector<platform::screen::Monitor> mons;
  platform::screen::EnumMonitors(&mons);
  std::string s;
  for (const auto &m : mons)
    s += m.name + (m.primary ? "*" : "") + " " + std::to_string(m.rcRoot.left) + "," + std::to_string(m.rcRoot.top) + "-" +
         std::to_string(m.rcRoot.right) + "," + std::to_string(m.rcRoot.bottom) + "; ";
  return s;
}

uint32_t PatternPixel(int x, int y) {  // 0x00RRGGBB, distinct over the test window
  return (uint32_t((x * 7 + y * 3) & 0xFF) << 16) | (uint32_t((x ^ (y * 5)) & 0xFF) << 8) |
         uint32_t((x + y * 11) & 0xFF) | (uint32_t(y & 0x80) << 16);
}

// An override-redirect window (the window manager leaves it where it is) whose background pixmap
// holds the pattern, so the server repaints it by itself.
class PatternWindow {
 public:
  PatternWindow(int x, int y, int w, int h) : m_x(x), m_y(y), m_w(w), m_h(h) {
    m_conn = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    const xcb_pixmap_t pix = xcb_generate_id(m_conn);
    xcb_create_pixmap(m_conn, screen->root_depth, pix, screen->root, uint16_t(w), uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, gc, pix, 0, nullptr);
    for (int row = 0; row < h; ++row) {  // a row at a time keeps every request small
      std::vector<uint32_t> line(static_cast<size_t>(w));
      for (int col = 0; col < w; ++col) line[size_t(col)] = PatternPixel(col, row);
      xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, uint16_t(w), 1, 0, int16_t(row), 0,
                    screen->root_depth, uint32_t(w * 4), reinterpret_cast<uint8_t *>(line.data()));
    }
    m_win = xcb_generate_id(m_conn);
    const uint32_t values[] = {pix, 1};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_win, screen->root, int16_t(x), int16_t(y),
                      uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_conn, m_win);
    xcb_free_gc(m_conn, gc);
    xcb_free_pixmap(m_conn, pix);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
  }
  ~PatternWindow() {
    xcb_destroy_window(m_conn, m_win);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    xcb_disconnect(m_conn);
  }
  // Expected frame of a region (root = virtual coordinates here): the pattern where the window is.
  // Pixels outside the window are not compared (nullopt).
  std::optional<uint32_t> Expected(int sx, int sy) const {
    if (sx < m_x || sy < m_y || sx >= m_x + m_w || sy >= m_y + m_h) return std::nullopt;
    return 0xFF000000u | PatternPixel(sx - m_x, sy - m_y);
  }

 private:
  xcb_connection_t *m_conn;
  xcb_window_t m_win;
  int m_x, m_y, m_w, m_h;
};

uint32_t At(const std::vector<BYTE> &frame, int w, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &frame[(size_t(y) * w + x) * 4], 4);
  return v;
}

// Number of pixels of the region that differ from the window's pattern.
int Mismatches(const std::vector<BYTE> &frame, const RECT &region, const PatternWindow &win) {
  const int w = region.Width();
  int bad = 0;
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x)
      if (auto e = win.Expected(x, y); e && At(frame, w, x - region.left, y - region.top) != *e) ++bad;
  return bad;
}

// Copies frames until `done` holds or time runs out (the compositor shows new windows a little
// later); returns whether it held.
bool CaptureUntil(CDeskDup &dd, std::vector<BYTE> &frame, const std::function<bool()> &done,
                  int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (FAILED(dd.CopyFrameBuffer(frame.data()))) return false;
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // frame pacing, as a capture loop
  }
  return false;
}

class DeskDupX11Test : public vorlix::test::MonitorLayoutTest {
 protected:
  CErrorHolder errors;
};

}  // namespace

TEST_F(DeskDupX11Test, AKnownPatternComesBackPixelExactAtItsPlace) {
  PatternWindow win(300, 200, 256, 160);
  Shell("xdotool mousemove 1800 1000");  // keep the pointer out of the way (it is not in the image)
  const RECT regions[] = {
      {300, 200, 556, 360},  // exactly the window
      {340, 230, 500, 300},  // inside it, not at its corner
      {0, 0, 1920, 1080},    // the whole screen
      {250, 150, 331, 217},  // across its top-left corner, odd sizes
  };
  for (const RECT &region : regions) {
    SCOPED_TRACE(region.left);
    CDeskDup dd;
    dd.m_pErrors = &errors;
    ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors) << " with " << Layout();
    std::vector<BYTE> frame(size_t(region.Width()) * region.Height() * 4);
    EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, region, win) == 0; }))
        << Mismatches(frame, region, win) << " pixels differ";
    // Every pixel is opaque, the ones outside the window too.
    for (size_t i = 3; i < frame.size(); i += 4) ASSERT_EQ(frame[i], 0xFF);
  }
  EXPECT_EQ(FirstLocation(errors), "");
}

TEST_F(DeskDupX11Test, APointerMovedWithXdotoolComesWithItsShape) {
  const RECT region{200, 100, 800, 500};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors);
  std::vector<BYTE> frame(size_t(region.Width()) * region.Height() * 4);
  for (POINT at : {POINT{400, 300}, POINT{201, 101}, POINT{1500, 900}}) {
    SCOPED_TRACE(at.x);
    ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)), 0);
    ASSERT_TRUE(CaptureUntil(dd, frame, [&] {
      const auto &c = dd.m_cursor;
      return c.ptPosition.x + c.shapeInfo.HotSpot.x == at.x - region.left &&
             c.ptPosition.y + c.shapeInfo.HotSpot.y == at.y - region.top;
    }));
    EXPECT_TRUE(dd.m_cursor.bVisible);  // on the region's monitor, inside the region or not
  }
  // The shape is XFixes' cursor image, as premultiplied colour.
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  auto *img = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
  ASSERT_NE(img, nullptr);
  const auto &si = dd.m_cursor.shapeInfo;
  EXPECT_EQ(si.Type, DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR);
  EXPECT_EQ(si.Width, img->width);
  EXPECT_EQ(si.Height, img->height);
  EXPECT_EQ(si.Pitch, img->width * 4u);
  EXPECT_EQ(si.HotSpot, (POINT{img->xhot, img->yhot}));
  ASSERT_GE(dd.m_cursor.nShapeBufferSize, si.Pitch * si.Height);
  EXPECT_EQ(std::memcmp(dd.m_cursor.pShapeBuffer, xcb_xfixes_get_cursor_image_cursor_image(img),
                        size_t(si.Pitch) * si.Height),
            0);
  EXPECT_TRUE(dd.m_cursor.bHasPixels == FALSE || dd.m_cursor.bVisible);
  std::free(img);
  xcb_disconnect(c);

  // Drawn into the frame it covers the screen under the hot spot.
  ASSERT_EQ(Shell("xdotool mousemove 400 300"), 0);
  ASSERT_TRUE(CaptureUntil(dd, frame, [&] { return dd.m_cursor.bVisible && dd.m_cursor.bHasPixels; }));
  std::vector<BYTE> drawn = frame;
  DrawPointerShape(drawn.data(), region.Width(), region.Height(), &dd.m_cursor);
  EXPECT_NE(drawn, frame);
  EXPECT_EQ(FirstLocation(errors), "");
}

TEST_F(DeskDupX11Test, ARegionAcrossTwoMonitorsFailsAndOneInsideTheRightMonitorWorks) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  {
    const RECT across{900, 100, 1000, 200};
    CDeskDup dd;
    dd.m_pErrors = &errors;
    EXPECT_EQ(dd.Initialize(&across), E_FAIL);
    EXPECT_EQ(FirstLocation(errors), "in CDeskDup::DxGetDuplication, deskdup on line 292");
  }
  PatternWindow win(1000, 300, 200, 100);
  const RECT inside{980, 280, 1220, 420};
  CErrorHolder holder;
  CDeskDup dd;
  dd.m_pErrors = &holder;
  ASSERT_EQ(dd.Initialize(&inside), S_OK) << FirstLocation(holder);
  EXPECT_EQ(dd.m_rcOutput, (RECT{960, 0, 1920, 1080}));
  EXPECT_EQ(dd.m_rcRegion, (RECT{20, 280, 260, 420}));
  std::vector<BYTE> frame(size_t(inside.Width()) * inside.Height() * 4);
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, inside, win) == 0; }));
  // The pointer counts as visible only on the region's monitor.
  ASSERT_EQ(Shell("xdotool mousemove 100 100"), 0);
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return !dd.m_cursor.bVisible; }));
  ASSERT_EQ(Shell("xdotool mousemove 1100 350"), 0);
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return dd.m_cursor.bVisible == TRUE; }));
  EXPECT_EQ(dd.m_cursor.ptPosition.x + dd.m_cursor.shapeInfo.HotSpot.x, 1100 - 980);
}

TEST_F(DeskDupX11Test, AStillDesktopRepeatsItsImageAndChangesShowUp) {
  Shell("xdotool mousemove 1800 1000");
  const RECT region{600, 500, 700, 600};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors);
  std::vector<BYTE> first(100 * 100 * 4), frame(first.size());
  ASSERT_EQ(dd.CopyFrameBuffer(first.data()), S_OK);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
    EXPECT_TRUE(frame == first);
  }
  {
    // A window drawn after the capture started comes in with the next frames...
    PatternWindow win(620, 520, 50, 40);
    EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, region, win) == 0; }));
  }
  // ...and so does the desktop under it when it goes away.
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return frame == first; }));
  EXPECT_EQ(FirstLocation(errors), "");
}

TEST_F(DeskDupX11Test, AScreenChangeGivesBlackFramesThenLiveFramesAgain) {
  PatternWindow win(900, 100, 100, 100);
  Shell("xdotool mousemove 950 150");
  const RECT region{900, 100, 1000, 200};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors);
  std::vector<BYTE> frame(100 * 100 * 4);
  ASSERT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, region, win) == 0; }));
  EXPECT_TRUE(dd.m_cursor.bVisible);

  // Split the screen: the region now lies across two monitors and cannot be duplicated.
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  const std::vector<BYTE> black(frame.size(), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
    EXPECT_TRUE(frame == black);
    EXPECT_FALSE(dd.m_cursor.bVisible);
  }
  EXPECT_EQ(FirstLocation(errors), "in CDeskDup::DxAcquireNextFrame, deskdup on line 476");

  // Back to one monitor: the same desktop rectangle is live again.
  RestoreLayout();
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, region, win) == 0; }));
  EXPECT_TRUE(dd.m_cursor.bVisible);
}

TEST_F(DeskDupX11Test, LayoutChangesDuringCaptureNeverFailIt) {
  // Whole-screen capture while the layout flips between one and two monitors: every frame is
  // either live or black, and the capture is live again at the end.
  const RECT region{0, 0, 1920, 1080};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors);
  std::atomic<bool> done{false};
  std::atomic<int> frames{0}, failures{0};
  std::thread capture([&] {
    std::vector<BYTE> frame(size_t(1920) * 1080 * 4);
    while (!done) {
      if (FAILED(dd.CopyFrameBuffer(frame.data()))) {
        ++failures;
        return;
      }
      ++frames;
    }
  });
  for (int i = 0; i < 6; ++i) {
    vorlix::test::SplitIntoTwoMonitors();
    RestoreLayout();
  }
  done = true;
  capture.join();
  EXPECT_EQ(failures, 0) << FirstLocation(errors);
  EXPECT_GT(frames, 0);
  std::vector<BYTE> frame(size_t(1920) * 1080 * 4);
  PatternWindow win(10, 10, 50, 50);
  EXPECT_TRUE(CaptureUntil(dd, frame, [&] { return Mismatches(frame, region, win) == 0; }));
}

TEST(DeskDupNoDisplayTest, WithoutADisplayEveryDriverTypeFails) {
  const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":987", 1);  // nothing listens there
  CErrorHolder errors;
  CDeskDup dd;
  dd.m_pErrors = &errors;
  const RECT region{0, 0, 10, 10};
  EXPECT_EQ(dd.Initialize(&region), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(FirstLocation(errors), "in CDeskDup::Initialize, deskdup on line 31");
  if (saved.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", saved.c_str(), 1);
}
