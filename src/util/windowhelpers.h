#pragma once
// Helpers around top-level windows for the user interface: the rectangle a window really covers
// (for picking a window as the record region), bringing a window to the foreground, finding the
// window under a point, and the folder browser's start-up callback. Rectangles and points are
// virtual-screen coordinates (X root coordinates minus the primary monitor's origin).
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "platform/screen/toplevel.h"

#include <QString>

class QFileDialog;
class QWidget;

using platform::screen::XWindow;

// The parameter record of FindWindowAtPointProc.
struct FIND_WINDOW_DATA {
  POINT pt;              // the screen point to test
  BOOL bRecurse;         // also search the children of the window found, and theirs
  XWindow hwndSkip1;     // windows never to return (the caller's own)
  XWindow hwndSkip2;
  XWindow hwndFound;     // result; the caller sets it to 0 before the search
};

// The visible rectangle of a window. FALSE (rect empty) only when the window cannot be read;
// TRUE also when the rectangle has become empty.
BOOL GetWindowRectEx(XWindow hwnd, RECT *rect);

// Makes the window the active (foreground) window. FALSE for a gone or hung window (one that does
// not answer the window manager's ping within 250 ms) and when the manager does not comply.
BOOL ForceForegroundWindow(XWindow hwnd);
// The same for one of our own top-level widgets (shown first by the caller).
BOOL ForceForegroundWindow(QWidget *window);

// EnumWindows / EnumChildWindows callback over a FIND_WINDOW_DATA (passed as data); FALSE (stop)
// once it has found a window.
BOOL FindWindowAtPointProc(XWindow hwnd, LPARAM data);

// Folder-browser messages.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
// The folder browser's callback: on BFFM_INITIALIZED opens the browser at the folder that `data`
// points to (a const QString*, or 0 for none); on BFFM_SELCHANGED shows the selected path that
// `param` points to (a const QString*; null shows an empty text) as the browser's status text.
// Always 0.
int BrowseFolderCallback(QFileDialog *browser, UINT message, LPARAM param, LPARAM data);
// The status text the browser shows (the dialog's "statusText" property).
QString BrowseFolderStatusText(const QFileDialog *browser);
