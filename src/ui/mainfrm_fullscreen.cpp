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
    // Before the state is saved: it keeps the maximised state full screen began with.
    m_bFullScreenWasMaximized = isMaximized();
    SaveWindowState();
    const QRect outer = frameGeometry();
    m_rcFullScreenRestore = RECT{outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    // Where the window stands normal as the X server last showed it, not the widget's geometry:
    // right after a quick leave the widget may still report the full-screen rectangle (the
    // window manager's reply to the previous switch), which would be restored frameless at the
    // monitor's corner with the caption off the screen.
    // A maximised window: the normal rectangle the toolkit keeps for it.
    if (m_bFullScreenWasMaximized) {
      m_rcFullScreenNormal = normalGeometry();
      m_rcFullScreenRestoreClient = geometry();
    } else {
      m_rcFullScreenNormal = m_rcFullScreenRestoreClient = HasRestoredFrame() ? GetRestoredClientRect() : geometry();
    }
    m_nFullScreenTimelineHeight = timeline && !timeline->IsClosed() && !timeline->isFloating() ? timeline->height() : 0;
    QPoint toRoot;
    const RECT monitor = MonitorOfWindow(outer, &toRoot);

    if (record && !record->IsClosed()) panes->ClosePane(ID_PANE_RECORD);
    if (timeline && !timeline->IsClosed()) panes->ClosePane(ID_PANE_TIMELINE);
    menuBar()->hide();
    if (GetStatusBar()) GetStatusBar()->hide();

    // Without caption and border, one border width beyond each edge of the monitor. The window
    // manager is also asked for its full-screen state, so that panels do not stay above it; it
    // may snap the window to the monitor exactly.
    if (m_bFullScreenWasMaximized) showNormal();
    SetFrameless(true);
    const int paneHeight = timeline && timeline->widget() ? timeline->widget()->height() : 0;
    auto layoutFor = [&](int captionHeight) {
      return ComputeFullScreenLayout(monitor, fw::GetSystemMetrics(fw::SM_CXBORDER),
                                     fw::GetSystemMetrics(fw::SM_CYBORDER), paneHeight, captionHeight, fw::ScaleY(8));
    };
    const FULLSCREEN_LAYOUT frameLayout = layoutFor(0);
    m_rcFullScreenFrame = ToQRect(frameLayout.rcFrame).translated(toRoot);
    setGeometry(m_rcFullScreenFrame);
    show();
    setWindowState(windowState() | Qt::WindowFullScreen);

    if (timeline) {
      // Floating, the pane draws its own title bar: what it adds to the pane's window is the
      // caption, known once the floating pane is laid out. Its height is free while it floats.
      timeline->SetMaxTrackSize(QSize(0x7FFFFFFF, 0x7FFFFFFF));
      timeline->setFloating(true);
      timeline->setGeometry(ToQRect(frameLayout.rcControls).translated(toRoot));
      timeline->show();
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
  setWindowState(windowState() & ~Qt::WindowFullScreen);
  SetFrameless(false);
  // Placed by its client area: the window manager's frame comes back around it, whenever the
  // manager gets to it, and the outer rectangle is the one full screen began with.
  // A window that was maximised is put back at its normal rectangle and maximised once the
  // window manager has it again, so that the manager keeps that rectangle to restore it to.
  // A window hidden meanwhile is mapped again by show(); the manager may have been told to end
  // full screen too late for that mapping: it is told again then.
  setGeometry(m_bFullScreenWasMaximized && m_rcFullScreenNormal.isValid() ? m_rcFullScreenNormal
                                                                          : m_rcFullScreenRestoreClient);
  // The restored rectangle stays the one full screen began with. On the way to maximised until the
  // window is maximised again (a window maximised from the start has no normal frame yet, and this
  // placement would count it as the client's position); a normal window until it stands there
  // again, since meanwhile the window manager's answer to an earlier switch may frame it on the
  // full-screen rectangle, which would pass for the restored one (OnWindowManagerChange).
  HoldRestoredRect(true);
  m_bHoldUntilPlaced = !m_bFullScreenWasMaximized;
  m_nPlaceAgain = m_bFullScreenWasMaximized ? 0 : 3;
  show();
  WhenOnScreen([this] {
    if (theApp.m_bFullScreen) return;
    EndWindowManagerFullScreen();
    if (!m_bFullScreenWasMaximized) return;
    // A manager that still had the window full screen may drop the maximising asked for with
    // the end of it: asked again then (OnWindowManagerChange).
    m_nMaximizeAgain = 3;
    showMaximized();
  });
  menuBar()->show();
  m_pFloatingTimeline = nullptr;

  if (timeline) {
    timeline->setAllowedAreas(Qt::AllDockWidgetAreas);
    timeline->setFeatures(kDockedFeatures);
    timeline->setFloating(false);
    timeline->SetMaxTrackSize(QSize(0x7FFFFFFF, m_timelinePaneSize.height()));
    addDockWidget(Qt::BottomDockWidgetArea, timeline);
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
