#pragma once
// The notification-area icon: Shell_NotifyIcon over QSystemTrayIcon. An icon is known by its
// window and id; its mouse clicks are posted to that window as the callback message with
// wParam = the id and lParam = WM_LBUTTONUP (left click) or WM_RBUTTONUP (context click).
//
// Without a tray host on the display (no system tray), the calls still keep the icon's state
// (what the program asked for) but nothing can be seen or clicked; callers check
// IsTrayAvailable() before hiding a window into the tray. User-interface thread only.
#include "platform/base/wintypes.h"

#include <QString>

#include <optional>

namespace platform::shell {

constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;
constexpr UINT NIF_INFO = 0x10;

constexpr DWORD NIIF_NONE = 0x0;
constexpr DWORD NIIF_INFO = 0x1;
constexpr DWORD NIIF_WARNING = 0x2;
constexpr DWORD NIIF_ERROR = 0x3;
constexpr DWORD NIIF_NOSOUND = 0x10;

constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONUP = 0x0205;

struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;  // not owned: the icon's picture is copied
  QString szTip;          // at most 128 characters are used
  QString szInfo;         // balloon text, at most 256
  QString szInfoTitle;    // balloon title, at most 64
  UINT uTimeout = 0;      // balloon time-out, ms
  DWORD dwInfoFlags = 0;  // NIIF_ bits
};

// Adds, modifies or deletes an icon. FALSE for NIM_ADD of an existing icon, NIM_MODIFY or
// NIM_DELETE of a missing one, or an unknown message.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA &data);

// True when a tray host runs on the display, so an icon can be seen and clicked.
bool IsTrayAvailable();

// What an icon looks like now, for tests and diagnostics.
struct TrayIconState {
  UINT iconResourceId = 0;  // picture (see icons.h), 0 = none
  QString tip;
  UINT callbackMessage = 0;
  bool visible = false;     // shown in a tray host
  QString balloonTitle;     // the last balloon; both empty when none is up or it was removed
  QString balloonText;
  DWORD balloonFlags = 0;
  UINT balloonTimeout = 0;
  int balloonsShown = 0;    // balloons shown since the icon was added
};
std::optional<TrayIconState> GetTrayIconState(HWND hwnd, UINT id);

// Tests: the click of the icon as the tray host would deliver it (posts the callback message).
void SimulateTrayClick(HWND hwnd, UINT id, bool context);

}  // namespace platform::shell
