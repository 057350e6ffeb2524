#include "util/windowhelpers.h"

#include "platform/screen/screen.h"

#include <QFileDialog>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace platform::screen;

namespace {

QPoint VirtualOrigin() {
  POINT o{};
  platform::screen::VirtualOrigin(&o);
  return QPoint(o.x, o.y);
}

RECT ToVirtual(RECT r) {
  const QPoint o = VirtualOrigin();
  OffsetRect(&r, -o.x(), -o.y());
  return r;
}

// The work area of the monitor nearest to a rectangle (virtual coordinates); the rectangle itself
// when there is no monitor.
RECT NearestWorkArea(const RECT &r) {
  std::vector<platform::screen::Monitor> monitors;
  if (FAILED(platform::screen::EnumMonitors(&monitors)) || monitors.empty()) return r;
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  const platform::screen::Monitor *best = nullptr;
  long long bestDist = -1;
  for (const auto &m : monitors) {
    const long long dx = std::max({0L, long(m.rcMonitor.left - centre.x), long(centre.x - m.rcMonitor.right)});
    const long long dy = std::max({0L, long(m.rcMonitor.top - centre.y), long(centre.y - m.rcMonitor.bottom)});
    const long long d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      best = &m;
      bestDist = d;
    }
  }
  return best->rcWork;
}

}  // namespace

BOOL GetWindowRectEx(XWindow hwnd, RECT *rect) {
  RECT r;
  if (!GetClientRect(hwnd, &r)) {
    *rect = RECT{};
    return FALSE;
  }
  // X has no window regions of the kind a borderless window would carry here; every window's
  // visible box is its frame (the manager's decorations included, a client-drawn shadow excluded).
  GetFrameRect(hwnd, &r);

  // A child window: clip to every visible ancestor's client area up to the top-level window.
  XWindow parent = ParentWindow(hwnd);
  for (int n = 0; parent != 0 && n < 100; ++n) {
    if (!IsWindowVisible(parent) || IsWindowMinimized(parent)) break;
    RECT pc;
    if (!GetClientRect(parent, &pc)) break;
    r.left = std::max(r.left, pc.left);
    r.top = std::max(r.top, pc.top);
    r.right = std::min(r.right, pc.right);
    r.bottom = std::min(r.bottom, pc.bottom);
    parent = ParentWindow(parent);
  }

  r = ToVirtual(r);
  if (IsWindowMaximized(hwnd)) {
    const RECT work = NearestWorkArea(r);
    r.left = std::max(r.left, work.left);
    r.top = std::max(r.top, work.top);
    r.right = std::min(r.right, work.right);
    r.bottom = std::min(r.bottom, work.bottom);
  }
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  *rect = r;
  return TRUE;
}

BOOL ForceForegroundWindow(XWindow hwnd) {
  if (hwnd == 0 || !IsWindowAlive(hwnd)) return FALSE;
  // Our own windows are answered by this very thread, which is busy here: never ping them.
  const bool own = GetWindowPid(hwnd) == std::uint32_t(getpid());
  if (!own && IsWindowHung(hwnd, 250)) return FALSE;
  if (GetActiveWindow() == hwnd) return TRUE;
  if (ActivateWindow(hwnd, 500)) return TRUE;
  // The manager may have been busy mapping the window: ask once more, with more patience.
  return ActivateWindow(hwnd, 1500) ? TRUE : FALSE;
}

BOOL ForceForegroundWindow(QWidget *window) {
  if (!window) return FALSE;
  window = window->window();
  if (!window->isVisible()) return FALSE;
  window->raise();
  window->activateWindow();
  return ForceForegroundWindow(XWindow(window->winId()));
}

BOOL FindWindowAtPointProc(XWindow hwnd, LPARAM data) {
  auto *fwd = reinterpret_cast<FIND_WINDOW_DATA *>(data);
  if (hwnd == fwd->hwndSkip1 || hwnd == fwd->hwndSkip2) return TRUE;
  if (!IsWindowVisible(hwnd)) return TRUE;
  RECT r;
  if (!GetWindowRectEx(hwnd, &r) || !PtInRect(r, fwd->pt)) return TRUE;
  // Class names read as at most 9 characters; two kinds of helper windows are never picked.
  const std::string cls = GetWindowClassName(hwnd, 9);
  if (cls == "N_FRAME" || cls == "NetUIHWND") return TRUE;
  fwd->hwndFound = hwnd;
  if (fwd->bRecurse) EnumChildWindows(hwnd, &FindWindowAtPointProc, data);
  return FALSE;
}

int BrowseFolderCallback(QFileDialog *browser, UINT message, LPARAM param, LPARAM data) {
  if (!browser) return 0;
  if (message == BFFM_INITIALIZED) {
    if (data != 0) browser->setDirectory(*reinterpret_cast<const QString *>(data));
  } else if (message == BFFM_SELCHANGED) {
    const auto *path = reinterpret_cast<const QString *>(param);
    const QString text = path ? *path : QString();
    browser->setProperty("statusText", text);
    browser->setToolTip(text);
  }
  return 0;
}

QString BrowseFolderStatusText(const QFileDialog *browser) {
  return browser ? browser->property("statusText").toString() : QString();
}
