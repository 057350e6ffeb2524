#pragma once
// Monitors, virtual-screen coordinates, work areas and the pointer position, backed by RandR and
// EWMH through xcb.
//
// Virtual-screen coordinates are X root coordinates minus the primary monitor's origin, so the
// primary monitor starts at (0, 0) and a monitor to its left has negative x. When no monitor is
// flagged primary, the first one listed takes its place.
//
// Every function here is thread-safe. They share one lazily opened display connection; the
// connection is opened again when the server went away.
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::screen {

struct Monitor {
  std::string name;  // the RandR monitor name ("screen", "DP-1", ...)
  RECT rcMonitor;    // full rectangle, virtual-screen coordinates
  RECT rcWork;       // work area within it (the EWMH work area clipped to the monitor)
  RECT rcRoot;       // the same rectangle in X root coordinates
  bool primary = false;
};

// The monitors in the server's order (the primary monitor first where RandR lists it so).
// Fails with E_FAIL when there is no display, leaving the list empty.
HRESULT EnumMonitors(std::vector<Monitor> *out);

// Root coordinates of the virtual-screen origin (the primary monitor's top-left corner).
HRESULT VirtualOrigin(POINT *rootOrigin);

// Bounding rectangle of all monitors, virtual coordinates; empty when there is no display.
RECT VirtualScreenRect();
// Size of the primary monitor; 0 x 0 when there is no display.
SIZE PrimaryScreenSize();

// Pointer position in virtual coordinates; FALSE when there is no display.
BOOL GetCursorPos(POINT *pt);

// Moves the pointer to a point in virtual coordinates (a fake screen just records it); FALSE when
// there is no display.
BOOL SetCursorPos(POINT pt);

// Index into `monitors` of the monitor that holds the point, or that overlaps the rectangle most;
// -1 when none does.
int MonitorFromPoint(const std::vector<Monitor> &monitors, POINT pt);
int MonitorFromRect(const std::vector<Monitor> &monitors, const RECT &rc);
// The monitor that holds the point, else the one nearest to it (the least distance from the point
// to its rectangle; the first of equals); -1 only for an empty list.
int MonitorFromPointNearest(const std::vector<Monitor> &monitors, POINT pt);

// True when a compositing manager runs on the display (an owner of _NET_WM_CM_S<screen>): only
// then do translucent windows show what lies under them.
bool IsCompositingManagerRunning();

// Reads the colour of one screen pixel (virtual coordinates) and writes it back unchanged. The
// write marks that pixel as changed for every desktop-duplication client, so that a new duplication
// has a frame to deliver even on a still desktop. Returns the colour, or CLR_INVALID (0xFFFFFFFF)
// when the point is off screen or there is no display.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF RefreshScreenPixel(POINT pt);

// Reads the colour of one screen pixel (virtual coordinates) and changes nothing: one 1 x 1 image
// of the root window, never a grab of the screen. CLR_INVALID when the point is off screen or
// there is no display.
COLORREF GetScreenPixel(POINT pt);

// Watches for changes of the screen configuration (monitors added, removed, moved or resized) on
// its own connection. RandR events wake the descriptor; monitors set with RandR 1.5 SetMonitor send
// no event, so TakeChange also compares the monitor list (callers poll it, e.g. once a second).
// Use from one thread.
class ChangeWatcher {
 public:
  ChangeWatcher();
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher &) = delete;
  ChangeWatcher &operator=(const ChangeWatcher &) = delete;

  // Connects and subscribes; E_FAIL without a display.
  HRESULT Start();
  // File descriptor that becomes readable when events arrive (for a socket notifier); -1 before Start.
  int FileDescriptor() const;
  // Reads pending events without blocking; true when the configuration changed since the last call.
  bool TakeChange();
  // Waits up to timeoutMs for a change; true when one came.
  bool WaitForChange(int timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Tests: replaces the display with a scripted screen (monitors in virtual coordinates, the pointer
// position); nullopt returns to the X server.
struct FakeScreen {
  std::vector<Monitor> monitors;
  POINT cursor;
};
void SetFakeScreenForTest(std::optional<FakeScreen> fake);

}  // namespace platform::screen
