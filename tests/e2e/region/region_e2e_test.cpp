// Choosing what to record, as a user does it, with the real program on the test display: Record ▸
// Region ▸ 720p HD by keys with a click placing the frame; the record pane's Region ▸ Custom drawn
// with two clicks; the pane's Window button over a test window's client area. Each choice is then
// recorded (-record twice) and the file's size checked with ffprobe.
#include "app/options.h"
#include "platform/framework/icons.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

namespace {

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

QString Xdotool(const QString &args) { return RunTool("xdotool", args.split(' ', Qt::SkipEmptyParts)); }

QImage Screen() { return vorlix::test::GrabScreen().convertToFormat(QImage::Format_ARGB32); }

// Where the screen shows a toolbar command's icon: its opaque pixels, drawn by the same icon store,
// matched exactly, leaving out the bottom-right corner where a pop-up button draws its drop-down
// glyph. The centre of the first match, or nothing.
std::optional<QPoint> FindIcon(const QImage &screen, UINT command, int sizePx) {
  // The program draws its glyphs in the ink of its style's face: Black, a dark face, by default.
  const QPalette own = QApplication::palette();
  QPalette dark = own;
  dark.setColor(QPalette::Window, QColor(58, 58, 58));
  QApplication::setPalette(dark);
  const QImage icon = fw::IconPixmap(command, sizePx).toImage().convertToFormat(QImage::Format_ARGB32);
  QApplication::setPalette(own);
  std::vector<std::pair<QPoint, QRgb>> opaque;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x)
      if (qAlpha(icon.pixel(x, y)) == 255 && (x < icon.width() / 3 || y < icon.height() / 3)) opaque.push_back({QPoint(x, y), icon.pixel(x, y) & 0xFFFFFF});
  if (opaque.size() < 10) return std::nullopt;
  for (int y = 0; y + icon.height() <= screen.height(); ++y)
    for (int x = 0; x + icon.width() <= screen.width(); ++x) {
      bool all = true;
      for (const auto &[p, c] : opaque)
        if ((screen.pixel(x + p.x(), y + p.y()) & 0xFFFFFF) != c) {
          all = false;
          break;
        }
      if (all) return QPoint(x + icon.width() / 2, y + icon.height() / 2);
    }
  return std::nullopt;
}

class RegionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = vorlix::test::FreshDir("regions");
    WriteOptions();
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return !MainWindow().isEmpty(); }, 30000)) << "the main window did not appear";
    Xdotool("windowactivate --sync " + MainWindow());
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
  void WriteOptions() {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_TRAYICON,
         .off = OPT_COUNTDOWN | OPT_PLAYSOUND | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW |
                OPT_HOTKEYS | OPT_HIGHLIGHTAREA,
         .record = QRect(0, 0, 320, 240),
         .outputDir = outDir_}));
  }
  // The main window: "Vorlix" alone, or after the open file's name or the recording's clock.
  QString MainWindow() { return vorlix::test::WindowsOf(app_.processId(), "(^| - )Vorlix$").value(0); }
  // The overlay: a viewable window over the whole screen.
  bool OverlayShown() {
    for (const QString &id : vorlix::test::WindowsOf(app_.processId(), "Vorlix")) {
      const auto r = vorlix::test::WindowRect(id);
      if (r && r->size() == QSize(1920, 1080)) return true;
    }
    return false;
  }
  // Records with -record twice and returns the new file's video size.
  QSize RecordAndProbe() {
    const QStringList before = QDir(outDir_).entryList({"*.mp4"});
    RunTool(VORLIX_EXE, {"-record"});
    const QString file = vorlix::test::WaitForRecording(outDir_, 30000, before);
    EXPECT_FALSE(file.isEmpty()) << "no recording began";
    EXPECT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
    RunTool(VORLIX_EXE, {"-record"});
    EXPECT_TRUE(WaitFor([&] { return !MainWindow().isEmpty(); }, 30000)) << "the window did not come back";
    auto probe = vorlix::test::Probe(file.toStdString(), false);
    if (!probe || probe->streams.empty()) return QSize();
    return QSize(probe->streams.front().width, probe->streams.front().height);
  }
  // Clicks a command's button on the record pane's source toolbar.
  void ClickPaneButton(UINT command) {
    std::optional<QPoint> at;
    ASSERT_TRUE(WaitFor([&] { return (at = FindIcon(Screen(), command, 20)).has_value(); }, 10000))
        << "toolbar button " << command << " not on screen";
    Xdotool(QString("mousemove %1 %2 click 1").arg(at->x()).arg(at->y()));
  }

  QProcess app_;
  QString outDir_;
};

TEST_F(RegionE2E, MenuPresetByKeysPlacedByAClick) {
  // Record ▸ Region (the pop-up's last item) ▸ 720p HD (second of the presets a 1920-pixel screen
  // offers).
  Xdotool("key --delay 250 alt+r Up Right Down Return");
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  Xdotool("mousemove --sync 700 400");
  Xdotool("click 1");
  EXPECT_EQ(RecordAndProbe(), QSize(1280, 720));
}

TEST_F(RegionE2E, PaneCustomRegionByTwoClicks) {
  ClickPaneButton(32801);  // Region: its pop-up opens
  // Keys go to the pop-up once it is open: it holds the pointer then.
  vorlix::test::ViewableWindows windows;
  ASSERT_TRUE(WaitFor([&] { return !windows.PointerFree(); }, 10000)) << "the Region pop-up did not open";
  Xdotool("key --delay 100 Up Return");  // the pop-up's last item: Custom
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  // The overlay takes the pointer's moves and clicks in the order they come.
  Xdotool("mousemove --sync 100 120");
  Xdotool("click 1");
  Xdotool("mousemove --sync 739 479");
  Xdotool("click 1");
  EXPECT_EQ(RecordAndProbe(), QSize(640, 360));
}

TEST_F(RegionE2E, PaneWindowPicksATestWindowsClientArea) {
  QWidget target;
  target.setWindowTitle(QStringLiteral("region e2e target"));
  target.setGeometry(300, 300, 400, 300);
  target.show();
  ASSERT_TRUE(WaitFor([&] { return target.isVisible() && target.frameGeometry() != target.geometry(); }, 10000));
  Xdotool("windowactivate --sync " + MainWindow());
  ClickPaneButton(32800);  // Window
  ASSERT_TRUE(WaitFor([&] { return OverlayShown(); }, 10000)) << "no selection overlay";
  const QPoint c = target.geometry().center();
  Xdotool(QString("mousemove --sync %1 %2").arg(c.x()).arg(c.y()));
  Xdotool("click 1");
  EXPECT_EQ(RecordAndProbe(), QSize(400, 300));
}

}  // namespace
