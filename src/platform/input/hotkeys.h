#pragma once
// System-wide hotkeys on X11. A registration grabs its key combination on the root window of the
// display (one grab for each state of Caps Lock and Num Lock, so the hotkey works whatever the
// lock keys say); a combination that another client holds makes the server answer BadAccess, and
// the registration fails. A press of a registered hotkey posts WM_HOTKEY to the registering window
// (wParam = the id, lParam = modifiers in the low word and the virtual key in the high word).
//
// Modifiers as the hotkey words store them: 1 Alt (Mod1), 2 Ctrl, 4 Shift, 8 Win (Mod4).
// Any thread may call these; the grabs live on a connection of their own, served by one thread.
#include "platform/base/wintypes.h"

namespace platform::input {

constexpr UINT WM_HOTKEY = 0x0312;

constexpr UINT MOD_ALT = 0x1;
constexpr UINT MOD_CONTROL = 0x2;
constexpr UINT MOD_SHIFT = 0x4;
constexpr UINT MOD_WIN = 0x8;

// Registers hotkey `id` of `hwnd` (hwnd may be null: the press then goes nowhere). FALSE when the
// id is already registered for the window, the key has no keysym or no key on this keyboard, the
// display cannot be opened, or another client (or another of our ids) holds the combination.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);

// Releases hotkey `id` of `hwnd`; FALSE when it is not registered.
BOOL UnregisterHotKey(HWND hwnd, int id);

}  // namespace platform::input
