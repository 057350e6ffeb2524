// Full-screen playback: the main window loses its decorations, menu bar, status bar and panes and
// covers its monitor; the Timeline pane floats at the monitor's bottom edge and hides itself after
// the pointer rested (timer 24). The same command switches back to the layout saved when full
// screen began.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixview.h"
#include "platform/framework/dpi.h"
#include "platform/framework/sysmetrics.h"
#include "platform/screen/screen.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"

#include <QLayout>
#include <QMenuBar>
#include <QWindow>

#include <cstdlib>
#include <vector>

FULLSCREEN_LAYOUT ComputeFullScreenLayout(const RECT &mon, int cxBorder, int cyBorder, int paneClientHeight,
                                          int captionHeight, int gapHeight) {
  FULLSCREEN_LAYOUT l;
  l.rcFrame = RECT{mon.left - cxBorder, mon.top - cyBorder, mon.right + cxBorder, mon.bottom + cyBorder};
  const LONG w = 2 * mon.Width() / 3;
  const LONG left = (mon.left + mon.right - w) / 2;
  const LONG bottom = mon.bottom;
  l.rcControls = RECT{left, bottom - paneClientHeight - captionHeight - gapHeight, left + w, bottom};
  return l;
}

namespace {

QRect ToQRect(const RECT &r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The full rectangle of the monitor that holds most of the window, in virtual-screen coordinates,
// and the offset from virtual to root (Qt's global) coordinates.
RECT MonitorOfWindow(const QRect &windowRoot, QPoint *virtualToRoot) {
  POINT origin{};
  platform::screen::VirtualOrigin(&origin);
  *virtualToRoot = QPoint(origin.x, origin.y);
  std::vector<platform::screen::Monitor> monitors;
  platform::screen::EnumMonitors(&monitors);
  const RECT rc{windowRoot.left() - origin.x, windowRoot.top() - origin.y, windowRoot.left() + windowRoot.width() - origin.x,
                windowRoot.top() + windowRoot.height() - origin.y};
  const int i = platform::screen::MonitorFromRect(monitors, rc);
  if (i >= 0) return monitors[size_t(i)].rcMonitor;
  return RECT{0, 0, fw::GetSystemMetrics(fw::SM_CXSCREEN), fw::GetSystemMetrics(fw::SM_CYSCREEN)};
}

constexpr QDockWidget::DockWidgetFeatures kDockedFeatures =
    QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

}  // namespace

void CMainFrame::InitFullScreen() {
  OnCommand(ID_FULL_SCREEN, &CMainFrame::OnFullScreen);
  OnUpdateCommandUI(ID_FULL_SCREEN, &CMainFrame::OnUpdateFullScreen);
}

void CMainFrame::OnUpdateFullScreen(CCmdUI *pCmdUI) {
  CVorlixView *view = GetVorlixView();
  const bool canPlay = view && view->m_pPlayer && view->m_nState != CVorlixView::STATE_PREVIEW;
  // While full screen is on, leaving must stay possible even when the player went away under it
  // (Discard, a save).
  pCmdUI->Enable(canPlay || theApp.m_bFullScreen);
  pCmdUI->SetCheck(theApp.m_bFullScreen ? 1 : 0);
}

void CMainFrame::OnFullScreen() {
  theApp.m_bFullScreen = !theApp.m_bFullScreen;
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  fw::DockingPane *record = panes ? panes->FindPane(ID_PANE_RECORD) : nullptr;
  fw::DockingPane *timeline = panes ? panes->FindPane(ID_PANE_TIMELINE) : nullptr;

  if (theApp.m_bFullScreen) {
    // The saved state keeps the maximised state full screen began with (the frame's, which stays
    // the first one's through quick presses while the window is on its way back).
    SaveWindowState();
    const QRect outer = frameGeometry();
    m_rcFullScreenRestore = RECT{outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    // Where the window stands normal as the X server last showed it, not the widget's geometry:
    // right after a quick leave the widget may still report the full-screen rectangle (the
    // window manager's reply to the previous switch), which would be restored frameless at the
    // monitor's corner with the caption off the screen. A maximised window comes back maximised,
    // at the normal rectangle the window manager keeps for it.
    m_rcFullScreenRestoreClient = HasRestoredFrame() ? GetRestoredClientRect() : geometry();
    m_nFullScreenTimelineHeight = timeline && !timeline->IsClosed() && !timeline->isFloating() ? timeline->height() : 0;
    QPoint toRoot;
    const RECT monitor = MonitorOfWindow(outer, &toRoot);

    if (record && !record->IsClosed()) panes->ClosePane(ID_PANE_RECORD);
    if (timeline && !timeline->IsClosed()) panes->ClosePane(ID_PANE_TIMELINE);
    menuBar()->hide();
    if (GetStatusBar()) GetStatusBar()->hide();

    // Without caption and border, one border width beyond each edge of the monitor.
    const int paneHeight = timeline && timeline->widget() ? timeline->widget()->height() : 0;
    auto layoutFor = [&](int captionHeight) {
      return ComputeFullScreenLayout(monitor, fw::GetSystemMetrics(fw::SM_CXBORDER),
                                     fw::GetSystemMetrics(fw::SM_CYBORDER), paneHeight, captionHeight, fw::ScaleY(8));
    };
    const FULLSCREEN_LAYOUT frameLayout = layoutFor(0);
    ShowFullScreenAt(ToQRect(frameLayout.rcFrame).translated(toRoot));

    if (timeline) {
      // Floating, the pane draws its own title bar: what it adds to the pane's window is the
      // caption, known once the floating pane is laid out. Its height is free while it floats.
      timeline->SetMaxTrackSize(QSize(0x7FFFFFFF, 0x7FFFFFFF));
      panes->FloatPane(timeline, ToQRect(frameLayout.rcControls).translated(toRoot));
      // Docked, the pane kept a fixed height; floating, it takes the rectangle given.
      timeline->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      timeline->layout()->invalidate();
      timeline->layout()->activate();
      const int captionHeight = timeline->widget() ? timeline->height() - timeline->widget()->height() : 0;
      timeline->setGeometry(ToQRect(layoutFor(captionHeight).rcControls).translated(toRoot));
      // Neither closed nor docked by hand while full screen lasts.
      timeline->setFeatures(QDockWidget::NoDockWidgetFeatures);
      timeline->setAllowedAreas(Qt::NoDockWidgetArea);
      timeline->raise();
      m_pFloatingTimeline = timeline;
    }
    SetTimer(IDT_FULLSCREEN_AUTOHIDE, 1500);
    activateWindow();
    return;
  }

  KillTimer(IDT_FULLSCREEN_AUTOHIDE);
  // Framed again where full screen began, or maximised again.
  EndFullScreen(m_rcFullScreenRestoreClient);
  menuBar()->show();
  m_pFloatingTimeline = nullptr;

  if (timeline) {
    timeline->setAllowedAreas(Qt::AllDockWidgetAreas);
    timeline->setFeatures(kDockedFeatures);
    panes->DockPane(timeline, Qt::BottomDockWidgetArea);
    timeline->SetMaxTrackSize(QSize(0x7FFFFFFF, m_timelinePaneSize.height()));
    panes->ShowPane(ID_PANE_TIMELINE);
    // Docked at the height it had: the dock area would otherwise keep the floating frame's
    // height, its caption included.
    if (m_nFullScreenTimelineHeight > 0) resizeDocks({timeline}, {m_nFullScreenTimelineHeight}, Qt::Vertical);
  }
  if (record) {
    addDockWidget(Qt::RightDockWidgetArea, record);
    panes->ShowPane(ID_PANE_RECORD);
    // The Record pane back at its remembered width.
    LayOutWithPaneWidth(record, std::abs(theApp.m_nPaneWidth));
  }
  if (record && !(theApp.m_nMainFlags & MAINFLAGS_RECORDPANE)) panes->ClosePane(ID_PANE_RECORD);
  if (timeline && !(theApp.m_nMainFlags & MAINFLAGS_TIMELINE)) panes->ClosePane(ID_PANE_TIMELINE);
  if (GetStatusBar() && (theApp.m_nMainFlags & MAINFLAGS_STATUSBAR)) GetStatusBar()->show();
  theApp.m_bControlsHidden = FALSE;
  if (CVorlixView *view = GetVorlixView()) view->OnSetCursor();
  activateWindow();
}

void CMainFrame::ShowFullScreenControls() {
  if (!theApp.m_bFullScreen) return;
  if (m_pFloatingTimeline) {
    m_pFloatingTimeline->show();
    m_pFloatingTimeline->raise();
  }
  theApp.m_bControlsHidden = FALSE;
  if (CVorlixView *view = GetVorlixView()) view->OnSetCursor();
  SetTimer(IDT_FULLSCREEN_AUTOHIDE, 1500);
}

void CMainFrame::OnFullScreenTimer() {
  KillTimer(IDT_FULLSCREEN_AUTOHIDE);
  if (!theApp.m_bFullScreen) return;
  QWidget *controls = m_pFloatingTimeline;
  if (controls && controls->isVisible()) {
    POINT pt{};
    POINT origin{};
    platform::screen::VirtualOrigin(&origin);
    if (!platform::screen::GetCursorPos(&pt)) return;
    const QPoint root(pt.x + origin.x, pt.y + origin.y);
    // Resting over the controls keeps them until the next move in the view.
    if (controls->frameGeometry().contains(root)) return;
    controls->hide();
  }
  theApp.m_bControlsHidden = TRUE;
  // The pointer goes with the controls, also while it rests: the view's pointer follows the flag.
  if (CVorlixView *view = GetVorlixView()) {
    view->OnSetCursor();
    view->update();
  }
}
