#include "ui/mainfrm.h"

#include "app/customcommandlineinfo.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/panetimeline.h"
#include "document/vorlixview.h"
#include "platform/audio/audiobackend.h"
#include "platform/base/mathutil.h"
#include "platform/base/resstrings.h"
#include "platform/framework/dpi.h"
#include "platform/framework/icons.h"
#include "platform/framework/colorselector.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"
#include "platform/screen/screen.h"
#include "platform/screen/toplevel.h"
#include "ui/recordcontrol.h"
#include "ui/updatecheck.h"
#include "util/windowhelpers.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>

namespace {

RECT ToRect(const QRect &r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Screen rectangles in virtual-screen coordinates: the primary monitor starts at (0, 0).
QPoint PrimaryOrigin() {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? s->geometry().topLeft() : QPoint();
}

}  // namespace

RECT ComputeMainWindowRect(DWORD flags, const RECT &rcMain, const RECT &vs, SIZE primary, const RECT &work,
                           int dpiX, int dpiY) {
  LONG cx, cy;
  LONG x = 0, y = 0;
  bool keepPosition = false;
  if ((flags & OPT_REMEMBERWINDOW) && !rcMain.IsEmpty()) {
    cx = rcMain.Width();
    cy = rcMain.Height();
    keepPosition = rcMain.left >= vs.left && rcMain.top >= vs.top && rcMain.right <= vs.right &&
                   rcMain.bottom <= vs.bottom;
    x = rcMain.left;
    y = rcMain.top;
  } else {
    const LONG h = fw::ScaleDpi(700, dpiY);
    cy = h < work.Height() ? h : work.Height();
    const LONG w = platform::MulDiv(cy, primary.cx, primary.cy) - fw::ScaleDpi(40, dpiX);
    cx = w < work.Width() ? w : work.Width();
  }
  if (!keepPosition) {
    x = work.left + (work.Width() - cx) / 2;
    y = work.top + (work.Height() - cy) / 2;
  }
  return RECT{x, y, x + cx, y + cy};
}

CMainFrame::CMainFrame() {
  setObjectName(QStringLiteral("mainframe"));
  OnCommand(ID_VIEW_STATUS_BAR, &CMainFrame::OnViewStatusBar);
  OnCommand(ID_DISCARD_VIDEO, &CMainFrame::OnDiscardVideo);
  OnUpdateCommandUI(ID_VIEW_STATUS_BAR, &CMainFrame::OnUpdateViewStatusBar);
  OnCommand(ID_SHOW_APP, &CMainFrame::OnShowApp);
  OnCommand(ID_PREFERENCES, &CMainFrame::OnPreferences);
  OnCommand(ID_CHECK_FOR_UPDATES, &CMainFrame::OnCheckForUpdates);
  OnCommand(ID_HELP_TOPICS, &CMainFrame::OnHelpTopics);
  OnCommand(ID_HOME_PAGE, &CMainFrame::OnHomePage);
  OnCommand(ID_CONTACT_DEVELOPER, &CMainFrame::OnContactDeveloper);
  InitRecordControl();
  InitFullScreen();
  InitRegionCommands();
  InitStyles();
  InitOptions();
}

CMainFrame::~CMainFrame() {
  // A frame deleted without being destroyed (tests, failed creation) still ends its recording
  // and gives back its icon and hotkeys.
  EndRecordingOnDestroy();
  if (m_hTrayIcon) UpdateTrayIcon(FALSE);
  RegisterHotkeys(this, FALSE);
  EndUpdateCheck();
}

BOOL CMainFrame::PreCreateWindow(fw::CreateStruct &cs) {
  if (!fw::FrameWnd::PreCreateWindow(cs)) return FALSE;
  const QScreen *primary = QGuiApplication::primaryScreen();
  if (!primary) return FALSE;
  const QPoint origin = PrimaryOrigin();
  RECT vs = ToRect(primary->virtualGeometry().translated(-origin));
  const SIZE size{primary->geometry().width(), primary->geometry().height()};
  RECT work = ToRect(primary->availableGeometry().translated(-origin));
  if (work.IsEmpty()) work = RECT{0, 0, size.cx, size.cy};
  const RECT r = ComputeMainWindowRect(theApp.m_nFlags, theApp.m_rcMain, vs, size, work, fw::SystemDpiX(),
                                       fw::SystemDpiY());
  cs.x = r.left + origin.x();
  cs.y = r.top + origin.y();
  cs.cx = r.Width();
  cs.cy = r.Height();
  cs.topmost = (theApp.m_nFlags & OPT_TOPMOST) != 0;
  cs.className = QString::fromLatin1(kMainWndClass);
  setWindowIcon(fw::LoadIconImage(fw::IDI_APP));  // the class's icon: the program's own, 128
  return TRUE;
}

int CMainFrame::OnCreate() {
  if (fw::FrameWnd::OnCreate() == -1) return -1;
  // The main window from now on, so that code running during creation reaches it.
  theApp.m_pMainWnd = this;

  m_nStyle = std::min<int>(int(theApp.m_nMainFlags & MAINFLAGS_STYLE_MASK), 3);

  fw::StatusBar *status = CreateStatusBar();
  static const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_PROGRESS, ID_INDICATOR_TIME, ID_INDICATOR_INFO};
  if (!status || !status->SetIndicators(kIndicators, 4)) return -1;

  LoadMenuBar(IDR_MAINFRAME);
  if (menuBar()->actions().isEmpty()) return -1;
  menuBar()->setWindowTitle(QStringLiteral("Menu Bar"));
  LoadAccelTable(IDR_MAINFRAME);

  fw::DockingPaneManager *panes = InstallDockingPanes();
  panes->CreatePane(ID_PANE_TIMELINE, QRect(0, 0, 1, 1), fw::DockSide::Bottom);
  QRect recordRect(0, 0, 1, 1);
  if ((theApp.m_nFlags & OPT_REMEMBERWINDOW) && theApp.m_nPaneWidth > 0) recordRect.setWidth(theApp.m_nPaneWidth);
  m_nRecordPaneCreatedWidth = recordRect.width() > 1 ? recordRect.width() : 0;
  panes->CreatePane(ID_PANE_RECORD, recordRect, fw::DockSide::Right);

  CreateStatusProgress();

  // The starting style's colours and look; the view, made later, takes its colours once the
  // frame runs (posted below).
  ApplyStyleTheme();

  // The on-screen display: hidden until a countdown shows on it.
  m_wndOsd.m_nState = 0;
  m_wndOsd.SetDefaultTextStyle();
  m_wndOsd.Create(this);

  UpdateTitle();
  DragAcceptFiles(true);

  // The recording's workers report to this window.
  m_errors.m_hWnd = GetSafeHwnd();
  m_errors.SetError(nullptr);
  m_recorder.m_pErrors = &m_errors;
  m_recorder.m_finisher.SetWindow(GetSafeHwnd());
  m_recorder.m_audio.m_pErrors = &m_errors;
  UpdateTaskbarTasks();

  // Audio endpoints and screens that appear or go away reach the frame as WM_DEVICECHANGE
  // (DBT_DEVNODES_CHANGED), as the system reports devices.
  const HWND self = GetSafeHwnd();
  auto deviceChanged = [self] { fw::PostMessage(self, fw::WM_DEVICECHANGE, 0x0007, 0); };
  if (auto backend = platform::audio::CurrentBackend()) m_deviceWatch = backend->WatchDevices(deviceChanged);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, deviceChanged] {
    OnScreensChanged();
    deviceChanged();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this, deviceChanged] {
    OnScreensChanged();
    deviceChanged();
  });
  if (QScreen *s = QGuiApplication::primaryScreen())
    connect(s, &QScreen::geometryChanged, this, [this] { OnScreensChanged(); });
  // Monitors set with RandR's SetMonitor reach no Qt signal: the watcher compares the monitor
  // list when RandR events arrive and once a second.
  m_displayWatcher = std::make_unique<platform::screen::ChangeWatcher>();
  if (SUCCEEDED(m_displayWatcher->Start())) {
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] {
      if (m_displayWatcher && m_displayWatcher->TakeChange()) OnScreensChanged();
    });
    poll->start(1000);
  } else {
    m_displayWatcher.reset();
  }
  PostMessage(WM_COLORS_CHANGED);
  return 0;
}

void CMainFrame::CreateStatusProgress() {
  fw::StatusBar *status = GetStatusBar();
  if (!status) return;
  const int width = fw::ScaleX(160);
  status->SetPaneWidth(status->CommandToIndex(ID_INDICATOR_INFO), width);
  status->SetPaneWidth(status->CommandToIndex(ID_INDICATOR_TIME), width);
  m_wndProgress = new QProgressBar(status);
  m_wndProgress->setObjectName(QStringLiteral("progress"));
  m_wndProgress->setTextVisible(false);
  m_wndProgress->setRange(0, 100);
  m_wndProgress->setValue(0);
  const int index = status->CommandToIndex(ID_INDICATOR_PROGRESS);
  status->SetPaneWidth(index, width);
  status->SetPaneControl(index, m_wndProgress);
  m_wndProgress->setFixedWidth(width);
  status->SetPaneVisible(index, false);
}

QWidget *CMainFrame::CreateTimelinePaneWindow() {
  // Sizes itself (its toolbar in one row, room for the ruler under it).
  return new CPaneTimeline(this);
}

QWidget *CMainFrame::GetTimelinePaneWindow() const { return m_paneTimeline; }

LRESULT CMainFrame::OnDockingPaneNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != fw::DPN_SHOWWINDOW) return 0;
  auto *pane = reinterpret_cast<fw::DockingPane *>(lParam);
  if (!pane) return 0;
  if (pane->GetChild()) return 1;
  if (pane->GetID() == ID_PANE_TIMELINE) {
    if (!m_paneTimeline) m_paneTimeline = static_cast<CPaneTimeline *>(CreateTimelinePaneWindow());
    const QSize size = m_paneTimeline->size();
    m_timelinePaneSize = size;
    m_sizeMin = SIZE{size.width(), size.height()};
    pane->SetMinTrackSize(size);
    pane->SetMaxTrackSize(QSize(0x7FFFFFFF, size.height()));
    pane->Attach(m_paneTimeline);
    return 1;
  }
  if (pane->GetID() == ID_PANE_RECORD) {
    if (!m_paneRecord.HasControls() && !m_paneRecord.Create(this)) return 0;
    const int w = m_paneRecord.width();
    m_recordPaneSize = m_paneRecord.GetTemplatePixelSize();
    pane->SetMinTrackSize(QSize(w - 16, 0));
    pane->SetMaxTrackSize(QSize(w + 110, 0x7FFFFFFF));
    theApp.m_nPaneWidth = (theApp.m_nPaneWidth >= 1 && theApp.m_nPaneWidth >= w - 16) ? w : -w;
    pane->Attach(&m_paneRecord);
    m_paneRecord.show();
    return 1;
  }
  return 0;
}

void CMainFrame::LayOutWithPaneWidth(fw::DockingPane *pane, int width) {
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  const QSize oldMin = pane->GetMinTrackSize(), oldMax = pane->GetMaxTrackSize();
  pane->SetMinTrackSize(QSize(width, oldMin.height()));
  pane->SetMaxTrackSize(QSize(width, 0x7FFFFFFF));
  panes->RecalcFramesLayout();
  pane->SetMinTrackSize(oldMin);
  pane->SetMaxTrackSize(oldMax);
}

void CMainFrame::InitLayout() {
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  fw::DockingPane *record = panes ? panes->FindPane(ID_PANE_RECORD) : nullptr;
  fw::DockingPane *timeline = panes ? panes->FindPane(ID_PANE_TIMELINE) : nullptr;
  if (record && (!(theApp.m_nFlags & OPT_REMEMBERWINDOW) || theApp.m_nPaneWidth < 0)) {
    LayOutWithPaneWidth(record, std::abs(theApp.m_nPaneWidth));
  } else if (record && m_nRecordPaneCreatedWidth > 0) {
    // The width the pane was created with (the remembered one): its window's notification has
    // since put the dialog's natural width into m_nPaneWidth, and the dock layout, made before
    // the frame is shown, does not keep a width given that early.
    resizeDocks({record}, {m_nRecordPaneCreatedWidth}, Qt::Horizontal);
  }
  if (timeline && !(theApp.m_nMainFlags & MAINFLAGS_TIMELINE) && !timeline->IsClosed()) panes->ClosePane(ID_PANE_TIMELINE);
  if (record && !(theApp.m_nMainFlags & MAINFLAGS_RECORDPANE) && !record->IsClosed()) panes->ClosePane(ID_PANE_RECORD);
  if (!(theApp.m_nMainFlags & MAINFLAGS_STATUSBAR) && GetStatusBar()) GetStatusBar()->hide();
  if (CVorlixView *view = GetVorlixView(); view && m_paneTimeline) {
    m_paneTimeline->m_pView = view;
    m_paneTimeline->m_wndTimeline.m_pView = view;
    view->m_pPaneTimeline = m_paneTimeline;
  }
  m_paneRecord.UpdateRecordState();
  if (m_paneTimeline) {
    m_paneTimeline->UpdateThemeColors();
    m_paneTimeline->UpdateFromPlayer();
  }
  EnsureMinSize();
}

void CMainFrame::ApplySettings(BOOL bForceTrayIcon) {
  UpdateTrayIcon((theApp.m_nFlags & OPT_TRAYICON) || bForceTrayIcon);
  RegisterHotkeys(this, (theApp.m_nFlags & OPT_HOTKEYS) != 0);
  SetTopmost((theApp.m_nFlags & OPT_TOPMOST) != 0);
  KillTimer(IDT_UPDATE_CHECK);
  if (theApp.m_nFlags & OPT_CHECKUPDATES) SetTimer(IDT_UPDATE_CHECK, 1200000);
}

void CMainFrame::EnsureMinSize() {
  // Client area that fits both panes side by side, as each keeps its own size.
  const int w = m_recordPaneSize.width() + m_timelinePaneSize.width();
  const int h = std::max(m_recordPaneSize.height(), m_timelinePaneSize.height());
  const QMargins frame = frameGeometry().isValid() && isVisible()
                             ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                                        frameGeometry().right() - geometry().right(),
                                        frameGeometry().bottom() - geometry().bottom())
                             : QMargins();
  int minW = w + frame.left() + frame.right();
  int minH = h + frame.top() + frame.bottom();
  if (GetStatusBar() && !GetStatusBar()->isHidden()) minH += GetStatusBar()->sizeHint().height();
  minH += menuBar()->sizeHint().height();
  m_sizeMin = SIZE{minW, minH};
  // The minimum tracking size bounds the client area here (Qt sizes the client area).
  setMinimumSize(std::max(0, minW - frame.left() - frame.right()), std::max(0, minH - frame.top() - frame.bottom()));
  if (width() < minimumWidth() || height() < minimumHeight())
    resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
}

void CMainFrame::SaveWindowState() {
  // The restored (normal) rectangle: outer position, client size, in virtual-screen coordinates.
  // The window is made again the same way (moved to the outer position, sized by its client
  // area), so the remembered rectangle neither grows by the window manager's frame nor moves by
  // it from run to run, whether the window closes normal, maximised or full screen.
  const QRect restored = GetRestoredRect();
  if (restored.isValid()) {
    const QPoint topLeft = restored.topLeft() - PrimaryOrigin();
    theApp.m_rcMain =
        RECT{topLeft.x(), topLeft.y(), topLeft.x() + restored.width(), topLeft.y() + restored.height()};
  }
  if (m_paneRecord.HasControls()) theApp.m_nPaneWidth = m_paneRecord.width();
  DWORD flags = theApp.m_nFlags;
  flags = IsMaximizedWindow() ? (flags | OPT_MAXIMIZED) : (flags & ~OPT_MAXIMIZED);
  flags = IsTopmost() ? (flags | OPT_TOPMOST) : (flags & ~OPT_TOPMOST);
  theApp.m_nFlags = flags;
  UINT main = (theApp.m_nMainFlags & MAINFLAGS_KEEP_MASK) | UINT(m_nStyle & 0xFF);
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  if (fw::DockingPane *p = panes ? panes->FindPane(ID_PANE_RECORD) : nullptr; p && !p->IsClosed())
    main |= MAINFLAGS_RECORDPANE;
  if (fw::DockingPane *p = panes ? panes->FindPane(ID_PANE_TIMELINE) : nullptr; p && !p->IsClosed())
    main |= MAINFLAGS_TIMELINE;
  if (GetStatusBar() && !GetStatusBar()->isHidden()) main |= MAINFLAGS_STATUSBAR;
  theApp.m_nMainFlags = main;
}

void CMainFrame::changeEvent(QEvent *e) {
  if (e->type() == QEvent::WindowStateChange && !IsDestroying()) {
    // Remember maximised across minimising and hiding (a hidden window reports no state, a
    // minimised one not always its maximised one). A window shown maximised from the start gets
    // the state before it is visible. Full screen leaves it as it was when full screen began.
    if ((isVisible() || !HasBeenShown()) && !isMinimized() && !isFullScreen() && !theApp.m_bFullScreen)
      m_maximizedState = isMaximized();
    TrayWindowStateChanged();
    if (isVisible() && !isMinimized()) BringBackFloatingPanes();
  }
  fw::FrameWnd::changeEvent(e);
}

bool CMainFrame::IsMaximizedWindow() const {
  if (theApp.m_bFullScreen) return FullScreenReturnsMaximized();
  if (isVisible() && !isMinimized()) return isMaximized();
  return m_maximizedState;
}

void CMainFrame::UpdateTitle() {
  SetTitle(QStringLiteral("Vorlix"));
  OnUpdateFrameTitle(TRUE);
}

CVorlixView *CMainFrame::GetVorlixView() const { return dynamic_cast<CVorlixView *>(GetActiveView()); }

void CMainFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  // The title follows the document: so do the pane's Save and Discard buttons.
  m_paneRecord.UpdateRecordState();
  CVorlixView *view = GetVorlixView();
  if (view && view->m_nState == CVorlixView::STATE_RECORDING) {
    fw::FrameWnd::OnUpdateFrameTitle(addToTitle);
    return;
  }
  fw::Document *doc = GetActiveDocument();
  if (!doc || doc->GetPathName().isEmpty()) {
    setWindowTitle(m_strTitle);
    return;
  }
  QString caption = doc->GetTitle();
  if (doc->IsModified()) caption += QStringLiteral(" *");
  setWindowTitle(caption + QStringLiteral(" - ") + m_strTitle);
}

void CMainFrame::OnClose() {
  if (theApp.m_bRecording) {
    // Closing while recording only stops the recording.
    ExecuteCommand(ID_RECORD_STOP) || ExecuteCommand(ID_RECORD);
    return;
  }
  if (!ConfirmDiscard(TRUE)) return;
  DestroyWindow();
}

void CMainFrame::OnDestroy() {
  // A save still running when the program goes (a second instance's -exit) is stopped: its worker
  // is joined and its temporary file deleted, so nothing half-written stays behind.
  if (auto *doc = dynamic_cast<CVorlixDoc *>(GetActiveDocument())) doc->AbortSave();
  m_deviceWatch.reset();
  // A recording ends (its file finalised) before anything it reports into goes away.
  EndRecordingOnDestroy();
  // The layout to keep is the windowed one, not the full-screen one. Its rectangle was saved when
  // full screen began: the window just put back has no frame from the window manager yet, so
  // its own position now would be its client area's.
  const bool wasFullScreen = theApp.m_bFullScreen;
  const RECT windowedRect = theApp.m_rcMain;
  const DWORD windowedMaximized = theApp.m_nFlags & OPT_MAXIMIZED;
  if (wasFullScreen) OnFullScreen();
  SaveWindowState();
  if (wasFullScreen) {
    // Maximised again only once the window manager has the window back: not yet.
    theApp.m_rcMain = windowedRect;
    theApp.m_nFlags = (theApp.m_nFlags & ~OPT_MAXIMIZED) | windowedMaximized;
  }
  theApp.SaveSettings();
  UpdateTrayIcon(FALSE);
  RegisterHotkeys(this, FALSE);
  KillTimer(IDT_UPDATE_CHECK);
  EndUpdateCheck();
}

void CMainFrame::OnDropFiles(const QStringList &paths) {
  // Opening a file would pull the document from under a running recording or save.
  if (theApp.m_bRecording || theApp.m_bSaving) return;
  fw::FrameWnd::OnDropFiles(paths);
}

LRESULT CMainFrame::OnRemoteCommand(WPARAM wParam, LPARAM) {
  const DWORD flags = DWORD(wParam);
  if (flags & CMDLINE_EXIT) {
    DestroyWindow();
  } else if (flags & CMDLINE_RECORD) {
    if (!ExecuteCommand(ID_RECORD)) OnShowApp();
  } else {
    OnShowApp();
  }
  return 0;
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_REMOTE_COMMAND: return OnRemoteCommand(wParam, lParam);
    case fw::WM_DOCKINGPANE_NOTIFY: return OnDockingPaneNotify(wParam, lParam);
    case fw::WM_INITCOMMANDSPOPUP: return OnInitCommandsPopup(wParam, lParam);
    case fw::WM_DISPLAYCHANGE: return OnDisplayChange(wParam, lParam);
    case WM_RECORDING_ERROR: return OnRecordingError(wParam, lParam);
    case WM_RECORDING_FINISHED: return OnRecordingFinished(wParam, lParam);
    case WM_SAVE_PROGRESS: return OnSaveProgress(wParam, lParam);
    case fw::WM_DEVICECHANGE: return OnDeviceChange(wParam, lParam);
    case WM_TRAY_NOTIFY: return OnTrayNotify(wParam, lParam);
    case WM_UPDATE_RESULT: return OnUpdateCheckResult(wParam, lParam);
    case WM_COLORS_CHANGED: return OnColorsChanged();
    case fw::WM_CREATECONTROL: return OnCreateControl(reinterpret_cast<fw::CreateControlInfo *>(lParam));
    case fw::WM_NOTIFY:
      if (auto *nm = reinterpret_cast<const fw::NMCOLORSELECTOR *>(lParam); nm && nm->hdr.code == fw::CSN_SELCHANGE)
        if (LRESULT r = OnColorSelected(UINT(nm->hdr.idFrom), nm->color)) return r;
      return fw::FrameWnd::OnMessage(msg, wParam, lParam);
    case fw::WM_THEMECHANGED: return OnThemeChanged();
    case fw::WM_HOTKEY: OnHotKey(wParam); return 0;
    case fw::WM_SYSCOMMAND:
      if (OnSysCommand(UINT(wParam))) return 0;
      return fw::FrameWnd::OnMessage(msg, wParam, lParam);
    default: return fw::FrameWnd::OnMessage(msg, wParam, lParam);
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (OnRecordControlTimer(id)) return;
  if (id == IDT_FULLSCREEN_AUTOHIDE) {
    OnFullScreenTimer();
    return;
  }
  // Timer 1145 (update interval) has no action of its own.
}

void CMainFrame::OnViewStatusBar() {
  if (fw::StatusBar *s = GetStatusBar()) s->setVisible(s->isHidden());
}

void CMainFrame::OnUpdateViewStatusBar(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck(GetStatusBar() && !GetStatusBar()->isHidden() ? 1 : 0);
}

void CMainFrame::OnScreensChanged() {
  // The monitor list follows the screens; the record pane's source controls refresh with it.
  SendMessage(fw::WM_DISPLAYCHANGE, 0, 0);
}

void CMainFrame::ReloadLanguage() {
  setUpdatesEnabled(false);
  LoadMenuBar(IDR_MAINFRAME);
  LoadAccelTable(IDR_MAINFRAME);
  if (fw::DockingPaneManager *panes = GetDockingPaneManager()) {
    for (UINT id : {ID_PANE_RECORD, ID_PANE_TIMELINE}) {
      fw::DockingPane *pane = panes->FindPane(id);
      if (!pane) continue;
      pane->setWindowTitle(platform::LoadResString(id));
      // The window is made anew from the reloaded resources; the pane shows again, closed or not.
      // The Timeline pane's object stays (the view keeps a pointer to it): its texts change. The
      // Record pane's dialog is made again from the language's template when shown.
      QWidget *w = pane->Detach();
      if (w && w == m_paneTimeline.data())
        m_paneTimeline->ReloadTexts();
      else if (w == &m_paneRecord)
        m_paneRecord.DestroyWindow();
      else
        delete w;
      panes->ShowPane(id);
    }
  }
  if (fw::StatusBar *s = GetStatusBar()) {
    const struct {
      UINT pane, text;
    } kTexts[] = {{ID_INDICATOR_PROGRESS, 59136}, {ID_INDICATOR_TIME, 59137}, {ID_INDICATOR_INFO, 59138}};
    for (const auto &t : kTexts) {
      const int i = s->CommandToIndex(t.pane);
      if (i >= 0) s->SetPaneText(i, platform::LoadResString(t.text));
    }
    s->SetPaneText(0, platform::LoadResString(AFX_IDS_IDLEMESSAGE));
  }
  if (fw::Document *doc = GetActiveDocument(); doc && doc->GetPathName().isEmpty()) {
    doc->SetTitle(platform::LoadResString(AFX_IDS_UNTITLED));
    UpdateTitle();
  }
  m_paneRecord.UpdateRecordState();
  setUpdatesEnabled(true);
  theApp.OnIdle(0);  // command states in the new language at once
  repaint();
  for (QWidget *child : findChildren<QWidget *>()) child->update();
  UpdateTaskbarTasks();
}
