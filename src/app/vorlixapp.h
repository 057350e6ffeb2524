#pragma once
// The application object: every option of the program and the run-time state that several windows
// share. Other code reads and writes these members directly by name (through theApp).
//
// Threads: only the user-interface thread writes the record, except that the document's save
// thread clears m_bSaving. Recording and preview workers read the members they depend on without a
// lock; every numeric member is one aligned 32-bit value, and the ones that change while a worker
// runs (m_nFlags, m_effects.nEffects, m_bRecording, m_bSaving) are atomic.
#include "app/options.h"
#include "document/videodevicelist.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"
#include "platform/framework/winapp.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class CCmdUI;

class CVorlixApp : public fw::WinApp {
 public:
  // Works without a display: fills the defaults of the options record; LoadSettings later assigns
  // every persisted member again.
  CVorlixApp();
  ~CVorlixApp() override;
  CVorlixApp(const CVorlixApp &) = delete;
  CVorlixApp &operator=(const CVorlixApp &) = delete;

  // Start-up and shutdown (application shell).
  BOOL InitInstance() override;
  int ExitInstance() override;
  // The application's message map (About, Open, recent files), then the framework's.
  bool OnCmdMsg(UINT id, fw::CmdCode code, CCmdUI *pCmdUI) override;

  // Application commands.
  void OnAppAbout();
  void OnFileOpen();
  void OnUpdateFileOpen(CCmdUI *pCmdUI);
  void OnUpdateRecentFileMenu(CCmdUI *pCmdUI);
  // Removes the first recent-file entry equal to the path, ignoring case; nothing without a list.
  void RemoveFromRecentFiles(const QString &path);

  // Reads every persisted option from the per-user store; missing or mistyped values take their
  // defaults one by one. Run after the device lists are filled. Always TRUE.
  BOOL LoadSettings();
  // Writes every persisted option ("LangFile" last) and the autostart entry. FALSE when the
  // options key cannot be written (the autostart entry is still updated).
  BOOL SaveSettings();

  // File name (no folder, with the output extension) for a new recording from a pattern:
  // %DATE%, %FDATE%, %TIME%, %NUM%, %NUM1%..%NUM5%, %% for one percent sign. No folder means
  // m_strCurDir when set, else m_strAutoDir; it is only looked at to find a free number. No
  // pattern means m_strAutoName. An empty pattern gives an empty name, and so does a pattern
  // whose every candidate is taken: a name that is handed out is never one that exists.
  QString GetOutputFileName(std::optional<QString> folder = std::nullopt,
                            std::optional<QString> pattern = std::nullopt);

  // Monitor list (m_arrMonitors) and the index of the monitor equal to m_rcRecord.
  void EnumMonitors();
  void FindRecordMonitor();

  // Language files: "LangFile" from the store at start-up, or a name chosen in the Preferences.
  BOOL LoadLanguageSetting();
  BOOL LoadLanguageFile(const QString &name);

  // --- Options record, in declaration order ---------------------------------------------------
  std::uintptr_t m_gdiplusToken = 0;      // drawing library token; 0 = not started

  std::atomic<DWORD> m_nFlags{0x4033035C};  // "Flags": OPT_ bits
  std::vector<RECT> m_arrMonitors;        // monitor rectangles, virtual-screen coordinates
  int m_nMonitorIndex = -1;               // index in m_arrMonitors equal to m_rcRecord, -1 none
  std::uint32_t m_hRecordWnd = 0;         // X window id last picked as the recording source, 0 none
  RECT m_rcRecord{};                      // record rectangle, virtual-screen coordinates
  UINT m_nRecFPS = 30;                    // "RecFPS": frames per second, one of m_nFpsList
  UINT m_nRecQuality = REC_QUALITY_MEDIUM;  // "RecQuality": 0 low, 1 medium, 2 high
  QString m_strLangFile;                  // "LangFile": loaded language, empty = built-in texts
  QString m_strPendingLangFile;           // language chosen on the General page
  UINT m_nMainFlags = 0x3F00;             // "MainFlags": style index and visible bars
  RECT m_rcMain{};                        // restored main-window rectangle; empty = none
  int m_nPaneWidth = 0;                   // "PaneWidth": record pane width, pixels
  int m_nSettPage = 0;                    // "SettPage": last Preferences page 0..8
  int m_nTimerOSD = 3;                    // "TimerOSD": countdown, seconds
  UINT m_nAudioSampleRate = 0;            // "AudioSampleRate": 0 automatic, 44100, 48000
  UINT m_nAudioChannels = 0;              // "AudioChannels": 0 automatic, 1, 2, 6
  UINT m_nAudioBitRate = 0;               // "AudioBitRate": AAC bytes per second, 0 automatic
  UINT m_nMaxMRU = 4;                     // "MaxMRU": recent files 0..15
  UINT m_nRecordHK = 0x087B;              // "RecordHK": Win+F12, record or stop
  UINT m_nHideHK = 0x087A;                // "HideHK": Win+F11, show or hide the main window
  UINT m_nWebcamHK = 0x0879;              // "WebcamHK": Win+F10, webcam preview on or off
  std::atomic<BOOL> m_bRecording{FALSE};  // from Record (countdown included) until stopped
  std::atomic<BOOL> m_bSaving{FALSE};     // the document saves on its worker thread
  HWND m_hSettingsDlg = nullptr;          // the open Preferences dialog
  BOOL m_bFullScreen = FALSE;             // full-screen playback
  BOOL m_bControlsHidden = FALSE;         // in full screen: floating controls hidden
  HCURSOR m_hBlankCursor = nullptr;       // transparent 32 x 32 cursor (133), owned; from construction to ExitInstance
  UINT m_nDefaults = 7;                   // "Defaults": DEFAULTS_REMEMBER and default EFFECT bits
  EFFECT_SETTINGS m_effects;              // effect options
  UINT m_nWebcamFlags = WEBCAM_TOP | WEBCAM_RIGHT;  // "WebcamFlags": WEBCAM_ bits
  std::vector<MYAUDIO_DEVICE_DATA> m_arrLoopbackDevices;    // active render endpoints
  std::vector<MYAUDIO_DEVICE_DATA> m_arrMicrophoneDevices;  // active capture endpoints
  CVideoDeviceList m_webcams;             // video capture devices
  int m_nLoopbackId = -1;                 // "LoopbackId": index in m_arrLoopbackDevices, -1 default
  int m_nMicrophoneId = -1;               // "MicrophoneId": index in m_arrMicrophoneDevices, -1 default
  int m_nWebcamId = -1;                   // "WebcamId": index in m_webcams, -1 first device
  QString m_strCurDir;                    // folder of the last Save As
  QString m_strAutoDir;                   // "AutoDir": output folder of new recordings
  QString m_strAutoName;                  // "AutoName": file-name pattern of new recordings
  const char *m_pszNamePatterns[5];       // patterns offered by the Output page
  int m_nFpsList[9];                      // frame rates offered everywhere
};

extern CVorlixApp theApp;

// Output file naming: the one output format is MP4 (index 0).
// Gives the path the "mp4" extension (replacing another one); TRUE when it changed the path.
BOOL EnsureDefaultExtension(QString &path);
// "mp4" for 0, empty for any other index.
QString GetDefaultExtension(int formatIndex);
// 0 when the path's extension is "mp4" (any case), -1 otherwise or without one.
int GetOutputFormatIndex(const QString &path);

// Fills the array with the active endpoints of the flow, in the system's order. S_OK or the first
// failure; entries appended before a failure stay.
HRESULT EnumAudioDevices(std::vector<MYAUDIO_DEVICE_DATA> &devices, EDataFlow flow);

// The folder new recordings go to when the output folder is empty: the user's Videos folder
// (created when missing), else the home folder. Never empty.
QString GetDefaultOutputFolder();
// The folder itself, or GetDefaultOutputFolder() when it is empty: a recording never lands in the
// file-system root or the working folder because a folder was left blank.
QString ResolveOutputFolder(const QString &folder);

// The screen facts the options depend on: the primary screen's size in pixels and the DPI value
// stored as "DPI" (vertical logical DPI in the high 16 bits, horizontal in the low 16 bits).
struct SCREEN_METRICS {
  LONG cxPrimary = 0;
  LONG cyPrimary = 0;
  DWORD dpiValue = (96u << 16) | 96u;
};
SCREEN_METRICS GetScreenMetrics();
// Tests: GetScreenMetrics returns this until called with nullptr. Not owned.
void SetScreenMetricsForTest(const SCREEN_METRICS *metrics);

// Full path of the executable, and its folder with a trailing "/" (empty when the path has none).
QString GetModulePath();
QString GetModuleFolder();
