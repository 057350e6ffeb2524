#pragma once
// CMainFrame: the one main window. It carries the menu bar (menu 128), the status bar (message
// pane, progress, time, video info), the Record pane (4000, right) and the Timeline pane (4001,
// bottom), places itself from the remembered window state, saves the options when destroyed and
// receives the commands of a second instance (WM_REMOTE_COMMAND).
//
// User-interface thread only.
#include "document/panetimeline.h"
#include "document/webcampreview.h"
#include "engine/screenrecorder.h"
#include "platform/framework/framewnd.h"
#include "platform/screen/screen.h"
#include "ui/osdwnd.h"
#include "ui/panerecord.h"
#include "util/errorholder.h"
#include "util/highlightborder.h"

#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>
#include <thread>

class QMenu;
class QPainter;
namespace fw {
struct CreateControlInfo;
}
class QProgressBar;
class CVorlixView;

namespace fw {
class PaintManager;
class TaskDialog;
}

// Style commands of the View menu's Style submenu, in style index order.
constexpr UINT ID_STYLE_BLACK = 33000;
constexpr UINT ID_STYLE_SILVER = 33001;
constexpr UINT ID_STYLE_BLUE = 33002;
constexpr UINT ID_STYLE_SYSTEM = 33003;

// Option commands the frame refers to by name.
constexpr UINT ID_HIGHLIGHT_COLOR = 32900;        // colour selector of the highlight's Color pop-up
constexpr UINT ID_HIGHLIGHT_MORE_COLORS = 32901;
constexpr UINT ID_RIGHTCLICK_COLOR = 32902;
constexpr UINT ID_RIGHTCLICK_MORE_COLORS = 32903;
constexpr UINT ID_LEFTCLICK_COLOR = 32904;
constexpr UINT ID_LEFTCLICK_MORE_COLORS = 32905;
constexpr UINT ID_WEBCAM_POS_FIRST = 32906;       // 32906..32914, Top-Left .. Bottom-Right
constexpr UINT ID_WATERMARK_POS_FIRST = 32986;    // 32986..32994, the same grid order
constexpr UINT ID_ALWAYS_ON_TOP = 33004;
constexpr UINT IDR_WATERMARK_POSITION = 138;      // toolbar: the watermark position grid
constexpr UINT IDR_WEBCAM_POSITION = 139;         // toolbar: the webcam position grid
constexpr UINT IDR_OPTIONS_POPUPS = 146;          // menu: the Record pane's seven option pop-ups

// The option tables of the frame's commands. Percent items: item n (1..10) is n × 10 %, 0 is
// Other; checked as the value says. Watermark and webcam grid: the placement bits a position
// command gives, and the command that carries the check mark for the bits (0: none).
bool PercentItemChecked(int n, int value);
DWORD ApplyWatermarkPosition(DWORD stFlags, UINT id);
UINT WatermarkPositionCommand(DWORD stFlags);
UINT ApplyWebcamPosition(UINT flags, UINT id);
UINT WebcamPositionCommand(UINT flags);

// Sent or posted to the main frame: the panes and the view take the style's colours again.
constexpr UINT WM_COLORS_CHANGED = platform::WM_USER + 0x1A0;

// One row of the style table, by style index: its command, menu text, the toolkit's bar, pane
// and progress theme numbers and the built-in colour set (null: the desktop's look).
struct StyleEntry {
  UINT nCommand;
  const char *lpszMenuText;
  int nCommandBarsTheme;
  int nDockingPaneTheme;
  int nProgressTheme;
  const char *lpszResource;
};
// Row `index`; row 0 for an index outside 0..3.
const StyleEntry &GetStyleEntry(int index);
// The background of a style by its bar theme number: a colour-set entry of `pm` (0xFFFFFFFF when
// missing), or for the desktop's look the window colour while `composition` is 1 (on) and the
// button face while it is 0 (off) or -1 (unknown).
COLORREF StyleBackgroundColor(int barsTheme, const fw::PaintManager &pm, int composition);

// The main window's class name; a second instance finds the running one by it.
inline constexpr const char *kMainWndClass = "_As12__Vorlix_MainWnd_";

// Where the main window goes (outer rectangle), from the remembered state and the screens; all
// rectangles in the same coordinates. dpiX/dpiY scale the default size.
RECT ComputeMainWindowRect(DWORD flags, const RECT &rcMain, const RECT &virtualScreen, SIZE primary,
                           const RECT &workArea, int dpiX, int dpiY);

class CMainFrame : public fw::FrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(fw::CreateStruct &cs) override;
  int OnCreate() override;
  void OnClose() override;
  void OnDestroy() override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  void OnDropFiles(const QStringList &paths) override;

  void InitLayout();
  void ApplySettings(BOOL bForceTrayIcon);
  void UpdateTitle();
  void SaveWindowState();
  void EnsureMinSize();
  void CreateStatusProgress();
  // Second instance: CMDLINE_EXIT closes at once, CMDLINE_RECORD records or stops, else show.
  LRESULT OnRemoteCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDockingPaneNotify(WPARAM wParam, LPARAM lParam);
  void OnShowApp();
  // Preferences (32865; menu, tray menu, F2): raises the open Preferences dialog or runs one.
  void OnPreferences();
  // Rebuilds menus, panes and status texts in the loaded language.
  void ReloadLanguage();
  // --- Discard, save progress, device change (mainfrm_save.cpp) --------------------------------
  // TRUE when the caller may close (or the video was discarded); asks whether to remove the
  // recording (Yes deletes it, to the trash with OPT_RECYCLEBIN). Refuses while a save runs.
  BOOL ConfirmDiscard(BOOL bExit);
  // Ends an open exit or discard question as cancelled: the document it is about goes.
  void WithdrawDiscardQuestion();
  // Whether the recorder still finishes the recording written at `path` (the document of a
  // stopped recording is "being finished" meanwhile).
  bool IsRecordingBeingFinished(const QString &path);
  void OnDiscardVideo();
  // WM_SAVE_PROGRESS from the document's save worker: 0 started, 1 percent, 2 saved, 3 failed.
  LRESULT OnSaveProgress(WPARAM wParam, LPARAM lParam);
  // WM_DEVICECHANGE: the audio and webcam lists are read again; a choice that left falls back to
  // the default (-1).
  LRESULT OnDeviceChange(WPARAM wParam, LPARAM lParam);
  void ShowSaveProgressPane(bool show);
  void SetSaveProgressBar(UINT percent);

  // The Record pane's dialog while it has its window, else null.
  QWidget *GetRecordPaneWindow() const {
    return m_paneRecord.HasControls() ? const_cast<CPaneRecord *>(&m_paneRecord) : nullptr;
  }
  CPaneRecord &GetRecordPane() { return m_paneRecord; }
  CVorlixView *GetVorlixView() const;
  // --- Styles (mainfrm_style.cpp) ----------------------------------------------------------------
  // Applies style `nStyle` (4 or more: Black): colours, look, redraw, colour refresh.
  void SetStyle(int nStyle);
  void OnStyle(UINT id);
  void OnUpdateStyle(CCmdUI *pCmdUI);
  // The style's background of frame and panes (COLORREF; 0xFFFFFFFF when the colour set has none).
  COLORREF GetBackgroundColor() const;
  // A bar theme for the current style filled with GetBackgroundColor; the caller owns it.
  std::unique_ptr<fw::PaintManager> CreateCustomTheme() const;
  // Panes and view take the style's colours again; returns 0.
  LRESULT OnColorsChanged();
  // The desktop's theme changed; returns 1.
  LRESULT OnThemeChanged();
  BOOL OnEraseBkgnd(QPainter &painter);

  // --- Option commands (mainfrm_options.cpp) ------------------------------------------------------
  void OnCursorZoom(UINT id);
  void OnUpdateCursorZoom(CCmdUI *pCmdUI);
  void OnHighlightSize(UINT id);
  void OnUpdateHighlightSize(CCmdUI *pCmdUI);
  void OnHighlightOpacity(UINT id);
  void OnUpdateHighlightOpacity(CCmdUI *pCmdUI);
  void OnClickSize(UINT id);
  void OnUpdateClickSize(CCmdUI *pCmdUI);
  void OnWatermarkType(UINT id);
  void OnUpdateWatermarkType(CCmdUI *pCmdUI);
  void OnWatermarkOpacity(UINT id);
  void OnUpdateWatermarkOpacity(CCmdUI *pCmdUI);
  void OnWatermarkPosition(UINT id);
  void OnUpdateWatermarkPosition(CCmdUI *pCmdUI);
  void OnEmptyCommand();
  void OnHighlightMoreColors();
  void OnLeftClickMoreColors();
  void OnRightClickMoreColors();
  // A colour selector's pick (WM_NOTIFY CSN_SELCHANGE): 1 when `id` is one of the three.
  LRESULT OnColorSelected(UINT id, COLORREF color);
  void OnShowCursor();
  void OnUpdateShowCursor(CCmdUI *pCmdUI);
  void OnHighlightCursor();
  void OnUpdateHighlightCursor(CCmdUI *pCmdUI);
  void OnAnimateClicks();
  void OnUpdateAnimateClicks(CCmdUI *pCmdUI);
  void OnWatermark();
  void OnUpdateWatermark(CCmdUI *pCmdUI);
  void OnSystemAudio();
  void OnUpdateSystemAudio(CCmdUI *pCmdUI);
  void OnMicrophone();
  void OnUpdateMicrophone(CCmdUI *pCmdUI);
  void OnWebcam();
  void OnUpdateWebcam(CCmdUI *pCmdUI);
  void OnWebcamDevice(UINT id);
  void OnUpdateWebcamDevice(CCmdUI *pCmdUI);
  void OnLoopbackDevice(UINT id);
  void OnUpdateLoopbackDevice(CCmdUI *pCmdUI);
  void OnMicrophoneDevice(UINT id);
  void OnUpdateMicrophoneDevice(CCmdUI *pCmdUI);
  void OnWebcamSize(UINT id);
  void OnUpdateWebcamSize(CCmdUI *pCmdUI);
  void OnWebcamPosition(UINT id);
  void OnUpdateWebcamPosition(CCmdUI *pCmdUI);
  void OnAlwaysOnTop();
  void OnUpdateAlwaysOnTop(CCmdUI *pCmdUI);
  void OnShowTrayIcon();
  void OnUpdateShowTrayIcon(CCmdUI *pCmdUI);
  void OnRecordPane();
  void OnUpdateRecordPane(CCmdUI *pCmdUI);
  void OnTimelinePane();
  void OnUpdateTimelinePane(CCmdUI *pCmdUI);
  // WM_CREATECONTROL: the colour pop-ups (32829, 32844, 32845) and the position grids (32880,
  // 36209); FALSE for anything else.
  BOOL OnCreateControl(fw::CreateControlInfo *info);
  // Before a pop-up opens (WM_INITCOMMANDSPOPUP): device items named or hidden, the Record and
  // Play captions and icons.
  void InitOptionPopupItems(QMenu *menu);

  QWidget *GetTimelinePaneWindow() const;
  CPaneTimeline *GetPaneTimeline() const { return m_paneTimeline; }
  QProgressBar *GetProgress() const { return m_wndProgress; }

  // Members, in the order of their roles (the recorder and the webcam preview join as their areas
  // land).
  // --- Update check and web links (mainfrm_update.cpp) ----------------------------------------
  // Starts the update-check worker unless one still runs (then nothing happens).
  void StartUpdateCheck();
  // WM_UPDATE_RESULT: the latest-version message, or the question for a newer one (Yes opens the
  // product page: nothing is downloaded or installed).
  LRESULT OnUpdateCheckResult(WPARAM wParam, LPARAM lParam);
  void OnCheckForUpdates() { StartUpdateCheck(); }
  void OnHelpTopics();
  void OnHomePage();
  void OnContactDeveloper();
  // Called when the frame goes: a running check is aborted and joined.
  void EndUpdateCheck();

  void *m_hUpdateThread = nullptr;     // the last worker (its std::thread), null before the first
  std::atomic<bool> m_bUpdateBusy{false};   // set while a worker runs; the worker clears it
  std::atomic<bool> m_bUpdateAbort{false};
  std::thread m_updateThread;
  CPaneRecord m_paneRecord;  // the Record pane's dialog; its window exists once the pane is shown
  QPointer<CPaneTimeline> m_paneTimeline;  // made when the pane first shows; kept for the frame's life
  QWidget *m_pFloatingTimeline = nullptr;
  HICON m_hTrayIcon = nullptr;  // the notification-area icon's picture; null = no icon
  CWebcamPreview m_webcamPreview;
  COsdWnd m_wndOsd;  // the countdown display; hold 2000 ms, flags 0x3A4FF, fades 100 / 200
  int m_nCountdown = -1;
  int m_nStyle = 0;
  RECT m_rcFullScreenRestore{};
  SIZE m_sizeMin{0, 0};
  CHighlightBorder m_border;  // blinking border around the record rectangle
  QProgressBar *m_wndProgress = nullptr;
  CErrorHolder m_errors;  // first error of the recording's workers
  std::shared_ptr<void> m_deviceWatch;  // audio endpoints appearing or going away post WM_DEVICECHANGE
  // Declared after the error holder so that it is destroyed first: its threads report there.
  CScreenRecorder m_recorder;
  // Error boxes of a failed recording open now: while one is, Record starts nothing (the failure,
  // a full disk say, would only repeat behind the box).
  int m_nRecordErrorBoxes = 0;
  // The stopped recording that lost its name while it was recorded (its folder removed): its file
  // opens as the document once the recorder has saved it again; empty when none is awaited. (A
  // recording that kept its name is the document at once, being finished.)
  QString m_strAwaitedRecording;

  // --- Recording control (mainfrm_record.cpp) ---------------------------------------------------
  // Record and Stop (32859, 32821): starts a recording when none runs, else stops it; refused
  // with a warning while a save runs.
  void OnRecordStop();
  void OnUpdateRecordStop(CCmdUI *pCmdUI);
  // WM_RECORDING_ERROR: a worker failed; stops the recording and shows the first error once.
  LRESULT OnRecordingError(WPARAM wParam, LPARAM lParam);
  // WM_RECORDING_FINISHED: the recorder finished stopped recordings' files; a document being
  // finished opens its file in the view (and runs a command that waited for it); the one the last
  // stop awaits opens as the document (unless another took its place meanwhile); a file that lost
  // its folder while it was recorded is named in an error box, with where it was saved. A
  // discarded recording is never announced.
  LRESULT OnRecordingFinished(WPARAM wParam, LPARAM lParam);
  // The timers 21, 22, 27 and 28; false for other ids.
  bool OnRecordControlTimer(UINT_PTR id);

  // --- Full-screen playback (mainfrm_fullscreen.cpp) --------------------------------------------
  // Full Screen (32955, key F; the Timeline pane's 32875, the view's double click): toggles.
  void OnFullScreen();
  // Enabled when the view has a player outside live preview, and always while full screen is on
  // (so that it can be left after the player closed under it); checked while it is on.
  void OnUpdateFullScreen(CCmdUI *pCmdUI);
  // Timer 24: hides the floating controls unless the pointer rests over them.
  void OnFullScreenTimer();

  // --- Source, region and output commands (mainfrm_region.cpp) ----------------------------------
  // Lets the user choose a rectangle on the screen (a window when bWindow, else a frame of
  // width x height, or a free region when both are 0) and makes it the record rectangle.
  void SelectRegion(BOOL bWindow, int width, int height);
  // Shows and hides the monitor and size-preset items of a pop-up that holds them.
  void InitSourcePopupItems(QMenu *menu);
  LRESULT OnInitCommandsPopup(WPARAM wParam, LPARAM lParam);
  LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);

  // --- Notification-area icon, hotkeys, taskbar (mainfrm_tray.cpp) -----------------------------
  void UpdateTrayIcon(BOOL bShow);
  // A balloon on the icon; no title and no text remove a shown one. Nothing without an icon.
  void ShowBalloon(const QString *title, const QString *text, DWORD flags);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  void OnHideApp();
  // SC_MINIMIZE with the tray option hides into the tray instead; true when handled here.
  bool OnSysCommand(UINT command);
  void OnHotKey(WPARAM id);
  void RegisterHotkeys(fw::Wnd *pWnd, BOOL bEnable);
  void UpdateTaskbarTasks();
  // Menu 149's first submenu as the icon's context menu shows it now (caller owns it); null
  // when the menu resource has none.
  QMenu *BuildTrayMenu();

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void changeEvent(QEvent *e) override;
  void showEvent(QShowEvent *e) override;
  void hideEvent(QHideEvent *e) override;
  void paintEvent(QPaintEvent *e) override;

 private:
  void InitFullScreen();
  void InitStyles();
  void InitOptions();
  // Turns `effect` on when it is off (the pane's effect buttons follow).
  void EffectOn(DWORD effect);
  void EffectsChanged();
  void UpdateEffectButtons();
  void UpdateOutputControls();
  void PickColor(COLORREF &color, DWORD effect);
  void TogglePane(UINT paneId);
  void UpdatePaneCheck(CCmdUI *pCmdUI, UINT paneId);
  // Lays the panes out with `pane` held at `width` pixels, then lets it be resized again.
  void LayOutWithPaneWidth(fw::DockingPane *pane, int width);
  // The friendly name of webcam `index`; false when there is no such device or no name.
  bool GetWebcamName(UINT index, QString *name) const;
  // The style's colours and look without redrawing or refreshing colours (creation uses it).
  void ApplyStyleTheme();
  void OnViewStatusBar();
  void OnUpdateViewStatusBar(CCmdUI *pCmdUI);
  QWidget *CreateTimelinePaneWindow();
  void OnScreensChanged();
  void InitRecordControl();
  void InitRegionCommands();
  void OnMonitor(UINT id);
  void OnUpdateMonitor(CCmdUI *pCmdUI);
  void OnRecordFullScreen();
  void OnUpdateRecordFullScreen(CCmdUI *pCmdUI);
  void OnRecordWindow();
  void OnUpdateRecordWindow(CCmdUI *pCmdUI);
  void OnRegionPreset(UINT id);
  void OnUpdateRegionPreset(CCmdUI *pCmdUI);
  void OnFps(UINT id);
  void OnUpdateFps(CCmdUI *pCmdUI);
  void OnQuality(UINT id);
  void OnUpdateQuality(CCmdUI *pCmdUI);
  void StartRecording();
  void StopRecording();
  void OnCountdownTimer();
  void OnStartRecordingTimer();
  void RecordingStartFailed();
  // The error box of a failed recording (the stored error, or `text` when given), counted in
  // m_nRecordErrorBoxes while it is open.
  void ShowRecordingError(const QString *text = nullptr);
  void EndRecordingOnDestroy();
  void HideToTray();
  // Floating panes come back above the window once it is on the screen again.
  void BringBackFloatingPanes();
  // Shows the hidden or minimised window as it was last shown: maximised or normal (SW_RESTORE).
  void ShowRestored();
  // Full screen: shows the floating controls and starts their auto-hide time again.
  void ShowFullScreenControls();
  void TrayWindowStateChanged();
  // Maximised as the window state is to be kept: as full screen began while it lasts, as last
  // shown while the window is hidden or minimised.
  bool IsMaximizedWindow() const;
  // The webcam preview (document/webcampreview.h): opened at a recording's start with OPT_WEBCAM,
  // toggled by the webcam hotkey while recording, closed when the recording stops.
  void OpenWebcamPreview() { m_webcamPreview.Create(); }
  void CloseWebcamPreview() { m_webcamPreview.Close(); }
  void ToggleWebcamPreview();
  std::unique_ptr<platform::screen::ChangeWatcher> m_displayWatcher;  // SetMonitor changes
  bool m_bHidingToTray = false;
  fw::TaskDialog *m_pDiscardQuestion = nullptr;  // the exit or discard question while it is open  // HideToTray is minimising on purpose
  QSize m_recordPaneSize;    // the size the Record pane keeps for itself
  QSize m_timelinePaneSize;  // the size the Timeline pane computed
  bool m_maximizedState = false;  // maximised when last shown (or shown maximised at the start)
  int m_nRecordPaneCreatedWidth = 0;  // the Record pane's width at creation, 0 = its own
  QRect m_rcFullScreenRestoreClient;  // the client area that goes with m_rcFullScreenRestore
  int m_nFullScreenTimelineHeight = 0;  // the docked Timeline pane's height then (0: closed)
};

// Full-screen playback: the main window's rectangle over a monitor (one border width beyond each
// edge) and the floating controls' rectangle (two thirds of the monitor's width, centred, resting
// on its bottom edge). All rectangles in one coordinate system; sizes in pixels.
struct FULLSCREEN_LAYOUT {
  RECT rcFrame;
  RECT rcControls;
};
FULLSCREEN_LAYOUT ComputeFullScreenLayout(const RECT &monitor, int cxBorder, int cyBorder, int paneClientHeight,
                                          int captionHeight, int gapHeight);
