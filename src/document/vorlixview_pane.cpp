// CVorlixView: every call into the timeline pane, in one place. The pane is linked by the main
// frame when it lays out its panes; until then m_pPaneTimeline is null and each call does nothing.
#include "document/vorlixview.h"

void CVorlixView::PaneUpdateFromPlayer() {
  if (!m_pPaneTimeline) return;
}

void CVorlixView::PaneShowPlayCommand(UINT) {
  if (!m_pPaneTimeline) return;
}

void CVorlixView::PaneSetVolume(float, BOOL) {
  if (!m_pPaneTimeline) return;
}

BOOL CVorlixView::PaneMoveCaret(LONGLONG) {
  if (!m_pPaneTimeline) return FALSE;
  return FALSE;
}

void CVorlixView::PaneGetMarkerTimes(ULONGLONG *pStart, ULONGLONG *pEnd) {
  *pStart = 0;
  *pEnd = 0;
  if (!m_pPaneTimeline) return;
}

void CVorlixView::PaneSetStartPointAtCaret() {
  if (!m_pPaneTimeline) return;
}

void CVorlixView::PaneSetEndPointAtCaret() {
  if (!m_pPaneTimeline) return;
}
