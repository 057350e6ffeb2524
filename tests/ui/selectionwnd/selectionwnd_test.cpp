// The region selection overlay: its geometry driven through its handlers on a scripted screen,
// then the real overlay on the test display driven by xdotool under the window manager (free band,
// cancel, a preset frame with Enter, the arrow keys, window pick, a monitor left of the primary),
// with its pixels checked and kept as pictures.
#include "platform/screen/screen.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "support/xrandr.h"
#include "ui/selectionwnd.h"
#include "util/windowhelpers.h"

#include <QDir>
#include <QProcess>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <functional>

namespace scr = platform::screen;
using vorlix::test::SpinUntil;
using vorlix::test::Xdotool;

namespace {

// --- Geometry on a scripted screen: monitors A (0..960) and B (960..1920), 1080 high ----------

class SelectionGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display (the overlay is a widget)";
    vorlix::test::EnsureGuiApp();
    SetScreen({100, 100});
    selection = std::make_unique<CSelectionWnd>();
  }
  void TearDown() override {
    selection.reset();
    scr::SetFakeScreenForTest(std::nullopt);
  }
  void SetScreen(POINT cursor) {
    scr::FakeScreen fake;
    fake.monitors = {{"A", {0, 0, 960, 1080}, {0, 0, 960, 1080}, {0, 0, 960, 1080}, true},
                     {"B", {960, 0, 1920, 1080}, {960, 0, 1920, 1080}, {960, 0, 1920, 1080}, false}};
    fake.cursor = cursor;
    scr::SetFakeScreenForTest(fake);
  }
  static POINT Cursor() {
    POINT p{};
    scr::GetCursorPos(&p);
    return p;
  }
  std::unique_ptr<CSelectionWnd> selection;
};

TEST_F(SelectionGeometry, FixedFrameIsClampedPerEdgeToTheMonitorUnderThePointer) {
  CSelectionWnd &w = *selection;
  const struct {
    const char *name;
    POINT cursor;
    SIZE frame;
    RECT expected;
  } cases[] = {
      {"centred", {480, 540}, {640, 360}, {160, 360, 800, 720}},
      {"left and top", {10, 20}, {640, 360}, {0, 0, 640, 360}},
      {"right and bottom on B", {1910, 1070}, {640, 360}, {1280, 720, 1920, 1080}},
      {"stops at A's right edge", {950, 540}, {640, 360}, {320, 360, 960, 720}},
      {"oversize sits at the left and top", {480, 540}, {1280, 1200}, {0, 0, 1280, 1200}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetScreen(c.cursor);
    RECT size{0, 0, c.frame.cx, c.frame.cy};
    w.Prepare(CSelectionWnd::MODE_FRAME, &size);
    EXPECT_EQ(w.m_rcSelection, c.expected);
  }
  // The frame follows the pointer and stops at the monitor's edge; back it comes at once.
  SetScreen({480, 540});
  RECT size{0, 0, 640, 360};
  w.Prepare(CSelectionWnd::MODE_FRAME, &size);
  w.OnMouseMove(POINT{900, 540});
  EXPECT_EQ(w.m_rcSelection, (RECT{320, 360, 960, 720}));
  EXPECT_EQ(w.m_ptCursor, (POINT{640, 540}));
  w.OnMouseMove(POINT{600, 540});
  EXPECT_EQ(w.m_rcSelection, (RECT{280, 360, 920, 720}));
  w.OnLButtonDown(w.m_ptCursor);
  EXPECT_EQ(w.GetEndCode(), 1);
}

TEST_F(SelectionGeometry, FreeBandIsNormalisedAndIncludesBothCorners) {
  CSelectionWnd &w = *selection;
  w.Prepare(CSelectionWnd::MODE_FREE, nullptr);
  w.OnLButtonDown(POINT{739, 479});
  EXPECT_EQ(w.m_nMode, CSelectionWnd::MODE_BAND);
  w.OnMouseMove(POINT{100, 120});
  w.OnLButtonDown(POINT{100, 120});
  EXPECT_EQ(w.GetEndCode(), 1);
  EXPECT_EQ(CSelectionWnd::AcceptedRect(w.m_nMode, w.m_rcSelection, w.m_ptOrigin), (RECT{100, 120, 740, 480}));

  // Two clicks at one point: 1 x 1.
  w.Prepare(CSelectionWnd::MODE_FREE, nullptr);
  w.OnLButtonDown(POINT{50, 60});
  w.OnLButtonDown(POINT{50, 60});
  EXPECT_EQ(CSelectionWnd::AcceptedRect(w.m_nMode, w.m_rcSelection, w.m_ptOrigin), (RECT{50, 60, 51, 61}));

  // The origin moves the result into screen coordinates (a monitor left of the primary).
  EXPECT_EQ(CSelectionWnd::AcceptedRect(CSelectionWnd::MODE_BAND, RECT{10, 10, 0, 0}, POINT{-960, 0}),
            (RECT{-960, 0, -949, 11}));
}

TEST_F(SelectionGeometry, KeysStepThePointerWithinTheVirtualScreen) {
  CSelectionWnd &w = *selection;
  w.Prepare(CSelectionWnd::MODE_FREE, nullptr);
  const struct {
    const char *name;
    POINT from;
    UINT command;
    POINT to;
  } cases[] = {
      {"Left at 0 stays", {0, 5}, ID_SEL_LEFT, {0, 5}},
      {"Left", {7, 5}, ID_SEL_LEFT, {6, 5}},
      {"Ctrl+Left stops at 0", {5, 5}, ID_SEL_CTRL_LEFT, {0, 5}},
      {"Right at the width stays", {1920, 5}, ID_SEL_LEFT + 1, {1920, 5}},
      {"Ctrl+Right stops at the width", {1915, 5}, ID_SEL_CTRL_LEFT + 1, {1920, 5}},
      {"Ctrl+Up stops at 0", {5, 4}, ID_SEL_CTRL_LEFT + 2, {5, 0}},
      {"Down", {5, 4}, ID_SEL_LEFT + 3, {5, 5}},
      {"Ctrl+Down stops at the height", {5, 1075}, ID_SEL_CTRL_LEFT + 3, {5, 1080}},
      {"Alt+Right in mode 0", {5, 5}, ID_SEL_ALT_LEFT + 1, {6, 5}},
      {"Ctrl+Alt+Down in mode 0", {5, 5}, ID_SEL_CTRL_ALT_LEFT + 3, {5, 15}},
      {"Alt+Left is inert", {5, 5}, ID_SEL_ALT_LEFT, {5, 5}},
      {"Alt+Up is inert", {5, 5}, ID_SEL_ALT_LEFT + 2, {5, 5}},
      {"Ctrl+Alt+Left is inert", {5, 5}, ID_SEL_CTRL_ALT_LEFT, {5, 5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w.m_ptCursor = c.from;
    scr::SetCursorPos(c.from);
    EXPECT_TRUE(w.OnCommand(c.command, 1));
    EXPECT_EQ(w.m_ptCursor, c.to);
    EXPECT_EQ(Cursor(), c.to);  // the pointer itself moved (origin 0, 0)
  }
  // Alt+Right acts only in mode 0.
  w.OnLButtonDown(POINT{5, 5});
  w.OnCommand(ID_SEL_ALT_LEFT + 1, 1);
  EXPECT_EQ(w.m_ptCursor, (POINT{5, 5}));
  // Backspace takes the band back; Esc cancels.
  w.OnCommand(ID_SEL_BACK, 1);
  EXPECT_EQ(w.m_nMode, CSelectionWnd::MODE_FREE);
  EXPECT_TRUE(w.m_rcSelection.IsEmpty());
  EXPECT_EQ(w.GetEndCode(), -1);
  w.OnCommand(ID_SEL_ESCAPE, 1);
  EXPECT_EQ(w.GetEndCode(), 0);
  EXPECT_FALSE(w.OnCommand(ID_SEL_ESCAPE, 0));  // not from the accelerator table
}

// --- The real overlay on the test display -------------------------------------------------------

// Whether another client can grab the keyboard now (no grab of ours left behind).
bool KeyboardIsFree() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto *r = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  free(r);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_disconnect(c);
  return ok;
}

class SelectionOverlay : public vorlix::test::MonitorLayoutTest {
 protected:
  void SetUp() override {
    MonitorLayoutTest::SetUp();
    if (IsSkipped()) return;
    vorlix::test::EnsureGuiApp();
    Xdotool("mousemove 5 5");
  }
  void TearDown() override {
    CSelectionWnd::SetShownHookForTest({});
    CSelectionWnd::ForceStillPictureForTest(false);
    MonitorLayoutTest::TearDown();
  }
  // Runs Select with `script` run on the user-interface thread once the overlay takes input.
  int Run(int mode, RECT *rect, scr::XWindow *picked, std::function<void(CSelectionWnd *)> script) {
    CSelectionWnd::SetShownHookForTest([script](CSelectionWnd *w) {
      SpinUntil([w] { return w->isVisible() && w->HasKeyboardGrab(); }, 5000);
      script(w);
    });
    CSelectionWnd w;
    const int result = w.Select(mode, rect, picked);
    grabFree = KeyboardIsFree();
    return result;
  }
  // Moves the pointer to a root position and waits until the overlay has seen it there (a fixed
  // frame corrects the position at a monitor's edge: then it has seen a move at all).
  static bool MoveTo(CSelectionWnd *w, int x, int y) {
    const POINT before = w->m_ptCursor;
    Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    const POINT want{x - w->pos().x(), y - w->pos().y()};
    return SpinUntil([&] {
      return w->m_ptCursor == want || (w->m_nMode == CSelectionWnd::MODE_FRAME && !(w->m_ptCursor == before));
    }, 5000);
  }
  static bool Drawn(CSelectionWnd *w) {
    return SpinUntil([w] { return !w->m_bDirty; }, 5000);
  }
  bool grabFree = false;
};

TEST_F(SelectionOverlay, ClickMoveClickGivesTheBandAndReleasesTheKeyboard) {
  RECT rect{1, 2, 3, 4};
  scr::XWindow picked = 77;
  const int r = Run(CSelectionWnd::MODE_FREE, &rect, &picked, [](CSelectionWnd *w) {
    MoveTo(w, 739, 479);
    Xdotool("click 1");
    SpinUntil([w] { return w->m_nMode == CSelectionWnd::MODE_BAND; }, 5000);
    MoveTo(w, 100, 120);
    Xdotool("click 1");
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rect, (RECT{100, 120, 740, 480}));
  EXPECT_EQ(picked, 0u);
  EXPECT_TRUE(grabFree);
}

TEST_F(SelectionOverlay, EscapeAndBackspaceEscapeChangeNothing) {
  for (const char *keys : {"Escape", "BackSpace Escape"}) {
    SCOPED_TRACE(keys);
    RECT rect{1, 2, 3, 4};
    scr::XWindow picked = 77;
    const std::string k = keys;
    const int r = Run(CSelectionWnd::MODE_FREE, &rect, &picked, [k](CSelectionWnd *w) {
      MoveTo(w, 300, 300);
      Xdotool("click 1");
      SpinUntil([w] { return w->m_nMode == CSelectionWnd::MODE_BAND; }, 5000);
      MoveTo(w, 400, 420);
      Xdotool("key " + k);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(rect, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(picked, 77u);
    EXPECT_TRUE(grabFree);
  }
}

TEST_F(SelectionOverlay, PresetFrameFollowsThePointerAndEnterAccepts) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  RECT rect{0, 0, 640, 360};
  const int r = Run(CSelectionWnd::MODE_FRAME, &rect, nullptr, [](CSelectionWnd *w) {
    MoveTo(w, 500, 500);
    MoveTo(w, 940, 520);  // the frame stops at monitor A's right edge
    Xdotool("key Return");
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rect, (RECT{320, 340, 960, 700}));
}

TEST_F(SelectionOverlay, ArrowKeysMoveThePointer) {
  RECT rect{};
  POINT after{};
  const int r = Run(CSelectionWnd::MODE_FREE, &rect, nullptr, [&after](CSelectionWnd *w) {
    MoveTo(w, 200, 200);
    Xdotool("key Right Right Down ctrl+Right");
    SpinUntil([w] { return w->m_ptCursor == POINT{212, 201}; }, 5000);
    scr::GetCursorPos(&after);
    Xdotool("key Return Return");
  });
  EXPECT_EQ(after, (POINT{212, 201}));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rect, (RECT{212, 201, 213, 202}));
}

// A window of another program (xev), managed by the window manager: the overlay never picks the
// program's own windows.
class ForeignWindow {
 public:
  ForeignWindow(const QRect &g, const QString &name) {
    proc_.start(QStringLiteral("xev"), {"-geometry", QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                                        "-name", name, "-event", "structure"});
    if (!proc_.waitForStarted(10000)) {
      ADD_FAILURE() << "xev did not start: " << proc_.errorString().toStdString();
      return;
    }
    vorlix::test::WaitFor([&] {
      const QString out = vorlix::test::RunTool("xdotool", {"search", "--name", "^" + name + "$"}).trimmed();
      id_ = scr::XWindow(out.section('\n', 0, 0).toULongLong());
      if (!id_) return false;
      RECT window{}, client{};
      // Managed: in the client list, framed.
      for (auto w : scr::TopLevelWindows())
        if (w == id_) return GetWindowRectEx(id_, &window) && scr::GetClientRect(id_, &client) && !(window == client);
      return false;
    }, 10000);
    if (!id_) ADD_FAILURE() << "no window of xev: " << proc_.readAllStandardError().toStdString();
  }
  ~ForeignWindow() { Close(); }
  void Close() {
    proc_.kill();
    proc_.waitForFinished(10000);
  }
  scr::XWindow id() const { return id_; }

 private:
  QProcess proc_;
  scr::XWindow id_ = 0;
};

TEST_F(SelectionOverlay, WindowPickGivesClientAreaFrameOrMonitor) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  ForeignWindow target(QRect(200, 200, 400, 300), QStringLiteral("vorlix-pick-target"));
  ASSERT_NE(target.id(), 0u) << "no xev window";
  // One of the program's own windows over part of it: picked through, never picked itself.
  QWidget mine;
  mine.setWindowTitle(QStringLiteral("own window"));
  mine.setGeometry(450, 380, 300, 200);
  mine.show();
  ASSERT_TRUE(SpinUntil([&] {
    for (auto w : scr::TopLevelWindows())
      if (w == scr::XWindow(mine.winId())) return mine.frameGeometry() != mine.geometry();
    return false;
  }, 5000));
  RECT clientRect{}, frameRect{};
  ASSERT_TRUE(scr::GetClientRect(target.id(), &clientRect));
  POINT origin{};
  ASSERT_TRUE(SUCCEEDED(scr::VirtualOrigin(&origin)));
  OffsetRect(&clientRect, -origin.x, -origin.y);
  ASSERT_TRUE(GetWindowRectEx(target.id(), &frameRect));
  const QRect client(clientRect.left, clientRect.top, clientRect.right - clientRect.left, clientRect.bottom - clientRect.top);

  const struct {
    const char *name;
    QPoint at;
    RECT expected;
    bool picks;
  } cases[] = {
      {"client area", client.topLeft() + QPoint(100, 100), clientRect, true},
      {"title bar", QPoint(client.left() + 100, (frameRect.top + clientRect.top) / 2), frameRect, true},
      {"own window over the client area", QPoint(560, 450), clientRect, true},
      {"bare desktop", QPoint(1500, 900), RECT{960, 0, 1920, 1080}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RECT rect{};
    scr::XWindow picked = 0;
    const QPoint at = c.at;
    const int r = Run(CSelectionWnd::MODE_WINDOW, &rect, &picked, [at](CSelectionWnd *w) {
      MoveTo(w, at.x(), at.y());
      Drawn(w);
      Xdotool("click 1");
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(rect, c.expected);
    EXPECT_EQ(picked, c.picks ? target.id() : 0u);
  }
}

TEST_F(SelectionOverlay, WindowPickFollowsAWindowThatGoesAwayUnderAStillPointer) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  ForeignWindow target(QRect(200, 200, 400, 300), QStringLiteral("vorlix-pick-vanishing"));
  ASSERT_NE(target.id(), 0u) << "no xev window";
  RECT clientRect{};
  ASSERT_TRUE(scr::GetClientRect(target.id(), &clientRect));
  bool pickedFirst = false, followed = false;
  RECT drawnBeforeClick{};
  RECT rect{};
  scr::XWindow picked = 77;
  const int r = Run(CSelectionWnd::MODE_WINDOW, &rect, &picked, [&](CSelectionWnd *w) {
    MoveTo(w, clientRect.left + 50, clientRect.top + 50);
    pickedFirst = SpinUntil([&] { return w->m_hPickedWnd == target.id(); }, 5000);
    // The window closes; the pointer does not move.
    target.Close();
    followed = SpinUntil([&] { return w->m_hPickedWnd == 0 && !w->m_bDirty; }, 5000);
    drawnBeforeClick = w->m_rcSelection;
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(vorlix::test::ArtifactDir() + "/selection_pick_window_gone.png"));
    Xdotool("click 1");
  });
  EXPECT_TRUE(pickedFirst);
  EXPECT_TRUE(followed) << "the frame stayed where the closed window was";
  EXPECT_EQ(drawnBeforeClick, (RECT{0, 0, 960, 1080})) << "the bare desktop stands for its monitor";
  EXPECT_EQ(r, 1);
  EXPECT_EQ(picked, 0u) << "a closed window was picked";
  EXPECT_EQ(rect, (RECT{0, 0, 960, 1080}));
}

TEST_F(SelectionOverlay, BandOnAMonitorLeftOfThePrimaryHasNegativeX) {
  ASSERT_EQ(vorlix::test::Shell("xrandr --setmonitor A 960/254x1080/286+0+0 none"), 0);
  ASSERT_EQ(vorlix::test::Shell("xrandr --setmonitor '*B' 960/254x1080/286+960+0 none"), 0);
  RECT rect{};
  const int r = Run(CSelectionWnd::MODE_FREE, &rect, nullptr, [](CSelectionWnd *w) {
    EXPECT_EQ(w->m_ptOrigin, (POINT{-960, 0}));
    MoveTo(w, 100, 120);
    Xdotool("click 1");
    SpinUntil([w] { return w->m_nMode == CSelectionWnd::MODE_BAND; }, 5000);
    MoveTo(w, 499, 299);
    Xdotool("click 1");
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rect, (RECT{100 - 960, 120, 500 - 960, 300}));
}

// A band from a click at `anchor` to the pointer at `corner` (root pixels), once it is drawn.
void DrawBand(CSelectionWnd *w, QPoint anchor, QPoint corner) {
  Xdotool("mousemove " + std::to_string(anchor.x()) + " " + std::to_string(anchor.y()) + " click 1");
  SpinUntil([w] { return w->m_nMode == CSelectionWnd::MODE_BAND; }, 5000);
  Xdotool("mousemove " + std::to_string(corner.x()) + " " + std::to_string(corner.y()));
  const POINT want{corner.x(), corner.y()};
  SpinUntil([w, want] { return w->m_ptCursor == want && !w->m_bDirty; }, 5000);
}

// Mapped is not yet shown: with a compositor the screen turns white when it next repaints, and a
// still picture taken from the screen before that would hold the old desktop.
bool WhiteReachedTheScreen() {
  return SpinUntil([] {
    const QImage probe = QGuiApplication::primaryScreen()->grabWindow(0, 100, 100, 1001, 801).toImage();
    return qGray(probe.pixel(0, 0)) > 245 && qGray(probe.pixel(500, 350)) > 245 && qGray(probe.pixel(1000, 800)) > 245;
  }, 5000);
}

// The band in progress as the screen shows it: dimmed outside, clear inside, two white frames.
void CheckBandPixels(bool still, const std::string &name) {
  // A white window under the overlay, so that dimming shows.
  vorlix::test::ClickTarget white(0, 0, 1920, 1080);
  ASSERT_TRUE(white.ok());
  ASSERT_TRUE(WhiteReachedTheScreen()) << "the white window never reached the screen";
  CSelectionWnd::ForceStillPictureForTest(still);
  QImage shot;
  bool usedStill = false;
  CSelectionWnd::SetShownHookForTest([&](CSelectionWnd *w) {
    SpinUntil([w] { return w->isVisible() && w->HasKeyboardGrab(); }, 5000);
    usedStill = w->UsesStillPicture();
    DrawBand(w, QPoint(400, 300), QPoint(799, 599));
    // Let the repaint reach the screen (and the compositor), then look.
    SpinUntil([&] {
      shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).toImage();
      return qGray(shot.pixel(600, 450)) > 240 && qGray(shot.pixel(200, 200)) < 160;
    }, 5000);
    Xdotool("key Escape");
  });
  CSelectionWnd w;
  RECT rect{};
  EXPECT_EQ(w.Select(CSelectionWnd::MODE_FREE, &rect, nullptr), 0);
  EXPECT_EQ(usedStill, still);
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString(vorlix::test::ArtifactDir() + "/" + name));
  const int outside = qGray(shot.pixel(200, 200));
  EXPECT_NEAR(outside, 255 * (255 - 0x78) / 255, 6) << "dimmed outside";
  EXPECT_GT(qGray(shot.pixel(600, 450)), 245) << "clear inside";
  for (QPoint edge : {QPoint(400, 450), QPoint(401, 450), QPoint(799, 450), QPoint(798, 450), QPoint(600, 300),
                      QPoint(600, 599)})
    EXPECT_EQ(shot.pixel(edge) & 0xFFFFFF, 0xFFFFFFu) << edge.x() << "," << edge.y();
  EXPECT_LT(qGray(shot.pixel(399, 450)), 160) << "outside the frame is dimmed";
  EXPECT_LT(qGray(shot.pixel(800, 450)), 160);
}

// A band dragged from the bottom right to the top left, taken back with Backspace: the screen is
// dimmed again where it was, frame included, also beside the next band drawn.
void CheckReversedBandTakenBack(bool still, const std::string &name) {
  vorlix::test::ClickTarget white(0, 0, 1920, 1080);
  ASSERT_TRUE(white.ok());
  ASSERT_TRUE(WhiteReachedTheScreen()) << "the white window never reached the screen";
  CSelectionWnd::ForceStillPictureForTest(still);
  QImage band, back;
  auto grab = [] { return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).toImage(); };
  CSelectionWnd::SetShownHookForTest([&](CSelectionWnd *w) {
    SpinUntil([w] { return w->isVisible() && w->HasKeyboardGrab(); }, 5000);
    DrawBand(w, QPoint(799, 599), QPoint(400, 300));
    SpinUntil([&] { return qGray((band = grab()).pixel(600, 450)) > 240; }, 5000);
    Xdotool("key BackSpace");
    SpinUntil([w] { return w->m_nMode == CSelectionWnd::MODE_FREE && !w->m_bDirty; }, 5000);
    DrawBand(w, QPoint(1000, 700), QPoint(1300, 900));  // the next band, beside the old one
    SpinUntil([&] {
      back = grab();
      return qGray(back.pixel(1150, 800)) > 240 && qGray(back.pixel(600, 450)) < 160;
    }, 5000);
    Xdotool("key Escape");
  });
  CSelectionWnd w;
  RECT rect{};
  EXPECT_EQ(w.Select(CSelectionWnd::MODE_FREE, &rect, nullptr), 0);
  ASSERT_FALSE(band.isNull());
  ASSERT_FALSE(back.isNull());
  back.save(QString::fromStdString(vorlix::test::ArtifactDir() + "/" + name));
  EXPECT_GT(qGray(band.pixel(600, 450)), 240) << "the reversed band was drawn clear";
  const int dimmed = 255 * (255 - 0x78) / 255;
  for (QPoint p : {QPoint(600, 450), QPoint(400, 450), QPoint(401, 450), QPoint(799, 450), QPoint(600, 300),
                   QPoint(600, 599), QPoint(400, 300), QPoint(799, 599)})
    EXPECT_NEAR(qGray(back.pixel(p)), dimmed, 6) << "taken-back band at " << p.x() << "," << p.y();
  EXPECT_GT(qGray(back.pixel(1150, 800)), 240) << "the new band is clear";
}

TEST_F(SelectionOverlay, ReversedBandTakenBackIsDimmedAgain) {
  CheckReversedBandTakenBack(false, "selection_band_taken_back.png");
}

TEST_F(SelectionOverlay, ReversedBandTakenBackIsDimmedAgainWithoutCompositor) {
  CheckReversedBandTakenBack(true, "selection_band_taken_back_still.png");
}

TEST_F(SelectionOverlay, BandInProgressPixels) { CheckBandPixels(false, "selection_band.png"); }

TEST_F(SelectionOverlay, BandInProgressPixelsWithoutCompositor) { CheckBandPixels(true, "selection_band_still.png"); }

}  // namespace
