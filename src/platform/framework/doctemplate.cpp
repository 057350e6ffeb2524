#include "platform/framework/doctemplate.h"

#include "platform/base/resstrings.h"
#include "platform/framework/document.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/view.h"
#include "platform/framework/winapp.h"

namespace fw {

QString DocTemplate::GetDocString(int index) const {
  return platform::LoadResString(m_nIDResource).section(QLatin1Char('\n'), index, index);
}

SingleDocTemplate::SingleDocTemplate(UINT resourceId, DocumentFactory doc, FrameFactory frame, ViewFactory view)
    : DocTemplate(resourceId), m_makeDoc(std::move(doc)), m_makeFrame(std::move(frame)), m_makeView(std::move(view)) {}

SingleDocTemplate::~SingleDocTemplate() {
  // The frame (and with it the view) belongs to the window system; the document outlives the view.
  if (m_pOnlyDoc) m_pOnlyDoc->m_pView = nullptr;
}

FrameWnd *SingleDocTemplate::GetFrame() const {
  return IsWindow(m_hFrame) ? m_pFrame : nullptr;
}

void SingleDocTemplate::SetDefaultTitle(Document *doc) const {
  QString title = GetDocString(1);
  if (title.isEmpty()) title = platform::LoadResString(AFX_IDS_UNTITLED);
  doc->SetTitle(title);
}

bool SingleDocTemplate::CreateFrameAndView() {
  FrameWnd *frame = m_makeFrame();
  if (!frame) return false;
  View *view = m_makeView();
  if (!view) {
    delete frame;
    return false;
  }
  // The view exists (as the central widget) before the frame's creation code runs, as the frame's
  // OnCreate may look for it.
  view->m_pDocument = m_pOnlyDoc.get();
  m_pOnlyDoc->m_pView = view;
  frame->setCentralWidget(view);
  frame->SetActiveView(view);
  if (!frame->LoadFrame(m_nIDResource)) {
    m_pOnlyDoc->m_pView = nullptr;
    WinApp *app = AfxGetApp();
    if (app && app->m_pMainWnd == frame) app->m_pMainWnd = nullptr;
    delete frame;
    return false;
  }
  m_pFrame = frame;
  m_hFrame = frame->GetSafeHwnd();
  if (WinApp *app = AfxGetApp(); app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  return true;
}

Document *SingleDocTemplate::OpenDocumentFile(const QString &path, BOOL makeVisible) {
  bool created = false;
  if (!m_pOnlyDoc) {
    m_pOnlyDoc.reset(m_makeDoc());
    if (!m_pOnlyDoc) return nullptr;
    m_pOnlyDoc->m_pTemplate = this;
  }
  Document *doc = m_pOnlyDoc.get();
  if (!GetFrame()) {
    if (!CreateFrameAndView()) return nullptr;
    created = true;
  }
  if (path.isEmpty()) {
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) return nullptr;
  } else {
    // Opening the file that is already open only activates the window.
    if (!created && doc->GetPathName() == path) {
      if (makeVisible) ShowWindow(m_pFrame, SW_SHOW);
      return doc;
    }
    if (!doc->OnOpenDocument(path)) return nullptr;  // the old document stays as it was
    doc->SetPathName(path, TRUE);
  }
  FrameWnd *frame = m_pFrame;
  if (View *v = doc->GetFirstView()) v->OnInitialUpdate();
  frame->OnUpdateFrameTitle(TRUE);
  if (created) {
    WinApp *app = AfxGetApp();
    const int show = app ? app->m_nCmdShow : SW_SHOW;
    if (makeVisible && show != SW_HIDE) ShowWindow(frame, show);
  } else if (makeVisible && frame->isVisible()) {
    frame->activateWindow();
  }
  return doc;
}

}  // namespace fw
