#pragma once
// The main frame in tests, opened and closed as the program does at start and exit: the single
// document template with the program's document, frame and view, then File New.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/framework/doctemplate.h"
#include "ui/mainfrm.h"

namespace vorlix::test {

// Registers the template and runs File New, the window shown as cmdShow (fw::SW_*); the new main
// frame, or null when none was made.
inline CMainFrame *OpenMainFrame(int cmdShow) {
  theApp.m_nCmdShow = cmdShow;
  theApp.AddDocTemplate(new fw::SingleDocTemplate(
      IDR_MAINFRAME, [] { return new CVorlixDoc; }, [] { return new CMainFrame; },
      [] { return new CVorlixView; }));
  theApp.OnFileNew();
  return dynamic_cast<CMainFrame *>(theApp.m_pMainWnd);
}

// Destroys the main frame, and with it the document and view, and drops the template.
inline void CloseMainFrame() {
  delete theApp.m_pMainWnd;
  theApp.m_pMainWnd = nullptr;
  theApp.AddDocTemplate(nullptr);
}

// The options a main frame changes as it opens, lays out and closes (flags, layout flags, Record
// pane width, window rectangle): taken when made, put back by Restore, so one test's window does
// not become the next one's.
struct SavedFrameOptions {
  DWORD flags = theApp.m_nFlags.load();
  UINT mainFlags = theApp.m_nMainFlags;
  int paneWidth = theApp.m_nPaneWidth;
  RECT rcMain = theApp.m_rcMain;
  void Restore() const {
    theApp.m_nFlags = flags;
    theApp.m_nMainFlags = mainFlags;
    theApp.m_nPaneWidth = paneWidth;
    theApp.m_rcMain = rcMain;
  }
};

}  // namespace vorlix::test
