// CVorlixView: opening and closing the player and the live preview, the player's events, the
// playback-position timer, transport, volume and mute, and the live-preview commands.
#include "document/vorlixview.h"

#include "app/options.h"
#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "document/vorlixdoc.h"
#include "engine/vorlixsource.h"
#include "engine/vorlixsourcecallback.h"
#include "platform/framework/document.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"
#include "platform/framework/winmsg.h"
#include "platform/media/mediaguids.h"


#include <cmath>
#include <cstring>

using namespace platform;
using namespace platform::media;

namespace {

// Run through the main frame's ExecuteCommand when the view is double-clicked during playback; the
// view has no handler of its own for it.
constexpr UINT kFullScreenCommand = 32955;  // the main frame's Full Screen command

}  // namespace

// The HRESULT is cast to unsigned so that a failure code, which is negative as a LONG, prints as
// eight hex digits with no sign; an empty prefix drops the leading words and the space.
void ShowErrorMessage(HRESULT hr, const QString &prefix) {
  const QString code = QString::asprintf("0x%08X", unsigned(hr));
  const QString system = CErrorHolder::SystemMessageText(hr);
  QString text;
  if (!prefix.isEmpty())
    text = prefix + QLatin1Char(' ') + system + QStringLiteral(" (") + code + QStringLiteral(").");
  else
    text = system + QStringLiteral(" (") + code + QStringLiteral(").");
  fw::AfxMessageBox(text, MB_ICONERROR);
}

// m_wndPlayer is built with the view as its owner, so the player's video window lives inside the
// view's client area and is placed there by UpdateVideoRect.
CVorlixView::CVorlixView() : m_wndPlayer(this) {
  setObjectName(QStringLiteral("view"));
  setMinimumSize(64, 48);
  setAutoFillBackground(false);
  // Every pixel is painted by OnDraw: no background erase, no flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  m_wndPlayer.setObjectName(QStringLiteral("playerwnd"));

  const QFont message = fw::GetMessageFont();
  // Clamped to at least 1, so the pixel sizes below are never zero: a message font 15 px high
  // gives 30 px for the medium font and 120 px for the large one.
  const int height = std::max(1, fw::GetMessageFontHeight());
  m_fontMedium = message;
  m_fontMedium.setWeight(QFont::Bold);
  m_fontMedium.setPixelSize(height * 2);
  m_fontLarge = m_fontMedium;
  m_fontLarge.setPixelSize(height * 2 * 4);

  OnCommand(ID_LIVE_PREVIEW, &CVorlixView::OnLivePreview);
  OnUpdateCommandUI(ID_LIVE_PREVIEW, &CVorlixView::OnUpdateLivePreview);
  OnCommand(ID_PLAYER_PLAY, &CVorlixView::OnPlay);
  OnCommand(ID_PLAYER_STOP, &CVorlixView::OnStop);
  OnCommand(ID_PLAYER_START_POINT, &CVorlixView::OnStartPoint);
  OnCommand(ID_PLAYER_END_POINT, &CVorlixView::OnEndPoint);
  OnCommand(ID_PLAYER_REPEAT, &CVorlixView::OnRepeat);
  OnUpdateCommandUI(ID_PLAYER_REPEAT, &CVorlixView::OnUpdateRepeat);
  OnCommand(ID_VOLUME_100, &CVorlixView::OnVolume100);
  OnCommand(ID_VOLUME_75, &CVorlixView::OnVolume75);
  OnCommand(ID_VOLUME_50, &CVorlixView::OnVolume50);
  OnCommand(ID_VOLUME_25, &CVorlixView::OnVolume25);
  OnCommand(ID_PLAYER_MUTE, &CVorlixView::OnMute);
  OnCommand(ID_REFRESH_PREVIEW, &CVorlixView::OnRefreshPreview);
  // The four transport commands share the rule of OnUpdatePlayerCommand: enabled only with a
  // player and outside live preview.
  for (UINT id : {ID_PLAYER_PLAY, ID_PLAYER_STOP, ID_PLAYER_START_POINT, ID_PLAYER_END_POINT})
    OnUpdateCommandUI(id, &CVorlixView::OnUpdatePlayerCommand);
  // The range 35005 to 35009 covers the four volume levels and Mute, so all of them follow the
  // same enable rule as the transport commands.
  OnUpdateCommandUIRange(ID_VOLUME_25, ID_PLAYER_MUTE, &CVorlixView::OnUpdatePlayerCommand);
  OnUpdateCommandUI(ID_INDICATOR_TIME, &CVorlixView::OnUpdateIndicatorTime);
  OnUpdateCommandUI(ID_INDICATOR_INFO, &CVorlixView::OnUpdateIndicatorSize);
}

// The handle is detached first, so no posted player or source message and no timer tick can reach
// a view whose player is being released.
CVorlixView::~CVorlixView() {
  // No message or timer reaches the view from here on.
  DetachHandle();
  ReleasePlayerAndSource();
}

// False both without a document and with an empty one; that case is what makes OpenPlayer choose
// the live preview instead of a file.
bool CVorlixView::HasDocumentFile() const {
  const fw::Document *doc = GetDocument();
  return doc && !doc->GetPathName().isEmpty();
}

void CVorlixView::RunIdleOnce() {
  if (fw::WinApp *app = fw::AfxGetApp()) app->OnIdle(-1);
}

void CVorlixView::OnInitialUpdate() { OnUpdate(nullptr); }

// There are three outcomes. A document still being finished closes any player. When neither
// recording nor saving, the view opens the file or, with the live-preview option, the preview, or
// else closes what plays. While recording or saving, nothing is opened or closed and the view is
// only repainted.
void CVorlixView::OnUpdate(fw::View *) {
  const auto *doc = dynamic_cast<const CVorlixDoc *>(GetDocument());
  if (doc && doc->IsBeingFinished() && HasDocumentFile()) {
    // Its file is still being rewritten: played now, the player would keep the file it replaces.
    // It opens when the recorder has finished it (CVorlixDoc::RecordingFinished).
    if (m_pPlayer || m_pSource) ClosePlayer();
  } else if (!theApp.m_bRecording && !theApp.m_bSaving) {
    if (HasDocumentFile() || (theApp.m_nFlags & OPT_LIVEPREVIEW))
      OpenPlayer();
    else if (m_pPlayer || m_pSource)
      ClosePlayer();  // a new empty document: the old file must not keep playing under it
  }
  update();
}

LRESULT CVorlixView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SOURCE_OPENED: return OnSourceOpened(wParam, lParam);
    case WM_PLAYER_EVENT: return OnPlayerEvent(wParam, lParam);
    case WM_PLAYER_ERROR: return OnPlayerError(wParam, lParam);
    case WM_VOLUME_CHANGED: return OnVolumeChanged(wParam, lParam);
    // A WM_TIMER that arrives as a message is routed to OnTimer by hand, in the same way as a real
    // tick.
    case fw::WM_TIMER: OnTimer(UINT_PTR(wParam)); return 0;  // a tick sent by hand
    default: return fw::View::OnMessage(msg, wParam, lParam);
  }
}

void CVorlixView::OnTimer(UINT_PTR id) {
  if (id == IDT_PLAYBACK_POSITION)
    OnPlaybackPositionTimer();
  else if (id == IDT_RECORD_CLOCK)
    OnRecordClockTimer();
}

// --- opening and closing ---------------------------------------------------------------------------

void CVorlixView::ReleasePlayerAndSource() {
  // The player is shut down and released before the source it may have been given. The source is
  // then shut down, and m_pSourceGiven is cleared so that the next source opened is handed to a
  // player again.
  if (m_pPlayer) {
    if (m_pPlayer->m_pPlayer) m_pPlayer->m_pPlayer->Shutdown();
    m_pPlayer->Release();
    m_pPlayer = nullptr;
  }
  if (m_pSource) {
    m_pSource->Shutdown();
    m_pSource->Release();
    m_pSource = nullptr;
  }
  m_pSourceGiven = nullptr;
  if (m_pSourceCallback) {
    m_pSourceCallback->Release();
    m_pSourceCallback = nullptr;
  }
}

BOOL CVorlixView::OpenPlayer() {
  // Closes first, so the view never holds two players or two sources; on every failure below an
  // error box has been shown and FALSE is returned.
  ClosePlayer();

  auto *player = new (std::nothrow) MFPlayer2(GetSafeHwnd());
  HRESULT hr = player ? player->Create(m_wndPlayer.GetSafeHwnd()) : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    if (player) player->Release();
    ShowErrorMessage(hr, QStringLiteral("Failed to create the player object."));
    return FALSE;
  }
  m_pPlayer = player;

  if (HasDocumentFile()) {
    // Set before the asynchronous open, so the first "playing" event can still pause at the start
    // point when autoplay is off.
    m_bOpening = TRUE;
    hr = m_pPlayer->m_pPlayer->CreateMediaItemFromURL(GetDocument()->GetPathName(), FALSE, 0, nullptr);
    if (FAILED(hr)) {
      ShowErrorMessage(hr, QStringLiteral("Failed to open the media file."));
      return FALSE;
    }
    m_nState = STATE_PLAYBACK;
  } else {
    // The preview never pauses at a start point. The source gets the record rectangle and frame
    // rate as text: for example, (0,0,1920,1080) at 30 fps becomes "0 0 1920 1080 30".
    m_bOpening = FALSE;
    const RECT &r = theApp.m_rcRecord;
    const QString text = QString::asprintf("%d %d %d %d %d", int(r.left), int(r.top), int(r.right), int(r.bottom),
                                           int(theApp.m_nRecFPS));
    hr = OpenPreviewSource(text);
    if (FAILED(hr)) {
      ShowErrorMessage(hr, QStringLiteral("Failed to initilize the preview source."));
      return FALSE;
    }
    m_nState = STATE_PREVIEW;
  }
  PaneUpdateFromPlayer();
  return TRUE;
}

// The callback posts WM_SOURCE_OPENED to the view's window when BeginOpen completes, so success
// here only means the open has started. On failure, members already set remain and are released by
// the next ClosePlayer.
HRESULT CVorlixView::OpenPreviewSource(const QString &text) {
  m_pSourceCallback = new (std::nothrow) CVorlixSourceCallback(GetSafeHwnd());
  if (!m_pSourceCallback) return E_OUTOFMEMORY;
  HRESULT hr = CVorlixSource::CreateInstance(&m_pSource);
  if (FAILED(hr)) return hr;
  m_pSource->m_pErrors = &m_errors;
  return m_pSource->BeginOpen(text, m_pSourceCallback);
}

LRESULT CVorlixView::OnSourceOpened(WPARAM wParam, LPARAM) {
  // wParam carries the open's HRESULT. A return of -1 means the message was ignored: a failure, no
  // player or source, or a source that was already handed over.
  const HRESULT status = HRESULT(LONG(wParam));
  if (status != S_OK || !m_pSource || !m_pPlayer || m_pSourceGiven == m_pSource) return -1;
  // The message may come from a source closed since (F5 held, a restart during an open): act only
  // when the current source has opened, and only once for it.
  int state;
  {
    // The state is read under the source's own lock, because the source changes it outside the
    // user-interface thread.
    std::lock_guard<std::recursive_mutex> lock(m_pSource->m_lock);
    state = m_pSource->m_nState;
  }
  if (state == SOURCE_STATE_NOT_OPENED || state == SOURCE_STATE_SHUTDOWN) return -1;
  // Recorded before the player is given the source, so a second WM_SOURCE_OPENED for the same
  // source returns -1 at the check above.
  m_pSourceGiven = m_pSource;
  IUnknown *unknown = nullptr;
  if (SUCCEEDED(m_pSource->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)))) {
    m_pPlayer->m_pPlayer->CreateMediaItemFromObject(unknown, FALSE, 0, nullptr);
    unknown->Release();
  }
  return 0;
}

void CVorlixView::ClosePlayer() {
  // Also resets everything derived from the media. A zero video size goes through UpdateVideoRect,
  // and the pane's button returns to Play.
  ReleasePlayerAndSource();
  m_sizeVideo = SIZE{};
  UpdateVideoRect(width(), height());
  m_nState = STATE_IDLE;
  m_llDuration = 0;
  m_llStartPoint = 0;
  m_llEndPoint = 0;
  m_nFps = 0;
  PaneShowPlayCommand(ID_PANE_PLAY);
  PaneUpdateFromPlayer();
}

// --- player events -------------------------------------------------------------------------------

int CVorlixView::ReadFrameRate() {
  // Takes the first stream that has a frame rate. MF_MT_FRAME_RATE packs the numerator in the high
  // 32 bits and the denominator in the low 32 bits, and integer division truncates: 30000/1001
  // gives 29, and a denominator of 0 gives 0.
  if (!m_pPlayer || !m_pPlayer->m_pPlayer) return 0;
  ComPtr<IMFPMediaItem> item;
  if (FAILED(m_pPlayer->m_pPlayer->GetMediaItem(&item)) || !item) return 0;
  DWORD streams = 0;
  if (FAILED(item->GetNumberOfStreams(&streams))) return 0;
  for (DWORD i = 0; i < streams; ++i) {
    PropVariantHolder value;
    if (FAILED(item->GetStreamAttribute(i, MF_MT_FRAME_RATE, &value)) || value.vt != VT_UI8) continue;
    const INT32 num = INT32(UINT32(value.uhVal >> 32));
    const INT32 den = INT32(UINT32(value.uhVal & 0xFFFFFFFFu));
    return den >= 1 ? num / den : 0;
  }
  return 0;
}

LRESULT CVorlixView::OnPlayerEvent(WPARAM wParam, LPARAM) {
  // wParam codes: 2 playing, 3 paused, 1 stopped or ended; any other value is ignored.
  if (!m_pPlayer || !m_pPlayer->m_pPlayer) return 0;
  IMFPMediaPlayer *player = m_pPlayer->m_pPlayer.Get();
  switch (wParam) {
    case 2: {  // playing
      SIZE size{};
      m_sizeVideo = SUCCEEDED(player->GetNativeVideoSize(&size, nullptr)) ? size : SIZE{};
      PropVariantHolder duration;
      m_llDuration = SUCCEEDED(player->GetDuration(MFP_POSITIONTYPE_100NS, &duration)) && duration.vt == VT_I8
                         ? duration.hVal
                         : 0;
      m_nFps = ReadFrameRate();
      UpdateVideoRect(width(), height());
      if (m_pPaneTimeline) {
        PaneUpdateFromPlayer();
        // Computed while m_bOpening still holds. A file opened without autoplay shows Play,
        // because the pause below follows at once; the live preview always shows Play.
        const bool showPlay = m_nState == STATE_PREVIEW || (m_bOpening && !(theApp.m_nFlags & OPT_AUTOPLAY));
        PaneShowPlayCommand(showPlay ? ID_PANE_PLAY : ID_PANE_PAUSE);
      }
      // The 40 ms position timer runs only for files; the live preview has no timeline position to
      // follow.
      if (m_nState != STATE_PREVIEW) SetTimer(IDT_PLAYBACK_POSITION, 40);
      if (m_bOpening) {
        m_bOpening = FALSE;
        if (!(theApp.m_nFlags & OPT_AUTOPLAY)) {
          player->Pause();
          m_pPlayer->SetPosition(m_llStartPoint);
        }
      }
      RunIdleOnce();
      break;
    }
    case 3:  // paused
      KillTimer(IDT_PLAYBACK_POSITION);
      PaneShowPlayCommand(ID_PANE_PLAY);
      break;
    case 1:  // stopped or ended
      // The live preview ignores a stop. For a file, Repeat starts again at the start point;
      // otherwise the Play then Pause pair leaves the player paused at the start point rather than
      // stopped.
      if (m_nState == STATE_PREVIEW) break;
      if (theApp.m_nFlags & OPT_REPEAT) {
        m_pPlayer->SetPosition(m_llStartPoint);
        player->Play();
      } else {
        KillTimer(IDT_PLAYBACK_POSITION);
        PaneShowPlayCommand(ID_PANE_PLAY);
        m_pPlayer->SetPosition(m_llStartPoint);
        player->Play();
        player->Pause();
        // The caret rests where the picture and the time do, so that [ and Space act there and
        // not on the last frame the position timer left it on.
        if (PaneMoveCaret(m_llStartPoint)) RunIdleOnce();
      }
      break;
    default: break;
  }
  return 0;
}

LRESULT CVorlixView::OnPlayerError(WPARAM wParam, LPARAM) {
  ShowErrorMessage(HRESULT(LONG(wParam)), QStringLiteral("[Player Error]"));
  return 0;
}

// This path enforces the end point during playback. With the end at 50,000,000 (5 s) and a tick
// reading 50,400,000, Repeat seeks back to the start point and plays on. Without Repeat, playback
// pauses at exactly 5 s, and the caret shows the end point rather than the overshoot.
void CVorlixView::OnPlaybackPositionTimer() {
  if (!m_pPlayer || !m_pPlayer->m_pPlayer || !m_pPaneTimeline) return;
  IMFPMediaPlayer *player = m_pPlayer->m_pPlayer.Get();
  PropVariantHolder value;
  if (FAILED(player->GetPosition(MFP_POSITIONTYPE_100NS, &value)) || value.vt != VT_I8) return;
  LONGLONG position = value.hVal;
  if (m_llEndPoint != 0 && position >= m_llEndPoint) {
    if (theApp.m_nFlags & OPT_REPEAT) {
      player->Pause();
      m_pPlayer->SetPosition(m_llStartPoint);
      if (PaneMoveCaret(m_llStartPoint)) RunIdleOnce();
      player->Play();
      return;
    }
    player->Pause();
    m_pPlayer->SetPosition(m_llEndPoint);
    position = m_llEndPoint;
  }
  if (PaneMoveCaret(position)) RunIdleOnce();
}

// --- transport -------------------------------------------------------------------------------------

void CVorlixView::OnPlay() {
  // Toggles between playing and paused; other player states do nothing and show no error.
  if (!m_pPlayer || !m_pPlayer->m_pPlayer) return;
  IMFPMediaPlayer *player = m_pPlayer->m_pPlayer.Get();
  MFP_MEDIAPLAYER_STATE state;
  if (FAILED(player->GetState(&state))) return;
  HRESULT hr = S_OK;
  if (state == MFP_MEDIAPLAYER_STATE_PLAYING) {
    hr = player->Pause();
  } else if (state == MFP_MEDIAPLAYER_STATE_STOPPED || state == MFP_MEDIAPLAYER_STATE_PAUSED) {
    ULONGLONG start = 0, end = 0;
    PaneGetMarkerTimes(&start, &end);
    LONGLONG position = 0;
    PropVariantHolder value;
    if (SUCCEEDED(player->GetPosition(MFP_POSITIONTYPE_100NS, &value)) && value.vt == VT_I8) position = value.hVal;
    // A position outside the markers restarts from the start marker. With markers at 10 s and 20
    // s, a position of 25 s seeks to 10 s. With no start marker and a position past the end
    // marker, it seeks to 0.
    if ((start != 0 && position < LONGLONG(start)) || (end != 0 && position >= LONGLONG(end)))
      m_pPlayer->SetPosition(LONGLONG(start));
    hr = player->Play();
  } else {
    return;
  }
  if (FAILED(hr)) ShowErrorMessage(hr);
}

void CVorlixView::Pause() {
  if (!m_pPlayer || !m_pPlayer->m_pPlayer) return;
  MFP_MEDIAPLAYER_STATE state;
  // Acts only while playing, so calling it in any other state shows no error box.
  if (FAILED(m_pPlayer->m_pPlayer->GetState(&state)) || state != MFP_MEDIAPLAYER_STATE_PLAYING) return;
  const HRESULT hr = m_pPlayer->m_pPlayer->Pause();
  if (FAILED(hr)) ShowErrorMessage(hr);
}

// Stop pauses rather than stops the player, and leaves the picture and the caret at the start
// point.
void CVorlixView::OnStop() {
  if (!m_pPlayer) return;
  Pause();
  m_pPlayer->SetPosition(m_llStartPoint);
  PaneMoveCaret(m_llStartPoint);
}

void CVorlixView::SetSeeking(BOOL bSeeking) {
  // Normalized so that any nonzero value compares equal to the stored TRUE; a repeated begin or
  // end of a drag, or any drag in the live preview, is ignored.
  bSeeking = bSeeking ? TRUE : FALSE;
  if (!m_pPlayer || !m_pPlayer->m_pPlayer || m_nState == STATE_PREVIEW || m_bSeeking == bSeeking) return;
  m_bSeeking = bSeeking;
  MFP_MEDIAPLAYER_STATE state = MFP_MEDIAPLAYER_STATE_EMPTY;
  if (FAILED(m_pPlayer->m_pPlayer->GetState(&state))) state = MFP_MEDIAPLAYER_STATE_EMPTY;
  if (bSeeking) {
    if (state == MFP_MEDIAPLAYER_STATE_PLAYING) {
      m_pPlayer->m_pPlayer->Pause();
      m_bWasPlaying = TRUE;
    }
  } else if (m_bWasPlaying && state == MFP_MEDIAPLAYER_STATE_PAUSED) {
    m_pPlayer->m_pPlayer->Play();
    m_bWasPlaying = FALSE;
  }
}

void CVorlixView::OnStartPoint() { PaneSetStartPointAtCaret(); }
void CVorlixView::OnEndPoint() { PaneSetEndPointAtCaret(); }

// The flag is read on each "stopped" event and each position tick, so the toggle takes effect
// without restarting playback.
void CVorlixView::OnRepeat() { theApp.m_nFlags ^= OPT_REPEAT; }

void CVorlixView::OnUpdateRepeat(CCmdUI *pCmdUI) {
  pCmdUI->Enable(m_pPlayer && m_nState != STATE_PREVIEW);
  pCmdUI->SetCheck((theApp.m_nFlags & OPT_REPEAT) ? 1 : 0);
}

void CVorlixView::OnUpdatePlayerCommand(CCmdUI *pCmdUI) { pCmdUI->Enable(m_pPlayer && m_nState != STATE_PREVIEW); }

void CVorlixView::OnLButtonDblClk() {
  if (m_nState != STATE_PLAYBACK) return;
  if (fw::FrameWnd *frame = fw::AfxGetMainWnd()) frame->ExecuteCommand(kFullScreenCommand);
}

// --- volume and mute -------------------------------------------------------------------------------

BOOL CVorlixView::GetMute() {
  // The live preview and a missing volume object report not muted; a failed query does too.
  if (m_nState == STATE_PREVIEW || !m_pPlayer || !m_pPlayer->m_pVolume || !m_pPlayer->m_pVolume->m_pSimpleVolume)
    return FALSE;
  BOOL mute = FALSE;
  if (FAILED(m_pPlayer->m_pVolume->m_pSimpleVolume->GetMute(&mute))) return FALSE;
  return mute ? TRUE : FALSE;
}

float CVorlixView::GetVolume() {
  if (m_nState == STATE_PREVIEW || !m_pPlayer || !m_pPlayer->m_pVolume || !m_pPlayer->m_pVolume->m_pSimpleVolume)
    return 1.0f;
  float level = 1.0f;
  if (FAILED(m_pPlayer->m_pVolume->m_pSimpleVolume->GetMasterVolume(&level))) return 1.0f;
  return level;
}

// A level of 0 mutes the session and keeps the master level. Any other level first unmutes, then
// sets that level. This method does not check for the live preview, unlike the getters.
void CVorlixView::SetVolume(float fLevel) {
  if (!m_pPlayer || !m_pPlayer->m_pVolume || !m_pPlayer->m_pVolume->m_pSimpleVolume) return;
  audio::ISimpleAudioVolume *volume = m_pPlayer->m_pVolume->m_pSimpleVolume.Get();
  BOOL mute = FALSE;
  const bool read = SUCCEEDED(volume->GetMute(&mute));
  if (fLevel != 0.0f) {
    if (read && mute) volume->SetMute(FALSE, &g_guidVolumeEventContext);
    volume->SetMasterVolume(fLevel, &g_guidVolumeEventContext);
  } else if (read && !mute) {
    volume->SetMute(TRUE, &g_guidVolumeEventContext);
  }
}

void CVorlixView::OnMute() {
  // Unmuting sets the full level of 1.0 rather than restoring the earlier one: muted at 0.5, Mute
  // gives 1.0 and not muted.
  SetVolume(GetMute() ? 1.0f : 0.0f);
  PaneSetVolume(GetVolume(), GetMute());
}

void CVorlixView::SetVolumeAndShow(float fLevel) {
  SetVolume(fLevel);
  PaneSetVolume(GetVolume(), GetMute());
}

LRESULT CVorlixView::OnVolumeChanged(WPARAM wParam, LPARAM lParam) {
  // The float's bits travel in the low 32 bits of wParam and are copied with memcpy; a nonzero
  // lParam means muted.
  const std::uint32_t bits = std::uint32_t(wParam & 0xFFFFFFFFu);
  float level;
  std::memcpy(&level, &bits, sizeof level);
  PaneSetVolume(level, lParam ? TRUE : FALSE);
  return 0;
}

// --- live preview ----------------------------------------------------------------------------------

void CVorlixView::OnLivePreview() {
  // A second use turns the preview off and leaves the view idle.
  if (m_nState == STATE_PREVIEW) {
    theApp.m_nFlags &= ~OPT_LIVEPREVIEW;
    ClosePlayer();
    update();
    return;
  }
  theApp.m_nFlags |= OPT_LIVEPREVIEW;
  // With a file open, the flag is set and a new document is started; the view's OnUpdate for the
  // new empty document then opens the preview, because the flag is now set.
  if (HasDocumentFile()) {
    ClosePlayer();
    theApp.OnFileNew();
  } else {
    OpenPlayer();
  }
}

void CVorlixView::OnUpdateLivePreview(CCmdUI *pCmdUI) {
  // Checked only while enabled, so a disabled item never shows a check mark.
  const bool enable = !HasDocumentFile() && !theApp.m_bSaving && !theApp.m_bRecording;
  pCmdUI->Enable(enable);
  pCmdUI->SetCheck(enable && m_nState == STATE_PREVIEW ? 1 : 0);
}

void CVorlixView::OnRefreshPreview() {
  // OpenPlayer closes first, so this reopens whatever is current, the file or the preview; without
  // a player it does nothing.
  if (m_pPlayer) OpenPlayer();
}
