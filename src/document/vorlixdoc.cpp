#include "document/vorlixdoc.h"

#include "app/options.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/mediacopier.h"
#include "document/savedialog.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"
#include "platform/media/mediaguids.h"
#include "platform/shell/fileops.h"
#include "ui/mainfrm.h"

#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The main window's record pane shows Save and Discard by the document; no main window (tests, or
// a document opened before the frame exists) means nothing to refresh.
void UpdateRecordPaneState() {
  if (auto *frame = dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd())) frame->GetRecordPane().UpdateRecordState();
}

// Windows drops trailing dots and spaces from a file name; so do we, so that "clip.avi" with a
// lone "." appended stays "clip.avi".
QString StripTrailingDotsAndSpaces(QString path) {
  while (!path.isEmpty() && (path.endsWith(QLatin1Char('.')) || path.endsWith(QLatin1Char(' '))) &&
         !path.endsWith(QLatin1Char('/')) && QFileInfo(path).fileName().size() > 1)
    path.chop(1);
  return path;
}

// The extension as the shell's path functions find it: the text after the last "." of the name.
QString ExtensionOf(const QString &path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1);
}

CVorlixView *ViewOf(fw::Document *doc) { return dynamic_cast<CVorlixView *>(doc->GetFirstView()); }

// The candidates for a trimmed save's temporary file beside `target`: "<name>_TMP<ext>", then
// "<name>_TMP(1)<ext>" .. "<name>_TMP(9999)<ext>", where <ext> is the target's extension with its
// dot (none when it has none).
constexpr int kTemporaryNames = 10000;
QString TemporaryCandidate(const QString &target, int n) {
  const QFileInfo info(target);
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = info.path() + QLatin1Char('/') + (dot < 0 ? fileName : fileName.left(dot));
  const QString ext = dot < 0 ? QString() : fileName.mid(dot);
  return stem + (n == 0 ? QStringLiteral("_TMP") : QStringLiteral("_TMP(%1)").arg(n)) + ext;
}

// The first candidate that does not exist; empty when every one does.
QString FreeTemporaryName(const QString &target) {
  for (int n = 0; n < kTemporaryNames; ++n) {
    const QString candidate = TemporaryCandidate(target, n);
    if (!platform::shell::NameExists(candidate)) return candidate;
  }
  return {};
}

QString NoTemporaryNameText(const QString &target) {
  return QStringLiteral("Failed to save %1: the temporary file names %2 to %3 are all in use.")
      .arg(target, TemporaryCandidate(target, 0), TemporaryCandidate(target, kTemporaryNames - 1));
}

}  // namespace

CVorlixDoc::CVorlixDoc() {
  OnCommand(ID_FILE_SAVE, &CVorlixDoc::OnFileSave);
  OnCommand(ID_FILE_SAVE_AS, &CVorlixDoc::OnFileSaveAs);
  OnCommand(ID_SHOW_IN_EXPLORER, &CVorlixDoc::OnShowInExplorer);
  OnUpdateCommandUI(ID_FILE_SAVE, &CVorlixDoc::OnUpdateFileCommand);
  OnUpdateCommandUI(ID_DISCARD_VIDEO, &CVorlixDoc::OnUpdateFileCommand);
  OnUpdateCommandUI(ID_SHOW_IN_EXPLORER, &CVorlixDoc::OnUpdateFileCommand);
}

CVorlixDoc::~CVorlixDoc() {
  SetBusyPointer(false);
  AbortSave();
}

BOOL CVorlixDoc::OnNewDocument() {
  if (!fw::Document::OnNewDocument()) return FALSE;
  m_bBeingFinished = false;
  DropWaitingCommand();
  UpdateRecordPaneState();
  return TRUE;
}

BOOL CVorlixDoc::OnOpenDocument(const QString &path) {
  if (!platform::shell::NameExists(path) || !QFileInfo::exists(path)) {
    fw::AfxMessageBox(platform::LoadResString(IDS_FILE_NOT_FOUND), platform::MB_ICONERROR);
    return FALSE;
  }
  // Another document from here on: what was asked about the one before goes.
  DocumentGoes();
  DropWaitingCommand();
  // A stopped recording, or the same file opened again while the recorder still finishes it.
  auto *frame = dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd());
  m_bBeingFinished = frame && frame->IsRecordingBeingFinished(path);
  SetPathName(path, TRUE);
  UpdateRecordPaneState();
  return TRUE;
}

void CVorlixDoc::SetBusyPointer(bool busy) {
  if (busy == m_bBusyPointer) return;
  m_bBusyPointer = busy;
  if (busy)
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void CVorlixDoc::WaitForFinishedFile(UINT command) {
  // The window stays free meanwhile; a later Save or Save As takes the place of this one.
  m_nCommandAfterFinish = command;
  SetBusyPointer(true);
}

void CVorlixDoc::DropWaitingCommand() {
  m_nCommandAfterFinish = 0;
  SetBusyPointer(false);
}

CVorlixDoc::WaitingCommandHold::WaitingCommandHold(fw::Document *doc) : m_watch(doc) {
  if (auto *d = dynamic_cast<CVorlixDoc *>(doc)) {
    m_bHeld = true;
    ++d->m_nWaitingHolds;
    // The pointer is the user's own while they answer.
    d->SetBusyPointer(false);
  }
}

CVorlixDoc::WaitingCommandHold::~WaitingCommandHold() {
  auto *d = dynamic_cast<CVorlixDoc *>(m_watch.GetDocumentObject());
  if (!m_bHeld || !d) return;
  --d->m_nWaitingHolds;
  if (m_watch.Gone()) return;  // the document that came has no waiting command from before
  if (d->m_nCommandAfterFinish && d->m_bBeingFinished && d->m_nWaitingHolds == 0) d->SetBusyPointer(true);
  d->RunWaitingCommandWhenDue();
}

void CVorlixDoc::RunWaitingCommandWhenDue() {
  const UINT command = m_nCommandAfterFinish;
  if (!command || m_bBeingFinished || m_nWaitingHolds > 0) return;
  DropWaitingCommand();
  // Run from the message loop, after the message being handled: the command may open a dialog.
  if (fw::FrameWnd *frame = fw::AfxGetMainWnd()) frame->PostMessage(fw::WM_COMMAND, command, 0);
}

void CVorlixDoc::RecordingFinished(const QString &path) {
  m_bBeingFinished = false;
  if (path.isEmpty()) {
    DropWaitingCommand();
    theApp.OnFileNew();
    return;
  }
  // The file under another name (saved again elsewhere) becomes the document's; the same file
  // under another spelling (opened through a link) keeps the name the user chose.
  if (path != GetPathName() && !platform::shell::IsSameFile(path, GetPathName())) {
    theApp.RemoveFromRecentFiles(GetPathName());
    SetPathName(path, TRUE);
  }
  UpdateAllViews(nullptr);  // the view opens the finished file
  if (fw::FrameWnd *frame = fw::AfxGetMainWnd()) frame->OnUpdateFrameTitle(TRUE);
  // Now, or when a question or the Open dialog that holds it ends.
  if (m_nCommandAfterFinish && m_nWaitingHolds > 0) return;
  RunWaitingCommandWhenDue();
}

void CVorlixDoc::OnUpdateFileCommand(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!GetPathName().isEmpty() && !theApp.m_bSaving);
}

void CVorlixDoc::OnFileSave() {
  if (GetPathName().isEmpty() || theApp.m_bRecording) return;
  if (theApp.m_bSaving) {
    fw::AfxMessageBox(platform::LoadResString(IDS_WAIT_SAVING), platform::MB_ICONWARNING);
    return;
  }
  if (m_bBeingFinished) {
    WaitForFinishedFile(ID_FILE_SAVE);
    return;
  }
  const DWORD flags = theApp.m_nFlags;
  CVorlixView *view = ViewOf(this);
  const bool trimmed = view && (view->m_llStartPoint != 0 || view->m_llEndPoint != 0);
  if ((flags & OPT_SAVEAS_ALWAYS) || (!(flags & OPT_SAVEAS_NEVER) && trimmed)) {
    DoSave(nullptr);
    return;
  }
  DoFileSave();
}

void CVorlixDoc::OnFileSaveAs() {
  if (GetPathName().isEmpty() || theApp.m_bRecording) return;
  if (theApp.m_bSaving) {
    fw::AfxMessageBox(platform::LoadResString(IDS_WAIT_SAVING), platform::MB_ICONWARNING);
    return;
  }
  if (m_bBeingFinished) {
    WaitForFinishedFile(ID_FILE_SAVE_AS);
    return;
  }
  DoSave(nullptr);
}

BOOL CVorlixDoc::ConfirmReplace(const QString &path) {
  const QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
  return fw::AfxMessageBox(text, platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

BOOL CVorlixDoc::DoSave(const QString *name) {
  if (GetPathName().isEmpty()) return FALSE;
  if (name) return OnSaveDocument(*name);

  const bool isMp4 = ExtensionOf(GetPathName()).compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0;
  CSaveDialog dlg(GetPathName());
  dlg.m_ofn.lpstrInitialDir = theApp.m_strCurDir;
  // The dialog is for this document: when another takes its place meanwhile (a recording started
  // from a hotkey or a second instance), the dialog closes and nothing is saved, whatever was
  // answered in the same moment.
  fw::DocumentWatch watch(this, [&dlg] { dlg.Close(); });
  if (dlg.DoModal() != platform::IDOK || watch.Gone()) return FALSE;

  const QString chosen = StripTrailingDotsAndSpaces(dlg.GetPathName());
  QString newName = chosen;
  if (GetOutputFormatIndex(newName) != 0) newName += isMp4 ? QStringLiteral(".mp4") : QStringLiteral(".");
  newName = StripTrailingDotsAndSpaces(newName);
  // The dialog confirmed replacing the name it showed; a different final name that exists is
  // asked about again, and No cancels the save.
  if (newName != chosen && platform::shell::NameExists(newName) && !platform::shell::IsSameFile(newName, GetPathName()) &&
      !ConfirmReplace(newName))
    return FALSE;
  if (watch.Gone()) return FALSE;
  theApp.m_strCurDir = dlg.m_strFolder;
  return OnSaveDocument(newName);
}

BOOL CVorlixDoc::OnSaveDocument(const QString &name) {
  LONGLONG start = 0, end = 0;
  if (CVorlixView *view = ViewOf(this)) {
    start = view->m_llStartPoint;
    end = view->m_llEndPoint;
    view->ClosePlayer();
  }
  fw::FrameWnd *frame = fw::AfxGetMainWnd();
  // Menus and bars show the new state (save commands disabled) at once.
  if (fw::WinApp *app = fw::AfxGetApp()) app->OnIdle(-1);

  // One file under two spellings (a symlink, "./") is the same file; "Clip.mp4" and "clip.mp4"
  // are two.
  const QString path = GetPathName();
  const bool same = name == path || platform::shell::IsSameFile(name, path);

  if (start != 0 || end != 0) {
    // Without a free temporary name nothing can be copied: say so and keep the recording open.
    // (The worker looks again when it starts, in case a name was taken meanwhile.)
    if (FreeTemporaryName(name).isEmpty()) {
      fw::AfxMessageBox(NoTemporaryNameText(name), platform::MB_ICONERROR);
      if (CVorlixView *view = ViewOf(this)) view->OpenPlayer();
      return TRUE;
    }
    m_llTrimStart = start;
    m_llTrimEnd = end;
    m_strTargetPath = name;
    m_strSourcePath = path;
    m_strSaveError.clear();
    m_strTempPath.clear();
    m_hWndNotify = frame ? frame->GetSafeHwnd() : nullptr;
    {
      std::lock_guard g(m_copierLock);
      m_bAbort = false;
    }
    theApp.m_bSaving = TRUE;
    if (m_hSaveThread.joinable()) m_hSaveThread.join();
    m_hSaveThread = std::thread(&CVorlixDoc::SaveThreadProc, this);
    return TRUE;
  }

  if (!same) {
    const HRESULT hr = platform::shell::MoveFileNoReplace(path, name);
    if (SUCCEEDED(hr)) {
      theApp.RemoveFromRecentFiles(path);
      SetPathName(name, TRUE);
    } else {
      fw::AfxMessageBox(QStringLiteral("Failed to rename file %1 to %2.").arg(path, name), platform::MB_ICONERROR);
    }
    if (CVorlixView *view = ViewOf(this)) view->OpenPlayer();
    return TRUE;
  }

  // The recording already lies under that name: nothing to write.
  theApp.OnFileNew();
  return TRUE;
}

unsigned CVorlixDoc::SaveThreadProc(CVorlixDoc *doc) { return doc->DoSaveVideo(); }

void CVorlixDoc::SaveProgressCallback(UINT percent, std::uintptr_t window) {
  fw::PostMessage(reinterpret_cast<HWND>(window), WM_SAVE_PROGRESS, 1, LPARAM(percent));
}

unsigned CVorlixDoc::DoSaveVideo() {
  fw::PostMessage(m_hWndNotify, WM_SAVE_PROGRESS, 0, 0);
  const QString target = m_strTargetPath;
  int result = 3;

  // The copy is written to a new file beside the target, "<name>_TMP.<ext>" or "<name>_TMP(n).<ext>",
  // and replaces the target only when complete: a failure leaves the target (and the recording,
  // which may be the target) as it was, and the recording is never read and written at once.
  const QString temp = FreeTemporaryName(target);
  if (temp.isEmpty()) m_strSaveError = NoTemporaryNameText(target);

  CMediaCopier *copier = temp.isEmpty() ? nullptr : CMediaCopier::Create();
  bool copied = false;
  if (copier) {
    // The copy is an MP4 whatever the name says: a recording without an extension gets a
    // temporary name without one, from which no container could be told.
    copier->m_pAttributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4);
    copier->m_pfnProgress = &CVorlixDoc::SaveProgressCallback;
    copier->m_pProgressContext = reinterpret_cast<std::uintptr_t>(m_hWndNotify);
    copier->m_bHardware = TRUE;
    bool refused = false;
    if (m_llTrimStart != 0) {
      copier->m_llStart = m_llTrimStart;
      copier->m_bReencodeAudio = TRUE;
      copier->m_bReencodeVideo = TRUE;
    }
    if (m_llTrimEnd != 0) {
      if (m_llTrimEnd == m_llTrimStart) {
        refused = true;
      } else {
        copier->m_bLength = TRUE;
        copier->m_llLength = m_llTrimEnd - m_llTrimStart;
      }
    }
    if (!refused) {
      {
        std::lock_guard g(m_copierLock);
        if (m_bAbort) copier->Cancel();
        m_pCopier = copier;
        m_strTempPath = temp;
      }
      copied = SUCCEEDED(copier->Copy(m_strSourcePath, temp));
      std::lock_guard g(m_copierLock);
      m_pCopier = nullptr;
    }
    if (!copied && copier->m_pszError) m_strSaveError = QString::fromLatin1(copier->m_pszError);
    copier->Release();
  }

  if (copied) {
    // One rename replaces the target (the recording itself included): either the old file or the
    // complete copy is under the name at every moment.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0) {
      result = 2;
    } else {
      const QString message = QString::fromLocal8Bit(std::strerror(errno)).left(256);
      m_strSaveError = QStringLiteral("Failed to rename file %1 to %2: %3").arg(temp, target, message);
    }
  } else if (!m_strTempPath.isEmpty()) {
    // Only the temporary file goes: it is the one file this save created.
    QFile::remove(m_strTempPath);
  }

  theApp.m_bSaving = FALSE;
  fw::PostMessage(m_hWndNotify, WM_SAVE_PROGRESS, WPARAM(result), 0);
  return 0;
}

void CVorlixDoc::AbortSave() {
  {
    std::lock_guard g(m_copierLock);
    m_bAbort = true;
    if (m_pCopier) m_pCopier->Cancel();
  }
  if (m_hSaveThread.joinable()) m_hSaveThread.join();
}

void CVorlixDoc::ClearSaveState() {
  if (m_hSaveThread.joinable()) m_hSaveThread.join();
  m_llTrimStart = m_llTrimEnd = 0;
  m_hWndNotify = nullptr;
  m_strTargetPath.clear();
  m_strSourcePath.clear();
  m_strSaveError.clear();
  m_strTempPath.clear();
  ClearPathName();
}

void CVorlixDoc::OnShowInExplorer() {
  if (GetPathName().isEmpty()) return;
  platform::shell::ShowInFolder(GetPathName());
}
