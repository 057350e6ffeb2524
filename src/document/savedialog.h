#pragma once
// CSaveDialog: the recording's Save As dialog. A file-save dialog for MP4 files (one file type,
// "MP4", pattern "*.mp4", default extension "mp4") that asks before an existing file is replaced,
// refuses a read-only file, and reports the folder the user saved into (m_strFolder), so that the
// next Save As opens there.
//
// User-interface thread only. Tests answer it through SetSaveDialogHook.
#include "platform/base/wintypes.h"

#include <QString>

#include <functional>

class QWidget;

class CSaveDialog {
 public:
  explicit CSaveDialog(const QString &initialFileName);
  virtual ~CSaveDialog() = default;

  // Shows the dialog modally: IDOK with a name chosen, IDCANCEL otherwise.
  int DoModal(QWidget *parent = nullptr);
  // The full path chosen (after IDOK).
  QString GetPathName() const { return m_strPathName; }

  // Before DoModal: the folder the dialog opens in (empty = the initial name's folder).
  QString m_strInitialDir;

  QString m_strFolder;  // the initial folder when opened; the dialog's folder once a name is accepted
  QString m_strFilter;  // "MP4|*.mp4||" with every "|" turned into a NUL character

  // The name typed so far, as the dialog proposes it.
  const QString &GetInitialFileName() const { return m_strInitialFile; }

  // Called when the dialog opens: the folder becomes the initial folder.
  virtual BOOL OnInitDialog();
  // Called with the folder the dialog shows when a name is accepted (after the overwrite question);
  // FALSE accepts the name.
  virtual BOOL OnFileNameOK(const QString &currentFolder);

  // For the hook: accept `path` as if the user had chosen it in `folder`; FALSE when the dialog
  // would refuse it (a read-only file).
  BOOL Accept(const QString &path);

 private:
  QString m_strInitialFile;
  QString m_strPathName;
};

// Tests: called instead of showing the dialog, after OnInitDialog; returns IDOK (after calling
// Accept) or IDCANCEL. An empty function shows the real dialog again. Returns the previous hook.
using SaveDialogHook = std::function<int(CSaveDialog &)>;
SaveDialogHook SetSaveDialogHook(SaveDialogHook hook);
