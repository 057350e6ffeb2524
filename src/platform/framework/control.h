#pragma once
// What every dialog control shares: its control id, its window handle, and the notifications it
// sends to its parent window (the nearest fw::Wnd above it, normally the dialog that built it).
//
// Notifications are sent at once (like SendMessage) on the user-interface thread:
//  - WM_COMMAND: wParam = MAKEWPARAM(control id, code), lParam = the control's handle;
//  - WM_NOTIFY: wParam = control id, lParam = a pointer to an NMHDR-headed record (valid during
//    the call only);
//  - WM_HSCROLL / WM_VSCROLL from trackbars and up-down controls: wParam = MAKEWPARAM(code,
//    position), lParam = the control's handle.
// Which user actions and program calls send which code is written at each control class.
//
// The numbers are the ones the program's handlers compare with.
#include "platform/framework/winmsg.h"
#include "platform/framework/wnd.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace fw {

// WM_COMMAND notification codes (high word of wParam).
constexpr UINT BN_CLICKED = 0;
constexpr UINT STN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_DBLCLK = 2;
constexpr UINT CBN_SETFOCUS = 3;
constexpr UINT CBN_KILLFOCUS = 4;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_EDITUPDATE = 6;
constexpr UINT CBN_DROPDOWN = 7;
constexpr UINT CBN_CLOSEUP = 8;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;

// WM_NOTIFY codes (negative numbers carried as UINT).
constexpr UINT NM_CLICK = UINT(-2);
constexpr UINT NM_DBLCLK = UINT(-3);
constexpr UINT NM_RETURN = UINT(-4);
constexpr UINT LVN_ITEMCHANGED = UINT(-101);
constexpr UINT TVN_SELCHANGED = UINT(-451);
constexpr UINT UDN_DELTAPOS = UINT(-722);

// Scroll codes of WM_HSCROLL / WM_VSCROLL from trackbars and up-down controls.
constexpr UINT TB_LINEUP = 0;
constexpr UINT TB_LINEDOWN = 1;
constexpr UINT TB_PAGEUP = 2;
constexpr UINT TB_PAGEDOWN = 3;
constexpr UINT TB_THUMBPOSITION = 4;
constexpr UINT TB_THUMBTRACK = 5;
constexpr UINT TB_TOP = 6;
constexpr UINT TB_BOTTOM = 7;
constexpr UINT TB_ENDTRACK = 8;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_ENDSCROLL = 8;

// Up-down messages (SendDlgItemMessage or SendMessage to the control's handle).
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;  // wParam lower, lParam upper
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;  // wParam, lParam: int * (either may be null)
constexpr UINT UDM_SETPOS32 = WM_USER + 113;    // lParam position; returns the old one
constexpr UINT UDM_GETPOS32 = WM_USER + 114;    // lParam: BOOL * error flag (may be null)

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

// "No such item" / "no selection" of combo boxes and lists.
constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

// Item states.
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
// What caused a tree selection change.
constexpr UINT TVC_UNKNOWN = 0;
constexpr UINT TVC_BYMOUSE = 1;
constexpr UINT TVC_BYKEYBOARD = 2;

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return WPARAM((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// A tree item handle: stays valid while the item exists; null = none.
struct TreeItem__;
using HTREEITEM = TreeItem__ *;
// Insertion places of TreeCtrl::InsertItem.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(std::intptr_t(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(std::intptr_t(-0xFFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(std::intptr_t(-0xFFFE));

struct TreeItemInfo {
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  LPARAM lParam = 0;  // the item data
};

struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = TVC_UNKNOWN;
  TreeItemInfo itemOld;
  TreeItemInfo itemNew;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  LPARAM lParam = 0;  // the item data
};

struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;    // the position before the change
  int iDelta = 0;  // the proposed change; a non-zero result of WM_NOTIFY refuses it
};

// The mix-in of control classes: `class Edit : public QLineEdit, public Control`.
class Control : public Wnd {
 public:
  Control(QWidget *self, UINT id);
  UINT GetDlgCtrlID() const { return m_id; }
  void SetDlgCtrlID(UINT id);
  // The parent window's handle (the nearest fw::Wnd above the control); nullptr when none.
  HWND GetParentHandle() const;

  // Sends WM_COMMAND with `code` to the parent. Returns the parent's answer (0 when none).
  LRESULT NotifyCommand(UINT code);
  // Fills nm's header and sends WM_NOTIFY to the parent; returns its answer.
  LRESULT NotifyParent(NMHDR &nm, UINT code);
  LRESULT SendToParent(UINT msg, WPARAM wParam, LPARAM lParam);

  // Called when a dialog has bound this object to a template control (Dialog::DDX_Control with
  // an object): it stands in the control's place with its id and text. A class adjusts itself here.
  virtual void PreSubclassWindow() {}

 private:
  UINT m_id;
};

// The control id of any widget built from a template or bound to one (IDC_STATIC when none).
UINT ControlIdOf(const QWidget *widget);
void SetControlIdOf(QWidget *widget, UINT id);

// A control's text from a template or program call: "&&" is a literal "&", a single "&" marks the
// mnemonic (kept for Qt, which shows it the same way). Returns the text as a person reads it.
QString StripMnemonic(const QString &text);

}  // namespace fw
