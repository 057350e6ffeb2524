#include "util/windowhelpers.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace platform::screen;

namespace {

// Root coordinates of the virtual-screen origin: the primary monitor's top-left corner.
QPoint VirtualOrigin() {
  const QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().topLeft() : QPoint();
}

RECT ToVirtual(RECT r) {
  const QPoint o = VirtualOrigin();
  OffsetRect(&r, -o.x(), -o.y());
  return r;
}

// The work area of the monitor nearest to a root rectangle, root coordinates.
RECT NearestWorkArea(const RECT &r) {
  const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const QScreen *best = nullptr;
  qint64 bestDist = -1;
  for (const QScreen *s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qint64 dx = std::max({0, g.left() - centre.x(), centre.x() - g.right()});
    const qint64 dy = std::max({0, g.top() - centre.y(), centre.y() - g.bottom()});
    const qint64 d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      best = s;
      bestDist = d;
    }
  }
  if (!best) return r;
  const QRect a = best->availableGeometry();
  return RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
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

  if (IsWindowMaximized(hwnd)) {
    const RECT work = NearestWorkArea(r);
    r.left = std::max(r.left, work.left);
    r.top = std::max(r.top, work.top);
    r.right = std::min(r.right, work.right);
    r.bottom = std::min(r.bottom, work.bottom);
  }
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  *rect = ToVirtual(r);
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
