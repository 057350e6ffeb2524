// The main window and the boxes it runs, hidden and shown as a user does it with the real program
// (xdotool on the test display with its window manager and tray), read back from the X server as
// the window manager keeps them (xwininfo, xprop, _NET_CLIENT_LIST_STACKING): About goes and comes
// with Show/Hide and the tray icon still answers meanwhile; a box that opened while the window was
// hidden stands above it once the window is back; after a region selection the window is back on
// the screen, also when it had been minimised by a recording before; Always On Top stays through
// hiding and showing followed by maximising, restoring and full screen.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/mediaclips.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

QString Xdotool(const QString &args) { return RunTool("xdotool", args.split(' ', Qt::SkipEmptyParts)); }
QString XProp(const QString &id, const char *name) { return RunTool("xprop", {"-id", id, QString::fromLatin1(name)}); }

// Mapped, with its frame mapped.
bool IsViewable(const QString &id) {
  return !id.isEmpty() && RunTool("xwininfo", {"-id", id}).contains("Map State: IsViewable");
}
// Minimised as the window manager keeps it.
bool IsIconic(const QString &id) {
  return XProp(id, "WM_STATE").contains("Iconic") || XProp(id, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN");
}
quint64 Number(const QString &id) { return id.toULongLong(nullptr, 0); }
// The window WM_TRANSIENT_FOR names, 0 when none.
quint64 TransientFor(const QString &id) {
  const QRegularExpressionMatch m = QRegularExpression("window id # (0x[0-9a-f]+)").match(XProp(id, "WM_TRANSIENT_FOR"));
  return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}
// Above `lower` in the window manager's stacking order.
bool StackedAbove(const QString &upper, const QString &lower) {
  QList<quint64> ids;
  const QString out = RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  for (const QRegularExpressionMatch &m : QRegularExpression("0x[0-9a-f]+").globalMatch(out))
    ids << m.captured(0).toULongLong(nullptr, 16);
  const qsizetype u = ids.indexOf(Number(upper)), l = ids.indexOf(Number(lower));
  return u >= 0 && l >= 0 && u > l;
}

class ShowHideE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  void Start(const vorlix::test::RunOptions &options) {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(options));
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return IsViewable(Main()); }, 30000)) << "the main window did not appear";
    main_ = Main();
  }
  // The program's windows titled "Vorlix" (or "<file> - Vorlix"), mapped or not: the main window,
  // and its boxes, which are dialogs.
  QStringList Titled(bool dialogs) {
    QStringList found;
    for (const QString &id : vorlix::test::WindowsOf(app_.processId(), "(^| - )Vorlix$", true))
      if (XProp(id, "_NET_WM_WINDOW_TYPE").contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")) == dialogs) found << id;
    return found;
  }
  QString Main() { return Titled(false).value(0); }
  QString ViewableBox() {
    for (const QString &id : Titled(true))
      if (IsViewable(id)) return id;
    return {};
  }
  // The selection overlay: a viewable window of the program over the whole screen.
  bool OverlayShown() {
    for (const QString &id : vorlix::test::WindowsOf(app_.processId(), "Vorlix")) {
      const auto r = vorlix::test::WindowRect(id);
      if (r && r->size() == QSize(1920, 1080)) return true;
    }
    return false;
  }
  QString About() { return vorlix::test::WindowsOf(app_.processId(), "^About Vorlix$", true).value(0); }
  void ClickTray(int button) { ASSERT_TRUE(vorlix::test::ClickTrayIcon(button)) << "no tray icon"; }
  // The window is back: `box` viewable again, not minimised, owned by the main window as it is
  // now (or by `owner`, a dialog of it) and stacked above it.
  void ExpectBackAbove(const QString &box, const char *what, const QString &owner = {}) {
    SCOPED_TRACE(what);
    QString main;
    EXPECT_TRUE(WaitFor([&] { return IsViewable(main = Main()) && IsViewable(box); }, 10000))
        << "main " << IsViewable(main) << " box " << IsViewable(box) << " " << XProp(box, "_NET_WM_STATE").toStdString();
    EXPECT_FALSE(IsIconic(box)) << XProp(box, "_NET_WM_STATE").toStdString();
    EXPECT_EQ(Number(owner.isEmpty() ? main : owner), TransientFor(box)) << "owned by the main window or its dialog";
    EXPECT_TRUE(WaitFor([&] { return StackedAbove(box, main); }, 5000))
        << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString() << " box " << box.toStdString()
        << " main " << main.toStdString();
  }
  void Shot(const QString &name) { vorlix::test::GrabScreen().save(vorlix::test::ArtifactPath(name)); }

  QProcess app_;
  QString main_;
  vorlix::test::ViewableWindows windows_;
};

constexpr DWORD kQuiet = OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM |
                         OPT_LIVEPREVIEW | OPT_HIGHLIGHTAREA | OPT_REMEMBERWINDOW | OPT_MAXIMIZED;

TEST_F(ShowHideE2E, AboutGoesAndComesWithShowHideAndTheTrayIconAnswersMeanwhile) {
  Start({.on = OPT_TRAYICON | OPT_HOTKEYS, .off = kQuiet | OPT_TOPMOST});
  vorlix::test::PressKeys(main_, {"alt+h", "a"});
  QString about;
  ASSERT_TRUE(WaitFor([&] { return IsViewable(about = About()); }, 10000)) << "no About";

  // The Show/Hide hotkey twice, then the tray icon's left click twice.
  for (const char *how : {"hotkey", "tray"}) {
    SCOPED_TRACE(how);
    const bool hotkey = QLatin1String(how) == QLatin1String("hotkey");
    if (hotkey)
      Xdotool("key super+F11");
    else
      ClickTray(1);
    EXPECT_TRUE(WaitFor([&] { return !IsViewable(Main()) && !IsViewable(about); }, 10000))
        << "hidden together: main " << IsViewable(Main()) << " About " << IsViewable(about);
    if (hotkey)
      Xdotool("key super+F11");
    else
      ClickTray(1);
    ExpectBackAbove(about, how);
    Shot(QStringLiteral("showhide_about_back_%1.png").arg(how));
  }
  // The tray icon's menu opens over About and closes with Esc.
  ClickTray(3);
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::TrayMenuShown(windows_); }, 10000)) << "no tray menu";
  Shot("showhide_about_traymenu.png");
  Xdotool("key Escape");
  EXPECT_TRUE(WaitFor([&] { return !vorlix::test::TrayMenuShown(windows_); }, 10000));

  // About answered, the main window takes the keyboard again: F2 opens Preferences.
  vorlix::test::PressKeys(about, {"Return"});
  EXPECT_TRUE(WaitFor([&] { return !IsViewable(about); }, 10000)) << "About did not close";
  vorlix::test::PressKeys(Main(), {"F2"});
  EXPECT_TRUE(WaitFor([&] { return windows_.Find("Preferences").has_value(); }, 10000)) << "the window ignores keys";
}

TEST_F(ShowHideE2E, ABoxThatOpenedWhileTheWindowWasHiddenStandsAboveItOnceItIsBack) {
  // A record rectangle the encoder refuses: Ctrl+R hides the window, then the box says why.
  Start({.on = OPT_TRAYICON | OPT_TOPMOST, .off = kQuiet | OPT_HOTKEYS, .record = QRect(100, 100, 401, 201)});
  vorlix::test::PressKeys(main_, {"ctrl+r"});
  QString box;
  ASSERT_TRUE(WaitFor([&] { return !(box = ViewableBox()).isEmpty(); }, 20000)) << "no box";
  EXPECT_FALSE(IsViewable(Main())) << "the box opened while the window was hidden";
  Shot("showhide_box_alone.png");
  // A second plain start brings the window back.
  RunTool(VORLIX_EXE, {});
  ExpectBackAbove(box, "second start");
  Shot("showhide_box_back.png");
  vorlix::test::PressKeys(box, {"Return"});
  EXPECT_TRUE(WaitFor([&] { return ViewableBox().isEmpty(); }, 10000)) << "the box did not close";
  vorlix::test::PressKeys(Main(), {"F2"});
  EXPECT_TRUE(WaitFor([&] { return windows_.Find("Preferences").has_value(); }, 10000)) << "the window ignores keys";
}

TEST_F(ShowHideE2E, ABoxThatOpenedWhileHiddenComesBackAboveAnOlderAbout) {
  // About open, then tray > Record with a record rectangle the encoder refuses: the window hides,
  // the box says why; the window shown again from the tray brings About and the box back, the
  // box (the newer) on top; the box and then About answer their keys.
  Start({.on = OPT_TRAYICON, .off = kQuiet | OPT_HOTKEYS | OPT_TOPMOST, .record = QRect(100, 100, 401, 201)});
  vorlix::test::PressKeys(main_, {"alt+h", "a"});
  QString about;
  ASSERT_TRUE(WaitFor([&] { return IsViewable(about = About()); }, 10000)) << "no About";
  ClickTray(3);
  ASSERT_TRUE(WaitFor([&] { return vorlix::test::TrayMenuShown(windows_); }, 10000)) << "no tray menu";
  Xdotool("key r");  // &Record
  QString box;
  ASSERT_TRUE(WaitFor([&] { return !(box = ViewableBox()).isEmpty(); }, 20000)) << "no box";
  EXPECT_FALSE(IsViewable(Main()));
  ClickTray(1);
  ExpectBackAbove(box, "tray", about);
  EXPECT_TRUE(WaitFor([&] { return IsViewable(about) && StackedAbove(box, about) && StackedAbove(about, Main()); }, 10000))
      << "the box is above About above the window: " << RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();
  Shot("showhide_box_above_about.png");
  // The keyboard is the box's: a key typed as it comes back, with no click, answers it.
  EXPECT_TRUE(WaitFor([&] { return Number(RunTool("xdotool", {"getactivewindow"}).trimmed()) == Number(box); }, 10000))
      << "active: " << RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).toStdString() << " box " << box.toStdString()
      << " about " << about.toStdString() << " main " << Main().toStdString();
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor([&] { return ViewableBox().isEmpty(); }, 10000))
      << "the box did not close; active: " << RunTool("xdotool", {"getactivewindow"}).toStdString();
  EXPECT_TRUE(IsViewable(about)) << "About answered instead of the box";
  // The keyboard goes back to About as the box closes.
  EXPECT_TRUE(WaitFor([&] { return Number(RunTool("xdotool", {"getactivewindow"}).trimmed()) == Number(about); }, 10000))
      << "active: " << RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).toStdString();
  Xdotool("key Return");
  EXPECT_TRUE(WaitFor([&] { return !IsViewable(about); }, 10000)) << "About did not close";
}

TEST_F(ShowHideE2E, AfterARegionSelectionTheWindowIsBackAlsoWhenARecordingHadMinimisedIt) {
  const QString dir = vorlix::test::FreshDir("showhide-recordings");
  Start({.on = OPT_HOTKEYS, .off = kQuiet | OPT_TRAYICON | OPT_TOPMOST, .record = QRect(0, 0, 320, 240), .outputDir = dir});
  // Win+F12 twice: the window minimises while recording and stays minimised after.
  Xdotool("key super+F12");
  const QString file = vorlix::test::WaitForRecording(dir, 30000);
  ASSERT_FALSE(file.isEmpty()) << "no recording";
  EXPECT_TRUE(WaitFor([&] { return IsIconic(main_); }, 10000)) << "minimised while recording";
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 10, 30000));
  Xdotool("key super+F12");
  ASSERT_TRUE(WaitFor([&] { return !vorlix::test::WindowsOf(app_.processId(), " - Vorlix$", true).isEmpty(); }, 30000))
      << "the recording did not open";
  EXPECT_TRUE(IsIconic(Main()));
  // Restored by hand, then Record > Region > Custom, Esc; and again with a region drawn.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    Xdotool("windowactivate --sync " + Main());
    ASSERT_TRUE(WaitFor([&] { return IsViewable(Main()) && !IsIconic(Main()); }, 10000)) << "not restored";
    Xdotool("key --delay 250 alt+r Up Right Up Return");
    ASSERT_TRUE(WaitFor([&] { return !IsViewable(Main()); }, 10000)) << "the window did not make way";
    ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
    if (accept) {
      // The overlay takes the pointer's moves and clicks in the order they come: two corners.
      Xdotool("mousemove --sync 200 200");
      Xdotool("click 1");
      Xdotool("mousemove --sync 519 439");
      Xdotool("click 1");
    } else {
      Xdotool("key Escape");
    }
    EXPECT_TRUE(WaitFor([&] { return IsViewable(Main()) && !IsIconic(Main()); }, 10000))
        << "viewable " << IsViewable(Main()) << " " << XProp(Main(), "WM_STATE").toStdString()
        << XProp(Main(), "_NET_WM_STATE").toStdString() << RunTool("xwininfo", {"-id", Main()}).toStdString();
    Shot(QStringLiteral("showhide_after_selection_%1.png").arg(accept ? "accepted" : "cancelled"));
  }
}

TEST_F(ShowHideE2E, EveryShowStaysAfterTheNativeWindowWasMadeAgain) {
  Start({.on = OPT_TRAYICON | OPT_HOTKEYS, .off = kQuiet | OPT_TOPMOST});
  // Always On Top twice (View menu; it once made the native window anew at the next showing); then
  // hidden and shown once.
  for (int i = 0; i < 2; ++i) {
    Xdotool("windowactivate --sync " + Main());
    Xdotool("key --delay 250 alt+v Down Return");
    ASSERT_TRUE(WaitFor([&] { return XProp(Main(), "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE") == (i == 0); }, 10000));
  }
  Xdotool("key super+F11");
  ASSERT_TRUE(WaitFor([&] { return !IsViewable(Main()); }, 10000));
  Xdotool("key super+F11");
  ASSERT_TRUE(WaitFor([&] { return IsViewable(Main()) && !IsIconic(Main()); }, 10000));
  const QString main = Main();
  // What the window manager does to the window, as X events: an undone showing is a map
  // followed by an unmap the program did not ask for.
  QProcess xev;
  xev.start("stdbuf", {"-oL", "xev", "-id", main, "-event", "structure", "-event", "property"});  // each event as it comes
  ASSERT_TRUE(xev.waitForStarted(10000));
  QByteArray events;
  auto maps = [&](const char *what) {
    events += xev.readAllStandardOutput();
    return int(events.count(QByteArray(what) + " event"));
  };
  // xev listens once it reports a property this test sets on the window.
  ASSERT_TRUE(WaitFor([&] {
    RunTool("xprop", {"-id", main, "-f", "_VORLIX_TEST_MARK", "8s", "-set", "_VORLIX_TEST_MARK", "1"});
    return maps("PropertyNotify") > 0;
  }, 10000)) << "xev does not listen";
  int shows = 0, hides = 0;
  for (int i = 0; i < 14; ++i) {
    const bool tray = i >= 8;  // the hotkey, then the tray icon's left click
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(tray ? "tray" : "hotkey").arg(i).toStdString());
    const bool show = !IsViewable(main);
    if (tray)
      ClickTray(1);
    else
      Xdotool("key super+F11");
    if (show) {
      ++shows;
      ASSERT_TRUE(WaitFor([&] { return maps("MapNotify") >= shows && IsViewable(main) && !IsIconic(main); }, 10000))
          << "not shown: " << XProp(main, "WM_STATE").toStdString() << " " << main.toStdString() << " now "
          << Main().toStdString() << " " << events.toStdString();
      // Once the window manager has framed and painted it: nothing takes it down again.
      ASSERT_TRUE(WaitFor([&] { return windows_.Find(XProp(main, "WM_NAME").section('"', 1, 1).toUtf8()).has_value(); }, 10000));
      EXPECT_EQ(hides, maps("UnmapNotify")) << "the showing was undone at once: " << events.toStdString();
      if (maps("UnmapNotify") != hides) break;
    } else {
      ++hides;
      ASSERT_TRUE(WaitFor([&] { return maps("UnmapNotify") >= hides && !IsViewable(main); }, 10000))
          << "not hidden: " << main.toStdString() << " now " << Main().toStdString() << " " << events.toStdString()
          << " all: " << vorlix::test::WindowsOf(app_.processId(), "(^| - )Vorlix$", true).join(',').toStdString()
          << " viewable: " << vorlix::test::WindowsOf(app_.processId(), "(^| - )Vorlix$", false).join(',').toStdString();
    }
  }
  xev.kill();
  xev.waitForFinished();
}

// Always On Top through what a user does to the window, as the window manager keeps it: hidden and
// shown (two left clicks on the tray icon, Win+F11 twice with the pointer resting on the icon, or
// away from it, or not at all), then maximised by the window manager, maximised and restored, or
// full screen and back; each several times over. 2 s after the last step the window still has
// _NET_WM_STATE_ABOVE, and the program stores the option on as it ends. The rows run on a display
// of their own each (see CMakeLists.txt).
enum class HideShow { TrayClicks, HotkeyOverTray, Hotkey, None };

class AlwaysOnTopE2E : public ShowHideE2E, public ::testing::WithParamInterface<HideShow> {};

TEST_P(AlwaysOnTopE2E, StaysThroughHideShowMaximiseAndFullScreen) {
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_TRUE(vorlix::test::PutFirstInRecentFiles(clip));
  Start({.on = OPT_TRAYICON | OPT_HOTKEYS | OPT_TOPMOST, .off = kQuiet | OPT_AUTOPLAY});
  const QString clipTitle = QRegularExpression::escape(QFileInfo(clip).fileName());
  vorlix::test::PressKeys(main_, {"alt+f", "1"});
  ASSERT_TRUE(WaitFor([&] { return !vorlix::test::WindowsOf(app_.processId(), clipTitle).isEmpty(); }, 20000))
      << "the clip did not open";
  auto state = [&] { return XProp(Main(), "_NET_WM_STATE"); };
  auto has = [&](const char *atom) { return state().contains(QLatin1String(atom)); };
  auto maximised = [&] { return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ"); };
  auto wmctrl = [&](const char *how) { RunTool("wmctrl", {"-i", "-r", Main(), "-b", QLatin1String(how)}); };
  auto hideShow = [&] {
    const HideShow how = GetParam();
    if (how == HideShow::None) return;
    if (how == HideShow::HotkeyOverTray) {
      std::optional<QPoint> at;
      ASSERT_TRUE(WaitFor([&] { return (at = vorlix::test::TrayIconCentre()).has_value(); }, 10000)) << "no tray icon";
      Xdotool(QString("mousemove %1 %2").arg(at->x()).arg(at->y()));
    } else if (how == HideShow::Hotkey) {
      Xdotool("mousemove 960 1000");
    }
    for (const bool shown : {false, true}) {
      if (how == HideShow::TrayClicks)
        ClickTray(1);
      else
        Xdotool("key super+F11");
      ASSERT_TRUE(WaitFor([&] { return IsViewable(Main()) == shown && (!shown || !IsIconic(Main())); }, 10000))
          << (shown ? "not shown again" : "not hidden");
    }
  };
  auto maximise = [&] {
    wmctrl("add,maximized_vert,maximized_horz");
    EXPECT_TRUE(WaitFor(maximised, 10000)) << "not maximised: " << state().toStdString();
  };
  auto restore = [&] {
    wmctrl("remove,maximized_vert,maximized_horz");
    EXPECT_TRUE(WaitFor([&] { return !maximised(); }, 10000)) << "not restored: " << state().toStdString();
  };
  auto fullScreenAndBack = [&] {
    vorlix::test::PressKeys(Main(), {"f"});
    EXPECT_TRUE(WaitFor([&] { return has("_NET_WM_STATE_FULLSCREEN"); }, 10000)) << "no full screen";
    vorlix::test::PressKeys(Main(), {"f"});
    EXPECT_TRUE(WaitFor([&] { return !has("_NET_WM_STATE_FULLSCREEN") && IsViewable(Main()); }, 10000))
        << "full screen did not end: " << state().toStdString();
  };
  const struct {
    const char *what;
    std::vector<std::function<void()>> act;  // each step ends once the window manager shows it
    std::function<void()> undo;              // after the check, for the next row
  } steps[] = {
      {"maximised", {maximise}, restore},
      {"maximised and restored", {maximise, restore}, [] {}},
      {"full screen and back", {fullScreenAndBack}, [] {}},
  };
  for (int round = 1; round <= 3 && !HasFailure(); ++round) {
    for (const auto &step : steps) {
      SCOPED_TRACE(QStringLiteral("round %1, %2").arg(round).arg(step.what).toStdString());
      hideShow();
      if (HasFatalFailure()) return;
      for (const auto &act : step.act) act();
      // The state holds for 2 s after the last step.
      EXPECT_FALSE(WaitFor([&] { return !has("_NET_WM_STATE_ABOVE"); }, 2000))
          << "Always On Top lost: " << state().toStdString();
      EXPECT_TRUE(has("_NET_WM_STATE_ABOVE")) << state().toStdString();
      step.undo();
      if (HasFailure()) break;
    }
  }
  Shot(QStringLiteral("showhide_alwaysontop_%1.png").arg(int(GetParam())));
  vorlix::test::EndProgram(app_, VORLIX_EXE);
  namespace reg = platform::registry;
  reg::Key key;
  DWORD flags = 0;
  ASSERT_EQ(0, reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key));
  ASSERT_EQ(0, key.QueryDword("Flags", &flags));
  EXPECT_TRUE(flags & OPT_TOPMOST) << "the option was stored off";
}

std::string HideShowName(const ::testing::TestParamInfo<HideShow> &info) {
  static const char *const names[] = {"TrayClicks", "HotkeyOverTray", "Hotkey", "None"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Rows, AlwaysOnTopE2E,
                         ::testing::Values(HideShow::TrayClicks, HideShow::HotkeyOverTray, HideShow::Hotkey,
                                           HideShow::None),
                         HideShowName);

}  // namespace
