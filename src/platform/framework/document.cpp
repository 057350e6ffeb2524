#include "platform/framework/document.h"

#include "platform/framework/doctemplate.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/view.h"
#include "platform/framework/winapp.h"

#include "platform/shell/fileops.h"

#include <QFileInfo>

namespace fw {

BOOL Document::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  m_bModified = FALSE;
  if (auto *t = dynamic_cast<SingleDocTemplate *>(m_pTemplate)) t->SetDefaultTitle(this);
  return TRUE;
}

BOOL Document::OnOpenDocument(const QString &path) {
  DeleteContents();
  SetPathName(path, TRUE);
  m_bModified = FALSE;
  return TRUE;
}

BOOL Document::DoFileSave() {
  if (m_strPathName.isEmpty() || !QFileInfo::exists(m_strPathName) || platform::shell::IsReadOnlyFile(m_strPathName))
    return DoSave(nullptr);
  const QString path = m_strPathName;
  return DoSave(&path);
}

BOOL Document::DoSave(const QString *name) {
  if (!name) return FALSE;
  return OnSaveDocument(*name);
}

void Document::SetPathName(const QString &path, BOOL addToMRU) {
  m_strPathName = path;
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
  if (m_pView && m_pView != sender) m_pView->OnUpdate(sender);
}

}  // namespace fw
