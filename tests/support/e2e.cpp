/*
 * Drives the real program from outside for end-to-end tests: it seeds the stored options the
 * program reads at start, finds and measures its windows through xdotool and a direct X
 * connection, sends pointer and key input, and inspects the files it writes. ViewableWindows keeps
 * one xcb connection and its root window for its whole life. Find, TitleAt, PopupAt and
 * PointerFree all need root_, which is set only when the connection came up without error; without
 * it they answer nothing or false. Recordings are read as fragmented MP4: boxes are walked at
 * three levels (moof, traf, then tfhd and trun) to count the video samples in finished fragments.
 */
#include "support/e2e.h"

#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <xcb/xcb.h>

#include <cstdlib>

namespace vorlix::test {

namespace reg = platform::registry;

::testing::AssertionResult WriteRunOptions(const RunOptions &options) {
  reg::Key key;
  // Nothing is written when the key cannot be made; a nonzero result from Create or Close counts
  // as failure.
  if (reg::Key::Create(reg::kOptionsKey, &key) != 0) return ::testing::AssertionFailure() << "cannot create the options key";
  const DWORD defaults = 0x4033035C;
  // Update checks and autostart are always cleared, then the test's `off` flags are cleared, and
  // `on` is applied last, so a flag named in both ends up set.
  key.SetDword("Flags", (defaults & ~(OPT_CHECKUPDATES | OPT_AUTOSTART | options.off)) | options.on);
  // An empty record rectangle leaves any stored record values as they were.
  if (!options.record.isEmpty()) {
    key.SetDword("RecWidth", DWORD(options.record.width()));
    key.SetDword("RecHeight", DWORD(options.record.height()));
    key.SetDword("RecPosX", DWORD(options.record.x()));
    key.SetDword("RecPosY", DWORD(options.record.y()));
    key.SetDword("RecFPS", 30);
  }
  // The same DPI goes into both 16-bit halves: 96 becomes 0x00600060, and a value above 0xFFFF
  // keeps only its low 16 bits.
  if (options.dpi)
    key.SetDword("DPI", ((options.dpi & 0xFFFF) << 16) | (options.dpi & 0xFFFF));
  else
    key.DeleteValue("DPI");
  if (!options.outputDir.isEmpty()) key.SetString("AutoDir", options.outputDir);
  // Extra values are written last, so one named Flags, DPI or a Rec value overrides what was set
  // above.
  for (const auto &[name, value] : options.more) key.SetDword(name, value);
  // Only Close's result decides success; the Set calls above are not checked one by one.
  if (key.Close() != 0) return ::testing::AssertionFailure() << "the options were not saved";
  return ::testing::AssertionSuccess();
}

bool PutFirstInRecentFiles(const QString &clip) {
  reg::Key recent;
  if (reg::Key::Create(reg::kOptionsKey + QStringLiteral("\\Recent File List"), &recent) != 0) return false;
  // Only File1 is set; any other entries of the list stay.
  recent.SetString("File1", clip);
  return recent.Close() == 0;
}

QString FreshDir(const QString &name) {
  const QString dir = QString::fromStdString(TestHome()) + "/" + name;
  // Removing first clears files left by an earlier run; a failure of either step is not reported.
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

void EndProgram(QProcess &app, const QString &exe) {
  if (app.state() == QProcess::NotRunning) return;
  // A second instance run with -exit asks the running one to end; its output is ignored.
  RunTool(exe, {"-exit"});
  if (!app.waitForFinished(20000)) app.kill();
  // After a kill this wait, with its default timeout, lets the process be reaped before the
  // QProcess is reused.
  app.waitForFinished();
}

QStringList WindowsOf(qint64 pid, const QString &titlePattern, bool hiddenToo) {
  // --all: the window must be the process's AND bear the title. xdotool's default (--any) takes
  // either, so every window of the process would match whatever its title.
  QStringList args{"search", "--all"};
  if (!hiddenToo) args << "--onlyvisible";
  args << "--pid" << QString::number(pid) << "--name" << titlePattern;
  return RunTool("xdotool", args).split('\n', Qt::SkipEmptyParts);
}

QString WaitForWindowOf(qint64 pid, const QString &titlePattern, int timeoutMs, bool hiddenToo) {
  QString id;
  WaitFor(
      [&] {
        // value(0) gives an empty string while the list is empty, so polling goes on; the id kept
        // is the one from the last poll.
        id = WindowsOf(pid, titlePattern, hiddenToo).value(0);
        return !id.isEmpty();
      },
      timeoutMs);
  return id;
}

std::optional<QRect> WindowRect(const QString &id) {
  // --shell prints KEY=value lines; lines of any other shape or key are skipped.
  const QString geo = RunTool("xdotool", {"getwindowgeometry", "--shell", id});
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString &line : geo.split('\n')) {
    const auto kv = line.split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "X") x = kv[1].toInt();
    if (kv[0] == "Y") y = kv[1].toInt();
    if (kv[0] == "WIDTH") w = kv[1].toInt();
    if (kv[0] == "HEIGHT") h = kv[1].toInt();
  }
  // An unknown window gives no geometry output, so width and height stay 0 and nothing is
  // returned.
  if (w <= 0 || h <= 0) return std::nullopt;
  return QRect(x, y, w, h);
}

ViewableWindows::ViewableWindows() {
  // The connection is stored even when it failed, so the destructor always disconnects it; root_
  // then stays 0 and the public queries return early.
  auto *c = xcb_connect(nullptr, nullptr);
  conn_ = c;
  // The first screen's root window is used.
  if (!xcb_connection_has_error(c)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

ViewableWindows::~ViewableWindows() { xcb_disconnect(static_cast<xcb_connection_t *>(conn_)); }

std::optional<ViewableWindows::Found> ViewableWindows::Find(const QByteArray &title) {
  if (!root_) return std::nullopt;
  return Search(root_, title, 0);
}

std::optional<ViewableWindows::Found> ViewableWindows::Search(unsigned parent, const QByteArray &title, int depth) {
  auto *c = static_cast<xcb_connection_t *>(conn_);
  // A failed query, such as for a window gone meanwhile, ends this branch with nothing.
  auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (!tree) return std::nullopt;
  // The children are copied out so the reply can be freed before the recursive calls.
  std::vector<xcb_window_t> kids(xcb_query_tree_children(tree),
                                 xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  free(tree);
  for (xcb_window_t w : kids) {
    auto *attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attr);
    if (!viewable) continue;
    auto *prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QByteArray name;
    if (prop)
      name = QByteArray(static_cast<const char *>(xcb_get_property_value(prop)), xcb_get_property_value_length(prop));
    free(prop);
    // A match is returned even when its geometry could not be read; its rect is then empty.
    if (name == title) {
      auto *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
      auto *tr = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root_, 0, 0), nullptr);
      Found f{w, QRect()};
      if (geo && tr) f.rect = QRect(tr->dst_x, tr->dst_y, geo->width, geo->height);
      free(geo);
      free(tr);
      return f;
    }
    // Depth-first: the root's children are depth 0 and the search goes two levels below them, so a
    // match under an earlier (lower) child wins over a later sibling.
    if (depth < 2)
      if (auto f = Search(w, title, depth + 1)) return f;
  }
  return std::nullopt;
}

std::optional<unsigned> ViewableWindows::TopAt(unsigned parent, QPoint p) {
  auto *c = static_cast<xcb_connection_t *>(conn_);
  auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (!tree) return std::nullopt;
  std::vector<xcb_window_t> kids(xcb_query_tree_children(tree),
                                 xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  free(tree);
  // Children come bottom to top: the last viewable one holding p is the one on top there.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto *attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *it), nullptr);
    // Input-only windows draw nothing, so one over p must not hide what shows below it.
    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE && attr->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    free(attr);
    if (!viewable) continue;
    auto *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, *it), nullptr);
    auto *tr = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, *it, root_, 0, 0), nullptr);
    // Each child's rectangle is translated into root coordinates, so p stays a root point at every
    // level.
    const bool holds = geo && tr && QRect(tr->dst_x, tr->dst_y, geo->width, geo->height).contains(p);
    free(geo);
    free(tr);
    if (holds) return *it;
  }
  return std::nullopt;
}

QByteArray ViewableWindows::TitleAt(QPoint p) {
  auto *c = static_cast<xcb_connection_t *>(conn_);
  if (!root_) return {};
  std::optional<unsigned> w = TopAt(root_, p);
  // At most three windows are tried: the topmost one at p and up to two nested ones below it; the
  // first non-empty WM_NAME wins.
  for (int depth = 0; w && depth < 3; ++depth) {
    auto *prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, *w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QByteArray name;
    if (prop)
      name = QByteArray(static_cast<const char *>(xcb_get_property_value(prop)), xcb_get_property_value_length(prop));
    free(prop);
    if (!name.isEmpty()) return name;
    // A nameless window, such as a frame, is descended into at the same point.
    w = TopAt(*w, p);
  }
  return {};
}

bool ViewableWindows::PopupAt(QPoint p) {
  auto *c = static_cast<xcb_connection_t *>(conn_);
  if (!root_) return false;
  const std::optional<unsigned> w = TopAt(root_, p);
  if (!w) return false;
  auto *attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *w), nullptr);
  // Only the topmost child of the root is checked, not windows inside it.
  const bool popup = attr && attr->override_redirect;
  free(attr);
  return popup;
}

bool ViewableWindows::PointerFree() {
  auto *c = static_cast<xcb_connection_t *>(conn_);
  if (!root_) return false;
  // A grab of our own succeeds only while nobody else holds one; it is let go at once, and a
  // round trip makes sure it is gone before another client's input (xdotool's) comes.
  auto *reply = xcb_grab_pointer_reply(
      c, xcb_grab_pointer(c, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  const bool free_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  if (free_) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // The focus query is only a round trip; its reply is freed unread.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  return free_;
}

// Window id 0 grabs the whole primary screen.
QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

QImage GrabScreen(const QRect &r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

QString ArtifactPath(const QString &fileName) { return QString::fromStdString(ArtifactDir()) + "/" + fileName; }

std::optional<QPoint> TrayIconCentre() {
  // The tree is parsed line by line; only lines from the first mention of "panel" on are searched.
  const QStringList tree = RunTool("xwininfo", {"-root", "-tree"}).split('\n');
  static const QRegularExpression icon(
      "\"vorlix\": \\(\"vorlix\" \"vorlix\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
  bool inPanel = false;
  for (const QString &line : tree) {
    if (line.contains("\"panel\"")) inPanel = true;
    if (!inPanel) continue;
    const QRegularExpressionMatch m = icon.match(line);
    if (m.hasMatch())
      return QPoint(m.captured(3).toInt() + m.captured(1).toInt() / 2, m.captured(4).toInt() + m.captured(2).toInt() / 2);
  }
  return std::nullopt;
}

bool ClickTrayIcon(int button, int timeoutMs) {
  std::optional<QPoint> at;
  // `at` is filled inside the predicate, so it holds the last position found once WaitFor returns
  // true.
  if (!WaitFor([&] { return (at = TrayIconCentre()).has_value(); }, timeoutMs)) return false;
  // A press of the same button at the same place within the double-click interval reaches the
  // icon as a double click, which the toolkit's icon drops for any button but the left: a user's
  // second right click is never that quick after the first, so this one is not either.
  static QElapsedTimer last;
  // These are static, shared by every call in the test process, so the spacing also holds from one
  // test to the next.
  static int lastButton = 0;
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  // For the same button this waits until more than the interval plus 50 ms has passed; with a 400
  // ms interval that is 450 ms, giving up after 1400 ms. A different button clicks at once.
  if (last.isValid() && lastButton == button) WaitFor([&] { return last.elapsed() > interval + 50; }, interval + 1000);
  // Not --sync: xdotool waits for a move that never comes when the pointer is there already.
  RunTool("xdotool", {"mousemove", QString::number(at->x()), QString::number(at->y()), "click", QString::number(button)});
  // The timer starts after the click, so the spacing counts from when it was sent.
  last.start();
  lastButton = button;
  return true;
}

bool TrayMenuShown(ViewableWindows &windows) {
  const std::optional<QPoint> icon = TrayIconCentre();
  // The point lies left of and below the icon's middle, inside where the menu's body would be.
  return icon && windows.PopupAt(*icon + QPoint(-60, 60));
}

void PressKeys(const QString &window, const QStringList &keys) {
  // --sync waits until the window is active so the keys reach it; --clearmodifiers releases held
  // modifiers around each key.
  RunTool("xdotool", {"windowactivate", "--sync", window});
  for (const QString &k : keys) RunTool("xdotool", {"key", "--clearmodifiers", k});
}

bool OpenThroughTheOpenDialog(qint64 pid, const QString &mainWindow, const QString &path) {
  PressKeys(mainWindow, {"ctrl+o"});
  // The pattern is anchored, so only a title of exactly "Open" matches.
  const QString dialog = WaitForWindowOf(pid, "^Open$", 20000);
  if (dialog.isEmpty()) return false;
  RunTool("xdotool", {"windowactivate", "--sync", dialog});
  // The path is typed with 10 ms between characters.
  RunTool("xdotool", {"type", "--delay", "10", path});
  RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
  return true;
}

void DragPointer(QPoint from, QPoint to) {
  RunTool("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
  RunTool("xdotool", {"mousedown", "1"});
  for (int i = 1; i <= 4; ++i) {
    // Steps at quarters of the way: from (0,0) to (40,20) the pointer passes (10,5), (20,10),
    // (30,15) and ends exactly on (40,20).
    const QPoint p = from + (to - from) * i / 4;
    RunTool("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  }
  RunTool("xdotool", {"mouseup", "1"});
}

namespace {

quint32 BigEndian32(const QByteArray &data, qint64 at) {
  // Reads four bytes as a big-endian unsigned number; callers keep at + 4 within the data.
  const auto *b = reinterpret_cast<const uchar *>(data.constData() + at);
  return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

// Calls f(type, body) for each box in data[from, to); boxes running past `to` (one being written)
// end the walk.
template <class F>
void ForEachBox(const QByteArray &data, qint64 from, qint64 to, F &&f) {
  qint64 at = from;
  while (at + 8 <= to) {
    // The 32-bit size counts its own 8-byte header.
    qint64 size = BigEndian32(data, at), header = 8;
    // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
    if (size == 1) {
      if (at + 16 > to) return;
      size = qint64(BigEndian32(data, at + 8)) << 32 | BigEndian32(data, at + 12);
      header = 16;
    }
    // A size below its header (0, meaning up to the end of the file, included) or one past `to`
    // ends the walk, which drops a box still being written.
    if (size < header || at + size > to) return;
    // f gets the four type bytes and the body's bounds, header excluded.
    f(data.mid(at + 4, 4), at + header, at + size);
    at += size;
  }
}

}  // namespace

int RecordedFrames(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray data = file.readAll();
  int frames = 0;
  ForEachBox(data, 0, data.size(), [&](const QByteArray &type, qint64 from, qint64 to) {
    if (type != "moof") return;
    ForEachBox(data, from, to, [&](const QByteArray &type, qint64 from, qint64 to) {
      if (type != "traf") return;
      quint32 track = 0;
      int samples = 0;
      ForEachBox(data, from, to, [&](const QByteArray &type, qint64 from, qint64 to) {
        // Full boxes: version and flags, then the track id (tfhd) or the sample count (trun).
        if (to - from < 8) return;
        if (type == "tfhd") track = BigEndian32(data, from + 4);
        // Runs are added up, since one fragment may hold several.
        if (type == "trun") samples += int(BigEndian32(data, from + 4));
      });
      // Only track 1 counts; a traf without a tfhd leaves track at 0 and adds nothing.
      if (track == 1) frames += samples;
    });
  });
  return frames;
}

bool WaitForRecordedFrames(const QString &path, int frames, int timeoutMs) {
  // The whole file is read again at each poll.
  return WaitFor([&] { return RecordedFrames(path) >= frames; }, timeoutMs);
}

QString WaitForRecording(const QString &dir, int timeoutMs, const QStringList &before) {
  QString file;
  const bool found = WaitFor(
      [&] {
        // Names come sorted, so the list order does not depend on the file system.
        QStringList r = QDir(dir).entryList({"*.mp4"}, QDir::Files, QDir::Name);
        for (const QString &f : before) r.removeAll(f);
        // None or more than one new file keeps the wait going.
        if (r.size() != 1) return false;
        file = dir + "/" + r.front();
        // A file with no bytes yet keeps the wait going.
        return QFileInfo(file).size() > 0;
      },
      timeoutMs);
  return found ? file : QString();
}

QString StartPrivateDisplay(QProcess &xvfb, const QStringList &args) {
  // With -displayfd 1 Xvfb writes its display number to standard output once it accepts clients.
  xvfb.start("Xvfb", QStringList{"-displayfd", "1", "-noreset", "-nolisten", "tcp"} + args);
  if (!xvfb.waitForStarted(30000)) return {};
  QString display;
  const bool ready = WaitFor(
      [&] {
        // Output may arrive in pieces, so it is gathered until a newline shows the number is
        // complete.
        xvfb.waitForReadyRead(100);
        display += QString::fromLatin1(xvfb.readAllStandardOutput());
        return display.contains('\n');
      },
      30000);
  // The number, trimmed of its newline, gets a colon: "5\n" gives ":5".
  return ready ? ":" + display.trimmed() : QString();
}

QStringList FileLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

int DescriptorsOf(qint64 pid, const QString &path) {
  int n = 0;
  const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
  // QDir::System keeps descriptor links whose targets are not plain files, and broken links too.
  for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QFile::symLinkTarget(fds + "/" + fd);
    // Linux appends " (deleted)" to the link target of a removed file, so both forms count.
    n += target == path || target == path + QStringLiteral(" (deleted)");
  }
  return n;
}

}  // namespace vorlix::test
