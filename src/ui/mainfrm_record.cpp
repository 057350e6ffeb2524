// CMainFrame: starting and stopping a recording (the countdown on the on-screen display, the
// recorder's start in its fixed order, the stop that opens the finished file), the workers' error
// message, and the live-preview timers.
#include "ui/mainfrm.h"

#include "app/options.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/panetimeline.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "engine/screencapture.h"
#include "engine/vorlixsource.h"
#include "platform/base/resstrings.h"
#include "platform/framework/document.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/winapp.h"
#include "platform/shell/fileops.h"
#include "platform/shell/sound.h"
#include "platform/shell/trayicon.h"
#include "ui/hotkeyname.h"
#include "ui/recordcontrol.h"
#include "util/windowhelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace shell = platform::shell;

namespace {

constexpr DWORD kSoundFlags = shell::SND_RESOURCE | shell::SND_ASYNC | shell::SND_NODEFAULT |
                              shell::SND_NOWAIT;

// The balloon's text with the hotkey put in place of the first "%s", as plain text: a language
// file's string is never used as a format (a stray "%n" or "%d" there must not be interpreted).
QString BalloonText(const QString &pattern, const QString &hotkey) {
  QString text = pattern;
  const int at = text.indexOf(QLatin1String("%s"));
  if (at >= 0) text.replace(at, 2, hotkey);
  return text;
}

// The recorder's audio initialisation: TRUE when the recording gets sound. A recorder without an
// audio engine records without sound.
template <typename Audio>
auto InitAudio(Audio &audio, int) -> decltype(BOOL(audio.Init())) {
  return audio.Init();
}
template <typename Audio>
BOOL InitAudio(Audio &, long) {
  return FALSE;
}

// One file named twice (relative, "..", doubled slashes, a symlinked folder).
bool SamePath(const QString &a, const QString &b) { return platform::shell::IsSameName(a, b); }

}  // namespace

void CMainFrame::OnUpdateRecordStop(CCmdUI *pCmdUI) {
  pCmdUI->Enable(!theApp.m_bSaving && (theApp.m_bRecording || m_nRecordErrorBoxes == 0));
}

void CMainFrame::OnRecordStop() {
  if (theApp.m_bSaving) {
    fw::MessageBox(GetSafeHwnd(), platform::LoadResString(IDS_WAIT_SAVING), QString(),
                   platform::MB_ICONWARNING);
    return;
  }
  if (!theApp.m_bRecording) {
    // The hotkey, a second instance or the tray reach us while the box of a failed recording is
    // open: no new recording behind it.
    if (m_nRecordErrorBoxes > 0) return;
    StartRecording();
  } else {
    StopRecording();
  }
}

void CMainFrame::ShowRecordingError(const QString *text) {
  ++m_nRecordErrorBoxes;
  if (text)
    fw::MessageBox(GetSafeHwnd(), *text, QString(), platform::MB_ICONERROR);
  else
    m_errors.ShowError();
  --m_nRecordErrorBoxes;
}

void CMainFrame::StartRecording() {
  KillTimer(IDT_START_RECORDING);
  KillTimer(IDT_COUNTDOWN);
  m_strAwaitedRecording.clear();  // this recording's file takes the place of one still finishing
  // The recording becomes the document: a question about the one shown until now is withdrawn.
  WithdrawDiscardQuestion();
  if (theApp.m_bFullScreen) OnFullScreen();
  if (CVorlixView *view = GetVorlixView()) view->ClosePlayer();
  theApp.m_bRecording = TRUE;
  theApp.OnFileNew();
  if (m_paneTimeline) m_paneTimeline->UpdateFromPlayer();
  m_paneRecord.UpdateRecordState();
  UpdateTaskbarTasks();
  UpdateTrayIcon((theApp.m_nFlags & OPT_TRAYICON) != 0);
  if (theApp.m_nFlags & OPT_TRAYICON) {
    if (shell::IsTrayAvailable()) {
      hide();
    } else {
      showMinimized();  // no tray host: the window must stay reachable
    }
  } else {
    showMinimized();
  }

  if (theApp.m_nFlags & OPT_FIRSTRECORDING) {
    QString hotkey;
    QString text;
    if ((theApp.m_nFlags & OPT_HOTKEYS) &&
        GetHotkeyName(LOBYTE(theApp.m_nRecordHK), HIBYTE(theApp.m_nRecordHK), hotkey))
      text = BalloonText(platform::LoadResString(IDS_BALLOON_HOTKEY), hotkey);
    else
      text = platform::LoadResString(IDS_BALLOON_NOHOTKEY);
    const QString title = platform::LoadResString(IDS_BALLOON_TITLE);
    ShowBalloon(&title, &text, shell::NIIF_INFO | shell::NIIF_NOSOUND);
  }

  if (m_paneRecord.HasControls()) {
    // The rectangle, audio switches, frame rate and quality as the pane shows them.
    m_paneRecord.GetRectFromControls(&theApp.m_rcRecord);
    const DWORD audio = (m_paneRecord.IsSystemAudioChecked() ? OPT_SYSTEMAUDIO : 0) |
                        (m_paneRecord.IsMicrophoneChecked() ? OPT_MICROPHONE : 0);
    theApp.m_nFlags = (theApp.m_nFlags & ~(OPT_SYSTEMAUDIO | OPT_MICROPHONE)) | audio;
    theApp.m_nRecFPS = UINT(theApp.m_nFpsList[FpsListIndex(m_paneRecord.GetFpsSelection())]);
    theApp.m_nRecQuality = UINT(m_paneRecord.GetQualitySelection());
  } else {
    // A pane without a window (closed while a language reload made it again): the options record
    // holds what it would show, clipped by the pane's rule.
    theApp.m_rcRecord = ClipToLargestOverlap(theApp.m_rcRecord, theApp.m_arrMonitors);
    bool knownRate = false;
    for (int fps : theApp.m_nFpsList) knownRate |= UINT(fps) == theApp.m_nRecFPS;
    if (!knownRate) theApp.m_nRecFPS = UINT(theApp.m_nFpsList[5]);  // 30 fps
  }

  if (theApp.m_nFlags & OPT_WEBCAM) OpenWebcamPreview();

  if (!(theApp.m_nFlags & OPT_COUNTDOWN)) {
    if (theApp.m_nFlags & OPT_PLAYSOUND) shell::PlaySound(shell::IDR_WAVE_START, kSoundFlags);
    SetTimer(IDT_START_RECORDING, 500);
    return;
  }
  m_nCountdown = theApp.m_nTimerOSD;
  m_wndOsd.ShowText(QString::number(m_nCountdown));
  SetTimer(IDT_COUNTDOWN, 1000);
}

void CMainFrame::OnCountdownTimer() {
  if (m_nCountdown >= 2) {
    --m_nCountdown;
    m_wndOsd.ShowText(QString::number(m_nCountdown));
  } else if (m_nCountdown == 1) {
    m_nCountdown = 0;
    m_wndOsd.ShowText(QStringLiteral("GO"));
  } else {
    m_nCountdown = -1;
    if (m_wndOsd.m_nState == 1 || m_wndOsd.m_nState == 2) {
      m_wndOsd.KillTimer(IDT_OSD_HOLD);
      m_wndOsd.KillTimer(IDT_OSD_FADE);
      m_wndOsd.SendMessage(fw::WM_TIMER, IDT_OSD_HOLD, 0);
    }
    KillTimer(IDT_COUNTDOWN);
    if (theApp.m_nFlags & OPT_PLAYSOUND) shell::PlaySound(shell::IDR_WAVE_START, kSoundFlags);
    SetTimer(IDT_START_RECORDING, 500);
  }
}

void CMainFrame::OnStartRecordingTimer() {
  KillTimer(IDT_START_RECORDING);
  m_errors.SetError(nullptr);

  QString folder = theApp.m_strAutoDir;
  if (folder.isEmpty()) folder = GetDefaultOutputFolder();
  QDir().mkpath(folder);
  const QString name = theApp.GetOutputFileName(folder, theApp.m_strAutoName);
  if (name.isEmpty() && !theApp.m_strAutoName.isEmpty()) {
    // Every name the pattern can make is taken: recording under one would overwrite it.
    m_errors.SetErrorHr(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    RecordingStartFailed();
    return;
  }
  QString path = folder;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += name;

  if (m_recorder.m_bRecording) m_recorder.StopRecording();
  m_recorder.m_bAudio = FALSE;
  if (theApp.m_nFlags & (OPT_SYSTEMAUDIO | OPT_MICROPHONE)) m_recorder.m_bAudio = InitAudio(m_recorder.m_audio, 0);

  HRESULT hr = m_recorder.CreateVideoFile(path);
  if (FAILED(hr) || !m_recorder.BeginRecording()) {
    RecordingStartFailed();
    return;
  }

  if (CVorlixView *view = GetVorlixView()) {
    view->ClosePlayer();
    view->m_nState = CVorlixView::STATE_RECORDING;
    view->m_nElapsed = 0;
    view->m_strStatus = QStringLiteral("00:00");
    if (fw::Document *doc = GetActiveDocument()) doc->SetTitle(view->m_strStatus);
    view->update();
    view->SetTimer(IDT_RECORD_CLOCK, 1000);
  }
  if (theApp.m_nFlags & OPT_HIGHLIGHTAREA) m_border.Show(&theApp.m_rcRecord);
}

void CMainFrame::ToggleWebcamPreview() {
  if (m_webcamPreview.IsOpen()) m_webcamPreview.Close();
  else m_webcamPreview.Create();
}

void CMainFrame::RecordingStartFailed() {
  m_recorder.StopRecording();
  ShowRecordingError();
  // m_bRecording is still set, so this stops; unless a Stop came while the box was open, and this
  // would start anew.
  if (theApp.m_bRecording) OnRecordStop();
}

void CMainFrame::StopRecording() {
  KillTimer(IDT_START_RECORDING);
  KillTimer(IDT_COUNTDOWN);
  theApp.m_bRecording = FALSE;
  CloseWebcamPreview();
  if (theApp.m_nFlags & OPT_FIRSTRECORDING) {
    theApp.m_nFlags &= ~OPT_FIRSTRECORDING;
    ShowBalloon(nullptr, nullptr, 0);
  }
  const QString path = m_recorder.m_strPath;
  m_recorder.StopRecording();
  m_border.Hide();
  if (theApp.m_nFlags & OPT_PLAYSOUND) shell::PlaySound(shell::IDR_WAVE_STOP, kSoundFlags);
  if (CVorlixView *view = GetVorlixView()) {
    view->KillTimer(IDT_RECORD_CLOCK);
    view->m_nElapsed = 0;
    view->m_strStatus.clear();
    view->m_nState = CVorlixView::STATE_IDLE;
    view->update();
  }
  if (!path.isEmpty() && m_recorder.m_finisher.IsPending(path) && QFileInfo::exists(path)) {
    // Made a regular MP4 on the recorder's own thread (a long recording takes seconds): the window
    // answers meanwhile. The recording is the document now, being finished: commands given
    // meanwhile wait for the file or call the finishing off, and the view plays it once it is
    // ready (OnRecordingFinished).
    theApp.OpenDocumentFile(path);
  } else if (!path.isEmpty() && m_recorder.m_finisher.IsPending(path)) {
    // Removed with its folder while it was written: saved again by the recorder, then opened.
    m_strAwaitedRecording = path;
    theApp.OnFileNew();
  } else if (path.isEmpty() || !QFileInfo::exists(path)) {
    theApp.OnFileNew();
  } else {
    theApp.OpenDocumentFile(path);
  }
  if (!isVisible()) {
    if (isMinimized())
      showNormal();
    else
      show();
    ForceForegroundWindow(this);
  }
  m_paneRecord.UpdateRecordState();
  UpdateTaskbarTasks();
  UpdateTrayIcon((theApp.m_nFlags & OPT_TRAYICON) != 0);
}

LRESULT CMainFrame::OnRecordingError(WPARAM, LPARAM) {
  if (theApp.m_bRecording) {
    OnRecordStop();
    ShowRecordingError();
  }
  return 0;
}

LRESULT CMainFrame::OnRecordingFinished(WPARAM, LPARAM) {
  // A box below runs its own message loop: later files are taken there, each once.
  CRecordingFinisher::Finished done;
  while (m_recorder.m_finisher.TakeFinished(&done)) {
    auto *doc = dynamic_cast<CVorlixDoc *>(GetActiveDocument());
    if (doc && doc->IsBeingFinished() && SamePath(doc->GetPathName(), done.strWrittenPath)) {
      // The document is this recording: its file is ready now (or kept nowhere).
      doc->RecordingFinished(!done.strPath.isEmpty() && QFileInfo::exists(done.strPath) ? done.strPath : QString());
    } else if (!m_strAwaitedRecording.isEmpty() && SamePath(done.strWrittenPath, m_strAwaitedRecording)) {
      m_strAwaitedRecording.clear();
      // Only into the empty document the stop left: not over a file opened or a recording begun since.
      const fw::Document *doc = GetActiveDocument();
      const bool empty = !doc || doc->GetPathName().isEmpty();
      if (empty && !theApp.m_bRecording && !theApp.m_bSaving && !done.strPath.isEmpty() &&
          QFileInfo::exists(done.strPath))
        theApp.OpenDocumentFile(done.strPath);
    }
    if (done.bLostItsName) {
      const QString folder = QDir::toNativeSeparators(QFileInfo(done.strWrittenPath).absolutePath());
      QString text;
      if (!done.strPath.isEmpty())
        text = platform::LoadResString(IDS_RECORDING_SAVED_ELSEWHERE)
                   .arg(folder, QDir::toNativeSeparators(done.strPath));
      else
        text = platform::LoadResString(IDS_RECORDING_LOST)
                   .arg(folder, CErrorHolder::FormatHr(done.hr, nullptr));
      ShowRecordingError(&text);
    }
  }
  return 0;
}

bool CMainFrame::IsRecordingBeingFinished(const QString &path) {
  return !path.isEmpty() && m_recorder.m_finisher.IsPending(path);
}

bool CMainFrame::OnRecordControlTimer(UINT_PTR id) {
  switch (id) {
    case IDT_COUNTDOWN: OnCountdownTimer(); return true;
    case IDT_START_RECORDING: OnStartRecordingTimer(); return true;
    case IDT_EFFECTS_CHANGED:
      KillTimer(IDT_EFFECTS_CHANGED);
      if (CVorlixView *view = GetVorlixView(); view && view->m_pSource) {
        // The source's open writes the capture on the work queue: read it under the source's lock.
        std::lock_guard<std::recursive_mutex> lock(view->m_pSource->m_lock);
        if (CScreenCapture *capture = view->m_pSource->m_pCapture) capture->m_bEffectsChanged = 1;
      }
      return true;
    case IDT_RESTART_PREVIEW:
      KillTimer(IDT_RESTART_PREVIEW);
      if (CVorlixView *view = GetVorlixView(); view && view->m_nState == CVorlixView::STATE_PREVIEW)
        view->OpenPlayer();
      return true;
    default: return false;
  }
}

void CMainFrame::EndRecordingOnDestroy() {
  // The recorder's threads report into m_errors: stop them while the holder still exists. The
  // file is finalised by the stop.
  KillTimer(IDT_START_RECORDING);
  KillTimer(IDT_COUNTDOWN);
  if (m_recorder.m_bRecording || !m_recorder.m_strPath.isEmpty()) m_recorder.StopRecording();
  theApp.m_bRecording = FALSE;
  m_border.Hide();
  m_errors.m_hWnd = nullptr;
  // The program ends: files still being finished are finished first (a kill meanwhile leaves
  // them whole, fragmented).
  m_recorder.m_finisher.SetWindow(nullptr);
  m_recorder.m_finisher.WaitIdle();
}

void CMainFrame::InitRecordControl() {
  OnCommand(ID_RECORD, &CMainFrame::OnRecordStop);
  OnCommand(ID_RECORD_STOP, &CMainFrame::OnRecordStop);
  OnUpdateCommandUI(ID_RECORD, &CMainFrame::OnUpdateRecordStop);
  OnUpdateCommandUI(ID_RECORD_STOP, &CMainFrame::OnUpdateRecordStop);
  OnCommand(ID_HIDE_APP, &CMainFrame::OnHideApp);
}
