// CMainFrame: what is recorded and how: a whole monitor, the single screen, a picked window, a
// region of a preset size or drawn with the mouse; the frame rate and the quality.
#include "app/vorlixapp.h"
#include "platform/framework/winapp.h"
#include "platform/screen/screen.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"
#include "ui/selectionwnd.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr UINT ID_MONITOR1 = 32808;  // 32808..32816 "Monitor &1".."Monitor &9"
constexpr UINT ID_RECORD_FULLSCREEN = 32795;
constexpr UINT ID_RECORD_WINDOW = 32817;
constexpr UINT ID_FPS_FIRST = 32963;  // 32963..32971 "&5".."&60"
constexpr UINT ID_QUALITY_LOW = 32974;  // 32974..32976
constexpr UINT kRegionPresets[] = {32802, 32803, 32804, 32805, 32806, 32807, 32978, 32979};

bool Busy() { return theApp.m_bRecording || theApp.m_bSaving; }

}  // namespace

void CMainFrame::InitRegionCommands() {
  OnCommandRange(ID_MONITOR1, ID_MONITOR1 + 8, &CMainFrame::OnMonitor);
  OnUpdateCommandUIRange(ID_MONITOR1, ID_MONITOR1 + 8, &CMainFrame::OnUpdateMonitor);
  OnCommand(ID_RECORD_FULLSCREEN, &CMainFrame::OnRecordFullScreen);
  OnUpdateCommandUI(ID_RECORD_FULLSCREEN, &CMainFrame::OnUpdateRecordFullScreen);
  OnCommand(ID_RECORD_WINDOW, &CMainFrame::OnRecordWindow);
  OnUpdateCommandUI(ID_RECORD_WINDOW, &CMainFrame::OnUpdateRecordWindow);
  for (UINT id : kRegionPresets) {
    OnCommandRange(id, id, &CMainFrame::OnRegionPreset);
    OnUpdateCommandUIRange(id, id, &CMainFrame::OnUpdateRegionPreset);
  }
  OnCommandRange(ID_FPS_FIRST, ID_FPS_FIRST + 8, &CMainFrame::OnFps);
  OnUpdateCommandUIRange(ID_FPS_FIRST, ID_FPS_FIRST + 8, &CMainFrame::OnUpdateFps);
  OnCommandRange(ID_QUALITY_LOW, ID_QUALITY_LOW + 2, &CMainFrame::OnQuality);
  OnUpdateCommandUIRange(ID_QUALITY_LOW, ID_QUALITY_LOW + 2, &CMainFrame::OnUpdateQuality);
}

void CMainFrame::SelectRegion(BOOL bWindow, int width, int height) {
  CSelectionWnd overlay;
  if (isVisible()) {
    // Out of the way: hidden, without going into the tray. Not minimised first: the window
    // manager may carry out a minimising it gets just before the window is withdrawn when the
    // window is mapped again, and the window would come back minimised (or go to the tray).
    m_bHidingToTray = true;
    hide();
    m_bHidingToTray = false;
  }
  RECT rect{0, 0, width, height};
  platform::screen::XWindow picked = 0;
  const int mode = bWindow ? CSelectionWnd::MODE_WINDOW : (width != 0 ? CSelectionWnd::MODE_FRAME : CSelectionWnd::MODE_FREE);
  if (overlay.Select(mode, &rect, &picked)) {
    m_paneRecord.SetRecordRect(rect);
    // After the fields: writing them forgets any picked window.
    theApp.m_hRecordWnd = picked;
  }
  // Back as it was: a maximised window maximised (SW_RESTORE and SW_SHOW both keep that).
  if (!isVisible()) ShowRestored();
}

void CMainFrame::OnMonitor(UINT id) {
  const size_t n = id - ID_MONITOR1;
  if (n < theApp.m_arrMonitors.size()) m_paneRecord.SetRecordRect(theApp.m_arrMonitors[n]);
}

void CMainFrame::OnUpdateMonitor(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!Busy());
  pCmdUI->SetCheck(theApp.m_nMonitorIndex >= 0 && pCmdUI->m_nID == UINT(theApp.m_nMonitorIndex) + ID_MONITOR1);
}

void CMainFrame::OnRecordFullScreen() {
  if (!theApp.m_arrMonitors.empty()) m_paneRecord.SetRecordRect(theApp.m_arrMonitors[0]);
}

void CMainFrame::OnUpdateRecordFullScreen(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!Busy());
  pCmdUI->SetCheck(theApp.m_nMonitorIndex == 0);
}

void CMainFrame::OnRecordWindow() { SelectRegion(TRUE, 0, 0); }

void CMainFrame::OnUpdateRecordWindow(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!Busy());
  pCmdUI->SetCheck(theApp.m_nMonitorIndex == -1 && theApp.m_hRecordWnd != 0);
}

void CMainFrame::OnRegionPreset(UINT id) {
  const SIZE s = RegionPresetSize(id);
  SelectRegion(FALSE, s.cx, s.cy);
}

void CMainFrame::OnUpdateRegionPreset(CCmdUI *pCmdUI) { pCmdUI->Enable(!Busy()); }

void CMainFrame::OnFps(UINT id) {
  const int i = FpsListIndex(int(id) - int(ID_FPS_FIRST));
  theApp.m_nRecFPS = UINT(theApp.m_nFpsList[i]);
  m_paneRecord.SelectFpsIndex(FpsComboIndex(theApp.m_nRecFPS, theApp.m_nFpsList));
  SetTimer(IDT_RESTART_PREVIEW, 50);
}

void CMainFrame::OnUpdateFps(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!theApp.m_bRecording);
  pCmdUI->SetRadio(pCmdUI->m_nID == ID_FPS_FIRST + UINT(FpsComboIndex(theApp.m_nRecFPS, theApp.m_nFpsList)));
}

void CMainFrame::OnQuality(UINT id) {
  theApp.m_nRecQuality = id - ID_QUALITY_LOW;
  m_paneRecord.SelectQualityIndex(int(theApp.m_nRecQuality));
}

void CMainFrame::OnUpdateQuality(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!theApp.m_bRecording);
  pCmdUI->SetRadio(pCmdUI->m_nID == theApp.m_nRecQuality + ID_QUALITY_LOW);
}

void CMainFrame::InitSourcePopupItems(QMenu *menu) {
  if (!menu) return;
  std::vector<platform::screen::Monitor> monitors;
  platform::screen::EnumMonitors(&monitors);
  const int n = int(monitors.size());
  for (QAction *a : menu->actions()) {
    const QVariant v = a->property("fw_id");
    if (!v.isValid()) continue;
    const UINT id = v.toUInt();
    if (id == ID_RECORD_FULLSCREEN) a->setVisible(n < 2);
    if (id >= ID_MONITOR1 && id <= ID_MONITOR1 + 8) a->setVisible(n >= 2 && int(id - ID_MONITOR1) < n);
  }
  const SIZE primary = platform::screen::PrimaryScreenSize();
  HideUnfitRegionPresets(menu, WidestMonitorWidth(primary.cx, theApp.m_arrMonitors));
}

LRESULT CMainFrame::OnInitCommandsPopup(WPARAM, LPARAM lParam) {
  InitOptionPopupItems(reinterpret_cast<QMenu *>(lParam));
  InitSourcePopupItems(reinterpret_cast<QMenu *>(lParam));
  return 0;
}

LRESULT CMainFrame::OnDisplayChange(WPARAM, LPARAM) {
  theApp.EnumMonitors();
  m_paneRecord.UpdateSourceControls();
  return 0;
}
