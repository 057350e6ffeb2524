#pragma once
// CVorlixView: the main window's central area. It is idle (a hint), shows the live preview of the
// record rectangle, plays the document's recording, or shows the recording clock or the saving
// percentage in big text. Both kinds of playback go through one MFPlayer2 that renders into the
// child window m_wndPlayer; the transport commands come from the Playback menu and the timeline
// pane.
//
// Drawing, the placement of the video, the clock and the status-bar panes are in
// vorlixview_draw.cpp; every call into the timeline pane is in vorlixview_pane.cpp.
//
// User-interface thread only. The player, the session volume object and the live source's open
// callback reach the view only by posted messages (WM_PLAYER_EVENT, WM_PLAYER_ERROR,
// WM_VOLUME_CHANGED, WM_SOURCE_OPENED).
#include "document/playerwnd.h"
#include "platform/base/hresult.h"
#include "platform/framework/view.h"
#include "util/errorholder.h"

#include <QFont>
#include <QString>

class CCmdUI;
class CPaneTimeline;
class CVorlixSource;
class CVorlixSourceCallback;
class MFPlayer2;
class QPainter;

// View timers.
constexpr UINT_PTR IDT_RECORD_CLOCK = 106;       // 1000 ms, set and killed by the main frame
constexpr UINT_PTR IDT_PLAYBACK_POSITION = 107;  // 40 ms while a file plays

// Commands the view handles.
constexpr UINT ID_LIVE_PREVIEW = 32819;
constexpr UINT ID_PLAYER_PLAY = 32951;
constexpr UINT ID_PLAYER_STOP = 32953;
constexpr UINT ID_PLAYER_REPEAT = 32954;
constexpr UINT ID_PLAYER_START_POINT = 35002;
constexpr UINT ID_PLAYER_END_POINT = 35003;
constexpr UINT ID_VOLUME_25 = 35005;
constexpr UINT ID_VOLUME_50 = 35006;
constexpr UINT ID_VOLUME_75 = 35007;
constexpr UINT ID_VOLUME_100 = 35008;
constexpr UINT ID_PLAYER_MUTE = 35009;
constexpr UINT ID_REFRESH_PREVIEW = 35010;
// The timeline pane's Play/Pause button shows one of these two commands.
constexpr UINT ID_PANE_PLAY = 32867;
constexpr UINT ID_PANE_PAUSE = 32868;

// Strings.
constexpr UINT IDS_VIEW_HINT = 4100;          // "Click 'Record' to start"
constexpr UINT IDS_VIEW_LIVE_PREVIEW = 4102;  // "live preview"
constexpr UINT IDS_VIEW_VIDEO_INFO = 4103;    // "%ux%u @ %d fps"

// The view's error box: "<prefix> <system text> (0x%08X)." or, without a prefix,
// "<system text> (0x%08X).", with the error icon.
void ShowErrorMessage(HRESULT hr, const QString &prefix = QString());

class CVorlixView : public fw::View {
 public:
  // View states.
  enum { STATE_IDLE = 0, STATE_PREVIEW = 1, STATE_PLAYBACK = 2, STATE_RECORDING = 3, STATE_SAVING = 4 };
  // The light grey the view's texts take on its dark work area where the style's own text colour
  // does not read there.
  static constexpr COLORREF kLightText = 0xC8C8C8;

  CVorlixView();
  ~CVorlixView() override;

  void OnInitialUpdate() override;
  // The document changed: opens the file or the live preview (not while recording or saving).
  void OnUpdate(fw::View *sender) override;

  // Opens the document's file, or the live preview without one; FALSE after an error box.
  BOOL OpenPlayer();
  // Closes the player and the live source; idle, no duration, points or frame rate.
  void ClosePlayer();

  // Transport (also the timeline pane's buttons).
  void OnPlay();
  void Pause();
  void OnStop();
  void OnMute();
  // A caret drag begins (TRUE) or ends (FALSE): pauses and later resumes playback.
  void SetSeeking(BOOL bSeeking);
  // Session volume 0.0 to 1.0 and mute; 1.0 and not muted without a player or in live preview.
  BOOL GetMute();
  float GetVolume();
  void SetVolume(float fLevel);

  // Empties the big status text and goes idle.
  void ResetStatus();
  // Fits the video into a client area of cx × cy and moves the player window there.
  void UpdateVideoRect(int cx, int cy);
  // Where a video of its native size goes in a client area of cx × cy with nMargin pixels kept
  // free on each side: never enlarged, shrunk to fit in 32-bit floating point, centred in the whole
  // area; empty when it does not fit at all.
  static RECT FitVideo(SIZE video, int cx, int cy, int nMargin);
  // Shows the blank pointer over the view while full-screen controls are hidden, else the normal
  // one (Qt has no per-message cursor query: called on every pointer move and by full screen).
  void OnSetCursor();

  // --- Members, in this order ---------------------------------------------------------------
  int m_nState = STATE_IDLE;
  RECT m_rcVideo{};          // where the player window shows the video; empty when none
  SIZE m_sizeVideo{};        // native video size; 0 x 0 when none
  LONGLONG m_llDuration = 0;  // 100 ns; 0 when none
  LONGLONG m_llStartPoint = 0;  // 100 ns; 0 = none; written by the timeline control
  LONGLONG m_llEndPoint = 0;    // 100 ns; 0 = none; written by the timeline control
  int m_nFps = 0;               // whole frames per second of the media; 0 unknown
  CPlayerWnd m_wndPlayer;
  MFPlayer2 *m_pPlayer = nullptr;                     // owned reference
  CVorlixSource *m_pSource = nullptr;                 // owned reference, live preview only
  CVorlixSourceCallback *m_pSourceCallback = nullptr;  // owned reference
  CErrorHolder m_errors;                              // lent to the live source; never shown
  CPaneTimeline *m_pPaneTimeline = nullptr;           // not owned; null until the frame links it
  BOOL m_bOpening = FALSE;     // a file was opened and its first playing event is to come
  BOOL m_bSeeking = FALSE;     // the timeline caret is being dragged
  BOOL m_bWasPlaying = FALSE;  // paused for a caret drag; resumes when it ends
  UINT m_nElapsed = 0;         // recording clock, seconds
  QString m_strStatus;         // big status text: clock or saving percentage
  QFont m_fontLarge;           // bold, 8 x the message font's pixel height
  QFont m_fontMedium;          // bold, 2 x the message font's pixel height
  COLORREF m_crText = kLightText;  // hint and status text; reads on the work area (mainfrm_style.cpp)
  POINT m_ptLastMouse{};       // last pointer position seen in full-screen playback

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;

 private:
  HRESULT OpenPreviewSource(const QString &text);
  LRESULT OnSourceOpened(WPARAM wParam, LPARAM lParam);
  LRESULT OnPlayerEvent(WPARAM wParam, LPARAM lParam);
  LRESULT OnPlayerError(WPARAM wParam, LPARAM lParam);
  LRESULT OnVolumeChanged(WPARAM wParam, LPARAM lParam);
  void OnPlaybackPositionTimer();
  void OnRecordClockTimer();
  void OnDraw(QPainter &dc);
  void OnLButtonDblClk();
  void OnMouseMove(POINT pt);
  // Releases the player and the live source without touching state or placement.
  void ReleasePlayerAndSource();
  // The media's whole frame rate from the current item's streams; 0 when unknown.
  int ReadFrameRate();
  // Runs the framework's idle processing once (command states refresh).
  static void RunIdleOnce();

  void OnStartPoint();
  void OnEndPoint();
  void OnRepeat();
  void OnUpdateRepeat(CCmdUI *pCmdUI);
  void OnVolume100() { SetVolumeAndShow(1.0f); }
  void OnVolume75() { SetVolumeAndShow(0.75f); }
  void OnVolume50() { SetVolumeAndShow(0.5f); }
  void OnVolume25() { SetVolumeAndShow(0.25f); }
  void SetVolumeAndShow(float fLevel);
  void OnLivePreview();
  void OnUpdateLivePreview(CCmdUI *pCmdUI);
  void OnRefreshPreview();
  void OnUpdatePlayerCommand(CCmdUI *pCmdUI);
  void OnUpdateIndicatorSize(CCmdUI *pCmdUI);
  void OnUpdateIndicatorTime(CCmdUI *pCmdUI);
  bool HasDocumentFile() const;

  // The timeline pane (vorlixview_pane.cpp); each does nothing without a pane.
  void PaneUpdateFromPlayer();
  // Shows the Play (ID_PANE_PLAY) or Pause (ID_PANE_PAUSE) command on the pane's button.
  void PaneShowPlayCommand(UINT nCmd);
  void PaneSetVolume(float fLevel, BOOL bMute);
  // Moves the caret to the frame of a media time without seeking; TRUE when it moved.
  BOOL PaneMoveCaret(LONGLONG llTime);
  // The start and end times of the control's markers (0 = none).
  void PaneGetMarkerTimes(ULONGLONG *pStart, ULONGLONG *pEnd);
  // Sets the start or end marker at the caret when the control has been sized.
  void PaneSetStartPointAtCaret();
  void PaneSetEndPointAtCaret();

  CVorlixSource *m_pSourceGiven = nullptr;  // the live source already handed to the player
};
