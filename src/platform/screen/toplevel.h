#pragma once
// Top-level windows of the desktop through the window manager's EWMH properties: stacking order,
// frame and shadow extents, maximised and minimised states, class names, liveness (_NET_WM_PING)
// and activation (_NET_ACTIVE_WINDOW). Windows are X window ids of client windows (the window a
// program created, not the manager's frame around it). Rectangles are X root coordinates.
//
// Thread-safe: every call uses one private connection under a lock, opened on first use.
#include "platform/base/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::screen {

using XWindow = std::uint32_t;

// Client windows that the window manager lists, from the top of the stacking order down.
std::vector<XWindow> TopLevelWindows();
// Direct children of a window, from the top of their stacking order down.
std::vector<XWindow> ChildWindows(XWindow parent);
// The parent of a window; 0 for the root, for a top-level client window (managed windows are
// reparented into frames, which are not ours to report) and for unknown windows.
XWindow ParentWindow(XWindow w);

bool IsWindowAlive(XWindow w);
// Mapped and viewable, and not minimised.
bool IsWindowVisible(XWindow w);
bool IsWindowMinimized(XWindow w);   // _NET_WM_STATE_HIDDEN
bool IsWindowMaximized(XWindow w);   // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
// True when the window manager draws a frame around the window (non-zero _NET_FRAME_EXTENTS).
bool IsWindowFramed(XWindow w);

// The client area of a window, root coordinates; false when the window cannot be read.
bool GetClientRect(XWindow w, RECT *rootRect);
// What the window covers on screen: the client area grown by the manager's frame
// (_NET_FRAME_EXTENTS) and shrunk by a client-drawn shadow (_GTK_FRAME_EXTENTS). False when the
// window cannot be read.
bool GetFrameRect(XWindow w, RECT *rootRect);

// Asks for the window's client area at rootClient: a configure request of the window itself (which
// the window manager answers), with the position turned into the one its gravity refers to (the
// frame's corner for the usual NorthWest gravity, by the frame extents the window has now). Sent
// whatever the toolkit believes the window's geometry to be. False when the display or the window
// cannot be reached.
bool RequestClientRect(XWindow w, const RECT &rootClient);

// The class part of WM_CLASS ("" when there is none), at most maxChars characters.
std::string GetWindowClassName(XWindow w, std::size_t maxChars = 255);
// The process id the window claims (_NET_WM_PID), 0 when unknown.
std::uint32_t GetWindowPid(XWindow w);

// Sends _NET_WM_PING and waits up to timeoutMs for the answer. Windows that do not take part in
// the protocol are never reported hung.
bool IsWindowHung(XWindow w, int timeoutMs = 250);

// The window manager's active window (_NET_ACTIVE_WINDOW), 0 when none.
XWindow GetActiveWindow();
// Raises the window and asks the window manager to activate it; waits up to timeoutMs for the
// active window to become `w`. True when it did.
bool ActivateWindow(XWindow w, int timeoutMs = 500);

// Whether the window manager keeps the window above others (_NET_WM_STATE_ABOVE).
bool IsWindowAbove(XWindow w);
// Asks the window manager to add or remove _NET_WM_STATE_ABOVE on a mapped window, and sets the
// property itself on an unmapped one (the manager reads it when the window is mapped). The window
// is neither moved nor remapped. False when the display cannot be reached.
bool SetWindowAbove(XWindow w, bool above);
// Whether the window manager shows the window full screen (_NET_WM_STATE_FULLSCREEN), and asks it
// to, or not to, the same way as SetWindowAbove.
bool IsWindowFullScreen(XWindow w);
bool SetWindowFullScreen(XWindow w, bool fullScreen);

// Makes the window's next mapping a normal one: the initial state of its WM_HINTS becomes
// NormalState (the other hints stay). The toolkit writes that state only when the program
// changes the window's minimised state itself; a window the window manager restored keeps the
// IconicState of an earlier minimising, and the manager would minimise it again as it maps it.
// Waits until the server has the change, so that a map the toolkit asks for afterwards comes
// after it. False when the window or the display cannot be reached.
bool SetWindowMapsNormal(XWindow w);

// The desktop's work area (_NET_WORKAREA of the current desktop), root coordinates; false when
// the window manager does not publish one.
bool GetWorkArea(RECT *rootRect);

}  // namespace platform::screen

namespace platform::screen {

// Enumeration in the shape window-picking code is written in: the callback returns FALSE to stop.
using WNDENUMPROC = BOOL (*)(XWindow w, LPARAM data);
// Top-level windows from the top of the stacking order down. FALSE when the callback stopped it.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
// Every descendant of `parent`, depth first, each window before its own children.
BOOL EnumChildWindows(XWindow parent, WNDENUMPROC proc, LPARAM data);

}  // namespace platform::screen
