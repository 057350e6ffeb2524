// The program on a scaled desktop, as a user has it: a display of its own whose X resources say
// `Xft.dpi: N` (tests/support/desktopdpi.sh), and for one row a Qt scale factor given to the
// program alone (QT_SCALE_FACTOR=2 at 96 dpi). Each way of choosing what to record (full screen,
// a custom region drawn with two clicks, a window picked, a preset placed by a click) is recorded
// and the video checked against the screen: its size with ffprobe, its picture against a screen
// picture taken before the program ran. The screen shows a desktop of coloured blocks that differ
// from block to block without repeating, so that a rectangle taken in other pixels than the
// screen's (Qt's scaled ones) shows as another picture. While a region records, the region border
// shows just outside it, 5 pixels scaled to the DPI, and the pointer with its highlight is in the
// video where the pointer stands. The live preview shows the record rectangle one to one. Stored
// options: the "DPI" value is the desktop's, a change of it between two runs resets the stored
// rectangles, and the window's stored rectangle and pane width come back as they were stored at
// the same DPI.
//
// The row comes from the environment (tests/e2e/dpi/CMakeLists.txt): VORLIX_TEST_ROW names it,
// VORLIX_TEST_DPI is the DPI the program must work at, VORLIX_TEST_PROGRAM_ENV holds NAME=value
// pairs (separated by ';') given to the program only.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace reg = platform::registry;

namespace {

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kBlockPx = 48;

QString Xdotool(const QString &args) { return RunTool("xdotool", args.split(' ', Qt::SkipEmptyParts)); }

// A block's colour: a hash of its position and the picture's seed, never the same pattern twice.
QRgb BlockColour(int bx, int by, quint32 seed) {
  quint32 h = quint32(bx) * 0x9E3779B1u ^ quint32(by) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // Channels away from black and white, so every block stands apart from the program's frames.
  return qRgb(32 + int(h & 0xBF), 32 + int((h >> 8) & 0xBF), 32 + int((h >> 16) & 0xBF));
}

// Blocks of a seed's colours counted from the window's own origin.
class BlockPicture : public QWidget {
 public:
  explicit BlockPicture(quint32 seed) : seed_(seed) {}
  // The colour the picture shows at its own point p.
  QRgb ColourAt(QPoint p) const { return BlockColour(p.x() / kBlockPx, p.y() / kBlockPx, seed_); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    for (int y = 0; y < height(); y += kBlockPx)
      for (int x = 0; x < width(); x += kBlockPx) p.fillRect(x, y, kBlockPx, kBlockPx, QColor(ColourAt({x, y})));
  }

 private:
  quint32 seed_;
};

// Where the X server has a window of ours, in root coordinates (Qt may not know yet where the
// window manager put it).
QRect RootRect(const QWidget &w) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  QRect r;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t id = xcb_window_t(w.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    auto *at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    if (geo && at) r = QRect(at->dst_x, at->dst_y, geo->width, geo->height);
    free(geo);
    free(at);
  }
  xcb_disconnect(c);
  return r;
}

// The row of the table this process runs.
struct Row {
  QString name = qEnvironmentVariable("VORLIX_TEST_ROW", "xft96");
  int dpi = qEnvironmentVariableIntValue("VORLIX_TEST_DPI") > 0 ? qEnvironmentVariableIntValue("VORLIX_TEST_DPI") : 96;
  QProcessEnvironment ProgramEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : qEnvironmentVariable("VORLIX_TEST_PROGRAM_ENV").split(';', Qt::SkipEmptyParts)) {
      const int eq = pair.indexOf('=');
      if (eq > 0) env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return env;
  }
};

// Mean difference per channel between two pictures of one size, over every second pixel outside
// `leaveOut`.
double MeanDifference(const QImage &a, const QImage &b, const QRect &leaveOut = {}) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size() || x.isNull()) return 255;
  double sum = 0;
  long n = 0;
  for (int row = 0; row < x.height(); row += 2) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); col += 2) {
      if (leaveOut.contains(col, row)) continue;
      ++n;
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
  }
  return n ? sum / (3.0 * n) : 255;
}

std::map<QString, DWORD> StoredDwords(const QStringList &names) {
  std::map<QString, DWORD> values;
  reg::Key key;
  if (reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) != 0) return values;
  for (const QString &name : names) {
    DWORD v = 0;
    if (key.QueryDword(name, &v) == 0) values[name] = v;
  }
  return values;
}

class DesktopDpiE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(QSize(kScreenW, kScreenH), screen) << "this test's own widgets must count screen pixels";
    outDir_ = vorlix::test::FreshDir("dpi-recordings");
    // The desktop: at the bottom of the window manager's stack, below every window.
    desktop_.emplace(1);
    desktop_->setWindowTitle(QStringLiteral("dpi e2e desktop"));
    desktop_->setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
    desktop_->setGeometry(0, 0, kScreenW, kScreenH);
    desktop_->show();
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  QString Artifact(const QString &what) const {
    return vorlix::test::ArtifactPath(QStringLiteral("e2e_dpi_%1_%2.png").arg(row_.name, what));
  }

  // The screen as it stands before the program runs: what a recording of it must show. Taken once
  // every given window shows its blocks where the X server has it.
  QImage Reference(const std::vector<const BlockPicture *> &windows) {
    QImage shot;
    std::string why;
    const bool ready = WaitFor(
        [&] {
          shot = vorlix::test::GrabScreen().convertToFormat(QImage::Format_RGB32);
          if (shot.size() != QSize(kScreenW, kScreenH)) return false;
          std::vector<QRect> rects;
          for (const BlockPicture *w : windows) rects.push_back(RootRect(*w));
          for (size_t i = 0; i < windows.size(); ++i) {
            const BlockPicture *w = windows[i];
            const QRect r = rects[i];
            why = QStringLiteral("%1 at %2,%3 %4x%5").arg(w->windowTitle()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
            if (!w->isVisible() || r.isEmpty()) return false;
            // Well inside a block at the centre and near two corners, where no later window covers it.
            for (const QPoint p : {r.center() - r.topLeft(), QPoint(10, 10), QPoint(r.width() - 10, r.height() - 10)}) {
              if (std::any_of(rects.begin() + i + 1, rects.end(), [&](const QRect &o) { return o.contains(r.topLeft() + p); }))
                continue;
              if ((shot.pixel(r.topLeft() + p) & 0xFFFFFF) != (w->ColourAt(p) & 0xFFFFFF)) {
                why += QStringLiteral(": %1 at %2,%3 instead of %4").arg(shot.pixel(r.topLeft() + p) & 0xFFFFFF, 6, 16).arg(p.x()).arg(p.y()).arg(w->ColourAt(p) & 0xFFFFFF, 6, 16).toStdString();
                return false;
              }
            }
          }
          return true;
        },
        20000);
    if (!ready) shot.save(Artifact("pictures_not_shown"));
    EXPECT_TRUE(ready) << "the test's pictures did not show: " << why;
    return shot;
  }

  void StartProgram(const vorlix::test::RunOptions &options) {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(options));
    app_.setProcessEnvironment(row_.ProgramEnvironment());
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return !MainWindow().isEmpty(); }, 30000)) << "the main window did not appear";
    Xdotool("windowactivate --sync " + MainWindow());
  }
  // Options for a recording: no effects, no sound, no countdown, no first-recording balloon over
  // the screen, the region border on (it must stay out of the picture), the rectangles taken at
  // this row's DPI.
  vorlix::test::RunOptions RecordingOptions() const {
    return {.on = OPT_TRAYICON | OPT_HIGHLIGHTAREA,
            .off = OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW |
                   OPT_HOTKEYS | OPT_FIRSTRECORDING,
            .record = QRect(100, 100, 320, 240),
            .outputDir = outDir_,
            .more = {{"Effects", 0}},
            .dpi = DWORD(row_.dpi)};
  }
  QString MainWindow() { return vorlix::test::WindowsOf(app_.processId(), "(^| - )Vorlix$").value(0); }
  // The selection overlay: a viewable window of the program over the whole screen.
  bool OverlayShown() {
    for (const QString &id : vorlix::test::WindowsOf(app_.processId(), "Vorlix")) {
      const auto r = vorlix::test::WindowRect(id);
      if (r && r->size() == QSize(kScreenW, kScreenH)) return true;
    }
    return false;
  }
  // Keys into the main window's Record menu (Alt+R, then the keys given).
  void RecordMenu(const QString &keys) {
    Xdotool("windowactivate --sync " + MainWindow());
    Xdotool("key --delay 250 alt+r " + keys);
  }

  struct Recording {
    QSize size;     // the video's, by ffprobe
    QImage frame;   // its 21st picture
    QImage screen;  // the screen while it recorded
  };
  // Records with -record twice. While it records, the screen picture kept is the first one that
  // `wanted` accepts (a blinking border at its strongest), or the last one after 10 s.
  Recording Record(const std::function<bool(const QImage &)> &wanted = nullptr) {
    const QStringList before = QDir(outDir_).entryList({"*.mp4"});
    RunTool(VORLIX_EXE, {"-record"});
    const QString file = vorlix::test::WaitForRecording(outDir_, 30000, before);
    EXPECT_FALSE(file.isEmpty()) << "no recording began";
    if (file.isEmpty()) return {};
    EXPECT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
    QImage screen;
    WaitFor([&] {
      screen = vorlix::test::GrabScreen().convertToFormat(QImage::Format_RGB32);
      return !wanted || wanted(screen);
    }, 10000);
    RunTool(VORLIX_EXE, {"-record"});
    EXPECT_TRUE(WaitFor([&] { return !MainWindow().isEmpty(); }, 30000)) << "the window did not come back";
    QSize size;
    if (auto probe = vorlix::test::Probe(file.toStdString(), false); probe && !probe->streams.empty())
      size = QSize(probe->streams.front().width, probe->streams.front().height);
    const QString png = QDir(outDir_).filePath("frame.png");
    QFile::remove(png);
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", file, "-vf", "select=eq(n\\,20)", "-frames:v", "1", png});
    return {size, QImage(png).convertToFormat(QImage::Format_RGB32), screen};
  }

  // The recording shows the screen rectangle `expected`, and only that; with `highlightAt` (a
  // screen point) the pointer and its highlight, yellow at 40 %, are drawn there and nowhere else.
  void ExpectRecorded(const Recording &recording, const QImage &reference, const QRect &expected, const QString &what,
                      std::optional<QPoint> highlightAt = std::nullopt) {
    auto text = [](QSize z) { return QStringLiteral("%1x%2").arg(z.width()).arg(z.height()).toStdString(); };
    EXPECT_EQ(text(expected.size()), text(recording.size)) << what.toStdString() << ": the video's size";
    ASSERT_FALSE(recording.frame.isNull()) << "no picture could be taken from the recording";
    recording.frame.save(Artifact(what + "_video"));
    const QImage wanted = reference.copy(expected);
    wanted.save(Artifact(what + "_screen"));
    QRect disc;
    if (highlightAt) {
      // The default highlight is 70 pixels across (its size is in video pixels, as the pointer's);
      // looked at up and left of the pointer's hot spot, where the arrow is not.
      const QPoint hotSpot = *highlightAt - expected.topLeft(), at = hotSpot - QPoint(20, 20);
      disc = QRect(hotSpot - QPoint(45, 45), QSize(91, 91));
      const QRgb seen = recording.frame.pixel(at), under = wanted.pixel(at);
      const QRgb blend = qRgb((qRed(under) * 60 + 255 * 40) / 100, (qGreen(under) * 60 + 255 * 40) / 100,
                              qBlue(under) * 60 / 100);
      EXPECT_LT(std::abs(qRed(seen) - qRed(blend)) + std::abs(qGreen(seen) - qGreen(blend)) +
                    std::abs(qBlue(seen) - qBlue(blend)),
                45)
          << what.toStdString() << ": at the pointer " << std::hex << seen << " instead of " << blend;
    }
    // H.264 at Medium quality keeps flat blocks within a few levels; another part of the
    // screen differs by about 90.
    EXPECT_LT(MeanDifference(recording.frame, wanted, disc), 8.0)
        << what.toStdString() << ": the video does not show the screen at " << expected.x() << "," << expected.y()
        << " " << expected.width() << "x" << expected.height();
  }

  // The region border (green, RGB 116, 233, 0, blinking between clear and 220 of 255) shows at
  // screen point p on `screen` at more than half its strength.
  bool BorderAt(const QImage &screen, const QImage &reference, QPoint p) const {
    // Its strength measured on the channel where the border's colour differs most from the screen.
    const QRgb c = screen.pixel(p), under = reference.pixel(p);
    const int seen[] = {qRed(c), qGreen(c), qBlue(c)}, was[] = {qRed(under), qGreen(under), qBlue(under)};
    const int border[] = {116, 233, 0};
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::abs(border[i] - was[i]) > std::abs(border[k] - was[k])) k = i;
    return 2 * (seen[k] - was[k]) * (border[k] > was[k] ? 1 : -1) > std::abs(border[k] - was[k]);
  }
  // The points just outside the middle of each side of `rect` (those on the screen).
  static std::vector<QPoint> BorderProbes(const QRect &rect) {
    std::vector<QPoint> probes;
    const QPoint mid = rect.center();
    for (const QPoint p : {QPoint(rect.left() - 1, mid.y()), QPoint(rect.right() + 1, mid.y()),
                           QPoint(mid.x(), rect.top() - 1), QPoint(mid.x(), rect.bottom() + 1)})
      if (QRect(0, 0, kScreenW, kScreenH).contains(p)) probes.push_back(p);
    return probes;
  }
  std::function<bool(const QImage &)> BorderShown(const QImage &reference, const QRect &rect) const {
    return [this, &reference, rect](const QImage &screen) {
      for (const QPoint p : BorderProbes(rect))
        if (!BorderAt(screen, reference, p)) return false;
      return true;
    };
  }

  // While it recorded, the screen showed the region border just outside `rect`, as wide as 5
  // pixels at 96 dpi scale to at this DPI, and the rectangle itself as it was.
  void ExpectBorder(const Recording &recording, const QImage &reference, const QRect &rect, const QString &what) {
    recording.screen.save(Artifact(what + "_border"));
    const int width = row_.dpi <= 96 ? 5 : int(std::lround(5.0 * row_.dpi / 96));
    const QRect screen(0, 0, kScreenW, kScreenH);
    auto same = [&](QPoint p) {
      const QRgb a = recording.screen.pixel(p), b = reference.pixel(p);
      return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 12;
    };
    const QPoint mid = rect.center();
    // Each side: its own edge pixel, and the step outward.
    const struct {
      QPoint edge, out;
      const char *side;
    } sides[] = {{{rect.left(), mid.y()}, {-1, 0}, "left"},
                 {{rect.right(), mid.y()}, {1, 0}, "right"},
                 {{mid.x(), rect.top()}, {0, -1}, "top"},
                 {{mid.x(), rect.bottom()}, {0, 1}, "bottom"}};
    for (const auto &s : sides) {
      SCOPED_TRACE(s.side);
      EXPECT_TRUE(same(s.edge)) << "the border covers the recorded rectangle";
      const QPoint first = s.edge + s.out, last = s.edge + s.out * width, beyond = s.edge + s.out * (width + 2);
      if (!screen.contains(last)) continue;
      EXPECT_TRUE(BorderAt(recording.screen, reference, first)) << "no border: " << std::hex << recording.screen.pixel(first);
      EXPECT_TRUE(BorderAt(recording.screen, reference, last)) << "border narrower than " << width;
      if (screen.contains(beyond)) {
        EXPECT_TRUE(same(beyond)) << "border wider than " << width;
      }
    }
  }

  Row row_;
  std::optional<BlockPicture> desktop_;  // made once the application exists
  QProcess app_;
  QString outDir_;
};

// A first start records the whole screen; so does Record ▸ Full Screen after another choice.
TEST_F(DesktopDpiE2E, FullScreenOnAFirstStartAndFromTheRecordMenu) {
  const QImage reference = Reference({&*desktop_});
  reg::Key::DeleteTree(reg::kOptionsKey);
  auto options = RecordingOptions();
  options.record = QRect();
  options.dpi = 0;
  StartProgram(options);
  ExpectRecorded(Record(), reference, QRect(0, 0, kScreenW, kScreenH), "firststart");
  RecordMenu("Up Right Down Return");  // Record ▸ Region ▸ 720p HD
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  Xdotool("click 1");
  RecordMenu("Up Up Up Return");  // Record ▸ Full Screen (above Window and Region)
  ExpectRecorded(Record(), reference, QRect(0, 0, kScreenW, kScreenH), "fullscreen");
}

TEST_F(DesktopDpiE2E, CustomRegionByTwoClicks) {
  const QImage reference = Reference({&*desktop_});
  auto options = RecordingOptions();
  options.more = {{"Effects", EFFECT_CURSOR | EFFECT_HIGHLIGHT}};
  StartProgram(options);
  RecordMenu("Up Right Up Return");  // Record ▸ Region ▸ Custom (the pop-up's last item)
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  // Both corner pixels belong to the region.
  Xdotool("mousemove --sync 600 400");
  Xdotool("click 1");
  Xdotool("mousemove --sync 899 699");
  Xdotool("click 1");
  Xdotool("mousemove --sync 700 500");
  const QRect region(600, 400, 300, 300);
  const Recording recording = Record(BorderShown(reference, region));
  ExpectRecorded(recording, reference, region, "custom", QPoint(700, 500));
  ExpectBorder(recording, reference, region, "custom");
}

TEST_F(DesktopDpiE2E, WindowPickOverATestWindowsClientArea) {
  BlockPicture target(2);
  target.setWindowTitle(QStringLiteral("dpi e2e target"));
  target.setGeometry(500, 300, 640, 360);
  target.show();
  ASSERT_TRUE(WaitFor([&] { return target.isVisible() && target.frameGeometry() != target.geometry(); }, 10000));
  const QImage reference = Reference({&*desktop_, &target});
  // The client area as the X server has it, in root coordinates.
  const QRect client = RootRect(target);
  ASSERT_EQ(QSize(640, 360), client.size());
  StartProgram(RecordingOptions());
  RecordMenu("Up Up Return");  // Record ▸ Window (above Region)
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  const QPoint c = client.center();
  Xdotool(QString("mousemove --sync %1 %2").arg(c.x()).arg(c.y()));
  Xdotool("click 1");
  ExpectRecorded(Record(), reference, client, "window");
}

TEST_F(DesktopDpiE2E, PresetPlacedByAClick) {
  const QImage reference = Reference({&*desktop_});
  StartProgram(RecordingOptions());
  // Record ▸ Region ▸ 720p HD: the second of the presets a 1920×1080 screen offers.
  RecordMenu("Up Right Down Return");
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  // The frame follows the pointer, centred on it.
  Xdotool("mousemove --sync 700 400");
  Xdotool("click 1");
  const QRect frame(700 - 640, 400 - 360, 1280, 720);
  const Recording recording = Record(BorderShown(reference, frame));
  ExpectRecorded(recording, reference, frame, "preset");
  ExpectBorder(recording, reference, frame, "preset");
}

// With nothing open the main window previews the record rectangle live, at its own size: one
// screen pixel for one pixel of the rectangle.
TEST_F(DesktopDpiE2E, LivePreviewShowsTheRecordRectangleOneToOne) {
  // The rectangle shows blocks of a window above every other, so that the preview of the main
  // window's own picture (the view under it) does not stand in its place.
  BlockPicture above(3);
  above.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  above.setGeometry(24, kScreenH - 220, 240, 180);
  above.show();
  const QImage reference = Reference({&*desktop_, &above});
  const QRect rect = RootRect(above);
  ASSERT_EQ(QSize(240, 180), rect.size());
  auto options = RecordingOptions();
  options.on |= OPT_LIVEPREVIEW;
  options.record = rect;
  StartProgram(options);
  // A 6 x 6 grid of points across the rectangle, each well inside a block of the desktop.
  std::vector<QPoint> probes;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) probes.push_back(QPoint(8 + i * (rect.width() - 16) / 5, 8 + j * (rect.height() - 16) / 5));
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 36;
  };
  // Where on the screen the preview shows the rectangle, away from the rectangle itself.
  auto find = [&](const QImage &screen) -> std::optional<QPoint> {
    for (int y = 0; y + rect.height() <= kScreenH; ++y)
      for (int x = 0; x + rect.width() <= kScreenW; ++x) {
        if (QRect(QPoint(x, y), rect.size()).intersects(rect)) continue;
        bool all = true;
        for (const QPoint &p : probes)
          if (!near(screen.pixel(x + p.x(), y + p.y()), reference.pixel(rect.topLeft() + p))) {
            all = false;
            break;
          }
        if (all) return QPoint(x, y);
      }
    return std::nullopt;
  };
  QImage screen;
  std::optional<QPoint> at;
  EXPECT_TRUE(WaitFor([&] {
    screen = vorlix::test::GrabScreen().convertToFormat(QImage::Format_RGB32);
    return (at = find(screen)).has_value();
  }, 20000)) << "the live preview does not show the record rectangle at its own size";
  screen.save(Artifact("livepreview"));
  if (!at) return;
  // The points sit inside blocks, so they match a few pixels off too: the place is where the
  // whole picture matches best.
  const QImage wanted = reference.copy(rect);
  QPoint best = *at;
  double bestDiff = 255;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -12; dx <= 12; ++dx) {
      const QRect r(*at + QPoint(dx, dy), rect.size());
      if (!QRect(0, 0, kScreenW, kScreenH).contains(r) || r.intersects(rect)) continue;
      if (const double d = MeanDifference(screen.copy(r), wanted); d < bestDiff) {
        bestDiff = d;
        best = r.topLeft();
      }
    }
  at = best;
  screen.copy(QRect(*at, rect.size())).save(Artifact("livepreview_shown"));
  reference.copy(rect).save(Artifact("livepreview_screen"));
  EXPECT_LT(MeanDifference(screen.copy(QRect(*at, rect.size())), reference.copy(rect)), 8.0)
      << "found at " << at->x() << "," << at->y();
}

TEST_F(DesktopDpiE2E, StoredDpiIsTheDesktopsAndAChangeResetsTheStoredRectangles) {
  const DWORD dpiValue = (DWORD(row_.dpi) << 16) | DWORD(row_.dpi);
  const int otherDpi = row_.dpi == 96 ? 144 : 96;
  // Stored at another DPI: the record rectangle is the whole screen again.
  auto options = RecordingOptions();
  options.on |= OPT_REMEMBERWINDOW;
  options.dpi = DWORD(otherDpi);
  options.more.push_back({"MainPosX", 40});
  options.more.push_back({"MainPosY", 30});
  StartProgram(options);
  vorlix::test::GrabScreen().save(Artifact("mainwindow"));
  vorlix::test::EndProgram(app_, VORLIX_EXE);
  const QStringList rect{"RecPosX", "RecPosY", "RecWidth", "RecHeight"};
  const QStringList window{"MainPosX", "MainPosY", "MainWidth", "MainHeight", "PaneWidth"};
  auto stored = StoredDwords(rect + window + QStringList{"DPI"});
  EXPECT_EQ(dpiValue, stored["DPI"]) << "stored DPI " << (stored["DPI"] & 0xFFFF) << ", the desktop's " << row_.dpi;
  EXPECT_EQ(0u, stored["RecPosX"]);
  EXPECT_EQ(0u, stored["RecPosY"]);
  EXPECT_EQ(DWORD(kScreenW), stored["RecWidth"]);
  EXPECT_EQ(DWORD(kScreenH), stored["RecHeight"]);
  // Stored at this DPI: the rectangles stay, and the window and pane come back as stored.
  {
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    key.SetDword("RecPosX", 100);
    key.SetDword("RecPosY", 120);
    key.SetDword("RecWidth", 640);
    key.SetDword("RecHeight", 360);
    ASSERT_EQ(0, key.Close());
  }
  const auto before = StoredDwords(window);
  app_.setProcessEnvironment(row_.ProgramEnvironment());
  app_.start(VORLIX_EXE, {});
  ASSERT_TRUE(app_.waitForStarted(10000));
  ASSERT_TRUE(WaitFor([&] { return !MainWindow().isEmpty(); }, 30000)) << "the main window did not appear again";
  vorlix::test::EndProgram(app_, VORLIX_EXE);
  stored = StoredDwords(rect + window + QStringList{"DPI"});
  EXPECT_EQ(dpiValue, stored["DPI"]);
  EXPECT_EQ(100u, stored["RecPosX"]);
  EXPECT_EQ(120u, stored["RecPosY"]);
  EXPECT_EQ(640u, stored["RecWidth"]);
  EXPECT_EQ(360u, stored["RecHeight"]);
  for (const QString &name : window) EXPECT_EQ(before.at(name), stored[name]) << name.toStdString();
}

}  // namespace
