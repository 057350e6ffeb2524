#pragma once
// Helpers for the end-to-end tests, which run the real program as a process of its own on the
// test display and drive it from outside as a user does: its stored options, its windows found by
// title, pictures of the screen, pointer and keys through xdotool. Main thread only.
#include "platform/base/wintypes.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace vorlix::test {

// The stored options a run of the program starts from. Updates are never looked for and the
// program never starts with the session; the stored rectangles were taken at `dpi` (96 unless the
// test says: they count only at the DPI they were taken at).
struct RunOptions {
  DWORD on = 0, off = 0;  // OPT_ flags set and cleared in the default flags
  QRect record = {};      // the record rectangle, at 30 fps, when not empty
  QString outputDir = {};  // "AutoDir", when not empty
  std::vector<std::pair<QString, DWORD>> more = {};  // further DWORD values
  DWORD dpi = 96;          // stored as "DPI", both axes; 0: no "DPI" value (as on a first start)
};
// Writes them to the options key (other values there stay).
::testing::AssertionResult WriteRunOptions(const RunOptions &options);

// Puts `clip` first in File's recent files: Alt+F, 1 opens it as a user does.
bool PutFirstInRecentFiles(const QString &clip);

// TestHome()/name, emptied and created anew.
QString FreshDir(const QString &name);

// Ends a program the test started: -exit from a second instance of exe, a kill when it has not
// ended 20 s later. Nothing when it is not running.
void EndProgram(QProcess &app, const QString &exe);

// Ids of the windows of process pid whose title matches titlePattern (a regular expression, as
// xdotool searches), in the order found; mapped ones only unless hiddenToo.
QStringList WindowsOf(qint64 pid, const QString &titlePattern, bool hiddenToo = false);
// The first such window once there is one; empty when none came within timeoutMs.
QString WaitForWindowOf(qint64 pid, const QString &titlePattern, int timeoutMs, bool hiddenToo = false);
// A window's rectangle in root coordinates; nothing for an unknown or empty window.
std::optional<QRect> WindowRect(const QString &id);

// Viewable windows found by their exact title among the root's children and two levels below
// (window manager frames and what they hold), over one X connection kept while the object lives.
class ViewableWindows {
 public:
  struct Found {
    unsigned id = 0;
    QRect rect;  // root coordinates
  };
  ViewableWindows();
  ~ViewableWindows();
  ViewableWindows(const ViewableWindows &) = delete;
  ViewableWindows &operator=(const ViewableWindows &) = delete;
  std::optional<Found> Find(const QByteArray &title);
  // The title of the window a click at root point p lands in: the topmost viewable window there,
  // or the named window inside it (a window manager frame holds one). Empty over the bare root
  // or over a frame whose window is gone but that the window manager has not taken down yet.
  QByteArray TitleAt(QPoint p);
  // True when the topmost window at root point p is a pop-up (an override-redirect window of the
  // root: a menu, a completer's list, a tooltip). It takes no grab: a pop-up that opens meanwhile
  // grabs the pointer as it would for a user, where PointerFree's own grab of a moment could make
  // that grab fail.
  bool PopupAt(QPoint p);
  // True when no client holds the pointer. An open pop-up (a completer's list, a menu) holds it
  // until its program has taken it down, some time after the window that opened it closed: a
  // click meanwhile goes to the pop-up, which drops it.
  bool PointerFree();
  // True once a click at p reaches the window titled `title`: pointer free and that window on top.
  bool ClickReaches(QPoint p, const QByteArray &title) { return PointerFree() && TitleAt(p) == title; }

 private:
  std::optional<Found> Search(unsigned parent, const QByteArray &title, int depth);
  // The topmost viewable child of parent that holds root point p.
  std::optional<unsigned> TopAt(unsigned parent, QPoint p);
  void *conn_ = nullptr;
  unsigned root_ = 0;
};

// The screen as it shows now: all of it, or the rectangle r of root coordinates.
QImage GrabScreen();
QImage GrabScreen(const QRect &r);
// Where a picture or file for people to look at goes: ArtifactDir()/fileName.
QString ArtifactPath(const QString &fileName);

// The middle of the program's icon in the tray host's panel, in root pixels: the first window of
// class "vorlix" below the panel in the window tree. Nothing while there is none.
std::optional<QPoint> TrayIconCentre();
// Clicks the program's tray icon with `button` (1 left, 3 right) once it is there; false when no
// icon came within timeoutMs.
bool ClickTrayIcon(int button, int timeoutMs = 10000);
// True while a pop-up shows where the tray icon's menu opens (its top right corner at the pointer
// on the icon): 60 pixels left of and below the icon's middle, clear of the icon and its tooltip.
bool TrayMenuShown(ViewableWindows &windows);

// Activates window, then presses each key combination of keys in turn (modifiers held by the
// user cleared).
void PressKeys(const QString &window, const QStringList &keys);
// File > Open as a user does it: Ctrl+O to `mainWindow`, `path` typed into the Open dialog of the
// program `pid`, Enter. False when no Open dialog showed within 20 s (nothing typed then).
bool OpenThroughTheOpenDialog(qint64 pid, const QString &mainWindow, const QString &path);
// A drag with the left button from one root point to another, in four steps.
void DragPointer(QPoint from, QPoint to);

// The path of the one MP4 file in dir once it holds data (a recording's first fragment); empty
// when there was not one with data within timeoutMs. With `before` (the folder's MP4 files
// earlier), the one MP4 file that is not among them.
QString WaitForRecording(const QString &dir, int timeoutMs, const QStringList &before = {});

// The frames of track 1 (the video) in the whole fragments of a recording being written: the
// sample counts of the fragments' runs. What the file plays to if the program ended now.
int RecordedFrames(const QString &path);
// Waits until the recording at path holds at least `frames` video frames in whole fragments: a
// recording of some length measured on the recording, not on the clock a loaded machine may run
// ahead of. False when it did not within timeoutMs.
bool WaitForRecordedFrames(const QString &path, int frames, int timeoutMs);

// Starts an X server of its own in xvfb (Xvfb -displayfd 1 -noreset -nolisten tcp, then args);
// its display name (":N") once it is ready, empty when it did not come up.
QString StartPrivateDisplay(QProcess &xvfb, const QStringList &args);

// How many open descriptors process pid holds of the file at `path` (also once it was removed
// under it): a program's player, or its recorder still finishing a recording, keeps one.
int DescriptorsOf(qint64 pid, const QString &path);

// The non-empty lines of a text file (a message box log); none when it cannot be read.
QStringList FileLines(const QString &path);

}  // namespace vorlix::test
