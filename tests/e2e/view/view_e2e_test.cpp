// The main view with the real program, as a user sees it: with nothing open and live preview on it
// shows a window under the record rectangle live; a recording of the whole screen, started by a
// second instance's -record and stopped with Win+F12 while a test window changes colour, opens and
// plays in the view, inside a one-pixel dark frame, and comes to rest on its first frame.
#include "app/options.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <optional>
#include <set>

namespace {

const QColor kWorkspace(0x20, 0x20, 0x20);
const QColor kVideoFrame(0x28, 0x28, 0x28);

using vorlix::test::GrabScreen;
using vorlix::test::RunTool;
using vorlix::test::WaitFor;

// The bounding box of the pixels of one colour.
QRect BoundsOf(const QImage &img, QColor c) {
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == c) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The view's client area in a picture of the main window: its top row and left column are the
// workspace colour from corner to corner (the video keeps a margin), text elsewhere may not be.
QRect ViewBounds(const QImage &img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x + 50 < img.width(); ++x) {
      int run = 0;
      while (x + run < img.width() && img.pixelColor(x + run, y) == kWorkspace) ++run;
      if (run < 50) {
        x += run;
        continue;
      }
      int down = 0;
      while (y + down < img.height() && img.pixelColor(x, y + down) == kWorkspace) ++down;
      return QRect(x, y, run, down);
    }
  return QRect();
}

// A borderless top-level window that cycles through colours.
class ColourWindow : public QWidget {
 public:
  ColourWindow(QRect r, std::vector<QColor> colours, int periodMs)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), colours_(std::move(colours)) {
    setAutoFillBackground(true);
    setGeometry(r);
    Paint();
    if (periodMs > 0) {
      connect(&timer_, &QTimer::timeout, this, [this] {
        index_ = (index_ + 1) % colours_.size();
        Paint();
      });
      timer_.start(periodMs);
    }
    show();
  }

 private:
  void Paint() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colours_[index_]);
    setPalette(pal);
    update();
  }
  std::vector<QColor> colours_;
  size_t index_ = 0;
  QTimer timer_;
};

// The program's main window (title "Vorlix" or "<file> - Vorlix") and its root rectangle.
std::optional<std::pair<QString, QRect>> MainWindow(qint64 pid) {
  const QString wid = vorlix::test::WindowsOf(pid, "Vorlix$").value(0);
  if (wid.isEmpty()) return std::nullopt;
  const auto rect = vorlix::test::WindowRect(wid);
  if (!rect) return std::nullopt;
  return std::pair(wid, *rect);
}

class ViewE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = vorlix::test::FreshDir("view_recordings");
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  void WriteOptions(DWORD on, DWORD off, QRect rec) {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = on,
         .off = off | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_HIGHLIGHTAREA |
                OPT_REMEMBERWINDOW,
         .record = rec,
         .outputDir = outDir_,
         .more = {{"RecordHK", 0x087B}}}));
  }

  void StartProgram() {
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return MainWindow(app_.processId()).has_value(); }, 30000)) << "no main window";
  }

  // The view's client rectangle on the screen: where the workspace colour is.
  std::optional<QRect> ViewRect() {
    const QRect b = ViewBounds(GrabScreen(QGuiApplication::primaryScreen()->geometry()));
    if (b.isEmpty()) return std::nullopt;
    return b;
  }

  QProcess app_;
  QString outDir_;
};

// A FIFO that nobody writes to, opened with File > Open: the window answers at once and the player
// says it cannot play it, where opening it used to wait for a writer for ever.
TEST_F(ViewE2E, AFifoOpenedNeitherFreezesTheWindowNorWaitsForAWriter) {
  const QString fifo = vorlix::test::FreshDir("view_fifo") + "/stalled.mp4";
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString boxes = vorlix::test::FreshDir("view_fifo_boxes") + "/boxes.log";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VORLIX_TEST_MESSAGEBOX_LOG", boxes);
  app_.setProcessEnvironment(env);
  WriteOptions(OPT_AUTOPLAY, OPT_LIVEPREVIEW | OPT_TRAYICON, QRect(0, 0, 640, 360));
  StartProgram();
  const QString main = vorlix::test::WaitForWindowOf(app_.processId(), "Vorlix$", 20000);
  ASSERT_FALSE(main.isEmpty());
  ASSERT_TRUE(vorlix::test::OpenThroughTheOpenDialog(app_.processId(), main, fifo)) << "no Open dialog";
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), "stalled\\.mp4", 20000).isEmpty()) << "not opened";
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait"})) << "the window does not answer";
  ASSERT_TRUE(WaitFor([&] { return vorlix::test::FileLines(boxes).join('\n').contains("[Player Error]"); }, 20000))
      << vorlix::test::FileLines(boxes).join('\n').toStdString();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));
}

TEST_F(ViewE2E, LivePreviewWithNothingOpenShowsTheRecordRectangle) {
  const QColor blue(0, 160, 255);
  ColourWindow pattern(QRect(20, 20, 320, 240), {blue}, 0);
  ASSERT_TRUE(WaitFor([&] { return GrabScreen(QRect(180, 140, 1, 1)).pixelColor(0, 0) == blue; }, 10000));
  WriteOptions(OPT_LIVEPREVIEW, OPT_TRAYICON, QRect(60, 60, 240, 160));
  StartProgram();
  std::optional<QRect> view;
  ASSERT_TRUE(WaitFor(
      [&] {
        view = ViewRect();
        if (!view) return false;
        const QImage img = GrabScreen(*view);
        return img.pixelColor(img.width() / 2, img.height() / 2) == blue;
      },
      20000))
      << "the preview does not show the window under the record rectangle";
  GrabScreen(QGuiApplication::primaryScreen()->geometry()).copy(view->adjusted(-300, -60, 300, 120))
      .save(vorlix::test::ArtifactPath("e2e_view_live_preview.png"));
}

TEST_F(ViewE2E, ARecordingOfTheScreenPlaysInTheViewAndRestsOnItsFirstFrame) {
  const std::vector<QColor> colours = {QColor(255, 0, 0), QColor(0, 200, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
  ColourWindow changing(QRect(20, 20, 320, 240), colours, 250);
  WriteOptions(OPT_AUTOPLAY | OPT_HOTKEYS | OPT_TRAYICON, OPT_LIVEPREVIEW | OPT_REPEAT, QRect(0, 0, 1920, 1080));
  StartProgram();

  // The view's client area at 1000 x 700.
  std::optional<QRect> view;
  ASSERT_TRUE(WaitFor([&] { return (view = ViewRect()).has_value(); }, 10000));
  const auto main = MainWindow(app_.processId());
  ASSERT_TRUE(main);
  RunTool("xdotool", {"windowsize", main->first, QString::number(main->second.width() + 1000 - view->width()),
                      QString::number(main->second.height() + 700 - view->height())});
  ASSERT_TRUE(WaitFor([&] { return (view = ViewRect()) && view->size() == QSize(1000, 700); }, 10000))
      << (view ? view->width() : 0) << "x" << (view ? view->height() : 0);

  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  const QString file = vorlix::test::WaitForRecording(outDir_, 20000);
  ASSERT_FALSE(file.isEmpty());
  QElapsedTimer recording;
  recording.start();
  WaitFor([&] { return recording.elapsed() >= 2500; }, 5000);  // the colours keep changing meanwhile
  ASSERT_EQ("", RunTool("xdotool", {"key", "super+F12"}));

  // The recording opens and plays: the picture inside the dark frame changes. Positions are
  // taken from the frame as found, since the window comes back from the tray at its own size.
  std::set<QRgb> seen;
  QRect mainRect, viewRect, frameRect;
  QImage viewShot;
  auto look = [&] {
    const auto m = MainWindow(app_.processId());
    if (!m) return false;
    mainRect = m->second;
    // The whole screen: the window manager's idea of the client's position is not exact.
    const QImage shot = GrabScreen(QGuiApplication::primaryScreen()->geometry());
    viewRect = ViewBounds(shot);
    if (viewRect.isEmpty()) return false;
    viewShot = shot.copy(viewRect);
    frameRect = BoundsOf(viewShot, kVideoFrame);
    if (frameRect.width() <= 100 || frameRect.height() <= 100) return false;
    // The view's exact edges: from the frame's middle outwards through the workspace colour.
    const QRect f = frameRect.translated(viewRect.topLeft());
    const QPoint c = f.center();
    int l = f.left() - 1, r = f.right() + 1, t = f.top() - 1, b = f.bottom() + 1;
    while (l > 0 && shot.pixelColor(l - 1, c.y()) == kWorkspace) --l;
    while (r + 1 < shot.width() && shot.pixelColor(r + 1, c.y()) == kWorkspace) ++r;
    while (t > 0 && shot.pixelColor(c.x(), t - 1) == kWorkspace) --t;
    while (b + 1 < shot.height() && shot.pixelColor(c.x(), b + 1) == kWorkspace) ++b;
    viewRect = QRect(QPoint(l, t), QPoint(r, b));
    viewShot = shot.copy(viewRect);
    frameRect = f.translated(-viewRect.topLeft());
    return true;
  };
  // The test window's middle inside the video.
  auto probe = [&] {
    return frameRect.topLeft() + QPoint(1 + 180 * (frameRect.width() - 2) / 1920, 1 + 140 * (frameRect.height() - 2) / 1080);
  };
  const bool played = WaitFor(
      [&] {
        if (look()) seen.insert(viewShot.pixel(probe()));
        return seen.size() >= 2;
      },
      30000);
  viewShot.save(vorlix::test::ArtifactPath("e2e_view_playing_seen.png"));
  ASSERT_TRUE(played) << "the recording did not play in the view: frame " << frameRect.width() << "x"
                      << frameRect.height() << ", " << seen.size() << " colours";

  // At its end it rests on the first frame: the picture holds still and shows what the file's
  // first frame shows under the test window. The colour (the conversions to RGB of the player and
  // of ffmpeg differ a little) is the nearest of the test window's colours.
  const QString first = QDir(outDir_).filePath("first.png");
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", file, "-frames:v", "1", first});
  const QImage firstFrame(first);
  ASSERT_FALSE(firstFrame.isNull());
  auto nearest = [&](QColor c) {
    int best = 0, bestDistance = INT_MAX;
    for (size_t i = 0; i < colours.size(); ++i) {
      const int d = std::abs(colours[i].red() - c.red()) + std::abs(colours[i].green() - c.green()) +
                    std::abs(colours[i].blue() - c.blue());
      if (d < bestDistance) bestDistance = d, best = int(i);
    }
    return best;
  };
  const QColor expected = firstFrame.pixelColor(180, 140);
  // A player held up by a busy machine also stands still for a moment in the middle of the clip:
  // at rest means still and on the first frame's picture (a frame in the middle with that colour
  // shows for a quarter of a second, less than the still look).
  QImage still;
  QColor shown;
  EXPECT_TRUE(WaitFor(
      [&] {
        if (!look()) return false;
        still = viewShot;
        shown = viewShot.pixelColor(probe());
        if (nearest(shown) != nearest(expected)) return false;
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 400) {
          QThread::msleep(50);
          if (!look() || viewShot != still) return false;
        }
        return true;
      },
      20000))
      << "the picture did not come to rest on the first frame: first frame " << expected.name().toStdString()
      << ", shown " << shown.name().toStdString();

  // With the client area at 1000 x 700 the frame lies one pixel around 976 x 549 at (12, 75).
  const auto again = MainWindow(app_.processId());
  ASSERT_TRUE(again);
  RunTool("xdotool", {"windowsize", again->first, QString::number(again->second.width() + 1000 - viewRect.width()),
                      QString::number(again->second.height() + 700 - viewRect.height())});
  EXPECT_TRUE(WaitFor([&] { return look() && viewRect.size() == QSize(1000, 700) && frameRect == QRect(11, 74, 978, 551); },
                      10000))
      << "view " << viewRect.width() << "x" << viewRect.height() << ", frame at " << frameRect.x() << ","
      << frameRect.y() << " " << frameRect.width() << "x" << frameRect.height();
  GrabScreen(QGuiApplication::primaryScreen()->geometry()).copy(viewRect.adjusted(-300, -60, 300, 120))
      .save(vorlix::test::ArtifactPath("e2e_view_playing.png"));
}

}  // namespace

namespace {

// A clip of one colour, made with ffmpeg.
QString SolidClip(const QString &dir, const char *name, const char *colour) {
  const QString path = dir + "/" + name + ".mp4";
  QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               QStringLiteral("color=c=%1:size=640x360:rate=30:duration=3").arg(colour), "-c:v",
                               "libx264", "-pix_fmt", "yuv420p", path});
  return QFileInfo::exists(path) ? path : QString();
}

}  // namespace

// Always On Top on and off, then Show/Hide: the window the program shows afterwards still paints
// what it plays. A second file opened then shows its own picture in the view (it used to keep the
// first file's last picture: the X window had been made anew under the widgets).
TEST_F(ViewE2E, AfterAlwaysOnTopAndShowHideTheNextFileShowsItsOwnPicture) {
  const QString dir = vorlix::test::FreshDir("view_two_clips");
  const QString red = SolidClip(dir, "red", "red"), blue = SolidClip(dir, "blue", "blue");
  ASSERT_FALSE(red.isEmpty());
  ASSERT_FALSE(blue.isEmpty());
  WriteOptions(OPT_HOTKEYS | OPT_TRAYICON, OPT_LIVEPREVIEW | OPT_AUTOPLAY | OPT_TOPMOST, QRect(0, 0, 640, 360));
  StartProgram();
  auto main = [&] { return vorlix::test::WindowsOf(app_.processId(), "Vorlix$").value(0); };
  // File > Open as a user does it: Ctrl+O, the path typed, Enter.
  auto open = [&](const QString &path) {
    if (!vorlix::test::OpenThroughTheOpenDialog(app_.processId(), main(), path)) return false;
    return !vorlix::test::WaitForWindowOf(app_.processId(), QRegularExpression::escape(QFileInfo(path).fileName()) + " - Vorlix$",
                                          20000)
                .isEmpty();
  };
  // The colour in the middle of the view on the screen.
  QColor shown;
  auto shows = [&](auto isColour) {
    return WaitFor(
        [&] {
          const std::optional<QRect> view = ViewRect();
          if (!view) return false;
          shown = GrabScreen(QRect(view->center(), QSize(1, 1))).pixelColor(0, 0);
          return isColour(shown);
        },
        20000);
  };
  auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
  auto isBlue = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };

  ASSERT_TRUE(open(red)) << "the first file did not open";
  ASSERT_TRUE(shows(isRed)) << "the first file's picture: " << shown.name().toStdString();
  // View > Always On Top, on and then off.
  for (int i = 0; i < 2; ++i) {
    RunTool("xdotool", {"windowactivate", "--sync", main()});
    RunTool("xdotool", {"key", "--clearmodifiers", "--delay", "250", "alt+v", "Down", "Return"});
    ASSERT_TRUE(WaitFor(
        [&] { return RunTool("xprop", {"-id", main(), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE") == (i == 0); },
        10000))
        << "Always On Top " << (i == 0 ? "on" : "off");
  }
  // Win+F11 twice: hidden to the tray and shown again.
  RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
  ASSERT_TRUE(WaitFor([&] { return main().isEmpty(); }, 10000)) << "not hidden";
  RunTool("xdotool", {"key", "--clearmodifiers", "super+F11"});
  ASSERT_TRUE(WaitFor([&] { return !main().isEmpty(); }, 10000)) << "not shown again";

  ASSERT_TRUE(open(blue)) << "the second file did not open";
  const bool second = shows(isBlue);
  GrabScreen(QGuiApplication::primaryScreen()->geometry()).save(vorlix::test::ArtifactPath("e2e_view_second_file.png"));
  EXPECT_TRUE(second) << "the view shows " << shown.name().toStdString() << " instead of the second file's blue";
}
