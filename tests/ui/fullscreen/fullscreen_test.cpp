// Full-screen playback on the real X server with its window manager: the frame covers its monitor
// without menu bar, status bar or Record pane, the Timeline pane floats at the bottom of the
// monitor and hides when the pointer rests elsewhere, and leaving brings back the windowed layout
// as it was (a hidden status bar and a closed Record pane stay so). Closing in full screen saves
// the windowed layout.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "platform/framework/dpi.h"
#include "platform/framework/winapp.h"
#include "platform/screen/toplevel.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "support/xrandr.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"
#include "ui/mainframe_setup.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QThread>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using vorlix::test::SpinUntil;

class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    saved = vorlix::test::SavedFrameOptions{};
  }
  void Open(UINT mainFlags) {
    theApp.m_nMainFlags = mainFlags;
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->InitLayout();
    frame->show();
    ASSERT_TRUE(SpinUntil([&] { return frame->isVisible() && frame->frameGeometry() != frame->geometry(); }));
  }
  void TearDown() override {
    if (theApp.m_bFullScreen && frame) frame->OnFullScreen();
    theApp.m_bFullScreen = FALSE;
    theApp.m_bControlsHidden = FALSE;
    vorlix::test::CloseMainFrame();
    saved.Restore();
  }
  fw::DockingPane *Pane(UINT id) const { return frame->GetDockingPaneManager()->FindPane(id); }
  QRect Screen() const { return QGuiApplication::primaryScreen()->geometry(); }
  vorlix::test::SavedFrameOptions saved;
  CMainFrame *frame = nullptr;
};

// Maximised as the window manager keeps it, and the window laid out at the size the X server
// gives it, frame included.
bool MaximisedOnScreen(CMainFrame *frame, const QRect &screen) {
  const auto xid = platform::screen::XWindow(frame->windowHandle()->winId());
  RECT client{}, outer{};
  if (!platform::screen::IsWindowMaximized(xid) || !platform::screen::GetClientRect(xid, &client) ||
      !platform::screen::GetFrameRect(xid, &outer))
    return false;
  return frame->isMaximized() && frame->frameGeometry().width() == screen.width() &&
         frame->geometry() == QRect(client.left, client.top, client.Width(), client.Height()) &&
         frame->frameGeometry() == QRect(outer.left, outer.top, outer.Width(), outer.Height());
}

std::string Describe(CMainFrame *frame) {
  const auto xid = platform::screen::XWindow(frame->windowHandle()->winId());
  RECT client{}, outer{};
  platform::screen::GetClientRect(xid, &client);
  platform::screen::GetFrameRect(xid, &outer);
  const QRect g = frame->geometry(), o = frame->frameGeometry();
  return "maximised: toolkit " + std::to_string(frame->isMaximized()) + ", window manager " +
         std::to_string(platform::screen::IsWindowMaximized(xid)) + "; client " + std::to_string(g.width()) + "x" +
         std::to_string(g.height()) + " at " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " (X server " +
         std::to_string(client.Width()) + "x" + std::to_string(client.Height()) + " at " + std::to_string(client.left) +
         "," + std::to_string(client.top) + "), frame " + std::to_string(o.width()) + "x" + std::to_string(o.height()) +
         " at " + std::to_string(o.x()) + "," + std::to_string(o.y()) + " (X server " + std::to_string(outer.Width()) +
         "x" + std::to_string(outer.Height()) + " at " + std::to_string(outer.left) + "," + std::to_string(outer.top) + ")";
}

TEST_F(FullScreenTest, CoversTheMonitorFloatsTheControlsAndRestoresTheLayout) {
  // Timeline pane open, Record pane closed, status bar hidden.
  Open(MAINFLAGS_TIMELINE);
  ASSERT_TRUE(Pane(ID_PANE_RECORD)->IsClosed());
  ASSERT_TRUE(frame->GetStatusBar()->isHidden());
  const QRect windowed = frame->frameGeometry(), windowedClient = frame->geometry();
  const int paneHeight = frame->GetTimelinePaneWindow()->height();
  const int windowedDockHeight = Pane(ID_PANE_TIMELINE)->height();
  // The pane shows its whole window under its title bar.
  EXPECT_EQ(paneHeight, windowedDockHeight - frame->GetTimelinePaneWindow()->y());

  frame->OnFullScreen();
  EXPECT_TRUE(theApp.m_bFullScreen);
  EXPECT_EQ(windowed, QRect(frame->m_rcFullScreenRestore.left, frame->m_rcFullScreenRestore.top,
                            frame->m_rcFullScreenRestore.Width(), frame->m_rcFullScreenRestore.Height()));
  const QRect screen = Screen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(screen); })) << "covers the monitor";
  EXPECT_TRUE(frame->menuBar()->isHidden());
  EXPECT_TRUE(frame->GetStatusBar()->isHidden());
  EXPECT_TRUE(Pane(ID_PANE_RECORD)->IsClosed());
  fw::DockingPane *timeline = Pane(ID_PANE_TIMELINE);
  ASSERT_EQ(frame->m_pFloatingTimeline, timeline);
  EXPECT_TRUE(timeline->isFloating());
  EXPECT_TRUE(timeline->isVisible());
  EXPECT_EQ(QDockWidget::NoDockWidgetFeatures, timeline->features()) << "neither closed nor docked by hand";
  // Two thirds of the monitor, centred, resting on its bottom edge.
  const int w = 2 * screen.width() / 3;
  const int caption = timeline->height() - timeline->widget()->height();  // the floating title bar
  const QRect controls(screen.left() + (screen.width() - w) / 2, screen.bottom() + 1 - paneHeight - caption - fw::ScaleY(8),
                       w, paneHeight + caption + fw::ScaleY(8));
  EXPECT_TRUE(SpinUntil([&] { return timeline->frameGeometry() == controls; }, 5000))
      << timeline->frameGeometry().x() << "," << timeline->frameGeometry().y() << " "
      << timeline->frameGeometry().width() << "x" << timeline->frameGeometry().height();
  EXPECT_TRUE(frame->HasTimer(IDT_FULLSCREEN_AUTOHIDE));
  // What the user sees: the controls' own picture at their place on the screen.
  const QImage controlsPicture = timeline->grab().toImage();
  QImage shot;
  EXPECT_TRUE(SpinUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QPoint p = controls.topLeft() + QPoint(controls.width() / 2, controls.height() / 2);
    return shot.pixel(p) == controlsPicture.pixel(p - controls.topLeft());
  }, 5000));
  shot.save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/fullscreen_controls.png");

  // The pointer resting over the controls keeps them; resting elsewhere hides them.
  const QPoint over = timeline->frameGeometry().center();
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove " + std::to_string(over.x()) + " " + std::to_string(over.y())));
  ASSERT_TRUE(SpinUntil([&] { return QCursor::pos() == over; }, 3000)) << QCursor::pos().x() << "," << QCursor::pos().y() << " want " << over.x() << "," << over.y();
  frame->OnFullScreenTimer();
  EXPECT_TRUE(timeline->isVisible());
  EXPECT_FALSE(theApp.m_bControlsHidden);
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove " + std::to_string(screen.center().x()) + " 40"));
  frame->SetTimer(IDT_FULLSCREEN_AUTOHIDE, 1500);
  ASSERT_TRUE(SpinUntil([&] { return theApp.m_bControlsHidden == TRUE; }, 5000));
  EXPECT_FALSE(timeline->isVisible());
  EXPECT_FALSE(frame->HasTimer(IDT_FULLSCREEN_AUTOHIDE)) << "one-shot";
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(vorlix::test::ArtifactDir()) + "/fullscreen_hidden.png");

  // Leaving: the same rectangle, the Timeline pane docked at the bottom, the rest as it was.
  frame->OnFullScreen();
  EXPECT_FALSE(theApp.m_bFullScreen);
  EXPECT_FALSE(theApp.m_bControlsHidden);
  EXPECT_EQ(nullptr, frame->m_pFloatingTimeline);
  EXPECT_FALSE(frame->HasTimer(IDT_FULLSCREEN_AUTOHIDE));
  EXPECT_TRUE(SpinUntil([&] { return frame->frameGeometry() == windowed && frame->geometry() == windowedClient; }, 5000))
      << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " " << frame->frameGeometry().width()
      << "x" << frame->frameGeometry().height() << "; " << Describe(frame);
  EXPECT_FALSE(frame->menuBar()->isHidden());
  EXPECT_TRUE(frame->GetStatusBar()->isHidden());
  EXPECT_TRUE(Pane(ID_PANE_RECORD)->IsClosed());
  EXPECT_FALSE(timeline->isFloating());
  EXPECT_FALSE(timeline->IsClosed());
  EXPECT_EQ(Qt::BottomDockWidgetArea, frame->dockWidgetArea(timeline));
  EXPECT_EQ(paneHeight, frame->GetTimelinePaneWindow()->height());
  EXPECT_TRUE(SpinUntil([&] { return timeline->height() == windowedDockHeight; }, 5000))
      << "the Timeline pane " << timeline->height() << " high, was " << windowedDockHeight << "; its window "
      << frame->GetTimelinePaneWindow()->height() << " min " << timeline->minimumHeight() << " max "
      << timeline->maximumHeight();
}

TEST_F(FullScreenTest, ClosingInFullScreenSavesTheWindowedLayout) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  frame->SaveWindowState();
  const RECT windowedRect = theApp.m_rcMain;
  const UINT windowedFlags = theApp.m_nMainFlags;
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(Screen()); }));
  frame->DestroyWindow();
  EXPECT_FALSE(theApp.m_bFullScreen);
  EXPECT_EQ(windowedFlags, theApp.m_nMainFlags) << "panes and status bar as they were";
  EXPECT_EQ(windowedRect, theApp.m_rcMain);
  frame = nullptr;
}

// The pointer as the X server shows it now: transparent everywhere (blank) or not.
bool PointerIsBlank() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  bool blank = false;
  if (auto *img = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)) {
    const uint32_t *px = xcb_xfixes_get_cursor_image_cursor_image(img);
    const int n = xcb_xfixes_get_cursor_image_cursor_image_length(img);
    blank = std::all_of(px, px + n, [](uint32_t p) { return (p >> 24) == 0; });
    std::free(img);
  }
  xcb_disconnect(c);
  return blank;
}

TEST_F(FullScreenTest, ThePointerHidesWithTheControlsWhileItRests) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(Screen()); }));
  // Resting over the picture, away from the controls: no move reaches the view from here on.
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove " + std::to_string(Screen().center().x()) + " 200"));
  ASSERT_TRUE(SpinUntil([&] { return QCursor::pos() == QPoint(Screen().center().x(), 200); }, 3000));
  EXPECT_FALSE(PointerIsBlank());
  frame->SetTimer(IDT_FULLSCREEN_AUTOHIDE, 1500);
  ASSERT_TRUE(SpinUntil([&] { return theApp.m_bControlsHidden == TRUE; }, 5000));
  EXPECT_TRUE(SpinUntil([] { return PointerIsBlank(); }, 5000)) << "the pointer goes with the controls";
  frame->OnFullScreen();
  EXPECT_TRUE(SpinUntil([] { return !PointerIsBlank(); }, 5000)) << "and comes back when full screen ends";
}

TEST_F(FullScreenTest, ClosingInFullScreenTwiceKeepsTheWindowWhereItWas) {
  // Remembered from run to run: each close in full screen stores where the window was, so the
  // next run's window stands at the same place, frame included.
  theApp.m_nFlags |= OPT_REMEMBERWINDOW;
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  const QRect first = frame->frameGeometry();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    frame->OnFullScreen();
    // Full screen as the window manager gives it: no frame around the window any more.
    ASSERT_TRUE(SpinUntil([&] { return frame->geometry() == Screen() && frame->frameGeometry() == Screen(); }))
        << Describe(frame);
    frame->DestroyWindow();
    frame = nullptr;
    vorlix::test::CloseMainFrame();
    Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
    EXPECT_TRUE(SpinUntil([&] { return frame->frameGeometry() == first; }, 5000))
        << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " want " << first.x() << "," << first.y();
  }
}

// Out of full screen, the window manager's late answer to an earlier switch places the framed
// window with its client area at the full-screen rectangle's corner, at its own size or at the
// full-screen size (a second client's configure request stands in for it here): the window goes
// back where full screen began, whenever the answer comes, and that place stays the restored one.
TEST_F(FullScreenTest, ALateAnswerAtTheFullScreenCornerIsUndone) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  const auto xid = platform::screen::XWindow(frame->windowHandle()->winId());
  auto serverClient = [&] {
    RECT rc{};
    platform::screen::GetClientRect(xid, &rc);
    return QRect(rc.left, rc.top, rc.Width(), rc.Height());
  };
  ASSERT_TRUE(SpinUntil([&] { return platform::screen::IsWindowFramed(xid) && frame->HasRestoredFrame(); }));
  const QRect normal = serverClient(), restored = frame->GetRestoredRect();
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return platform::screen::IsWindowFullScreen(xid) && serverClient().contains(Screen()); }));
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] {
    return !platform::screen::IsWindowFullScreen(xid) && platform::screen::IsWindowFramed(xid) && serverClient() == normal;
  }, 10000)) << Describe(frame);
  const QString id = QString::number(xid);
  for (const QSize size : {normal.size(), QSize(Screen().width() + 2, Screen().height() + 2)}) {
    SCOPED_TRACE(size.width());
    // The client's corner one pixel beyond the screen's, as full screen placed it.
    vorlix::test::RunTool("xdotool", {"windowsize", id, QString::number(size.width()), QString::number(size.height()),
                                      "windowmove", id, "-1", "-1"});
    // The answer is on the X server before the program handles a single event of it.
    QElapsedTimer moved;
    moved.start();
    while (serverClient() != QRect(QPoint(-1, -1), size) && moved.elapsed() < 10000) QThread::msleep(5);
    ASSERT_EQ(QRect(QPoint(-1, -1), size), serverClient()) << "the stand-in answer did not come";
    EXPECT_TRUE(SpinUntil([&] { return serverClient() == normal && frame->geometry() == normal; }, 10000))
        << "not put back: " << Describe(frame);
    EXPECT_EQ(restored, frame->GetRestoredRect());
  }
}

TEST_F(FullScreenTest, AMaximisedWindowKeepsItsNormalRectangleThroughFullScreen) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  const QRect normal = frame->frameGeometry();
  fw::DockingPane *timeline = Pane(ID_PANE_TIMELINE);
  const int dockHeight = timeline->height(), paneHeight = frame->GetTimelinePaneWindow()->height();
  frame->showMaximized();
  ASSERT_TRUE(SpinUntil([&] { return MaximisedOnScreen(frame, Screen()); })) << Describe(frame);
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(Screen()); }));
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return MaximisedOnScreen(frame, Screen()); }, 10000)) << Describe(frame);
  // The Timeline pane docked again at the height it had.
  EXPECT_TRUE(SpinUntil([&] { return timeline->height() == dockHeight; }, 5000))
      << timeline->height() << " was " << dockHeight;
  EXPECT_EQ(paneHeight, frame->GetTimelinePaneWindow()->height());
  frame->showNormal();
  EXPECT_TRUE(SpinUntil([&] { return !frame->isMaximized() && frame->frameGeometry() == normal; }, 5000))
      << frame->frameGeometry().width() << "x" << frame->frameGeometry().height() << " want " << normal.width() << "x"
      << normal.height();
}

// Counts the UnmapNotify events of one X window, seen on a connection of its own.
class UnmapCounter {
 public:
  explicit UnmapCounter(xcb_window_t window) : m_conn(xcb_connect(nullptr, nullptr)), m_window(window) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, window, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));  // selected from here on
  }
  ~UnmapCounter() { xcb_disconnect(m_conn); }
  // Unmaps up to now: a round trip first, so that what the server did before is in.
  int Count() {
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    while (xcb_generic_event_t *ev = xcb_poll_for_event(m_conn)) {
      if ((ev->response_type & 0x7F) == XCB_UNMAP_NOTIFY &&
          reinterpret_cast<xcb_unmap_notify_event_t *>(ev)->window == m_window)
        ++m_unmaps;
      std::free(ev);
    }
    return m_unmaps;
  }

 private:
  xcb_connection_t *m_conn;
  xcb_window_t m_window;
  int m_unmaps = 0;
};

TEST_F(FullScreenTest, TheWindowStaysMappedThroughFullScreen) {
  // Taking the frame off and giving it back re-decorates the window in place: withdrawn and
  // mapped again, a quick second switch could leave it withdrawn (the window manager handling
  // the second withdrawal after it had taken the window again) while the program takes it for
  // shown.
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
    const QRect normal = frame->frameGeometry();
    if (maximised) {
      frame->showMaximized();
      ASSERT_TRUE(SpinUntil([&] { return MaximisedOnScreen(frame, Screen()); })) << Describe(frame);
    }
    UnmapCounter unmaps(xcb_window_t(frame->windowHandle()->winId()));
    frame->OnFullScreen();
    ASSERT_TRUE(SpinUntil([&] { return frame->geometry() == Screen() && frame->frameGeometry() == Screen(); }))
        << Describe(frame);
    EXPECT_EQ(0, unmaps.Count()) << "entering";
    frame->OnFullScreen();
    if (maximised)
      EXPECT_TRUE(SpinUntil([&] { return MaximisedOnScreen(frame, Screen()); }, 10000)) << Describe(frame);
    else
      EXPECT_TRUE(SpinUntil([&] { return frame->frameGeometry() == normal && frame->geometry() != normal; }, 10000))
          << Describe(frame);
    EXPECT_EQ(0, unmaps.Count()) << "leaving";
    EXPECT_TRUE(platform::screen::IsWindowVisible(platform::screen::XWindow(frame->windowHandle()->winId())));
    frame->DestroyWindow();
    frame = nullptr;
    vorlix::test::CloseMainFrame();
  }
}

TEST_F(FullScreenTest, TheCommandCanLeaveWithoutAPlayer) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  // No player: the command is off, but once full screen is on (the player closed under it) it
  // stays on so that full screen can be left.
  CCmdUI ui(ID_FULL_SCREEN);
  ui.DoUpdate(frame, true);
  EXPECT_FALSE(ui.m_bEnabled);
  EXPECT_EQ(0, ui.m_nCheck);
  frame->OnFullScreen();
  CCmdUI on(ID_FULL_SCREEN);
  on.DoUpdate(frame, true);
  EXPECT_TRUE(on.m_bEnabled);
  EXPECT_EQ(1, on.m_nCheck);
  EXPECT_TRUE(frame->ExecuteCommand(ID_FULL_SCREEN));
  EXPECT_FALSE(theApp.m_bFullScreen);
}

// The share of the pixels of `w` (a shown widget) that the screen shows as the widget paints
// them: 1 when its picture reached the screen everywhere.
double ShareOnScreen(QWidget *w) {
  const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
  const QImage screen = QGuiApplication::primaryScreen()
                            ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
  const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (screen.size() != own.size() || own.isNull()) return 0;
  qint64 same = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) same += (screen.pixel(x, y) & 0xFFFFFF) == (own.pixel(x, y) & 0xFFFFFF);
  return double(same) / (double(own.width()) * own.height());
}

// Full screen on the second of two monitors (the screen split in halves, the window on the right
// one): the frame covers that monitor only, and the floating controls, the first time they show,
// are painted on the screen over their whole width (they once stayed unpainted at their left).
TEST_F(FullScreenTest, OnASecondMonitorTheControlsArePaintedTheFirstTimeTheyShow) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  const vorlix::test::TestMonitorsRemovedAtEnd restore;
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  const QRect second(960, 0, 960, 1080);
  // Most of the window on the second monitor.
  frame->move(second.left() + 20, 60);
  ASSERT_TRUE(SpinUntil([&] { return frame->frameGeometry().left() >= second.left(); }, 5000)) << Describe(frame);
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(second) && !frame->geometry().contains(QPoint(100, 500)); },
                        10000))
      << "covers the second monitor only: " << Describe(frame);
  fw::DockingPane *timeline = Pane(ID_PANE_TIMELINE);
  ASSERT_EQ(frame->m_pFloatingTimeline, timeline);
  ASSERT_TRUE(SpinUntil([&] { return timeline->isVisible(); }, 5000));
  // Two thirds of the monitor wide, centred on it.
  EXPECT_EQ(second.left() + second.width() / 6, timeline->frameGeometry().left());
  EXPECT_EQ(2 * second.width() / 3, timeline->frameGeometry().width());
  // The pointer rests over the controls, which then stay.
  const QPoint over = timeline->frameGeometry().center();
  vorlix::test::Xdotool("mousemove " + std::to_string(over.x()) + " " + std::to_string(over.y()));
  double share = 0;
  EXPECT_TRUE(SpinUntil([&] { return (share = ShareOnScreen(timeline)) >= 0.98; }, 5000))
      << "the controls show " << int(share * 100) << " % of their picture";
  // Both monitors.
  QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 1080).save(
      QString::fromStdString(vorlix::test::ArtifactDir() + "/fullscreen_second_monitor.png"));
  std::printf("controls on the screen: %.1f %% of their picture\n", share * 100);
  frame->OnFullScreen();
}

}  // namespace

namespace {

// Viewable windows of the X server down to the window manager's frames' clients (the root's
// children and theirs), whoever made them.
QSet<QString> ViewableTopWindows() {
  const QString out = vorlix::test::RunTool("xdotool", {"search", "--onlyvisible", "--maxdepth", "2", "--name", ""});
  QSet<QString> ids;
  for (const QString &id : out.split('\n', Qt::SkipEmptyParts)) ids.insert(id.trimmed());
  return ids;
}

// The way back docks the Timeline pane even when the frame's layout no longer listed it by then
// (taken out of the layout here, as a stand-in for whatever dropped it): the toolkit alone kept
// such a pane floating, a second "Timeline" window over the screen with the docked pane's
// buttons, while the frame took it for docked. Afterwards the X server shows no window beyond
// the ones before full screen, the pane is inside the main window, and the next full screen shows
// the controls painted whole.
TEST_F(FullScreenTest, TheWayBackDocksTheTimelineEvenWhenTheLayoutLostIt) {
  Open(MAINFLAGS_TIMELINE | MAINFLAGS_RECORDPANE | MAINFLAGS_STATUSBAR);
  fw::DockingPane *timeline = Pane(ID_PANE_TIMELINE);
  const QSet<QString> before = ViewableTopWindows();
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(Screen()) && timeline->isVisible(); }));
  frame->layout()->removeWidget(timeline);
  frame->OnFullScreen();
  EXPECT_FALSE(timeline->isFloating());
  // A window of the pane shows on the X server once the toolkit has mapped it: given the time a
  // user would look.
  SpinUntil([] { return false; }, 2500);
  const QSet<QString> stray = ViewableTopWindows() - before;
  for (const QString &id : stray)
    ADD_FAILURE() << "a window beyond the ones before full screen: " << vorlix::test::RunTool("xwininfo", {"-id", id}).toStdString();
  const QRect client = frame->geometry();
  EXPECT_TRUE(client.contains(QRect(timeline->mapToGlobal(QPoint(0, 0)), timeline->size())))
      << "the pane is not inside the main window";
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(vorlix::test::ArtifactDir()) + "/fullscreen_back_docked.png");

  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return frame->geometry().contains(Screen()) && timeline->isVisible(); }));
  const QPoint over = timeline->frameGeometry().center();
  vorlix::test::Xdotool("mousemove " + std::to_string(over.x()) + " " + std::to_string(over.y()));
  double share = 0;
  EXPECT_TRUE(SpinUntil([&] { return (share = ShareOnScreen(timeline)) >= 0.98; }, 5000))
      << "the controls show " << int(share * 100) << " % of their picture";
  EXPECT_GT(timeline->widget()->height(), timeline->height() / 2) << "the controls' body is there";
  frame->OnFullScreen();
}

}  // namespace
