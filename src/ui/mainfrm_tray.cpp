// CMainFrame: the notification-area icon and its menu, hiding to and showing from the tray, the
// minimise rule, the global hotkeys and the taskbar's task list and overlay.
#include "ui/mainfrm.h"

#include "app/options.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "platform/base/resstrings.h"
#include "platform/framework/resources.h"
#include "platform/framework/winapp.h"
#include "platform/input/hotkeys.h"
#include "platform/shell/icons.h"
#include "platform/shell/taskbar.h"
#include "platform/shell/trayicon.h"
#include "ui/hkerrordlg.h"
#include "ui/recordcontrol.h"

#include <QAction>
#include <QHideEvent>
#include <QShowEvent>
#include <QCursor>
#include <QFont>
#include <QMenu>

namespace shell = platform::shell;

namespace {

constexpr UINT kTrayIconId = 128;

// The hotkey words in registration order (ids 8000, 8001, 8002).
UINT *HotkeyWords(int i) {
  switch (i) {
    case 0: return &theApp.m_nRecordHK;
    case 1: return &theApp.m_nHideHK;
    default: return &theApp.m_nWebcamHK;
  }
}

}  // namespace

void CMainFrame::UpdateTrayIcon(BOOL bShow) {
  shell::NOTIFYICONDATA nid;
  nid.hWnd = GetSafeHwnd();
  nid.uID = kTrayIconId;
  if (bShow) {
    HICON icon = shell::LoadIconResource(
        theApp.m_bRecording ? shell::IDI_APP_RECORDING : shell::IDI_APP, shell::SmallIconSize());
    nid.uFlags = shell::NIF_MESSAGE | shell::NIF_ICON | shell::NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_NOTIFY;
    nid.hIcon = icon;
    nid.szTip = QStringLiteral("Vorlix").left(128);
    if (!m_hTrayIcon) {
      shell::Shell_NotifyIcon(shell::NIM_ADD, nid);
    } else {
      shell::Shell_NotifyIcon(shell::NIM_MODIFY, nid);
      shell::DestroyIcon(m_hTrayIcon);
    }
    m_hTrayIcon = icon;
  } else {
    shell::Shell_NotifyIcon(shell::NIM_DELETE, nid);
    if (m_hTrayIcon) {
      shell::DestroyIcon(m_hTrayIcon);
      m_hTrayIcon = nullptr;
    }
  }
}

void CMainFrame::ShowBalloon(const QString *title, const QString *text, DWORD flags) {
  if (!m_hTrayIcon) return;
  shell::NOTIFYICONDATA nid;
  nid.hWnd = GetSafeHwnd();
  nid.uID = kTrayIconId;
  nid.uFlags = shell::NIF_INFO;
  if (title) nid.szInfoTitle = title->left(64);
  if (text) nid.szInfo = text->left(256);
  nid.dwInfoFlags = flags;
  nid.uTimeout = 3000;
  shell::Shell_NotifyIcon(shell::NIM_MODIFY, nid);
}

void CMainFrame::HideToTray() {
  // Without a tray host there is nothing to click to bring the window back: minimise instead, so
  // that the window can always be found again.
  if (!shell::IsTrayAvailable()) {
    showMinimized();
    UpdateTrayIcon(TRUE);
    return;
  }
  m_bHidingToTray = true;
  showMinimized();  // SW_SHOWMINNOACTIVE
  hide();           // SW_HIDE
  m_bHidingToTray = false;
  UpdateTrayIcon(TRUE);
}

void CMainFrame::OnHideApp() { HideToTray(); }

void CMainFrame::hideEvent(QHideEvent *e) {
  fw::FrameWnd::hideEvent(e);
  // Hidden by the program (tray, a recording, a region selection): floating panes are windows of
  // their own and go too, so that nothing of the program stays on the screen to be recorded or
  // picked. The full-screen controls come and go with full screen.
  if (!e->spontaneous() && !IsDestroying())
    if (fw::DockingPaneManager *panes = GetDockingPaneManager())
      panes->HideFloatingWithFrame(dynamic_cast<fw::DockingPane *>(m_pFloatingTimeline));
}

void CMainFrame::showEvent(QShowEvent *e) {
  fw::FrameWnd::showEvent(e);
  if (!e->spontaneous() && !isMinimized()) BringBackFloatingPanes();
}

void CMainFrame::BringBackFloatingPanes() {
  WhenOnScreen([this] {
    if (IsDestroying() || !isVisible() || isMinimized()) return;
    if (fw::DockingPaneManager *panes = GetDockingPaneManager())
      panes->ShowFloatingWithFrame(dynamic_cast<fw::DockingPane *>(m_pFloatingTimeline));
  });
}

void CMainFrame::ShowRestored() {
  // Hidden or minimised, the window reports no maximised state of its own: the one it had when
  // last shown counts.
  PrepareNormalMap();
  if (theApp.m_bFullScreen) {
    // Full screen stays full screen: the window covers its monitor again, above the panels, and
    // the floating controls come back with it.
    showFullScreen();
    ShowFullScreenControls();
    return;
  }
  if (m_maximizedState)
    showMaximized();
  else
    showNormal();
}

void CMainFrame::OnShowApp() {
  // SW_RESTORE: shown, out of the minimised state, maximised again when it was.
  if (!isVisible() || isMinimized()) ShowRestored();
  // Asked for, not waited for: a box open above the window takes the input in its place, and a
  // window manager that is slow to comply must not hold this thread (and every command queued
  // behind this one) for seconds.
  fw::RequestForeground(this);
  UpdateTaskbarTasks();
  UpdateTitle();
  if (!(theApp.m_nFlags & OPT_TRAYICON)) {
    // The icon and its handle go together: a later hide must create a new icon, not modify this
    // deleted one.
    UpdateTrayIcon(FALSE);
  }
}

QMenu *CMainFrame::BuildTrayMenu() {
  const std::optional<fw::MenuResource> res = fw::ResourceManager::LoadMenu(IDR_TRAYMENU);
  if (!res || res->items.empty() || res->items.front().kind != fw::MenuItem::Popup) return nullptr;
  const bool recording = theApp.m_bRecording;
  // A minimised window is still visible (it is on the taskbar): it offers Hide, as a left click
  // on the icon hides it.
  const bool visible = isVisible();
  auto *menu = new QMenu(this);
  // It picks its Record or Stop item itself: the pop-up preparation leaves that item alone.
  menu->setProperty("vorlix_own_record_item", true);
  QAction *defaultAction = nullptr;
  bool lastWasSeparator = true;
  for (const fw::MenuItem &item : res->items.front().children) {
    if (item.kind == fw::MenuItem::Separator) {
      if (!lastWasSeparator) menu->addSeparator();
      lastWasSeparator = true;
      continue;
    }
    if (item.kind != fw::MenuItem::Item) continue;
    if (item.id == (recording ? ID_RECORD : ID_RECORD_STOP)) continue;
    if (item.id == (visible ? ID_SHOW_APP : ID_HIDE_APP)) continue;
    QAction *a = menu->addAction(item.text);
    a->setProperty("fw_id", item.id);  // the tag the update pass routes by
    const UINT id = item.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommandFromUI(id); });
    if (id == ID_SHOW_APP || id == ID_HIDE_APP) defaultAction = a;
    lastWasSeparator = false;
  }
  if (defaultAction) menu->setDefaultAction(defaultAction);
  UpdateMenuCmdUI(menu);
  return menu;
}

LRESULT CMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != kTrayIconId) return 0;
  if (lParam == shell::WM_LBUTTONUP) {
    if (isVisible())
      HideToTray();
    else
      OnShowApp();
  } else if (lParam == shell::WM_RBUTTONUP) {
    QMenu *menu = BuildTrayMenu();
    if (!menu) return 0;
    const QPoint at = QCursor::pos();
    activateWindow();
    // TPM_RIGHTALIGN: the menu's right edge at the cursor.
    menu->exec(QPoint(at.x() - menu->sizeHint().width(), at.y()));
    menu->deleteLater();
  }
  return 0;
}

bool CMainFrame::OnSysCommand(UINT command) {
  if ((command & 0xFFF0) == SC_MINIMIZE && (theApp.m_nFlags & OPT_TRAYICON)) {
    HideToTray();
    return true;
  }
  return false;
}

void CMainFrame::TrayWindowStateChanged() {
  // The window manager minimised the window (title-bar button, keyboard): with the tray option
  // the window goes into the tray instead.
  if (isMinimized() && isVisible() && !m_bHidingToTray && !IsDestroying() &&
      (theApp.m_nFlags & OPT_TRAYICON) && shell::IsTrayAvailable())
    QMetaObject::invokeMethod(this, [this] { if (isMinimized()) OnSysCommand(SC_MINIMIZE); },
                              Qt::QueuedConnection);
}

void CMainFrame::RegisterHotkeys(fw::Wnd *pWnd, BOOL bEnable) {
  const HWND hwnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
  for (int i = 0; i < 3; ++i) {
    UINT &word = *HotkeyWords(i);
    if (word & (HOTKEY_REGISTERED | HOTKEY_FAILED)) platform::input::UnregisterHotKey(hwnd, 8000 + i);
    word &= ~(HOTKEY_REGISTERED | HOTKEY_FAILED);
  }
  if (!bEnable) return;
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    UINT &word = *HotkeyWords(i);
    if (LOBYTE(word) == 0) continue;
    if (platform::input::RegisterHotKey(hwnd, 8000 + i, HIBYTE(word), LOBYTE(word))) {
      word |= HOTKEY_REGISTERED;
    } else {
      word |= HOTKEY_FAILED;
      failed = true;
    }
  }
  if (failed && !(theApp.m_nFlags & OPT_NOHOTKEYWARNING)) {
    CHkErrorDlg dlg;
    dlg.DoModal();
  }
}

void CMainFrame::OnHotKey(WPARAM id) {
  switch (id) {
    case HOTKEY_RECORD_STOP:
      OnRecordStop();
      break;
    case HOTKEY_SHOW_HIDE:
      if (!isVisible())
        OnShowApp();
      else
        HideToTray();
      break;
    case HOTKEY_WEBCAM:
      // The webcam preview window comes with the webcam area; without a recording nothing happens.
      if (theApp.m_bRecording) ToggleWebcamPreview();
      break;
    default:
      break;
  }
}

void CMainFrame::UpdateTaskbarTasks() {
  const bool recording = theApp.m_bRecording;
  shell::JumpListTask task;
  task.path = GetModulePath();
  task.arguments = QStringLiteral("-record");
  task.title = platform::LoadResString(recording ? IDS_TASK_STOP : IDS_TASK_RECORD);
  task.iconIndex = recording ? 4 : 3;  // icon resources 140 and 136
  shell::SetJumpListTasks({task});
  if (recording)
    shell::SetOverlayIcon(GetSafeHwnd(), shell::IDI_TASK_STOP, platform::LoadResString(IDS_OVERLAY_RECORDING));
  else
    shell::SetOverlayIcon(GetSafeHwnd(), 0, QString());
}
