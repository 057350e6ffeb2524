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

}  // namespace vorlix::test
