#pragma once
// Window message numbers and the framework's standard command and resource ids, with the values
// the program's resources and handlers use.
#include "platform/base/messaging.h"
#include "platform/base/wintypes.h"

namespace fw {

using platform::WM_APP;
using platform::WM_USER;
using platform::IDCANCEL;
using platform::IDOK;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NOTIFY = 0x004E;  // wParam: control id; lParam: NMHDR * (control.h)
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_COMMAND = 0x0111;  // wParam: command id (low word); posted commands arrive here
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_TIMER = 0x0113;
// From a horizontal (vertical) trackbar or up-down: wParam low word the scroll code, high word the
// position; lParam: the control's handle.
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_HOTKEY = 0x0312;

// The docking-pane notification: wParam 1 = a pane is about to be shown, lParam = the pane.
constexpr UINT WM_DOCKINGPANE_NOTIFY = WM_USER + 0x26AD;
constexpr WPARAM DPN_SHOWWINDOW = 1;

}  // namespace fw

// Standard command ids of the framework.
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
constexpr UINT ID_FILE_MRU_LAST = 0xE11F;  // 16 recent-file ids
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;
constexpr UINT ID_INDICATOR_PROGRESS = 0xE700;
constexpr UINT ID_INDICATOR_TIME = 0xE701;
constexpr UINT ID_INDICATOR_INFO = 0xE702;

// Standard strings of the framework.
constexpr UINT AFX_IDS_APP_TITLE = 57344;    // "Vorlix"
constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;  // "Ready"
constexpr UINT AFX_IDS_ALLFILTER = 61442;    // "All Files"
constexpr UINT AFX_IDS_UNTITLED = 61443;     // "Untitled Recording"
