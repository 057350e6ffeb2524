// The timeline as a user drives it in the whole program: a recording made of one solid colour per
// second (and a tone) is opened with Ctrl+O; dragging the caret shows that second's picture; [ and
// ] set the start and end points at the caret; Space plays from the start point and pauses at the
// end point; F plays full screen, the floating controls hide while the pointer rests, and F brings
// the window back to where it was. A caret dragged past the strip's end shows the last frame.
#include "app/options.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "support/timelinestrip.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

using vorlix::test::GrabScreen;
using vorlix::test::RunTool;
using vorlix::test::WaitFor;
using vorlix::test::WindowRect;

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

std::string Describe(const QRect &r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

class TimelineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    home_ = QString::fromStdString(vorlix::test::TestHome());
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
    // The Silver style (MainFlags): the timeline's background is white, which the strip search looks for.
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.off = OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_HIGHLIGHTAREA |
                OPT_REMEMBERWINDOW | OPT_LIVEPREVIEW | OPT_AUTOPLAY | OPT_REPEAT | OPT_TRAYICON | OPT_HOTKEYS,
         .more = {{"MainFlags", 0x3F00u | 1u}}}));
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
  QString Window(const QString &pattern) { return vorlix::test::WaitForWindowOf(app_.processId(), pattern, 20000); }
  void Key(const QString &window, const QString &key) { vorlix::test::PressKeys(window, {key}); }

  // Starts the program and opens `clip` as a user does (Ctrl+O, its path, Return); `title`
  // matches the window's title once it is the document. Gives the main window, its rectangle and
  // the timeline strip in it.
  void StartAndOpen(const QString &clip, const QString &title, QString *main, std::optional<QRect> *windowed,
                    QRect *strip) {
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    *main = Window("Vorlix$");
    ASSERT_FALSE(main->isEmpty());
    ASSERT_TRUE(vorlix::test::OpenThroughTheOpenDialog(app_.processId(), *main, clip)) << "no Open dialog";
    ASSERT_FALSE(Window(title).isEmpty()) << "the clip did not open";
    *windowed = WindowRect(*main);
    ASSERT_TRUE(*windowed);
    ASSERT_TRUE(WaitFor([&] { return (*strip = vorlix::test::FindTimelineStrip(GrabScreen(), **windowed)).width() > 300; },
                        20000))
        << "no timeline strip in the window";
  }

  QProcess app_;
  QString home_, clip_;
};

TEST_F(TimelineE2E, DragMarkPlayToTheEndPointAndFullScreen) {
  // Ctrl+O, the clip's path, Return: the clip is the document and rests on its first frame.
  QString main;
  std::optional<QRect> windowed;
  QRect strip;
  ASSERT_NO_FATAL_FAILURE(StartAndOpen(clip_, "colours\\.mp4", &main, &windowed, &strip));
  const int y = strip.bottom() - 3;
  auto column = [&](int frame) { return strip.left() + (strip.width() - 1) * frame / 40; };
  // The view's middle, above the pane: the middle of the video.
  const QPoint videoMiddle(windowed->center().x() - 100, windowed->top() + (strip.top() - windowed->top()) / 2);
  auto shows = [&](int second) { return Nearest(GrabScreen().pixelColor(videoMiddle)) == second; };
  ASSERT_TRUE(WaitFor([&] { return shows(0); }, 20000)) << "the first frame is not red";

  // Dragging the caret to 2.5 s shows that second's colour.
  vorlix::test::DragPointer(QPoint(column(2), y), QPoint(column(25), y));
  EXPECT_TRUE(WaitFor([&] { return shows(2); }, 10000)) << "the caret drag did not seek to blue";
  // [ puts the start point at the caret: left of it the strip is shaded.
  Key(main, "bracketleft");
  EXPECT_TRUE(WaitFor([&] { return GrabScreen().pixel(column(10), y) == vorlix::test::kTimelineShaded; }, 5000))
      << "no start point shading";
  // To 3.5 s (from beside the start marker, which a press on it would drag) and ] for the end
  // point: right of it shaded too.
  vorlix::test::DragPointer(QPoint(column(30), y), QPoint(column(35), y));
  EXPECT_TRUE(WaitFor([&] { return shows(3); }, 10000));
  Key(main, "bracketright");
  EXPECT_TRUE(WaitFor([&] { return GrabScreen().pixel(column(39), y) == vorlix::test::kTimelineShaded; }, 5000))
      << "no end point shading";
  GrabScreen().copy(windowed->adjusted(0, strip.top() - windowed->top() - 60, 0, 0)).save(vorlix::test::ArtifactPath("e2e_timeline_pane.png"));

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
  EXPECT_TRUE(WaitFor([&] { floating = vorlix::test::FindTimelineStrip(GrabScreen(), bottom); return floating.width() > 600; }, 10000))
      << "no floating controls";
  GrabScreen().save(vorlix::test::ArtifactPath("e2e_timeline_fullscreen.png"));
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x()), "200"});
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x() + 5), "205"});
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::FindTimelineStrip(GrabScreen(), bottom).width() < 300; }, 10000)) << "the controls stayed";
  GrabScreen().save(vorlix::test::ArtifactPath("e2e_timeline_fullscreen_hidden.png"));
  // A move shows them again; F returns to the window as it was.
  RunTool("xdotool", {"mousemove", QString::number(screen.center().x() + 40), "240"});
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::FindTimelineStrip(GrabScreen(), bottom).width() > 600; }, 10000)) << "a move did not show them";
  Key(main, "f");
  std::optional<QRect> restored;
  EXPECT_TRUE(WaitFor([&] { restored = WindowRect(main); return restored && *restored == *windowed; }, 10000))
      << "not back in place: " << (restored ? Describe(*restored) : std::string("no window")) << " instead of "
      << Describe(*windowed);
}

}  // namespace

namespace {

TEST_F(TimelineE2E, DraggingTheCaretPastTheEndShowsTheLastFrame) {
  // Two seconds at 10 fps: red, and a white last frame.
  const QString clip = home_ + "/lastwhite.mp4";
  QFile::remove(clip);
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-filter_complex",
                               "color=c=0xFF0000:s=320x240:r=10:d=1.9[a];color=c=0xFFFFFF:s=320x240:r=10:d=0.1[b];"
                               "[a][b]concat=n=2:v=1:a=0[v]",
                               "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", clip});
  ASSERT_TRUE(QFile::exists(clip));
  QString main;
  std::optional<QRect> windowed;
  QRect strip;
  ASSERT_NO_FATAL_FAILURE(StartAndOpen(clip, "lastwhite\\.mp4", &main, &windowed, &strip));
  const int y = strip.bottom() - 3;
  const QPoint videoMiddle(windowed->center().x() - 100, windowed->top() + (strip.top() - windowed->top()) / 2);
  auto white = [&] {
    const QColor c = GrabScreen().pixelColor(videoMiddle);
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
  };
  auto red = [&] {
    const QColor c = GrabScreen().pixelColor(videoMiddle);
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
  };
  ASSERT_TRUE(WaitFor(red, 20000)) << "the first frame is not red";
  // Paused, the caret taken at 1.2 s and dragged past the strip's right end, the button still down
  // until the picture has followed each step.
  auto move = [&](int x) { RunTool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y)}); };
  move(strip.left() + (strip.width() - 1) * 12 / 20);
  RunTool("xdotool", {"mousedown", "1"});
  EXPECT_TRUE(WaitFor(red, 10000));
  move(strip.right() + 40);
  EXPECT_TRUE(WaitFor(white, 10000)) << "the last frame is not shown";
  RunTool("xdotool", {"mouseup", "1"});
  GrabScreen().copy(*windowed).save(vorlix::test::ArtifactPath("e2e_timeline_last_frame.png"));
  EXPECT_TRUE(white());
}

}  // namespace
