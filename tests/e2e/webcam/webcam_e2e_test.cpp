// The real program records with a fake webcam: the preview sits at its place inside the record
// rectangle and is recorded with the screen; Win+F10 closes and reopens it. Without a webcam the
// recording works and no window or box appears.
#include "app/options.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

constexpr int kRecX = 100, kRecY = 120, kRecW = 640, kRecH = 360;
// Default placement (top right, medium) in a 640 x 360 rectangle: 106 x 79, margin
// min(534, 281) / 25 = 11; record-rectangle coordinates.
const QRect kPreview(640 - 11 - 106, 11, 106, 79);

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

// The mapped preview window's id, empty when there is none.
QString PreviewWindow() { return RunTool("xdotool", {"search", "--onlyvisible", "--classname", "Vorlix_WebcamPreview"}); }

bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool IsBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

class WebcamE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = vorlix::test::FreshDir("webcam-recordings");
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_HOTKEYS | OPT_WEBCAM,
         .off = OPT_COUNTDOWN | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_LIVEPREVIEW,
         .record = QRect(kRecX, kRecY, kRecW, kRecH),
         .outputDir = outDir_}));
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
  void Start(const QString &webcams) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLIX_TEST_WEBCAM", webcams);
    env.insert("VORLIX_TEST_MESSAGEBOX_LOG", outDir_ + "/boxes.log");
    app_.setProcessEnvironment(env);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([] { return !RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Vorlix"}).isEmpty(); }, 30000));
  }
  QString Record() {
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    const QString file = vorlix::test::WaitForRecording(outDir_, 30000);
    EXPECT_FALSE(file.isEmpty());
    return file;
  }
  void Stop(const QString &file) {
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    ASSERT_TRUE(WaitFor([&] {
      auto probe = vorlix::test::Probe(file.toStdString());
      return probe && !probe->streams.empty() && probe->streams.front().frames > 30;
    }, 30000));
  }
  QProcess app_;
  QString outDir_;
};

TEST_F(WebcamE2E, ThePreviewIsRecordedWithTheScreenAndTheHotkeyTogglesIt) {
  Start("fake:Test Camera");
  const QString file = Record();
  ASSERT_TRUE(WaitFor([] { return !PreviewWindow().isEmpty(); }, 10000)) << "no preview window";
  const QString geometry = RunTool("xdotool", {"getwindowgeometry", PreviewWindow()});
  EXPECT_TRUE(geometry.contains(QString("Position: %1,%2").arg(kRecX + kPreview.x() - 4).arg(kRecY + kPreview.y() - 4)) ||
              geometry.contains(QString("Position: %1,%2").arg(kRecX + kPreview.x()).arg(kRecY + kPreview.y())))
      << geometry.toStdString();
  // The frame at 1 s must exist: half a second more than that in the file.
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 45, 30000)) << "no 1.5 s of recording";

  // Win+F10 closes the preview and opens it again while recording.
  ASSERT_EQ("", RunTool("xdotool", {"key", "super+F10"}));
  EXPECT_TRUE(WaitFor([] { return PreviewWindow().isEmpty(); }, 5000));
  ASSERT_EQ("", RunTool("xdotool", {"key", "super+F10"}));
  EXPECT_TRUE(WaitFor([] { return !PreviewWindow().isEmpty(); }, 10000));
  Stop(file);
  EXPECT_TRUE(WaitFor([] { return PreviewWindow().isEmpty(); }, 10000)) << "the preview outlived the recording";

  const QString png = vorlix::test::ArtifactPath("webcam-recording-1s.png");
  QFile::remove(png);
  QProcess ff;
  ff.start("ffmpeg", {"-v", "error", "-ss", "1", "-i", file, "-frames:v", "1", png});
  ASSERT_TRUE(ff.waitForFinished(30000));
  const QImage frame(png);
  ASSERT_FALSE(frame.isNull());
  const int cy = kPreview.center().y();
  EXPECT_TRUE(IsRed(frame.pixel(kPreview.left() + kPreview.width() / 8, cy))) << std::hex << frame.pixel(kPreview.left() + 13, cy);
  EXPECT_TRUE(IsBlue(frame.pixel(kPreview.right() - kPreview.width() / 8, cy))) << std::hex << frame.pixel(kPreview.right() - 13, cy);
  const QRgb outside = frame.pixel(kPreview.left() - 60, cy + 100);
  EXPECT_FALSE(IsRed(outside) || IsBlue(outside));
}

TEST_F(WebcamE2E, WithoutAWebcamTheRecordingWorksAndNothingShows) {
  Start("fake");
  const QString file = Record();
  EXPECT_FALSE(WaitFor([] { return !PreviewWindow().isEmpty(); }, 1500));
  Stop(file);
  EXPECT_FALSE(QFileInfo::exists(outDir_ + "/boxes.log") && QFileInfo(outDir_ + "/boxes.log").size() > 0);
}

}  // namespace
