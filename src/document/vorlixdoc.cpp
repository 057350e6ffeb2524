#include "document/vorlixdoc.h"

#include "app/resource.h"
#include "platform/base/resstrings.h"
#include "platform/framework/messagebox.h"

#include <QFileInfo>

BOOL CVorlixDoc::OnNewDocument() { return fw::Document::OnNewDocument(); }

BOOL CVorlixDoc::OnOpenDocument(const QString &path) {
  if (!QFileInfo::exists(path)) {
    fw::AfxMessageBox(platform::LoadResString(IDS_FILE_NOT_FOUND), platform::MB_ICONERROR);
    return FALSE;
  }
  SetPathName(path, TRUE);
  return TRUE;
}
