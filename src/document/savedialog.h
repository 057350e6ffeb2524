#pragma once
// CSaveDialog: the recording's Save As dialog. The framework's file-save dialog for MP4 files (one
// file type, "MP4", pattern "*.mp4", default extension "mp4") that asks before an existing file is
// replaced, refuses a read-only file (the dialog asks again), and reports the folder the user saved
// into (m_strFolder: the accepted file's folder), so that the next Save As opens there.
//
// User-interface thread only. Tests answer it through fw::SetFileDialogHook.
#include "platform/framework/filedialog.h"

class CSaveDialog : public fw::FileDialog {
 public:
  explicit CSaveDialog(const QString &initialFileName);

  QString m_strFolder;  // the initial folder when opened; the accepted file's folder once a name is accepted
  QString m_strFilter;  // "MP4|*.mp4||" with every "|" turned into a NUL character

 protected:
  BOOL OnInitDialog() override;
  // Takes the accepted file's folder; TRUE (ask again) for a read-only file.
  BOOL OnFileNameOK() override;
};
