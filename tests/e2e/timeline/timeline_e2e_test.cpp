// The timeline as a user drives it in the whole program: a recording made of one solid colour per
// second (and a tone) is opened with Ctrl+O; dragging the caret shows that second's picture; [ and
// ] set the start and end points at the caret; Space plays from the start point and pauses at the
// end point; F plays full screen, the floating controls hide while the pointer rests, and F brings
// the window back to where it was.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/testenv.h"
#include "support/timelinestrip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>

namespace reg = platform::registry;

namespace {

bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
  return true;
}

QString RunTool(const QString &program, const QStringList &args, int timeoutMs = 20000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

std::optional<QRect> WindowRect(const QString &wid) {
  const QString geo = RunTool("xdotool", {"getwindowgeometry", "--shell", wid});
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString &line : geo.split('\n')) {
    const auto kv = line.split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "X") x = kv[1].toInt();
    if (kv[0] == "Y") y = kv[1].toInt();
    if (kv[0] == "WIDTH") w = kv[1].toInt();
    if (kv[0] == "HEIGHT") h = kv[1].toInt();
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return QRect(x, y, w, h);
}

// The clip's colours, one per second.
const QColor kColours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};

int Nearest(QColor c) {
  int best = 0, bestDistance = INT_MAX;
  for (int i = 0; i < 4; ++i) {
    const int d = std::abs(kColours[i].red() - c.red()) + std::abs(kColours[i].green() - c.green()) +
                  std::abs(kColours[i].blue() - c.blue());
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

class TimelineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    home_ = QString::fromStdString(vorlix::test::TestHome());
    artifacts_ = QString::fromStdString(vorlix::test::ArtifactDir());
    clip_ = home_ + "/colours.mp4";
    QFile::remove(clip_);
    // Four seconds at 10 fps: red, green, blue, yellow, with a 440 Hz tone.
    const QString colours =
        "color=c=0xFF0000:s=320x240:r=10:d=1[a];color=c=0x00FF00:s=320x240:r=10:d=1[b];"
        "color=c=0x0000FF:s=320x240:r=10:d=1[c];color=c=0xFFFF00:s=320x240:r=10:d=1[d];"
        "[a][b][c][d]concat=n=4:v=1:a=0[v]";
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=4", "-filter_complex", colours,
                                 "-map", "[v]", "-map", "0:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10",
                                 "-c:a", "aac", "-shortest", clip_});
    ASSERT_TRUE(QFile::exists(clip_));
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    DWORD flags = 0x4033035C;
    flags &= ~(OPT_CHECKUPDATES | OPT_AUTOSTART | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_COUNTDOWN |
               OPT_PLAYSOUND | OPT_HIGHLIGHTAREA | OPT_REMEMBERWINDOW | OPT_LIVEPREVIEW | OPT_AUTOPLAY | OPT_REPEAT |
               OPT_TRAYICON | OPT_HOTKEYS);
    key.SetDword("Flags", flags);
    key.SetDword("DPI", (96u << 16) | 96u);
    // The Silver style: the timeline's background is white, which the strip search looks for.
    key.SetDword("MainFlags", 0x3F00u | 1u);
    ASSERT_EQ(0, key.Close());
  }
  void TearDown() override {
    if (app_.state() == QProcess::NotRunning) return;
    RunTool(VORLIX_EXE, {"-exit"});
    if (!app_.waitForFinished(20000)) app_.kill();
    app_.waitForFinished();
  }
  QString Window(const QString &pattern) {
    QString id;
    WaitFor(
        [&] {
          id = RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app_.processId()), "--name", pattern})
                   .section('\n', 0, 0);
          return !id.isEmpty();
        },
        20000);
    return id;
  }
  void Key(const QString &window, const QString &key) {
    RunTool("xdotool", {"windowactivate", "--sync", window});
    RunTool("xdotool", {"key", "--clearmodifiers", key});
  }
  void Drag(QPoint from, QPoint to) {
    RunTool("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    RunTool("xdotool", {"mousedown", "1"});
    for (int i = 1; i <= 4; ++i) {
      const QPoint p = from + (to - from) * i / 4;
      RunTool("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    }
    RunTool("xdotool", {"mouseup", "1"});
  }

  QProcess app_;
  QString home_, artifacts_, clip_;
};

TEST_F(TimelineE2E, DragMarkPlayToTheEndPointAndFullScreen) {
  app_.setProcessChannelMode(QProcess::ForwardedChannels);
  app_.start(VORLIX_EXE, {});
  ASSERT_TRUE(app_.waitForStarted(10000));
  const QString main = Window("Vorlix$");
  ASSERT_FALSE(main.isEmpty());

  // Ctrl+O, the clip's path, Return: the clip is the document and rests on its first frame.
  Key(main, "ctrl+o");
  const QString open = Window("^Open$");
  ASSERT_FALSE(open.isEmpty()) << "no Open dialog";
  RunTool("xdotool", {"windowactivate", "--sync", open});
  RunTool("xdotool", {"type", "--delay", "10", clip_});
  RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
  ASSERT_FALSE(Window("colours\\.mp4").isEmpty()) << "the clip did not open";
  const std::optional<QRect> windowed = WindowRect(main);
  ASSERT_TRUE(windowed);

  QRect strip;
  ASSERT_TRUE(WaitFor([&] { return (strip = vorlix::test::FindTimelineStrip(Screen(), *windowed)).width() > 300; }, 20000))
      << "no timeline strip in the window";
  const int y = strip.bottom() - 3;
  auto column = [&](int frame) { return strip.left() + (strip.width() - 1) * frame / 40; };
  // The view's middle, above the pane: the middle of the video.
  const QPoint videoMiddle(windowed->center().x() - 100, windowed->top() + (strip.top() - windowed->top()) / 2);
  auto shows = [&](int second) { return Nearest(Screen().pixelColor(videoMiddle)) == second; };
  ASSERT_TRUE(WaitFor([&] { return shows(0); }, 20000)) << "the first frame is not red";

  // Dragging the caret to 2.5 s shows that second's colour.
  Drag(QPoint(column(2), y), QPoint(column(25), y));
  EXPECT_TRUE(WaitFor([&] { return shows(2); }, 10000)) << "the caret drag did not seek to blue";
  // [ puts the start point at the caret: left of it the strip is shaded.
  Key(main, "bracketleft");
  EXPECT_TRUE(WaitFor([&] { return Screen().pixel(column(10), y) == vorlix::test::kTimelineShaded; }, 5000))
      << "no start point shading";
  // To 3.5 s (from beside the start marker, which a press on it would drag) and ] for the end
  // point: right of it shaded too.
  Drag(QPoint(column(30), y), QPoint(column(35), y));
  EXPECT_TRUE(WaitFor([&] { return shows(3); }, 10000));
  Key(main, "bracketright");
  EXPECT_TRUE(WaitFor([&] { return Screen().pixel(column(39), y) == vorlix::test::kTimelineShaded; }, 5000))
      << "no end point shading";
  Screen().copy(windowed->adjusted(0, strip.top() - windowed->top() - 60, 0, 0)).save(artifacts_ + "/e2e_timeline_pane.png");

  // Space: from the end point it goes back to the start point (blue), plays, and pauses at the end
  // point (yellow, standing still).
  Key(main, "space");
  EXPECT_TRUE(WaitFor([&] { return shows(2); }, 10000)) << "play did not start from the start point";
  EXPECT_TRUE(WaitFor([&] { return shows(3); }, 10000)) << "playback did not reach the end point";
  QThread::msleep(800);
  EXPECT_TRUE(shows(3)) << "playback went on past the end point";

  // F: full screen, the controls float; resting in the view hides them.
  Key(main, "f");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Where the floating controls rest: two thirds of the width, centred, on the bottom edge.
  const QRect bottom(screen.left() + screen.width() / 6, screen.bottom() - 200, 2 * screen.width() / 3, 200);
  EXPECT_TRUE(WaitFor([&] { auto r = WindowRect(main); return r && r->contains(screen); }, 10000)) << "not full screen";
  QRect floating;
  EXPECT_TRUE(WaitFor([&] { floating = vorlix::test::FindTimelineStrip(Screen(), bottom); return floating.width() > 600; }, 10000))
      << "no floating controls";
  Screen().save(artifacts_ + "/e2e_timeline_fullscreen.png");
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x()), "200"});
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x() + 5), "205"});
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::FindTimelineStrip(Screen(), bottom).width() < 300; }, 10000)) << "the controls stayed";
  Screen().save(artifacts_ + "/e2e_timeline_fullscreen_hidden.png");
  // A move shows them again; F returns to the window as it was.
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x() + 40), "240"});
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::FindTimelineStrip(Screen(), bottom).width() > 600; }, 10000)) << "a move did not show them";
  Key(main, "f");
  EXPECT_TRUE(WaitFor([&] { auto r = WindowRect(main); return r && *r == *windowed; }, 10000)) << "not back in place";
}

}  // namespace
