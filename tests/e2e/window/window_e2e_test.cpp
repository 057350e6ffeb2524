// The main window of the real program on the 1920 x 1080 test screen: at 144 dpi the rectangle
// it starts with, computed or remembered, is fitted with the window manager's frame into the work
// area of its monitor (xwininfo, _NET_FRAME_EXTENTS, _NET_WORKAREA); a run closed in full screen
// starts the next one where the window stood before full screen; the window's state (rectangle,
// maximised, the Record pane's width) goes unchanged through five runs, however each run ends:
// also through full screen and back from maximised, full screen through Show/Hide, and ten quick
// presses of F on a busy machine; full screen on the second of two monitors shows its floating
// controls on the screen as they painted them, the first time they show.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/mediaclips.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "support/xrandr.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <optional>
#include <ostream>

namespace {

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

// The numbers xprop prints for a CARDINAL list property.
QList<int> Cardinals(const QStringList &args) {
  QList<int> out;
  const QString text = RunTool("xprop", args).section('=', 1);
  for (const QString &n : text.split(',', Qt::SkipEmptyParts)) out << n.trimmed().toInt();
  return out;
}

// The window with its frame, in root coordinates; empty when it cannot be read yet.
QRect OuterRect(const QString &id) {
  const QString info = RunTool("xwininfo", {"-id", id});
  auto number = [&](const char *label) {
    const QRegularExpressionMatch m = QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  const QList<int> frame = Cardinals({"-id", id, "_NET_FRAME_EXTENTS"});  // left, right, top, bottom
  if (frame.size() != 4) return QRect();
  const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  return client.adjusted(-frame[0], -frame[2], frame[1], frame[3]);
}

// The client window alone (no frame), in root coordinates; empty when it cannot be read.
QRect ClientRect(const QString &id) {
  const QString info = RunTool("xwininfo", {"-id", id});
  auto number = [&](const char *label) {
    const QRegularExpressionMatch m = QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

bool IsMaximisedX(const QString &id) {
  const QString s = RunTool("xprop", {"-id", id, "_NET_WM_STATE"});
  return s.contains("_NET_WM_STATE_MAXIMIZED_VERT") && s.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

QString Describe(const QRect &r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect WorkArea() {
  const QList<int> wa = Cardinals({"-root", "_NET_WORKAREA"});
  return wa.size() >= 4 ? QRect(wa[0], wa[1], wa[2], wa[3]) : QRect(0, 0, 1920, 1080);
}

// Where the window stands, for a failure's message: frame, client area and window manager state.
std::string Where(const QString &id) {
  return (Describe(OuterRect(id)) + " client " + Describe(ClientRect(id)) + " " +
          RunTool("xprop", {"-id", id, "_NET_WM_STATE"}).trimmed())
      .toStdString();
}

// The window as the X server and the window manager keep it: normal at `normal` (its frame's
// top-left corner there, its client area of that size), or maximised over the work area.
bool StandsNormalAt(const QString &id, const QRect &normal) {
  const QRect outer = OuterRect(id), client = ClientRect(id);
  return !IsMaximisedX(id) && !outer.isEmpty() && outer.topLeft() == normal.topLeft() && client.size() == normal.size();
}
bool StandsMaximised(const QString &id) { return IsMaximisedX(id) && OuterRect(id) == WorkArea(); }

// Threads that keep two processors busy while they live, as other programs on a loaded machine.
class BusyThreads {
 public:
  explicit BusyThreads(int count = 2) {
    for (int i = 0; i < count; ++i)
      m_threads.emplace_back([this] {
        volatile unsigned long n = 0;
        while (!m_stop.load(std::memory_order_relaxed)) n = n + 1;
      });
  }
  ~BusyThreads() {
    m_stop = true;
    for (std::thread &t : m_threads) t.join();
  }

 private:
  std::atomic<bool> m_stop = false;
  std::vector<std::thread> m_threads;
};

// A double click with the left button at a root point.
void DoubleClickAt(QPoint p) {
  RunTool("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "--repeat", "2",
                      "--delay", "80", "1"});
}

// A double click on the title bar maximises the window or restores it (openbox).
void ToggleMaximised(const QString &id) {
  const QRect outer = OuterRect(id), client = ClientRect(id);
  DoubleClickAt(QPoint(outer.left() + outer.width() / 3, (outer.top() + client.top()) / 2));
}

// Full screen as the window manager shows it: its state, the whole screen.
bool StandsFullScreen(const QString &id) {
  const auto rect = vorlix::test::WindowRect(id);
  return RunTool("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_FULLSCREEN") && rect &&
         rect->contains(QRect(0, 0, 1920, 1080));
}

// F ten times 50 ms apart to window `id` while two threads keep processors busy (an even count:
// full screen ends), then true once the window `stands` as it should, out of full screen, for a
// second on end.
bool TenQuickPressesSettle(const QString &id, const std::function<bool()> &stands) {
  const BusyThreads busy;
  RunTool("xdotool", {"windowactivate", "--sync", id});
  RunTool("xdotool", {"key", "--clearmodifiers", "--delay", "50", "f", "f", "f", "f", "f", "f", "f", "f", "f", "f"});
  return WaitFor(
      [&] {
        if (!stands()) return false;
        QThread::msleep(1000);
        return stands() && !StandsFullScreen(id);
      },
      30000);
}

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
  // Starts the program: the id of its main window once it shows (titled "Vorlix" with nothing
  // open), empty when it did not.
  QString Start() {
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(VORLIX_EXE, {});
    if (!app_.waitForStarted(10000)) return QString();
    return vorlix::test::WaitForWindowOf(app_.processId(), "^Vorlix$", 30000);
  }
  // File > 1 opens the clip (first in the recent files): true once the window's title names it.
  bool OpenClip(const QString &id, const QString &clipTitle) {
    vorlix::test::PressKeys(id, {"alt+f", "1"});
    return WaitFor([&] { return !vorlix::test::WindowsOf(app_.processId(), clipTitle).isEmpty(); }, 20000);
  }
  QProcess app_;
};

TEST_F(WindowE2E, At144DpiTheWindowStartsInsideTheWorkArea) {
  const DWORD dpi144 = (144u << 16) | 144u;
  const struct {
    const char *what;
    std::vector<std::pair<QString, DWORD>> more;
  } cases[] = {
      // Stored at 96 dpi: not valid at 144, the window takes the computed size (1050 high).
      {"computed", {}},
      // Remembered at 144 dpi: the whole screen as the client area, which the frame cannot fit.
      {"remembered",
       {{"DPI", dpi144}, {"MainPosX", 0}, {"MainPosY", 0}, {"MainWidth", 1920}, {"MainHeight", 1080}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vorlix::test::WriteRunOptions({.on = OPT_REMEMBERWINDOW,
                                               .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED |
                                                      OPT_TOPMOST,
                                               .more = c.more}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
    env.insert("QT_FONT_DPI", "144");
    app_.setProcessEnvironment(env);
    const QString id = Start();
    ASSERT_FALSE(id.isEmpty()) << "the main window did not appear";
    const QRect work = WorkArea();
    QRect outer;
    EXPECT_TRUE(WaitFor([&] {
      outer = OuterRect(id);
      return !outer.isEmpty() && work.contains(outer);
    }, 10000)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height() << " in "
               << work.width() << "x" << work.height();
    vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath(QStringLiteral("window_144dpi_%1.png").arg(c.what)));
    vorlix::test::EndProgram(app_, VORLIX_EXE);
  }
}

TEST_F(WindowE2E, ClosingInFullScreenStartsTheNextRunWhereTheWindowStood) {
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_REMEMBERWINDOW,
       .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED | OPT_TOPMOST | OPT_AUTOPLAY,
       .more = {{"MainPosX", 300}, {"MainPosY", 150}, {"MainWidth", 1100}, {"MainHeight", 700}}}));
  ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip));
  const QString title = QRegularExpression::escape(QFileInfo(clip).fileName());
  // Started, the window where the window manager keeps it with its frame once the frame is on.
  auto start = [&](QString *id) {
    *id = Start();
    if (id->isEmpty()) return QRect();
    QRect outer;
    WaitFor([&] { return !(outer = OuterRect(*id)).isEmpty(); }, 10000);
    return outer;
  };
  QString id;
  const QRect first = start(&id);
  ASSERT_FALSE(first.isEmpty()) << "the main window did not appear";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(OpenClip(id, title)) << "the clip did not open";
    vorlix::test::PressKeys(id, {"f"});
    ASSERT_TRUE(WaitFor([&] { return StandsFullScreen(id); }, 20000)) << "full screen did not come";
    vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath(QStringLiteral("window_fullscreen_close_%1.png").arg(run)));
    vorlix::test::EndProgram(app_, VORLIX_EXE);
    ASSERT_EQ(QProcess::NotRunning, app_.state());
    QRect outer = start(&id);
    ASSERT_FALSE(outer.isEmpty()) << "the main window did not appear again";
    EXPECT_TRUE(WaitFor([&] { return (outer = OuterRect(id)) == first; }, 10000))
        << "at " << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height() << ", was at "
        << first.x() << "," << first.y() << " " << first.width() << "x" << first.height();
  }
  vorlix::test::EndProgram(app_, VORLIX_EXE);
}

// What a run leaves in the options: the restored rectangle (outer position, client size), the
// maximised bit and the Record pane's width.
struct StoredState {
  QRect rect;
  bool maximised = false;
  int paneWidth = 0;
  bool operator==(const StoredState &) const = default;
};

std::string Describe(const StoredState &s) {
  return (Describe(s.rect) + (s.maximised ? " maximised" : " normal") + QStringLiteral(" pane %1").arg(s.paneWidth))
      .toStdString();
}

void PrintTo(const StoredState &s, std::ostream *os) { *os << Describe(s); }

std::optional<StoredState> ReadStoredState() {
  namespace reg = platform::registry;
  reg::Key key;
  if (reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) != 0) return std::nullopt;
  DWORD x = 0, y = 0, w = 0, h = 0, pane = 0, flags = 0;
  if (key.QueryDword("MainPosX", &x) || key.QueryDword("MainPosY", &y) || key.QueryDword("MainWidth", &w) ||
      key.QueryDword("MainHeight", &h) || key.QueryDword("PaneWidth", &pane) || key.QueryDword("Flags", &flags))
    return std::nullopt;
  return StoredState{QRect(int(x), int(y), int(w), int(h)), (flags & OPT_MAXIMIZED) != 0, int(pane)};
}

TEST_F(WindowE2E, TheWindowStateRoundTripsOverFiveRuns) {
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  const QString clipTitle = QRegularExpression::escape(QFileInfo(clip).fileName());
  const QRect normal(300, 150, 1100, 700);  // outer position, client size

  QString id;
  auto start = [&] {
    id = Start();
    return !id.isEmpty();
  };
  // Normal at the stored rectangle, or maximised.
  auto standsNormal = [&] { return StandsNormalAt(id, normal); };
  auto standsMaximised = [&] { return StandsMaximised(id); };
  auto where = [&] { return Where(id); };
  // File > 1 opens the clip, F shows it full screen (as the window manager shows it), Alt+F4
  // asks whether to remove the file: No, and the program ends.
  auto closeInFullScreen = [&] {
    if (!OpenClip(id, clipTitle)) {
      ADD_FAILURE() << "the clip did not open";
      return;
    }
    vorlix::test::PressKeys(id, {"f"});
    if (!WaitFor([&] { return StandsFullScreen(id); }, 20000)) {
      ADD_FAILURE() << "full screen did not come";
      return;
    }
    vorlix::test::PressKeys(id, {"alt+F4"});
    const QString box = vorlix::test::WaitForWindowOf(app_.processId(), "^Exit Vorlix$", 20000);
    if (box.isEmpty()) {
      ADD_FAILURE() << "no exit question";
      return;
    }
    // A key pressed before the box has the keyboard goes nowhere: again until the program ends.
    EXPECT_TRUE(WaitFor(
        [&] {
          vorlix::test::PressKeys(box, {"alt+n"});
          return app_.state() == QProcess::NotRunning || app_.waitForFinished(1000);
        },
        20000))
        << "the program did not end after No";
  };
  // File > 1 opens the clip.
  auto openClip = [&] { return OpenClip(id, clipTitle); };
  // F and F again: full screen, then back as the window stood.
  auto fullScreenAndBack = [&](const std::function<bool()> &back) {
    EXPECT_TRUE(openClip()) << "the clip did not open";
    vorlix::test::PressKeys(id, {"f"});
    EXPECT_TRUE(WaitFor([&] { return StandsFullScreen(id); }, 20000)) << "full screen did not come " << where();
    vorlix::test::PressKeys(id, {"f"});
    EXPECT_TRUE(WaitFor(back, 20000)) << "back " << where();
  };
  int naturalPane = 0;  // the Record pane's own width, as the first run stores it

  const struct {
    const char *what;
    DWORD on;
    bool widenPane;  // the pane's width is the one the first run gives it
    std::function<void(int run)> act;  // the user's doing in run 1..5, ending the program
    std::function<bool()> startsAs;    // the window at the start of runs 2..5
    bool lastRunRestores;              // run 5 restores the maximised window before it ends
  } rows[] = {
      {"normal", 0, false, [&](int) { vorlix::test::EndProgram(app_, VORLIX_EXE); }, standsNormal, false},
      {"maximised", 0, false,
       [&](int run) {
         // Maximised in the first run; the last restores it, and it comes back where it stood.
         if (run == 1 || run == 5) {
           ToggleMaximised(id);
           EXPECT_TRUE(WaitFor(run == 1 ? std::function<bool()>(standsMaximised) : standsNormal, 10000)) << where();
         }
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsMaximised, true},
      {"maximised, full screen, closed", 0, false,
       [&](int run) {
         if (run == 1) {
           ToggleMaximised(id);
           EXPECT_TRUE(WaitFor(standsMaximised, 10000)) << where();
         }
         closeInFullScreen();
       },
       standsMaximised, false},
      {"started maximised, full screen and back", OPT_MAXIMIZED, false,
       [&](int) {
         // File > 1, F twice: maximised again, then ended.
         fullScreenAndBack(standsMaximised);
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsMaximised, false},
      {"maximised, full screen and back", 0, false,
       [&](int run) {
         // Maximised by the user in the first run; File > 1, F twice in every run, then ended.
         if (run == 1) {
           ToggleMaximised(id);
           EXPECT_TRUE(WaitFor(standsMaximised, 10000)) << where();
         }
         fullScreenAndBack(standsMaximised);
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsMaximised, false},
      {"full screen, hidden and shown", OPT_HOTKEYS | OPT_TRAYICON, false,
       [&](int run) {
         // File > 1, F, Win+F11 twice: back full screen (frameless over the whole screen, above
         // the tray's panel); F: back where it stood; ended.
         EXPECT_TRUE(openClip()) << "the clip did not open";
         vorlix::test::PressKeys(id, {"f"});
         EXPECT_TRUE(WaitFor([&] { return StandsFullScreen(id); }, 20000)) << "full screen did not come " << where();
         RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
         EXPECT_TRUE(WaitFor([&] { return vorlix::test::WindowsOf(app_.processId(), clipTitle).isEmpty(); }, 10000))
             << "not hidden";
         RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
         EXPECT_TRUE(WaitFor(
             [&] { return !vorlix::test::WindowsOf(app_.processId(), clipTitle).isEmpty() && StandsFullScreen(id); }, 10000))
             << "not full screen again: " << where();
         if (run == 1) vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath("window_fullscreen_showhide.png"));
         vorlix::test::PressKeys(id, {"f"});
         EXPECT_TRUE(WaitFor(standsNormal, 20000)) << "back " << where();
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsNormal, false},
      {"ten quick presses of F on a busy machine", 0, false,
       [&](int) {
         // File > 1, then F ten times 50 ms apart while two threads keep processors busy: an
         // even count, so the window ends normal where it stood, framed.
         EXPECT_TRUE(openClip()) << "the clip did not open";
         // Settled: normal and framed where it stood.
         EXPECT_TRUE(TenQuickPressesSettle(id, standsNormal)) << "after ten presses: " << where();
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsNormal, false},
      {"pane widened", 0, true,
       [&](int run) {
         if (run == 1) {
           // The splitter left of the Record pane, 50 px to the left.
           const QRect client = ClientRect(id);
           const QPoint from(client.right() + 1 - naturalPane - 3, client.top() + client.height() / 2);
           const QPoint to = from - QPoint(50, 0);
           auto pixel = [](QPoint p) { return vorlix::test::GrabScreen(QRect(p, QSize(1, 1))).pixel(0, 0); };
           const QRgb paneEdge = pixel(from + QPoint(4, 0));  // the pane's margin right of the splitter
           RunTool("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
           for (int i = 1; i <= 4; ++i) {
             const QPoint p = from + (to - from) * i / 4;
             RunTool("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
           }
           // The toolkit moves the splitter once it has handled the moves, and a release that comes
           // first ends the drag where the last handled one put it: released once the screen shows
           // the pane's edge at the end.
           EXPECT_TRUE(WaitFor([&] { return pixel(to + QPoint(4, 0)) == paneEdge; }, 10000))
               << "the splitter did not follow the pointer";
           RunTool("xdotool", {"mouseup", "1"});
         }
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsNormal, false},
      {"started maximised, hidden and shown", OPT_MAXIMIZED | OPT_HOTKEYS, false,
       [&](int) {
         // Win+F11 twice: hidden to the tray, then back as it was.
         RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
         EXPECT_TRUE(WaitFor([&] { return vorlix::test::WindowsOf(app_.processId(), "^Vorlix$").isEmpty(); }, 10000))
             << "not hidden";
         RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
         EXPECT_TRUE(WaitFor(
             [&] { return !vorlix::test::WindowsOf(app_.processId(), "^Vorlix$").isEmpty() && standsMaximised(); },
             10000))
             << "back " << where();
         vorlix::test::EndProgram(app_, VORLIX_EXE);
       },
       standsMaximised, false},
  };
  // VORLIX_TEST_ROW=<what> runs that row alone (many times over by hand, on displays of their own).
  const QString onlyRow = qEnvironmentVariable("VORLIX_TEST_ROW");
  for (const auto &row : rows) {
    if (!onlyRow.isEmpty() && onlyRow != QLatin1String(row.what)) continue;
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_REMEMBERWINDOW | row.on,
         .off = (OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED | OPT_TOPMOST | OPT_AUTOPLAY) & ~row.on,
         .more = {{"MainPosX", normal.x()},
                  {"MainPosY", normal.y()},
                  {"MainWidth", normal.width()},
                  {"MainHeight", normal.height()},
                  {"PaneWidth", 0}}}));
    ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip));
    std::optional<StoredState> first;
    const auto *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failuresBefore = result->total_part_count();
    for (int run = 1; run <= 5 && result->total_part_count() == failuresBefore; ++run) {
      SCOPED_TRACE(run);
      ASSERT_TRUE(start()) << "the main window did not appear";
      const bool startsMaximised = run == 1 ? (row.on & OPT_MAXIMIZED) != 0 : false;
      EXPECT_TRUE(WaitFor(run == 1 ? (startsMaximised ? std::function<bool()>(standsMaximised) : standsNormal)
                                   : row.startsAs,
                          10000))
          << where();
      if (run == 5)
        vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath(
            QStringLiteral("window_roundtrip_%1.png").arg(QString(row.what).replace(QRegularExpression("\\W+"), "_"))));
      row.act(run);
      ASSERT_TRUE(app_.state() == QProcess::NotRunning || app_.waitForFinished(20000)) << "the program did not end";
      const std::optional<StoredState> stored = ReadStoredState();
      ASSERT_TRUE(stored) << "nothing stored";
      if (run == 1) {
        first = stored;
        if (!naturalPane) naturalPane = stored->paneWidth;
        EXPECT_EQ(Describe(normal).toStdString(), Describe(stored->rect).toStdString());
        if (row.widenPane)
          EXPECT_GE(stored->paneWidth, naturalPane + 20) << "the pane was not widened";
        else
          EXPECT_EQ(naturalPane, stored->paneWidth);
      } else if (run == 5 && row.lastRunRestores) {
        EXPECT_EQ((StoredState{first->rect, false, first->paneWidth}), *stored);
      } else {
        EXPECT_EQ(*first, *stored) << "the first run stored it, this one again";
      }
    }
  }
}

// A maximised window through full screen and back, then restored by the user: it stands where it
// stood before it was maximised (frame and client size, as the window manager keeps them) and
// the stored rectangle is that one, whether it started maximised or was maximised in the run,
// whether F came twice 1.5 s apart or ten times 50 ms apart beside two busy threads. (A window
// started maximised once came back 20 px higher each run: its client area was put where its
// frame had stood. Quick presses once stored the full-screen rectangle or left it restored.)
TEST_F(WindowE2E, AMaximisedWindowComesBackWhereItStoodThroughFullScreen) {
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  const QString clipTitle = QRegularExpression::escape(QFileInfo(clip).fileName());
  const QRect normal(359, 210, 1100, 700);  // outer position, client size
  for (const bool startsMaximised : {true, false}) {
    for (const bool burst : {false, true}) {
      SCOPED_TRACE(std::string(startsMaximised ? "started maximised" : "maximised in the run") +
                   (burst ? ", ten quick presses beside busy threads" : ", F twice 1.5 s apart"));
      ASSERT_TRUE(vorlix::test::WriteRunOptions(
          {.on = OPT_REMEMBERWINDOW | (startsMaximised ? OPT_MAXIMIZED : 0),
           .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_TOPMOST | OPT_AUTOPLAY |
                  (startsMaximised ? 0 : OPT_MAXIMIZED),
           .more = {{"MainPosX", normal.x()},
                    {"MainPosY", normal.y()},
                    {"MainWidth", normal.width()},
                    {"MainHeight", normal.height()}}}));
      ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip));
      const QString id = Start();
      ASSERT_FALSE(id.isEmpty());
      auto where = [&] { return Where(id); };
      auto standsNormal = [&] { return StandsNormalAt(id, normal); };
      auto standsMaximised = [&] { return StandsMaximised(id); };
      if (startsMaximised) {
        ASSERT_TRUE(WaitFor(standsMaximised, 10000)) << where();
      } else {
        ASSERT_TRUE(WaitFor(standsNormal, 10000)) << where();
        ToggleMaximised(id);
        ASSERT_TRUE(WaitFor(standsMaximised, 10000)) << where();
      }
      ASSERT_TRUE(OpenClip(id, clipTitle)) << "the clip did not open";
      if (burst) {
        EXPECT_TRUE(TenQuickPressesSettle(id, standsMaximised)) << "after ten presses: " << where();
      } else {
        vorlix::test::PressKeys(id, {"f"});
        EXPECT_TRUE(WaitFor([&] { return StandsFullScreen(id); }, 20000)) << "full screen did not come " << where();
        QThread::msleep(1500);  // the user's pause between the two presses
        vorlix::test::PressKeys(id, {"f"});
        EXPECT_TRUE(WaitFor(standsMaximised, 20000)) << "not maximised again: " << where();
      }
      ToggleMaximised(id);
      EXPECT_TRUE(WaitFor(standsNormal, 10000)) << "restored elsewhere: " << where();
      vorlix::test::EndProgram(app_, VORLIX_EXE);
      const std::optional<StoredState> stored = ReadStoredState();
      ASSERT_TRUE(stored) << "nothing stored";
      EXPECT_EQ(Describe(normal).toStdString(), Describe(stored->rect).toStdString());
      EXPECT_FALSE(stored->maximised);
    }
  }
}

// Viewable windows of the X server down to the window manager's frames' clients (the root's
// children and theirs), whoever made them.
QSet<QString> ViewableTopWindows() {
  QSet<QString> ids;
  for (const QString &id : RunTool("xdotool", {"search", "--onlyvisible", "--maxdepth", "2", "--name", ""})
                               .split('\n', Qt::SkipEmptyParts))
    ids.insert(id.trimmed());
  return ids;
}

// Full screen and back, over and over in one run of the program as a user does it, the clip
// playing: F and F at gaps from 50 ms to 2 s, on an idle machine and beside two busy threads, in by
// F and out by the floating controls' Full Screen button, in and out by a double click on the
// picture, and after the Timeline and Record panes were closed and opened again; and the Timeline
// pane floated and docked by double clicks on its caption. 2.5 s after each way back the X server
// shows no window beyond the ones it showed before (once a second "Timeline" window, the docked
// pane's buttons and ruler, stayed over the main window) and the floating pane's X window is gone
// (the window manager handed that window back onto the root after the frame had taken it), and
// after each row the next full screen shows the floating controls painted whole.
// VORLIX_FULLSCREEN_TOGGLES sets the round trips per row (1 by default).
TEST_F(WindowE2E, FullScreenAndBackLeavesOneTimelineDocked) {
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  const QString clipTitle = QRegularExpression::escape(QFileInfo(clip).fileName());
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_REMEMBERWINDOW | OPT_AUTOPLAY | OPT_REPEAT,  // the clip plays, with its sound, throughout
       .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED | OPT_TOPMOST,
       .more = {{"MainPosX", 358}, {"MainPosY", 190}, {"MainWidth", 1204}, {"MainHeight", 700}, {"MainFlags", 0x700}}}));
  const QString id = Start();
  ASSERT_FALSE(id.isEmpty());
  // Through the Open dialog, as a user opens a file: a dialog of the main window once gave every
  // child of the window an X window of its own, the Timeline pane's among them.
  ASSERT_TRUE(vorlix::test::OpenThroughTheOpenDialog(app_.processId(), id, clip)) << "no Open dialog";
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), clipTitle, 20000).isEmpty()) << "not opened";
  const int toggles = qEnvironmentVariableIntValue("VORLIX_FULLSCREEN_TOGGLES") > 0
                          ? qEnvironmentVariableIntValue("VORLIX_FULLSCREEN_TOGGLES")
                          : 1;
  auto isFullScreen = [&] { return RunTool("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_FULLSCREEN"); };
  // The floating controls: the program's other viewable window at the bottom of the screen.
  auto controls = [&] {
    for (const QString &w : vorlix::test::WindowsOf(app_.processId(), "^Timeline$")) {
      const auto r = vorlix::test::WindowRect(w);
      if (r && r->bottom() >= 1000) return std::make_pair(w, *r);
    }
    return std::make_pair(QString(), QRect());
  };
  const QRect client = ClientRect(id);
  const QPoint picture(client.left() + client.width() / 3, client.top() + 200);
  auto pressF = [&] { RunTool("xdotool", {"key", "--clearmodifiers", "f"}); };
  auto doubleClick = [&] { DoubleClickAt(picture); };
  // The Full Screen button of the floating controls (the seventh of their toolbar at 96 dpi).
  auto controlsButton = [&] {
    WaitFor([&] { return !controls().first.isEmpty(); }, 5000);
    const QRect r = controls().second;
    RunTool("xdotool", {"mousemove", QString::number(r.left() + 201), QString::number(r.top() + 39), "click", "1"});
  };
  // The docked Timeline pane's caption (its top rows above the status bar, at 96 dpi in this
  // layout): a double click floats the pane; one on the floating pane's caption docks it again.
  auto floatingTimeline = [&] {
    const QString w = vorlix::test::WindowsOf(app_.processId(), "^Timeline$").value(0);
    return w.isEmpty() ? std::optional<QRect>() : vorlix::test::WindowRect(w);
  };
  auto floatByCaption = [&] { DoubleClickAt(client.topLeft() + QPoint(client.width() / 3, 562)); };
  auto dockByCaption = [&] {
    std::optional<QRect> r;
    const bool floated = WaitFor([&] { return (r = floatingTimeline()).has_value(); }, 5000);
    EXPECT_TRUE(floated) << "a double click on the docked pane's caption did not float it";
    if (floated) DoubleClickAt(QPoint(r->left() + r->width() / 3, r->top() + 8));
  };
  auto viewPane = [&](const char *key) {
    RunTool("xdotool", {"key", "--clearmodifiers", "alt+v"});
    QThread::msleep(300);
    RunTool("xdotool", {"key", key});
  };
  struct Row {
    std::string what;
    double gapS;
    bool busy;
    std::function<void()> in, out, before;
  };
  std::vector<Row> rows;
  for (const bool busy : {false, true})
    for (const double gap : {0.05, 0.25, 0.6, 1.0, 2.0})
      rows.push_back({"F, F " + std::to_string(int(gap * 1000)) + " ms apart" + (busy ? " beside busy threads" : ""), gap,
                      busy, pressF, pressF, nullptr});
  rows.push_back({"a double click in and out", 0.6, false, doubleClick, doubleClick, nullptr});
  rows.push_back({"F in, the controls' Full Screen button out", 0.6, false, pressF, controlsButton, nullptr});
  for (const bool busy : {false, true})
    rows.push_back({std::string("the pane's caption double-clicked to float it and to dock it") +
                        (busy ? " beside busy threads" : ""),
                    0.6, busy, floatByCaption, dockByCaption, nullptr});
  rows.push_back({"after the panes were closed and opened", 0.6, false, pressF, pressF, [&] {
                    viewPane("t");
                    viewPane("r");
                    pressF();
                    QThread::msleep(600);
                    pressF();
                    QThread::msleep(1000);
                    viewPane("t");
                    viewPane("r");
                  }});
  RunTool("xdotool", {"windowactivate", "--sync", id});
  ASSERT_TRUE(WaitFor([&] { return !isFullScreen() && controls().first.isEmpty(); }, 5000));
  const QSet<QString> before = ViewableTopWindows();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<BusyThreads> busy;
    if (row.busy) busy.emplace();
    if (row.before) row.before();
    int strays = 0;
    for (int t = 0; t < toggles; ++t) {
      row.in();
      QThread::msleep(int(row.gapS * 1000));  // the user's pause between the two
      row.out();
      // What stays on the screen 2.5 s after the way back.
      QThread::msleep(2500);
      const QSet<QString> extra = ViewableTopWindows() - before;
      if (!extra.isEmpty()) {
        ++strays;
        for (const QString &w : extra)
          ADD_FAILURE() << "round trip " << t + 1 << ": a window beyond the ones before: "
                        << RunTool("xwininfo", {"-id", w}).simplified().toStdString();
        vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath("window_fullscreen_stray.png"));
      }
      EXPECT_FALSE(isFullScreen()) << "round trip " << t + 1 << " ended full screen";
      // Docked, the pane has no X window: the floating one is gone, so the window manager cannot
      // hand it back as a second pane.
      const QStringList kept = vorlix::test::WindowsOf(app_.processId(), "^Timeline$", true);
      EXPECT_TRUE(kept.isEmpty()) << "round trip " << t + 1 << ": the floating pane's X window lives on: "
                                  << kept.join(' ').toStdString();
    }
    busy.reset();
    std::printf("%s: %d of %d round trips left a window\n", row.what.c_str(), strays, toggles);
    std::fflush(stdout);
    // The next full screen shows the controls painted whole: what the screen shows where they
    // stand against their own window's picture, which holds more than a caption.
    pressF();
    RunTool("xdotool", {"mousemove", "960", "1040"});
    int differing = -1, colours = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
          const auto [w, r] = controls();
          if (w.isEmpty()) return false;
          const QImage onScreen = vorlix::test::GrabScreen(r).convertToFormat(QImage::Format_RGB32);
          const QImage own = QGuiApplication::primaryScreen()->grabWindow(w.toULongLong(nullptr, 0)).toImage().convertToFormat(QImage::Format_RGB32);
          if (own.size() != onScreen.size()) return false;
          differing = 0;
          QSet<QRgb> body;
          for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
              differing += (own.pixel(x, y) & 0xFFFFFF) != (onScreen.pixel(x, y) & 0xFFFFFF);
              if (y > own.height() / 3) body.insert(own.pixel(x, y));
            }
          colours = int(body.size());
          return differing == 0 && colours > 8;
        },
        5000))
        << differing << " pixels differ from what the controls painted; " << colours << " colours below their caption";
    pressF();
    EXPECT_TRUE(WaitFor([&] { return !isFullScreen() && controls().first.isEmpty(); }, 10000));
  }
}

// Full screen on the second of two monitors in the real program, as a user does it: the window
// on the right monitor, a clip open, F, the pointer to the bottom of that monitor. The floating
// controls, the first time they show, reach the screen as they are painted over their whole width
// (they once stayed unpainted at their left).
TEST_F(WindowE2E, FullScreenOnTheSecondMonitorShowsItsControlsWholeTheFirstTime) {
  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  const vorlix::test::TestMonitorsRemovedAtEnd restore;
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_REMEMBERWINDOW,
       .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED | OPT_TOPMOST | OPT_AUTOPLAY,
       .more = {{"MainPosX", 1060}, {"MainPosY", 150}, {"MainWidth", 760}, {"MainHeight", 700}}}));
  ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip));
  const QString title = QRegularExpression::escape(QFileInfo(clip).fileName());
  const QString id = Start();
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(OpenClip(id, title));
  vorlix::test::PressKeys(id, {"f"});
  const QRect second(960, 0, 960, 1080);
  ASSERT_TRUE(WaitFor([&] { const auto r = vorlix::test::WindowRect(id); return r && *r == second; }, 20000))
      << Describe(vorlix::test::WindowRect(id).value_or(QRect())).toStdString();
  RunTool("xdotool", {"mousemove", "--sync", "1440", "1060"});
  // The controls: the program's other viewable window on the second monitor's bottom half.
  QString controls;
  ASSERT_TRUE(WaitFor([&] {
    for (const QString &w : vorlix::test::WindowsOf(app_.processId(), ".*")) {
      const auto r = vorlix::test::WindowRect(w);
      if (w != id && r && second.contains(*r) && r->top() > 540 && r->width() > 300) controls = w;
    }
    return !controls.isEmpty();
  }, 10000)) << "no controls";
  const QRect rect = *vorlix::test::WindowRect(controls);
  EXPECT_EQ(QRect(second.left() + second.width() / 6, rect.top(), 2 * second.width() / 3, rect.height()), rect)
      << "two thirds of the monitor wide, centred on it: " << Describe(rect).toStdString();
  // What the screen shows there against what the controls painted (their own window's picture),
  // column by column; and the painted picture is no blank: its left part holds the buttons.
  QScreen *screen = QGuiApplication::screenAt(rect.center());
  ASSERT_NE(nullptr, screen);
  int differing = -1, coloursAtLeft = 0;
  QImage onScreen;
  EXPECT_TRUE(WaitFor([&] {
    onScreen = screen->grabWindow(0, rect.x() - screen->geometry().x(), rect.y() - screen->geometry().y(), rect.width(),
                                  rect.height())
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
    const QImage own = screen->grabWindow(controls.toULongLong(nullptr, 0)).toImage().convertToFormat(QImage::Format_RGB32);
    if (own.size() != onScreen.size()) return false;
    differing = 0;
    for (int x = 0; x < own.width(); ++x)
      for (int y = 0; y < own.height(); ++y)
        if ((own.pixel(x, y) & 0xFFFFFF) != (onScreen.pixel(x, y) & 0xFFFFFF)) {
          ++differing;
          break;
        }
    QSet<QRgb> colours;
    for (int x = 0; x < own.width() / 3; ++x)
      for (int y = 0; y < own.height(); ++y) colours.insert(own.pixel(x, y));
    coloursAtLeft = int(colours.size());
    return differing == 0 && coloursAtLeft > 16;
  }, 5000)) << differing << " columns of " << rect.width() << " differ from what the controls painted; "
            << coloursAtLeft << " colours in their left third";
  onScreen.save(vorlix::test::ArtifactPath("window_fullscreen_second_monitor_controls.png"));
}

}  // namespace
