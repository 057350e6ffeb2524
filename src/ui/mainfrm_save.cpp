// CMainFrame: discarding the recording, the background save's progress and device changes.
#include "app/options.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/taskdialog.h"
#include "platform/shell/fileops.h"
#include "platform/shell/taskbar.h"
#include "ui/mainfrm.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

namespace {
constexpr UINT IDS_EXIT_TITLE = 36160;     // "Exit Vorlix"
constexpr UINT IDS_DISCARD_TITLE = 36161;  // "Discard Video"
constexpr UINT IDS_REMOVE_SOURCE = 36162;  // "Remove the source video file?"
}  // namespace

BOOL CMainFrame::ConfirmDiscard(BOOL bExit) {
  if (theApp.m_bSaving) {
    fw::MessageBox(GetSafeHwnd(), platform::LoadResString(IDS_WAIT_SAVING), QString(), platform::MB_ICONWARNING);
    return FALSE;
  }
  fw::Document *doc = GetActiveDocument();
  const QString path = doc ? doc->GetPathName() : QString();
  if (path.isEmpty()) {
    if (!bExit) theApp.OnFileNew();
    return TRUE;
  }
  // One question at a time: asked again (a second Exit from the tray menu while the first
  // waits), the open one comes to the front and this request goes no further.
  if (m_pDiscardQuestion) {
    m_pDiscardQuestion->BringToFront();
    return FALSE;
  }
  // A Save or Save As waiting for the file being finished holds back while the question is open
  // (its dialog must not come over the question); Yes and No drop it, Cancel leaves it waiting.
  CVorlixDoc::WaitingCommandHold hold(doc);
  fw::TaskDialog dlg;
  dlg.SetWindowTitle(platform::LoadResString(bExit ? IDS_EXIT_TITLE : IDS_DISCARD_TITLE));
  dlg.SetMainInstruction(platform::LoadResString(IDS_REMOVE_SOURCE));
  dlg.SetCommonButtons(fw::TDCBF_YES_BUTTON | fw::TDCBF_NO_BUTTON | fw::TDCBF_CANCEL_BUTTON);
  dlg.SetWarningIcon();
  // The question is about this document: when another takes its place while it is open (a
  // recording started and stopped from a hotkey or a second instance), the question closes and
  // nothing is removed, kept or closed; asked again, it is about the document shown then. A
  // recording started from its loop (tray, hotkey, second instance) withdraws it the same way:
  // the answer then decides nothing, neither a removal nor the end of the program.
  fw::DocumentWatch watch(doc, [&dlg] { dlg.Close(); });
  m_pDiscardQuestion = &dlg;
  const int answer = dlg.DoModal(this);
  m_pDiscardQuestion = nullptr;
  if (watch.Gone() || theApp.m_bRecording) return FALSE;
  if (answer == platform::IDYES || answer == platform::IDNO) {
    if (auto *vorlixDoc = dynamic_cast<CVorlixDoc *>(doc)) vorlixDoc->DropWaitingCommand();
  }
  CVorlixView *view = GetVorlixView();
  if (answer == platform::IDYES) {
    if (view) view->ClosePlayer();
    // A recording still being finished is called off first, so that nothing gives its name a
    // file again once it is removed.
    m_recorder.m_finisher.Discard(path);
    if (platform::shell::NameExists(path)) {
      bool removed;
      if (theApp.m_nFlags & OPT_RECYCLEBIN)
        removed = SUCCEEDED(platform::shell::MoveToTrash(path));
      else
        removed = QFile::remove(path);
      if (removed)
        theApp.RemoveFromRecentFiles(path);
      else
        fw::MessageBox(GetSafeHwnd(), QStringLiteral("Failed to remove file %1").arg(path), QString(),
                       platform::MB_ICONERROR);
    }
    if (!bExit) theApp.OnFileNew();
    return TRUE;
  }
  if (answer == platform::IDNO) {
    if (!bExit) {
      if (view) view->ClosePlayer();
      theApp.OnFileNew();
    }
    return TRUE;
  }
  return FALSE;
}

void CMainFrame::OnDiscardVideo() { ConfirmDiscard(FALSE); }

void CMainFrame::WithdrawDiscardQuestion() {
  if (m_pDiscardQuestion) m_pDiscardQuestion->EndDialog(platform::IDCANCEL);
}

void CMainFrame::ShowSaveProgressPane(bool show) {
  if (fw::StatusBar *s = GetStatusBar()) {
    const int index = s->CommandToIndex(ID_INDICATOR_PROGRESS);
    if (index >= 0) s->SetPaneVisible(index, show);
  }
}

void CMainFrame::SetSaveProgressBar(UINT percent) {
  // The bar gets the value as it comes; a value past its range shows as full, as the system's
  // progress control would (QProgressBar would ignore it).
  if (m_wndProgress) m_wndProgress->setValue(int(std::min<UINT>(percent, UINT(m_wndProgress->maximum()))));
}

LRESULT CMainFrame::OnSaveProgress(WPARAM wParam, LPARAM lParam) {
  CVorlixView *view = GetVorlixView();
  auto *doc = dynamic_cast<CVorlixDoc *>(GetActiveDocument());
  const HWND hwnd = GetSafeHwnd();
  switch (wParam) {
    case 0:
      if (view) {
        view->ClosePlayer();
        view->KillTimer(IDT_RECORD_CLOCK);
        view->m_nState = CVorlixView::STATE_SAVING;
        view->m_strStatus = QStringLiteral("0%");
        if (doc) doc->SetTitle(view->m_strStatus);
        view->update();
      }
      platform::shell::SetProgressState(hwnd, platform::shell::TBPF_NORMAL);
      platform::shell::SetProgressValue(hwnd, 0, 100);
      SetSaveProgressBar(0);
      ShowSaveProgressPane(true);
      break;
    case 1: {
      const UINT percent = UINT(lParam);
      if (view) {
        view->m_strStatus = QStringLiteral("%1%").arg(std::min<UINT>(percent, 100));
        if (doc) doc->SetTitle(view->m_strStatus);
        view->update();
      }
      platform::shell::SetProgressValue(hwnd, percent, 100);
      SetSaveProgressBar(percent);
      break;
    }
    case 2: {
      QString target;
      if (doc) {
        target = doc->m_strTargetPath;
        doc->ClearSaveState();
      }
      if (view) view->ResetStatus();
      platform::shell::SetProgressState(hwnd, platform::shell::TBPF_NOPROGRESS);
      ShowSaveProgressPane(false);
      if (!target.isEmpty())
        theApp.OpenDocumentFile(target);
      else
        theApp.OnFileNew();
      break;
    }
    case 3:
      platform::shell::SetProgressState(hwnd, platform::shell::TBPF_ERROR);
      if (doc && !doc->m_strSaveError.isEmpty())
        fw::MessageBox(hwnd, doc->m_strSaveError, QString(), platform::MB_ICONERROR);
      if (doc) doc->ClearSaveState();
      if (view) view->ResetStatus();
      platform::shell::SetProgressState(hwnd, platform::shell::TBPF_NOPROGRESS);
      ShowSaveProgressPane(false);
      theApp.OnFileNew();
      break;
    default: break;
  }
  return 0;
}

LRESULT CMainFrame::OnDeviceChange(WPARAM, LPARAM) {
  theApp.m_arrLoopbackDevices.clear();
  EnumAudioDevices(theApp.m_arrLoopbackDevices, eRender);
  if (theApp.m_nLoopbackId < 0 || theApp.m_nLoopbackId >= int(theApp.m_arrLoopbackDevices.size()))
    theApp.m_nLoopbackId = -1;
  theApp.m_arrMicrophoneDevices.clear();
  EnumAudioDevices(theApp.m_arrMicrophoneDevices, eCapture);
  if (theApp.m_nMicrophoneId < 0 || theApp.m_nMicrophoneId >= int(theApp.m_arrMicrophoneDevices.size()))
    theApp.m_nMicrophoneId = -1;
  theApp.m_webcams.Enumerate();
  if (theApp.m_nWebcamId < 0 || theApp.m_nWebcamId >= int(theApp.m_webcams.Count())) theApp.m_nWebcamId = -1;
  return TRUE;
}
