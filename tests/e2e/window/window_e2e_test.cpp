// The main window of the real program on the 1920 x 1080 test screen: at 144 dpi the rectangle
// it starts with, computed or remembered, is fitted with the window manager's frame into the work
// area of its monitor (xwininfo, _NET_FRAME_EXTENTS, _NET_WORKAREA); a run closed in full screen
// starts the next one where the window stood before full screen.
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

QRect WorkArea() {
  const QList<int> wa = Cardinals({"-root", "_NET_WORKAREA"});
  return wa.size() >= 4 ? QRect(wa[0], wa[1], wa[2], wa[3]) : QRect(0, 0, 1920, 1080);
}

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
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
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    const QString id = vorlix::test::WaitForWindowOf(app_.processId(), "^Vorlix$", 30000);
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
  namespace reg = platform::registry;
  const QString clip = QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain));
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_REMEMBERWINDOW,
       .off = OPT_TRAYICON | OPT_HOTKEYS | OPT_LIVEPREVIEW | OPT_MAXIMIZED | OPT_TOPMOST | OPT_AUTOPLAY,
       .more = {{"MainPosX", 300}, {"MainPosY", 150}, {"MainWidth", 1100}, {"MainHeight", 700}}}));
  {
    // The clip stands first in File's recent files: Alt+F, 1 opens it as a user does.
    reg::Key recent;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey + QStringLiteral("\\Recent File List"), &recent));
    recent.SetString("File1", clip);
    ASSERT_EQ(0, recent.Close());
  }
  const QString title = QRegularExpression::escape(QFileInfo(clip).fileName());
  app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Started, the window where the window manager keeps it with its frame once the frame is on.
  auto start = [&](QString *id) {
    app_.start(VORLIX_EXE, {});
    if (!app_.waitForStarted(10000)) return QRect();
    *id = vorlix::test::WaitForWindowOf(app_.processId(), "Vorlix$", 30000);
    QRect outer;
    WaitFor([&] { return !(outer = OuterRect(*id)).isEmpty(); }, 10000);
    return outer;
  };
  QString id;
  const QRect first = start(&id);
  ASSERT_FALSE(first.isEmpty()) << "the main window did not appear";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    vorlix::test::PressKeys(id, {"alt+f", "1"});
    ASSERT_TRUE(WaitFor([&] { return !vorlix::test::WindowsOf(app_.processId(), title).isEmpty(); }, 20000))
        << "the clip did not open";
    // Full screen as the window manager shows it: its state, the whole screen, no frame.
    vorlix::test::PressKeys(id, {"f"});
    ASSERT_TRUE(WaitFor(
        [&] {
          const auto rect = vorlix::test::WindowRect(id);
          return RunTool("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_FULLSCREEN") && rect &&
                 rect->contains(QRect(0, 0, 1920, 1080));
        },
        20000))
        << "full screen did not come";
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

}  // namespace
