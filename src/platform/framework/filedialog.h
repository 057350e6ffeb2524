#pragma once
// File open and save dialogs, the filter converter, and the folder browser.
//
// Filters come as the program writes them: pairs of a description and its patterns separated by
// "|" (or NUL), patterns separated by ";", ended by an empty pair ("MP4|*.mp4|All Files|*.*||").
// ConvertFileFilter is the one place that turns them into Qt name filters ("MP4 (*.mp4 *.MP4)",
// "All Files (*)"). The filter index is 1-based, in and out, as the program counts.
//
// Linux choices: "*.*" means every file (also names without a dot); an extension pattern also
// matches its upper-case spelling (Linux names are case-sensitive, the program's were not); the
// default extension is added to a name typed without one.
//
// User-interface thread only. DoModal and BrowseForFolder run a nested event loop.
#include "platform/base/wintypes.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <QFileDialog>
class QWidget;

namespace fw {

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// "|"- (or NUL-) separated pairs to Qt name filters, in order; pairs without patterns are dropped.
QStringList ConvertFileFilter(const QString &filter);

// The detail view of a file dialog shows its Size, Type and Date Modified columns whole (as wide
// as their texts) and gives the name the rest; the dialog is widened, within its screen, so that
// a name of about 30 characters fits beside them. Call before the dialog shows.
void FitFileDialogColumns(QFileDialog &dialog);

class FileDialog {
 public:
  // What the dialog is asked, and (after IDOK) what it answers.
  struct OpenFileName {
    DWORD Flags = 0;
    QString lpstrFilter;        // "|"-separated pairs, see above
    DWORD nFilterIndex = 1;     // 1-based; in: the filter shown first (0 or too large: the first); out: the chosen one
    QString lpstrFile;          // in: the initial file name (or path); out: the chosen path
    QString lpstrInitialDir;    // the folder shown first (empty: the initial file's folder or the current one)
    QString lpstrTitle;         // empty: "Open" or "Save As"
    QString lpstrDefExt;        // without the dot
  };

  FileDialog(BOOL bOpenFileDialog, const QString &defExt = QString(), const QString &fileName = QString(),
             DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString &filter = QString(),
             QWidget *parent = nullptr);
  virtual ~FileDialog() = default;

  // IDOK when the user chose a file (its path in m_ofn.lpstrFile), IDCANCEL otherwise.
  int DoModal();
  QString GetPathName() const { return m_ofn.lpstrFile; }
  QString GetFileName() const;
  QStringList GetPathNames() const { return m_paths; }  // several files with OFN_ALLOWMULTISELECT
  // The folder the dialog shows (while it runs), or the chosen file's folder afterwards.
  QString GetFolderPath() const;
  bool IsOpenDialog() const { return m_open; }
  // Ends a running DoModal as IDCANCEL (what it was opened for went); nothing when none runs.
  void Close();

  OpenFileName m_ofn;

 protected:
  // Before the dialog shows.
  virtual BOOL OnInitDialog() { return TRUE; }
  // A name was accepted (after the overwrite prompt); TRUE sends the user back to the dialog.
  virtual BOOL OnFileNameOK() { return FALSE; }

 private:
  friend struct FileDialogAccess;
  QString FinishPath(const QString &chosen) const;
  bool m_open;
  QWidget *m_parent;
  QPointer<QFileDialog> m_dialog;  // while DoModal runs
  bool m_closed = false;           // Close ended this run
  QString m_folder;
  QStringList m_paths;
};

// Tests: called instead of running the dialog, with the prepared Qt dialog (mode, filters, folder,
// file set; not shown). It may select a name filter, and returns the chosen path, or an empty
// string for Cancel. The previous hook is returned.
using FileDialogHook = std::function<QString(FileDialog &dialog, QFileDialog &qt)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

// The folder browser.
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

// The browser's callback (BrowseFolderCallback fits): BFFM_INITIALIZED (1) once the browser is
// ready, param 0; BFFM_SELCHANGED (2) whenever the selected folder changes, param a const QString*
// with its path. `data` is BROWSEINFO::lParam.
using BrowseCallbackProc = int (*)(QFileDialog *browser, UINT message, LPARAM param, LPARAM data);

struct BROWSEINFO {
  QWidget *hwndOwner = nullptr;
  QString lpszTitle;
  UINT ulFlags = 0;
  BrowseCallbackProc lpfn = nullptr;
  LPARAM lParam = 0;
};

// Lets the user pick a folder; its path, or an empty string when cancelled.
QString BrowseForFolder(const BROWSEINFO &info);

// Tests: called instead of showing the browser, after BFFM_INITIALIZED; returns the chosen folder
// (empty: cancelled), which then passes BFFM_SELCHANGED as a user's selection would.
using FolderBrowserHook = std::function<QString(QFileDialog &browser)>;
FolderBrowserHook SetFolderBrowserHook(FolderBrowserHook hook);

}  // namespace fw
