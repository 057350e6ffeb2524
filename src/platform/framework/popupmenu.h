#pragma once
// Menus built from menu resources, and pop-up menus shown at a point or under a button.
//
// A pop-up menu is submenu n of a menu resource (the language file's version when one is
// installed). Before it opens, its owner window and the main frame receive WM_INITCOMMANDSPOPUP
// with the QMenu (so they may show, hide or rename items), then every item's update handler runs
// through the owner's command target and the main frame's routing (view, document, frame,
// application); the same happens for each submenu as it opens. The chosen command is refused when
// its update handler disabled it, and otherwise routed like a menu command: first the owner's
// target, then the main frame's routing.
//
// User-interface thread only. TrackPopupMenu runs a nested event loop until the menu closes.
#include "platform/base/wintypes.h"
#include "platform/framework/resources.h"

#include <QPoint>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace fw {

class CmdTarget;

// Pop-up flags (the values the Parts pass).
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;   // no WM_INITCOMMANDSPOPUP
constexpr UINT TPM_RETURNCMD = 0x0100;  // return the chosen id instead of running the command

// Fills `menu` from resource items. Each command item is a QAction with the property "fw_id" (and
// "fw_text", the resource text); `onCommand` (may be empty) runs when one is triggered. `beforeShow`
// (may be empty) runs in aboutToShow of `menu` and of every submenu. Each window of `askCreate`, in
// order, is asked WM_CREATECONTROL for every command item (toolbar.h); the first that answers with
// a widget gets a pop-up in the item's place (same text, "fw_id" on its menu action) that holds it.
void FillMenu(QMenu *menu, const std::vector<MenuItem> &items, const std::function<void(UINT)> &onCommand,
              const std::function<void(QMenu *)> &beforeShow, const std::vector<HWND> &askCreate = {});

// Runs the update handlers of `menu`'s own command items through `target` (items without a handler
// are enabled exactly when some target has a command handler). Update handlers may add or remove
// items (the recent-file list does): items removed meanwhile are skipped.
void UpdateMenuItems(QMenu *menu, CmdTarget *target);

// Shows submenu `subMenu` of menu resource `menuId` at `screenPt` (its top-left corner). `owner`
// (may be null) is the window that owns the pop-up; its nearest command target handles commands
// and update handlers before the main frame, unless `target` names another one. The owner's window,
// then the main frame, may put their own controls in the items' places (WM_CREATECONTROL).
// Returns the chosen command id with TPM_RETURNCMD (nothing is run then), otherwise 1 when a
// command was chosen and run, and 0 when the menu was cancelled, the resource or submenu is
// missing, or the chosen command was disabled.
UINT TrackPopupMenu(UINT menuId, int subMenu, QPoint screenPt, QWidget *owner, UINT flags = 0,
                    CmdTarget *target = nullptr);
// The same, opened at the lower-left corner of `button` (which is also the owner).
UINT TrackPopupMenuUnder(QWidget *button, UINT menuId, int subMenu, UINT flags = 0, CmdTarget *target = nullptr);

// Shows a menu the caller built (QActions with the property "fw_id" = command id, submenus
// allowed) at `screenPt`, its top-left corner there, or its top-right corner with TPM_RIGHTALIGN,
// and returns the chosen id without running anything (0: cancelled, or `owner` went away while
// the menu was open). The caller keeps the menu. Answered by the pop-up hook below in tests.
UINT TrackMenuReturnCmd(QMenu *menu, QPoint screenPt, QWidget *owner, UINT flags = 0);

// Tests: called instead of showing the pop-up, after WM_INITCOMMANDSPOPUP and the update handlers
// ran; returns the chosen command id (0 = cancelled). The previous hook is returned.
using PopupMenuHook = std::function<UINT(QMenu *menu, QPoint screenPt)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

}  // namespace fw
