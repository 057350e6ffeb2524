// CVorlixView: every call into the timeline pane, in one place. The pane is linked by the main
// frame when it lays out its panes; until then m_pPaneTimeline is null and each call does nothing.
#include "document/panetimeline.h"
#include "document/vorlixview.h"
#include "platform/framework/toolbar.h"

void CVorlixView::PaneUpdateFromPlayer() {
  if (!m_pPaneTimeline) return;
  m_pPaneTimeline->UpdateFromPlayer();
}

void CVorlixView::PaneShowPlayCommand(UINT nCmd) {
  if (!m_pPaneTimeline) return;
  m_pPaneTimeline->m_wndToolBar->SetControlID(kTimelinePlayControl, nCmd);
  m_pPaneTimeline->m_wndToolBar->update();
}

void CVorlixView::PaneSetVolume(float fLevel, BOOL bMute) {
  if (!m_pPaneTimeline) return;
  m_pPaneTimeline->SetVolume(fLevel, bMute);
}

BOOL CVorlixView::PaneMoveCaret(LONGLONG llTime) {
  if (!m_pPaneTimeline) return FALSE;
  CTimelineCtrl &ctrl = m_pPaneTimeline->m_wndTimeline;
  const LONGLONG frame = CTimelineCtrl::TimeToFrame(llTime, ctrl.m_nFps);
  return ctrl.SetPosition(UINT(frame < 0 ? 0 : frame), FALSE);
}

void CVorlixView::PaneGetMarkerTimes(ULONGLONG *pStart, ULONGLONG *pEnd) {
  *pStart = 0;
  *pEnd = 0;
  if (!m_pPaneTimeline) return;
  const CTimelineCtrl &ctrl = m_pPaneTimeline->m_wndTimeline;
  const UINT n = ctrl.m_nFrames;
  // The markers' times, not the view's members: 0 = none (an end on the last frame too).
  if (ctrl.m_nStartPoint >= 1 && ctrl.m_nStartPoint <= n) *pStart = CTimelineCtrl::FrameToTime(ctrl.m_nStartPoint, ctrl.m_nFps);
  if (n >= 1 && ctrl.m_nEndPoint >= 1 && ctrl.m_nEndPoint <= n - 1) *pEnd = CTimelineCtrl::FrameToTime(ctrl.m_nEndPoint, ctrl.m_nFps);
}

void CVorlixView::PaneSetStartPointAtCaret() {
  if (!m_pPaneTimeline) return;
  CTimelineCtrl &ctrl = m_pPaneTimeline->m_wndTimeline;
  if (ctrl.HasBackBuffer()) ctrl.SetStartPoint(ctrl.m_nPosition);
}

void CVorlixView::PaneSetEndPointAtCaret() {
  if (!m_pPaneTimeline) return;
  CTimelineCtrl &ctrl = m_pPaneTimeline->m_wndTimeline;
  if (ctrl.HasBackBuffer()) ctrl.SetEndPoint(ctrl.m_nPosition);
}
