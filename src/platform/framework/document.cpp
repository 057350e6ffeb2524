/*
 * A Document keeps raw pointers to the DocumentWatch objects on it. A watch adds itself when
 * constructed and removes itself when destroyed. DocumentGoes, called by OnNewDocument and
 * OnOpenDocument, bumps the generation and notifies the watches. The destructor notifies them with
 * destroyed set, so none touches the object afterwards. Saving runs DoFileSave, then DoSave, then
 * OnSaveDocument. SetPathName and SetTitle refresh the frame title through the view.
 */
#include "platform/framework/document.h"

#include "platform/framework/doctemplate.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/view.h"
#include "platform/framework/winapp.h"

#include "platform/shell/fileops.h"

#include <QFileInfo>

#include <algorithm>

namespace fw {

Document::~Document() {
  // Watches outlive nothing they watch: each is told, so none touches this object afterwards.
  const std::vector<DocumentWatch *> watches = m_watches;
  for (DocumentWatch *w : watches) w->Notify(true);
  // Nothing stays registered, because each watch now holds m_bDestroyed and skips removing itself.
  m_watches.clear();
}

void Document::DocumentGoes() {
  ++m_nGeneration;
  // A callback may close a dialog (its run ends later) or end another watch: each watch still
  // registered is told once.
  const std::vector<DocumentWatch *> watches = m_watches;
  for (DocumentWatch *w : watches)
    if (std::find(m_watches.begin(), m_watches.end(), w) != m_watches.end()) w->Notify(false);
}

DocumentWatch::DocumentWatch(Document *doc, std::function<void()> onGone) : m_pDoc(doc), m_onGone(std::move(onGone)) {
  if (m_pDoc)
    m_pDoc->m_watches.push_back(this);
  else
    m_bGone = m_bDestroyed = true;
}

DocumentWatch::~DocumentWatch() {
  // Registered until the watch or the document object ends, gone or not.
  if (!m_bDestroyed && m_pDoc) {
    auto &w = m_pDoc->m_watches;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
}

void DocumentWatch::Notify(bool destroyed) {
  if (destroyed) m_bDestroyed = true;
  // A second notice, such as the destructor after DocumentGoes, only records the destroyed flag.
  if (m_bGone) return;
  m_bGone = true;
  if (m_onGone) {
    // The callback is moved out and cleared before it runs, so it runs once and its captures are
    // released.
    const std::function<void()> onGone = std::move(m_onGone);
    m_onGone = nullptr;
    onGone();
  }
}

BOOL Document::OnNewDocument() {
  DocumentGoes();
  DeleteContents();
  m_strPathName.clear();
  m_bModified = FALSE;
  // Only a SingleDocTemplate supplies the untitled title; otherwise the title is left as it was.
  if (auto *t = dynamic_cast<SingleDocTemplate *>(m_pTemplate)) t->SetDefaultTitle(this);
  return TRUE;
}

BOOL Document::OnOpenDocument(const QString &path) {
  DocumentGoes();
  DeleteContents();
  SetPathName(path, TRUE);
  m_bModified = FALSE;
  return TRUE;
}

BOOL Document::DoFileSave() {
  if (m_strPathName.isEmpty() || !QFileInfo::exists(m_strPathName) || platform::shell::IsReadOnlyFile(m_strPathName))
    return DoSave(nullptr);
  // A copy, so the name passed on stays fixed even if OnSaveDocument changes the document's path.
  const QString path = m_strPathName;
  return DoSave(&path);
}

BOOL Document::DoSave(const QString *name) {
  if (!name) return FALSE;
  return OnSaveDocument(*name);
}

void Document::SetPathName(const QString &path, BOOL addToMRU) {
  m_strPathName = path;
  // For example, "/home/a/report.txt" gives the title "report.txt".
  SetTitle(QFileInfo(path).fileName());
  if (addToMRU)
    if (WinApp *app = AfxGetApp()) app->AddToRecentFileList(path);
}

void Document::SetTitle(const QString &title) {
  m_strTitle = title;
  if (m_pView)
    if (FrameWnd *f = m_pView->GetParentFrame()) f->OnUpdateFrameTitle(TRUE);
}

void Document::UpdateAllViews(View *sender) {
  // There is only one view, and the view that caused the change is not told again.
  if (m_pView && m_pView != sender) m_pView->OnUpdate(sender);
}

}  // namespace fw
