// Window helpers against the real X server and window manager (openbox): frame bounds, the
// maximised clip to the work area, picking the window under a point past helper windows, and
// activation of a responsive versus a hung window.
#include "support/eventloop.h"
#include "support/testenv.h"
#include "util/windowhelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace platform::screen;

namespace {

using vorlix::test::SpinUntil;

// A bare X client window, managed by the window manager, with a class name and optionally
// taking part in _NET_WM_PING without ever answering (a hung program).
class RawWindow {
 public:
  RawWindow(int x, int y, int w, int h, const char *cls, bool pingButNeverAnswer) {
    c_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    const uint32_t values[] = {s->white_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, s->root, int16_t(x), int16_t(y), uint16_t(w),
                      uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    std::string wmClass = std::string("raw") + '\0' + cls + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.data());
    // Ask for the position we give (program-specified position hint).
    uint32_t hints[18] = {};
    hints[0] = 4 | 8;  // PPosition | PSize
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = uint32_t(w);
    hints[4] = uint32_t(h);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (pingButNeverAnswer) {
      const xcb_atom_t protocols = Intern("WM_PROTOCOLS");
      const xcb_atom_t ping = Intern("_NET_WM_PING");
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, protocols, XCB_ATOM_ATOM, 32, 1, &ping);
    }
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~RawWindow() { xcb_disconnect(c_); }
  XWindow id() const { return id_; }

 private:
  xcb_atom_t Intern(const char *name) {
    auto *r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  xcb_connection_t *c_;
  xcb_window_t id_;
};

bool Listed(XWindow w) {
  for (XWindow t : TopLevelWindows())
    if (t == w) return true;
  return false;
}

RECT VirtualOf(const QRect &r) {
  const QPoint o = QGuiApplication::primaryScreen()->geometry().topLeft();
  return RECT{r.left() - o.x(), r.top() - o.y(), r.left() + r.width() - o.x(),
              r.top() + r.height() - o.y()};
}

class WindowHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
  }
  std::unique_ptr<QWidget> ShowWidget(const QRect &geometry) {
    auto w = std::make_unique<QWidget>();
    w->setGeometry(geometry);
    w->show();
    const XWindow id = XWindow(w->winId());
    EXPECT_TRUE(SpinUntil([&] { return Listed(id) && IsWindowFramed(id); }, 10000));
    return w;
  }
};

TEST_F(WindowHelpers, FramedWindowCoversItsFrameAndMaximisedStopsAtTheWorkArea) {
  auto w = ShowWidget(QRect(200, 200, 400, 300));
  const XWindow id = XWindow(w->winId());
  RECT r;
  ASSERT_TRUE(SpinUntil([&] {
    QCoreApplication::processEvents();
    return GetWindowRectEx(id, &r) && r == VirtualOf(w->frameGeometry());
  }, 10000)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  RECT client;
  ASSERT_TRUE(GetClientRect(id, &client));
  EXPECT_LT(r.top, client.top);  // the title bar belongs to the window's rectangle

  w->showMaximized();
  ASSERT_TRUE(SpinUntil([&] { return IsWindowMaximized(id); }, 10000));
  const RECT work = VirtualOf(QGuiApplication::primaryScreen()->availableGeometry());
  ASSERT_TRUE(GetWindowRectEx(id, &r));
  EXPECT_GE(r.left, work.left);
  EXPECT_GE(r.top, work.top);
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);
  EXPECT_FALSE(r.IsEmpty());

  EXPECT_FALSE(GetWindowRectEx(0x7FFFFFF0, &r));
  EXPECT_TRUE(r.IsEmpty());
}

TEST_F(WindowHelpers, PickSkipsHelperClassesAndCallerWindows) {
  auto below = ShowWidget(QRect(300, 300, 500, 400));
  const XWindow belowId = XWindow(below->winId());
  RawWindow helper(350, 350, 200, 200, "NetUIHWNDx", false);
  ASSERT_TRUE(SpinUntil([&] { return Listed(helper.id()) && IsWindowVisible(helper.id()); }, 10000));
  // Stacked above the window below it (docks such as the tray host stay above both).
  ASSERT_TRUE(SpinUntil([&] {
    const auto list = TopLevelWindows();
    const auto h = std::find(list.begin(), list.end(), helper.id());
    const auto b = std::find(list.begin(), list.end(), belowId);
    return h != list.end() && b != list.end() && h < b;
  }, 10000));
  EXPECT_EQ("NetUIHWND", GetWindowClassName(helper.id(), 9));

  RECT hr;
  ASSERT_TRUE(GetWindowRectEx(helper.id(), &hr));
  FIND_WINDOW_DATA d{{(hr.left + hr.right) / 2, (hr.top + hr.bottom) / 2}, FALSE, 0, 0, 0};
  EnumWindows(&FindWindowAtPointProc, LPARAM(&d));
  EXPECT_EQ(belowId, d.hwndFound);

  // The caller's own window is skipped too: nothing (of ours) is found at that point then.
  FIND_WINDOW_DATA skip{d.pt, TRUE, belowId, 0, 0};
  EnumWindows(&FindWindowAtPointProc, LPARAM(&skip));
  EXPECT_NE(belowId, skip.hwndFound);
  EXPECT_NE(helper.id(), skip.hwndFound);
}

TEST_F(WindowHelpers, ForegroundForAResponsiveWindowButNotForAHungOne) {
  auto a = ShowWidget(QRect(100, 100, 300, 200));
  auto b = ShowWidget(QRect(500, 100, 300, 200));
  const XWindow aId = XWindow(a->winId());
  // Let the window manager finish focusing the newest window first, so that it does not take the
  // focus back after our request.
  SpinUntil([&] { return GetActiveWindow() == XWindow(b->winId()); }, 3000);
  ASSERT_TRUE(ForceForegroundWindow(aId));
  EXPECT_EQ(aId, GetActiveWindow());
  ASSERT_TRUE(ForceForegroundWindow(b.get()));
  EXPECT_EQ(XWindow(b->winId()), GetActiveWindow());

  RawWindow hung(900, 100, 200, 200, "Hung", true);
  ASSERT_TRUE(SpinUntil([&] { return Listed(hung.id()) && IsWindowVisible(hung.id()); }, 10000));
  // The manager may focus the new window on its own; then put ours in front again.
  SpinUntil([&] { return GetActiveWindow() == hung.id(); }, 3000);
  ASSERT_TRUE(ForceForegroundWindow(b.get()));
  const XWindow before = GetActiveWindow();
  ASSERT_EQ(XWindow(b->winId()), before);
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(ForceForegroundWindow(hung.id()));
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_GE(t.elapsed(), 200);
  EXPECT_EQ(before, GetActiveWindow());
  EXPECT_FALSE(ForceForegroundWindow(XWindow(0)));
}

TEST_F(WindowHelpers, FolderBrowserStartsAtTheFolderAndShowsTheSelection) {
  QFileDialog browser;
  const QString start = QString::fromStdString(vorlix::test::TestHome());
  EXPECT_EQ(0, BrowseFolderCallback(&browser, BFFM_INITIALIZED, 0, LPARAM(&start)));
  EXPECT_EQ(QDir(start).absolutePath(), browser.directory().absolutePath());
  const QString picked = start + "/Videos";
  BrowseFolderCallback(&browser, BFFM_SELCHANGED, LPARAM(&picked), 0);
  EXPECT_EQ(picked, BrowseFolderStatusText(&browser));
  BrowseFolderCallback(&browser, BFFM_SELCHANGED, 0, 0);
  EXPECT_TRUE(BrowseFolderStatusText(&browser).isEmpty());
}

}  // namespace
