#pragma once
// Ids of the main frame's recording control, notification-area icon and hotkeys: timers,
// hotkey registrations, the icon's callback message, strings and the system command.
#include "platform/base/messaging.h"
#include "platform/base/wintypes.h"

// Main-frame timers.
constexpr UINT_PTR IDT_COUNTDOWN = 21;          // 1000 ms, repeating: one countdown step
constexpr UINT_PTR IDT_START_RECORDING = 22;    // 500 ms, one-shot: creates the file, starts
constexpr UINT_PTR IDT_FULLSCREEN_AUTOHIDE = 24;  // 1500 ms, one-shot: hides full-screen controls
constexpr UINT_PTR IDT_EFFECTS_CHANGED = 27;    // 0 ms, one-shot: live preview's effects are stale
constexpr UINT_PTR IDT_RESTART_PREVIEW = 28;    // 50 ms, one-shot: reopens the live preview

// Global hotkey registrations, in the order of the three hotkey words.
constexpr int HOTKEY_RECORD_STOP = 8000;
constexpr int HOTKEY_SHOW_HIDE = 8001;
constexpr int HOTKEY_WEBCAM = 8002;

// The notification-area icon's callback message (wParam the icon id, lParam the mouse message).
constexpr UINT WM_TRAY_NOTIFY = platform::WM_USER + 0x1A2;

// The system command that minimises a window.
constexpr UINT SC_MINIMIZE = 0xF020;

// Strings.
constexpr UINT IDS_OVERLAY_RECORDING = 4101;  // "Recording"
constexpr UINT IDS_TASK_RECORD = 4120;        // "Record"
constexpr UINT IDS_TASK_STOP = 4121;          // "Stop"
constexpr UINT IDS_BALLOON_TITLE = 8100;      // "Vorlix - your first recording!"
constexpr UINT IDS_BALLOON_HOTKEY = 8101;     // "Press %s or click Vorlix icon to stop recording."
constexpr UINT IDS_BALLOON_NOHOTKEY = 8102;   // "Click Vorlix icon to stop recording."
