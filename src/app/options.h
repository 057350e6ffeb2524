#pragma once
// Records and bit sets of the options that theApp (CVorlixApp) holds. Every feature switch keeps
// the exact bit value it has in the stored "Flags", "Effects", "StFlags", "WebcamFlags" and
// "MainFlags" words, so settings written by one version load unchanged in the next.
#include "platform/base/wintypes.h"

#include <QString>

#include <atomic>
#include <mutex>

// OPT bits of CVorlixApp::m_nFlags ("Flags"). Bits not listed carry nothing.
constexpr DWORD OPT_AUTOSTART = 0x1;          // start at login: SaveSettings writes or deletes the autostart entry
constexpr DWORD OPT_CHECKUPDATES = 0x2;       // look for a new version once a day
constexpr DWORD OPT_TRAYICON = 0x4;           // notification-area icon; hide (not minimise) while recording
constexpr DWORD OPT_FIRSTRECORDING = 0x8;     // the first-recording balloon is still to be shown
constexpr DWORD OPT_RECYCLEBIN = 0x10;        // delete videos to the trash
constexpr DWORD OPT_TOPMOST = 0x20;           // main window always on top
constexpr DWORD OPT_REMEMBERWINDOW = 0x40;    // remember the main window's placement and pane width
constexpr DWORD OPT_PLAYSOUND = 0x100;        // start and stop sounds
constexpr DWORD OPT_HIGHLIGHTAREA = 0x200;    // outline the record rectangle while recording
constexpr DWORD OPT_COUNTDOWN = 0x400;        // count down m_nTimerOSD seconds before recording
constexpr DWORD OPT_REPEAT = 0x800;           // repeat playback
constexpr DWORD OPT_SYSTEMAUDIO = 0x10000;    // record system audio
constexpr DWORD OPT_MICROPHONE = 0x20000;     // record the microphone
constexpr DWORD OPT_WEBCAM = 0x40000;         // webcam preview while recording
constexpr DWORD OPT_LIVEPREVIEW = 0x100000;   // live preview when no video is open
constexpr DWORD OPT_AUTOPLAY = 0x200000;      // play a video as soon as it is opened
constexpr DWORD OPT_SAVEAS_ALWAYS = 0x400000; // Save always asks for a name
constexpr DWORD OPT_SAVEAS_NEVER = 0x800000;  // Save never asks (neither bit: ask when trimmed)
constexpr DWORD OPT_MAXIMIZED = 0x20000000;   // the main window was maximised when it closed
constexpr DWORD OPT_HOTKEYS = 0x40000000;     // global hotkeys are on
constexpr DWORD OPT_NOHOTKEYWARNING = 0x80000000;  // no warning when a hotkey cannot be registered

// EFFECT bits of EFFECT_SETTINGS::nEffects and of the low bits of CVorlixApp::m_nDefaults.
constexpr DWORD EFFECT_CURSOR = 0x1;     // show the pointer
constexpr DWORD EFFECT_HIGHLIGHT = 0x2;  // highlight the pointer
constexpr DWORD EFFECT_CLICKS = 0x4;     // animate clicks
constexpr DWORD EFFECT_WATERMARK = 0x8;  // draw the watermark
constexpr DWORD EFFECT_MASK = 0xF;

// CVorlixApp::m_nDefaults: bit 31 = remember the last used effects; bits 0..3 = default EFFECT bits.
constexpr DWORD DEFAULTS_REMEMBER = 0x80000000;

// ST bits of EFFECT_SETTINGS::nStFlags: watermark kind and anchor (no vertical bit = centred
// vertically, no horizontal bit = centred horizontally).
constexpr DWORD ST_TEXT = 0x1;  // text watermark; clear = image file
constexpr DWORD ST_TOP = 0x10;
constexpr DWORD ST_BOTTOM = 0x20;
constexpr DWORD ST_LEFT = 0x40;
constexpr DWORD ST_RIGHT = 0x80;

// WEBCAM bits of CVorlixApp::m_nWebcamFlags: preview placement inside the record rectangle and size
// (small = 1/12 of the record width, large = 1/4, neither = 1/6).
constexpr DWORD WEBCAM_TOP = 0x1;
constexpr DWORD WEBCAM_BOTTOM = 0x2;
constexpr DWORD WEBCAM_LEFT = 0x4;
constexpr DWORD WEBCAM_RIGHT = 0x8;
constexpr DWORD WEBCAM_SMALL = 0x10000;
constexpr DWORD WEBCAM_LARGE = 0x20000;

// CVorlixApp::m_nMainFlags ("MainFlags"): low byte = visual style index 0..3, then the panes and
// the status bar. The default also sets 0x800, 0x1000 and 0x2000, which carry nothing.
constexpr DWORD MAINFLAGS_STYLE_MASK = 0xFF;
constexpr DWORD MAINFLAGS_RECORDPANE = 0x100;
constexpr DWORD MAINFLAGS_TIMELINE = 0x200;
constexpr DWORD MAINFLAGS_STATUSBAR = 0x400;
constexpr DWORD MAINFLAGS_KEEP_MASK = 0xF0000000;  // bits the main frame keeps when it rebuilds the word

// Hotkey words (m_nRecordHK, m_nHideHK, m_nWebcamHK): bits 0..7 virtual-key code (0 = none),
// bits 8..15 modifiers. Only these 16 bits are ever stored; the two high bits are run-time marks.
constexpr DWORD HOTKEY_STORED_MASK = 0xFFFF;
constexpr DWORD HOTKEY_MOD_ALT = 0x1;
constexpr DWORD HOTKEY_MOD_CONTROL = 0x2;
constexpr DWORD HOTKEY_MOD_SHIFT = 0x4;
constexpr DWORD HOTKEY_MOD_WIN = 0x8;
constexpr DWORD HOTKEY_REGISTERED = 0x40000000;  // run-time: registered now
constexpr DWORD HOTKEY_FAILED = 0x80000000;      // run-time: registration failed

// Recording quality (m_nRecQuality).
constexpr UINT REC_QUALITY_LOW = 0;
constexpr UINT REC_QUALITY_MEDIUM = 1;
constexpr UINT REC_QUALITY_HIGH = 2;

// The effect options (CVorlixApp::m_effects), in the order they are declared and stored.
// nEffects is read by the compositor on every frame while the Preferences dialog may change it on
// the user-interface thread, so it is atomic; everything else is read when effects are prepared.
// `mutex` guards the other members against that: Prepare copies them under it (Snapshot, on a
// recording's writer thread or the preview's work queue) and the Preferences dialog writes them
// under it (user-interface thread). The user-interface thread may read them without it.
struct EFFECT_SETTINGS {
  std::atomic<DWORD> nEffects{EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_CLICKS};  // "Effects"
  int nCursorZoom = 1;                       // pointer scale 1..4
  COLORREF crHlColor = RGB(255, 255, 0);     // highlight colour (yellow)
  int nHlSize = 70;                          // highlight diameter, pixels 10..200
  int nHlOpacity = 40;                       // highlight opacity, % 0..100
  COLORREF crLbColor = RGB(255, 0, 0);       // left-click ring colour (red)
  COLORREF crRbColor = RGB(0, 0, 255);       // right-click ring colour (blue)
  int nAniSize = 56;                         // click-ring size, pixels 10..200
  DWORD nStFlags = ST_TEXT | ST_BOTTOM | ST_RIGHT;  // watermark kind and anchor (0xA1)
  QString strStFile;                         // watermark image file
  QString strStText;                         // watermark text
  QString strStTextFont;                     // watermark font face
  int nStTextSize = 48;                      // font size, points
  int nStTextStyle = 1;                      // 1 bold, 2 italic, 4 underline, 8 strikeout
  COLORREF crStTextColor = RGB(128, 128, 128);  // watermark text colour (grey)
  int nStOpacity = 50;                       // watermark opacity, % 0..100
  int nStOffsetX = 32;                       // distance from the anchored edges, pixels 0..100
  mutable std::mutex mutex;                  // see above; never copied

  // A copy of every member taken under `mutex`.
  EFFECT_SETTINGS Snapshot() const;

  EFFECT_SETTINGS();
  EFFECT_SETTINGS(const EFFECT_SETTINGS &o);
  EFFECT_SETTINGS &operator=(const EFFECT_SETTINGS &o);
  ~EFFECT_SETTINGS();
};

// One audio endpoint: the id the audio layer opens it by, and the name shown to the user.
struct MYAUDIO_DEVICE_DATA {
  QString strId;
  QString strName;
};

// Direction of audio endpoints: render endpoints are recorded as system audio (loopback),
// capture endpoints are microphones.
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
