// Recording from everywhere, as a user does it, with the real program on the test display:
// a second instance's -record starts the countdown ("3", "2", "1", "GO" on the on-screen display),
// the recording starts, the global hotkey Win+F12 stops it, and the new MP4 is the open document;
// -exit from a second instance during a recording closes the program and leaves a playable file.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "platform/media/mp4fragments.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/flashbeep.h"
#include "support/threadstall.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/smalldisk.h"
#include "support/testenv.h"
#include "support/toneplayer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace reg = platform::registry;

namespace {

constexpr int kRecX = 100, kRecY = 120, kRecW = 640, kRecH = 360;

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

class RecordE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = vorlix::test::FreshDir("recordings");
    // The programs started here say how many frames each recording wrote and when the sound server
    // suspended a source; those are diagnostics, printed only when asked for.
    qputenv("QT_LOGGING_RULES", "vorlix.recorder.info=true;vorlix.audio.pulse.info=true");
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  void WriteOptions(bool countdown) {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_TRAYICON | OPT_HOTKEYS | OPT_HIGHLIGHTAREA | OPT_PLAYSOUND | (countdown ? OPT_COUNTDOWN : 0),
         .off = OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW | (countdown ? 0 : OPT_COUNTDOWN),
         .record = QRect(kRecX, kRecY, kRecW, kRecH),
         .outputDir = outDir_,
         .more = {{"TimerOSD", 3}, {"RecordHK", 0x087B}}}));
  }

  void StartProgram() {
    // The program's log is kept: it says how many frames a recording wrote.
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return windows_.Find("Vorlix").has_value(); }, 30000))
        << "the main window did not appear";
  }

  // The program started next logs its message boxes into a fresh file of the test home, instead
  // of showing them; returns that file's path.
  QString LogBoxesTo(const QString &name) {
    const QString boxes = QString::fromStdString(vorlix::test::TestHome()) + "/" + name;
    QFile::remove(boxes);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLIX_TEST_MESSAGEBOX_LOG", boxes);
    app_.setProcessEnvironment(env);
    return boxes;
  }

  QStringList Recordings() {
    return QDir(outDir_).entryList({"*.mp4"}, QDir::Files, QDir::Name);
  }
  // The one recording's path once it holds its first fragment (about a second of recording).
  QString WaitForRecordingData() {
    const QString file = vorlix::test::WaitForRecording(outDir_, 30000);
    EXPECT_FALSE(file.isEmpty()) << "no recording began";
    return file;
  }
  // What the program said so far (its log; read once the program ended).
  QString Log() {
    log_ += QString::fromLocal8Bit(app_.readAll());
    return log_;
  }
  // Frames the last finished recording wrote, from the log ("recording ended: N frames written").
  int FramesWritten() {
    const auto all = QRegularExpression("recording ended: (\\d+) frames written").globalMatch(Log());
    int n = -1;
    for (auto it = all; it.hasNext();) n = it.next().captured(1).toInt();
    return n;
  }
  static double VideoSeconds(const QString &file) {
    auto probe = vorlix::test::Probe(file.toStdString());
    if (!probe || probe->streams.empty()) return -1;
    return double(probe->streams.front().frames) / 30.0;
  }
  QString log_;

  QProcess app_;
  vorlix::test::ViewableWindows windows_;
  QString outDir_;
};

TEST_F(RecordE2E, CountdownRecordHotkeyStopAndTheFileBecomesTheDocument) {
  WriteOptions(true);
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));

  // Watch the on-screen display while it is up, sampling what it shows. Each picture counts once
  // (repaints in between may add a few more); "3", "2" and "1" have the same width (digits),
  // "GO" is wider.
  struct Shot {
    QByteArray hash;
    QImage image;
    int width;
  };
  std::vector<Shot> shots;  // distinct pictures in the order first seen
  QElapsedTimer t;
  t.start();
  bool seen = false;
  while (t.elapsed() < 15000) {
    const auto osd = windows_.Find("OSD");
    if (!osd) {
      if (seen) break;  // it has gone after "GO"
      QThread::msleep(10);
      continue;
    }
    seen = true;
    const QImage img = vorlix::test::GrabScreen(osd->rect);
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(img.constBits()), int(img.sizeInBytes())),
        QCryptographicHash::Md5);
    bool known = false;
    for (const Shot &s : shots) known |= s.hash == hash;
    if (!known) shots.push_back({hash, img, osd->rect.width()});
    QThread::msleep(30);
  }
  ASSERT_TRUE(seen) << "no countdown was shown";
  ASSERT_FALSE(shots.empty());
  int goWidth = 0;
  for (const Shot &s : shots) goWidth = std::max(goWidth, s.width);
  std::vector<const Shot *> digits, go;
  for (const Shot &s : shots) (s.width < goWidth ? digits : go).push_back(&s);
  EXPECT_GE(digits.size(), 3u) << "expected 3, 2 and 1";
  ASSERT_GE(go.size(), 1u) << "expected GO";
  for (const Shot *d : digits) EXPECT_EQ(digits.front()->width, d->width);
  const char *names[] = {"3", "2", "1"};
  for (std::size_t i = 0; i < 3 && i < digits.size(); ++i)
    digits[i]->image.save(vorlix::test::ArtifactPath(QString("e2e_countdown_%1.png").arg(names[i])));
  go.back()->image.save(vorlix::test::ArtifactPath("e2e_countdown_GO.png"));

  // The recording starts half a second after the display: a new MP4 in the output folder.
  ASSERT_TRUE(WaitFor([&] { return Recordings().size() == 1; }, 20000));
  const QString file = outDir_ + "/" + Recordings().front();
  // Record for a while, then stop with the global hotkey.
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
  ASSERT_EQ("", RunTool("xdotool", {"key", "super+F12"}));

  // The finished file is the open document: its name in the main window's title.
  const QString base = QFileInfo(file).fileName();
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), QRegularExpression::escape(base), 30000, true).isEmpty())
      << "the recording was not opened as the document";

  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe);
  ASSERT_FALSE(probe->streams.empty());
  const auto &v = probe->streams.front();
  EXPECT_EQ("h264", v.codecName);
  EXPECT_EQ("Main", v.profile);
  EXPECT_EQ(kRecW, v.width);
  EXPECT_EQ(kRecH, v.height);
  EXPECT_GT(v.frames, 10);

  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-exit"}));
  EXPECT_TRUE(app_.waitForFinished(20000));
}

TEST_F(RecordE2E, ExitDuringARecordingLeavesAPlayableFile) {
  WriteOptions(false);
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  ASSERT_TRUE(WaitFor([&] { return Recordings().size() == 1; }, 20000));
  const QString file = outDir_ + "/" + Recordings().front();
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end";
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe) << "the file is not playable";
  ASSERT_FALSE(probe->streams.empty());
  EXPECT_EQ("h264", probe->streams.front().codecName);
  EXPECT_EQ(kRecW, probe->streams.front().width);
  EXPECT_GT(probe->streams.front().frames, 10);
}

// A logout (SIGTERM), a lost terminal (SIGHUP) and Ctrl+C (SIGINT) end the program as -exit does:
// the recording is finished as a regular MP4 holding every frame written, the exit status is 0.
// Each signal comes twice, as impatient session managers send it: the second must not cut the
// close short.
TEST_F(RecordE2E, LogoutHangupAndCtrlCFinishTheRecordingLikeExit) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    outDir_ = vorlix::test::FreshDir("recordings");
    log_.clear();
    WriteOptions(false);
    StartProgram();
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    const QString file = WaitForRecordingData();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(0, ::kill(pid_t(app_.processId()), sig));
    ASSERT_EQ(0, ::kill(pid_t(app_.processId()), sig));
    ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
    EXPECT_EQ(0, app_.exitCode());
    EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(file)));
    std::string errors;
    EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
    const int written = FramesWritten();
    ASSERT_GT(written, 0) << Log().toStdString();
    EXPECT_NEAR(VideoSeconds(file), written / 30.0, 0.2);
  }
}

// Killed outright: what was written up to the last fragment plays.
TEST_F(RecordE2E, AKilledProgramLeavesAPlayableFile) {
  WriteOptions(false);
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  const QString file = WaitForRecordingData();
  ASSERT_FALSE(file.isEmpty());
  ASSERT_TRUE(WaitFor([&] { return VideoSeconds(file) >= 4.0; }, 30000));
  app_.kill();
  ASSERT_TRUE(app_.waitForFinished(10000));
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
  EXPECT_GE(VideoSeconds(file), 3.0);
}

// The X server goes away during a recording (a private one, started for this test).
TEST_F(RecordE2E, ALostDisplayLeavesAPlayableFile) {
  QProcess xvfb;
  const QString display = vorlix::test::StartPrivateDisplay(xvfb, {"+extension", "RANDR", "-screen", "0", "1280x720x24"});
  ASSERT_FALSE(display.isEmpty());
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  WriteOptions(false);
  app_.setProcessEnvironment(env);
  app_.setProcessChannelMode(QProcess::MergedChannels);
  app_.start(VORLIX_EXE, {});
  ASSERT_TRUE(app_.waitForStarted(10000));
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(runtime.filePath("_As12__Vorlix_MainWnd_")); }, 30000))
      << "the program never listened on its display";
  QProcess record;
  record.setProcessEnvironment(env);
  record.start(VORLIX_EXE, {"-wait", "-record"});
  ASSERT_TRUE(record.waitForFinished(20000));
  const QString file = WaitForRecordingData();
  ASSERT_FALSE(file.isEmpty());
  ASSERT_TRUE(WaitFor([&] { return VideoSeconds(file) >= 4.0; }, 30000));
  xvfb.kill();
  xvfb.waitForFinished(10000);
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program outlived its display";
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
  EXPECT_GE(VideoSeconds(file), 3.0);
}

// Ever-changing pixels over the record rectangle, so that the encoder has much to write.
class NoiseWindow : public QWidget {
 public:
  NoiseWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint) {
    setGeometry(kRecX, kRecY, kRecW, kRecH);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    timer_.start(30);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QImage img(width() / 4, height() / 4, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < img.height(); ++y) {
      auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) line[x] = rng->generate();
    }
    QPainter(this).drawImage(rect(), img);
  }

 private:
  QTimer timer_;
};

// A full disk: the error is shown once, the file keeps what came before, and once there is room
// again the next recording works.
TEST_F(RecordE2E, AFullDiskShowsOneErrorKeepsTheFileAndTheNextRecordingWorks) {
  vorlix::test::SmallDisk disk(48);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Why();
  outDir_ = QString::fromStdString(disk.Path());
  NoiseWindow noise;
  noise.show();
  WriteOptions(false);
  const QString boxes = LogBoxesTo("boxes-" + QString::number(QCoreApplication::applicationPid()) + ".log");
  ASSERT_TRUE(disk.Fill(1'200'000));
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  auto boxLines = [&] { return vorlix::test::FileLines(boxes); };
  ASSERT_TRUE(WaitFor([&] { return !boxLines().isEmpty(); }, 90000)) << "the disk never filled";
  ASSERT_EQ(1, Recordings().size());
  const QString file = outDir_ + "/" + Recordings().front();
  ASSERT_TRUE(WaitFor([&] { return FramesWritten() > 0; }, 30000)) << "the recording did not end";
  EXPECT_TRUE(boxLines().front().contains("There is not enough space on the disk. (0x80070070)"))
      << boxLines().front().toStdString();
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
  EXPECT_GE(VideoSeconds(file), FramesWritten() / 30.0 - 2.0);
  EXPECT_GT(VideoSeconds(file), 0.9);

  // Room again: a second recording, stopped by a second -record, is whole and regular.
  disk.Free();
  noise.hide();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  QString second;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const QString &r : Recordings())
          if (outDir_ + "/" + r != file && QFileInfo(outDir_ + "/" + r).size() > 0) second = outDir_ + "/" + r;
        return !second.isEmpty();
      },
      30000));
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));
  ASSERT_TRUE(WaitFor([&] { return !platform::media::IsFragmentedMp4(QFile::encodeName(second)); }, 30000));
  EXPECT_TRUE(vorlix::test::DecodesCleanly(second.toStdString(), &errors)) << errors;
  EXPECT_EQ(1, boxLines().size()) << boxLines().join('\n').toStdString();
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000));
  outDir_.clear();
}

// The output folder goes away while a recording runs (removed with the file in it): the stop saves
// the recording again, in the folder made anew or, when that cannot be made (a file has taken its
// name), in the Videos folder, and an error box says where. The saved file is whole and regular
// and opens as the document.
TEST_F(RecordE2E, AnOutputFolderRemovedWhileRecordingIsSavedAgainAndTheBoxSaysWhere) {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the folder cannot be made again" : "the folder is made again");
    outDir_ = vorlix::test::FreshDir("recordings");
    QDir(videos).removeRecursively();
    log_.clear();
    WriteOptions(false);
    const QString boxes = LogBoxesTo("removed-boxes.log");
    StartProgram();
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    const QString file = WaitForRecordingData();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
    ASSERT_TRUE(QDir(outDir_).removeRecursively());
    if (blocked) {
      QFile in(outDir_);
      ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));

    const QString saved = (blocked ? videos : outDir_) + "/" + QFileInfo(file).fileName();
    ASSERT_TRUE(WaitFor([&] { return !vorlix::test::FileLines(boxes).isEmpty(); }, 30000)) << "no box was shown";
    const QStringList lines = vorlix::test::FileLines(boxes);
    ASSERT_EQ(1, lines.size()) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString("The recording could not be written to \"%1\": the folder was removed while "
                                          "recording. It was saved as \"%2\".")
                                      .arg(outDir_, saved)))
        << lines[0].toStdString();
    EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(saved)));
    std::string errors;
    EXPECT_TRUE(vorlix::test::DecodesCleanly(saved.toStdString(), &errors)) << errors;
    EXPECT_GT(VideoSeconds(saved), 1.0);
    EXPECT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), QRegularExpression::escape(QFileInfo(saved).fileName()),
                                               30000, true)
                     .isEmpty())
        << "the saved recording was not opened as the document";
    RunTool(VORLIX_EXE, {"-exit"});
    ASSERT_TRUE(app_.waitForFinished(30000));
    QFile::remove(outDir_);
  }
  QDir(videos).removeRecursively();
}

// The microphone stops delivering (its source suspended) for longer than 2 s: the recording ends
// with the microphone's error box, and the file, finished as a regular MP4, has its sound up to
// the end of its picture.
TEST_F(RecordE2E, AMicrophoneSilentForMoreThanTwoSecondsEndsTheRecordingWithItsError) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "needs the PulseAudio of ./test.sh";
  vorlix::test::TempMicrophone mic(660);
  ASSERT_TRUE(mic.Ok());
  mic.Unmute();
  const int index = mic.ListIndex();
  ASSERT_GE(index, 0);
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_TRAYICON | OPT_HOTKEYS | OPT_MICROPHONE,
       .off = OPT_SYSTEMAUDIO | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_COUNTDOWN | OPT_PLAYSOUND,
       .record = QRect(kRecX, kRecY, kRecW, kRecH),
       .outputDir = outDir_,
       .more = {{"MicrophoneId", DWORD(index)}}}));
  const QString boxes = LogBoxesTo("microphone-boxes.log");
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  const QString file = WaitForRecordingData();
  ASSERT_FALSE(file.isEmpty());
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
  QElapsedTimer paused;
  paused.start();
  mic.Suspend(true);
  const bool boxed = WaitFor([&] { return !vorlix::test::FileLines(boxes).isEmpty(); }, 30000);
  const qint64 stoodMs = paused.elapsed();
  mic.Suspend(false);
  ASSERT_TRUE(boxed) << "no box after the microphone stopped";
  EXPECT_GE(stoodMs, 1900);
  const QStringList lines = vorlix::test::FileLines(boxes);
  ASSERT_EQ(1, lines.size()) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith("Unspecified error. (0x80004005) in CAudioRecorder::DoCaptureMicrophone, audiorecorder "
                                "on line 723."))
      << lines[0].toStdString();
  ASSERT_TRUE(WaitFor([&] { return !platform::media::IsFragmentedMp4(QFile::encodeName(file)); }, 30000))
      << "the recording was not finished";
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe && probe->streams.size() == 2);
  const auto &video = probe->streams[0].codecType == "video" ? probe->streams[0] : probe->streams[1];
  const auto &audio = probe->streams[0].codecType == "audio" ? probe->streams[0] : probe->streams[1];
  EXPECT_GT(video.duration, 2.5);
  EXPECT_NEAR(audio.startTime + audio.duration, video.startTime + video.duration, 0.15);
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000));
  EXPECT_TRUE(Log().contains(QString::fromStdString(mic.name) + " suspended")) << "another microphone was recorded";
}

// Stalls during a recording with system sound: afterwards sound and picture are in step as
// before, within a frame. A flash-and-beep source plays into a private sink every 2 s (a white
// window over the record rectangle for as long as its beep is heard; every 4 s around a 3-s
// stall); the stall comes between two flashes, after the third, and the recording ends after the
// sixth. The file's offsets of beep against flash, before the stall and after it, are compared.
// How a stall case records its sound: the output rate (0: the sink's own, 48 kHz; 44100 makes the
// system sound pass through a resampler), and a (muted) microphone mixed in.
struct StallSound {
  DWORD rate = 0;
  bool microphone = false;
  double periodSeconds = 2.0;  // between two flashes: longer than the stall, so no flash falls into it
};

class RecordStallBase : public RecordE2E {
 protected:
  // Records, runs `stall` between the third and fourth flash (it returns how long it stood,
  // seconds, or a negative value when it could not stall) and checks the offsets.
  void RecordAroundStall(const std::string &rowName, const std::function<double(pid_t)> &stall, StallSound sound = StallSound()) {
    if (!vorlix::test::HavePulse()) GTEST_SKIP() << "needs the PulseAudio of ./test.sh";
    vorlix::test::TempSink sink;
    ASSERT_FALSE(sink.module.empty());
    // The program lists the server's sinks in its order.
    const QStringList sinks =
        QString::fromStdString(vorlix::test::RunCommand("pactl list short sinks | cut -f2")).split('\n');
    const int index = int(sinks.indexOf(QString::fromStdString(sink.name)));
    ASSERT_GE(index, 0);
    std::unique_ptr<vorlix::test::TempMicrophone> mic;
    std::vector<std::pair<QString, DWORD>> more = {{"LoopbackId", DWORD(index)}, {"AudioSampleRate", sound.rate}};
    if (sound.microphone) {
      mic = std::make_unique<vorlix::test::TempMicrophone>(660);
      ASSERT_TRUE(mic->Ok());
      ASSERT_GE(mic->ListIndex(), 0);
      more.push_back({"MicrophoneId", DWORD(mic->ListIndex())});
    }
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_TRAYICON | OPT_HOTKEYS | OPT_SYSTEMAUDIO | (sound.microphone ? OPT_MICROPHONE : 0),
         .off = (sound.microphone ? 0 : OPT_MICROPHONE) | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_COUNTDOWN |
                OPT_PLAYSOUND | OPT_HIGHLIGHTAREA,
         .record = QRect(kRecX, kRecY, kRecW, kRecH),
         .outputDir = outDir_,
         .more = more}));
    StartProgram();
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    const QString file = WaitForRecordingData();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";

    vorlix::test::FlashBeep source(sink.name, QRect(kRecX, kRecY, kRecW, kRecH), sound.periodSeconds);
    // Between two flashes: the beep of `flashes` has ended, the next is more than a stall away.
    auto between = [&](int flashes) {
      return WaitFor([&] { return !source.Ok() || (source.Flashes() >= flashes && source.SinceFlash() >= 0.4); },
                     60000) &&
             source.Ok() && source.Flashes() == flashes;
    };
    ASSERT_TRUE(between(3)) << "the flash-and-beep source did not run in step";
    // A pid of 0 would stop this test's own process group (and the ctest that times it out).
    const pid_t pid = pid_t(app_.processId());
    ASSERT_GT(pid, 0) << "the program is gone: " << app_.exitCode() << "\n" << Log().toStdString();
    const double stood = stall(pid);
    ASSERT_GE(stood, 0) << "nothing stood still";
    ASSERT_TRUE(between(6)) << "the flash-and-beep source did not run in step";
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));
    ASSERT_TRUE(WaitFor([&] { return !platform::media::IsFragmentedMp4(QFile::encodeName(file)); }, 30000))
        << "the recording was not finished";

    // Kept for people to look at.
    const QString kept = vorlix::test::ArtifactPath(QString("e2e_stall_%1.mp4").arg(QString::fromStdString(rowName)));
    QFile::remove(kept);
    QFile::copy(file, kept);
    constexpr double kFrame = 1.0 / 30;
    auto times = vorlix::test::FlashBeepOffsets(file.toStdString(), kFrame);
    QString listed;
    for (double f : times.flashes) listed += QString(" %1").arg(f, 0, 'f', 3);
    listed += " /";
    for (double b : times.beeps) listed += QString(" %1").arg(b, 0, 'f', 3);
    // On a busy machine the stop may come after a seventh beep or flash: what follows the sixth
    // flash by more than half a period is left out.
    if (times.flashes.size() >= 6) times.KeepBefore(times.flashes[5] + sound.periodSeconds / 2);
    const auto pairs = times.Pairs();
    ASSERT_EQ(6u, pairs.size()) << "flashes / beeps:" << listed.toStdString() << "\n" << Log().toStdString();
    // Median offset of flashes [from, to) whose first white frame tells when they began (a busy
    // compositor may show one flash late).
    auto median = [&](std::size_t from, std::size_t to) {
      std::vector<double> v;
      for (std::size_t i = from; i < to; ++i)
        if (!pairs[i].afterGap) v.push_back(pairs[i].Offset());
      EXPECT_GE(v.size(), 2u) << "too few flashes began on a written frame;" << listed.toStdString();
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double before = median(0, 3), after = median(3, 6);
    // What the stall left in the picture: the longest step between two frames' times.
    std::vector<double> frameTimes = vorlix::test::ProbePacketTimes(file.toStdString(), 0);
    std::sort(frameTimes.begin(), frameTimes.end());
    double longestStep = 0;
    for (std::size_t i = 1; i < frameTimes.size(); ++i) longestStep = std::max(longestStep, frameTimes[i] - frameTimes[i - 1]);
    std::printf("[ figures  ] %s: stood %.3f s; longest frame step %.3f s; beep against flash %+.3f s before, "
                "%+.3f s after (%+.3f s); flashes / beeps:%s\n",
                rowName.c_str(), stood, longestStep, before, after, after - before, listed.toUtf8().constData());
    RecordProperty("offset_before_ms", int(std::lround(before * 1000)));
    RecordProperty("offset_after_ms", int(std::lround(after * 1000)));
    // One frame of the 30 fps grid, and the few milliseconds by which the first white frame and
    // the beep's first 5-ms window each fall after the moment itself.
    EXPECT_NEAR(after, before, kFrame + 0.015) << "flashes / beeps:" << listed.toStdString();
    // No flash after the stall moved by anything like the stall (a third of the shortest).
    for (std::size_t i = 3; i < pairs.size(); ++i) {
      if (pairs[i].afterGap) continue;
      EXPECT_NEAR(pairs[i].Offset(), before, 0.1) << "flash " << i + 1;
    }
    RunTool(VORLIX_EXE, {"-exit"});
    ASSERT_TRUE(app_.waitForFinished(30000));
  }
};

// The whole program stands still (kill -STOP, then -CONT, as a debugger may stop it).
struct StallRow {
  const char *name;
  double stallSeconds;
  DWORD rate = 0;  // the recording's sound rate (0: the sink's)
  bool microphone = false;
  double periodSeconds = 2.0;
};
void PrintTo(const StallRow &row, std::ostream *os) { *os << row.name; }

class RecordStallE2E : public RecordStallBase, public ::testing::WithParamInterface<StallRow> {};

TEST_P(RecordStallE2E, SoundAndPictureStayInStepAfterTheProgramStoodStill) {
  const StallRow row = GetParam();
  RecordAroundStall(row.name, [&](pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return -1.0;
    const auto stopped = std::chrono::steady_clock::now();
    // The stall itself is what this case is about: the program stands still for its length.
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(int(row.stallSeconds * 1000)));
    if (::kill(pid, SIGCONT) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  }, {row.rate, row.microphone, row.periodSeconds});
}

// Also with the microphone mixed in and both sources resampled to 44.1 kHz. Three seconds is
// longer than the sound may trail the picture and than a device may stay silent: the devices
// delivered all along, so the recording goes on without an error.
const StallRow kStallRows[] = {{"Stall300ms", 0.3},
                               {"Stall600ms", 0.6},
                               {"Stall1000ms", 1.0},
                               {"Stall3000ms", 3.0, 0, false, 4.0},
                               {"MixedResampledStall300ms", 0.3, 44100, true},
                               {"MixedResampledStall600ms", 0.6, 44100, true},
                               {"MixedResampledStall1000ms", 1.0, 44100, true},
                               {"MixedResampledStall3000ms", 3.0, 44100, true, 4.0}};
INSTANTIATE_TEST_SUITE_P(Rows, RecordStallE2E, ::testing::ValuesIn(kStallRows),
                         [](const ::testing::TestParamInfo<StallRow> &i) { return std::string(i.param.name); });

// One thread of the program stands still while the others run on, as on a loaded machine: the
// threads of the picture (capture, writer, encoder), of the sound (the sound server connection,
// system-sound capture, the silent stream that keeps the sink running) each alone.
struct ThreadStallRow {
  const char *name;
  const char *thread;  // the thread's name (platform::NameThisThread)
  int stallMs;
  DWORD rate = 0;      // the recording's sound rate (0: the sink's)
  bool microphone = false;
};
void PrintTo(const ThreadStallRow &row, std::ostream *os) { *os << row.name; }

class RecordThreadStallE2E : public RecordStallBase, public ::testing::WithParamInterface<ThreadStallRow> {};

TEST_P(RecordThreadStallE2E, SoundAndPictureStayInStepAfterOneThreadStoodStill) {
  const ThreadStallRow row = GetParam();
  RecordAroundStall(row.name, [&](pid_t pid) {
    const auto stopped = std::chrono::steady_clock::now();
    if (vorlix::test::StallThreads(pid, row.thread, std::chrono::milliseconds(row.stallMs)) == 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  }, {row.rate, row.microphone});
}

const ThreadStallRow kThreadStallRows[] = {
    {"Writer300ms", "vx-writer", 300},       {"Writer600ms", "vx-writer", 600},
    {"Writer1000ms", "vx-writer", 1000},     {"Capture300ms", "vx-capture", 300},
    {"Capture600ms", "vx-capture", 600},     {"Capture1000ms", "vx-capture", 1000},
    {"Encoder300ms", "vx-encode", 300},      {"Encoder600ms", "vx-encode", 600},
    {"Encoder1000ms", "vx-encode", 1000},    {"Loopback300ms", "vx-loopback", 300},
    {"Loopback600ms", "vx-loopback", 600},   {"Loopback1000ms", "vx-loopback", 1000},
    {"SoundServer300ms", "vx-pulse", 300},   {"SoundServer600ms", "vx-pulse", 600},
    {"SoundServer1000ms", "vx-pulse", 1000}, {"Silence300ms", "vx-silence", 300},
    {"Silence600ms", "vx-silence", 600},     {"Silence1000ms", "vx-silence", 1000},
    {"Resampler300ms", "vx-resample-sys", 300, 44100},
    {"Resampler600ms", "vx-resample-sys", 600, 44100},
    {"Resampler1000ms", "vx-resample-sys", 1000, 44100},
    {"Mixer300ms", "vx-mixer", 300, 0, true},
    {"Mixer600ms", "vx-mixer", 600, 0, true},
    {"Mixer1000ms", "vx-mixer", 1000, 0, true},
    {"Microphone300ms", "vx-microphone", 300, 0, true},
    {"Microphone600ms", "vx-microphone", 600, 0, true},
    {"Microphone1000ms", "vx-microphone", 1000, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, RecordThreadStallE2E, ::testing::ValuesIn(kThreadStallRows),
                         [](const ::testing::TestParamInfo<ThreadStallRow> &i) { return std::string(i.param.name); });

// A stop answers at once, however long the recording: while its file is still being made a
// regular MP4 (held here until the test lets it go), the window answers, the recording is the
// document, and the file, still fragmented, is whole and plays; the view plays it once finished. -exit meanwhile waits
// for the file; a program killed meanwhile leaves the fragmented file whole and nothing else.
TEST_F(RecordE2E, TheWindowAnswersWhileTheStoppedFileIsFinishedAndExitWaitsForIt) {
  const QString hold = QString::fromStdString(vorlix::test::TestHome()) + "/finish-hold";
  auto holdFinishing = [&](bool on) {
    QFile f(hold);
    if (on) ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    else f.remove();
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VORLIX_TEST_FINISH_HOLD", hold);
  app_.setProcessEnvironment(env);
  WriteOptions(false);
  // Records a while and stops; returns the file, which stays unfinished while held.
  auto recordAndStop = [&] {
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    const QStringList before = Recordings();
    QString file;
    EXPECT_TRUE(WaitFor(
        [&] {
          for (const QString &r : Recordings())
            if (!before.contains(r)) file = outDir_ + "/" + r;
          return !file.isEmpty() && QFileInfo(file).size() > 0;
        },
        30000));
    QThread::msleep(1500);
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));
    return file;
  };
  auto wholeAndFragmented = [&](const QString &file) {
    EXPECT_TRUE(platform::media::IsFragmentedMp4(QFile::encodeName(file))) << "finished although held";
    std::string errors;
    EXPECT_TRUE(vorlix::test::DecodesCleanly(file.toStdString(), &errors)) << errors;
    EXPECT_GT(VideoSeconds(file), 0.0);  // (a loaded machine may record few frames a second)
  };

  holdFinishing(true);
  StartProgram();
  const QString first = recordAndStop();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));  // the window answers
  wholeAndFragmented(first);
  const QString firstTitle = QRegularExpression::escape(QFileInfo(first).fileName());
  EXPECT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), firstTitle, 30000, true).isEmpty())
      << "the stopped recording is not the document";
  // Only the recorder's finisher holds the file: nothing plays it before it is finished.
  EXPECT_EQ(1, vorlix::test::DescriptorsOf(app_.processId(), first)) << "the recording was opened before it was finished";
  holdFinishing(false);
  // The player opens the file its rewrite made (the finisher's descriptor of the replaced one is
  // closed by then, and none names a removed file).
  EXPECT_TRUE(WaitFor(
      [&] {
        return !platform::media::IsFragmentedMp4(QFile::encodeName(first)) &&
               vorlix::test::DescriptorsOf(app_.processId(), first) > 0 &&
               vorlix::test::DescriptorsOf(app_.processId(), first + " (deleted)") == 0;
      },
      30000))
      << "the finished recording does not play";

  // -exit while a file is held: the program finishes it before it ends.
  holdFinishing(true);
  const QString second = recordAndStop();
  ASSERT_FALSE(second.isEmpty());
  RunTool(VORLIX_EXE, {"-exit"});
  wholeAndFragmented(second);
  holdFinishing(false);
  ASSERT_TRUE(app_.waitForFinished(30000));
  EXPECT_EQ(0, app_.exitCode());
  EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(second)));

  // Killed while a file waits to be finished: it stays whole, and nothing else is left.
  holdFinishing(true);
  StartProgram();
  const QString third = recordAndStop();
  ASSERT_FALSE(third.isEmpty());
  app_.kill();
  ASSERT_TRUE(app_.waitForFinished(10000));
  holdFinishing(false);
  wholeAndFragmented(third);
  EXPECT_EQ(3, QDir(outDir_).entryList(QDir::Files | QDir::Hidden).size())
      << QDir(outDir_).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// Stopped during the start, or a rectangle on no monitor: nothing is recorded, no file stays.
TEST_F(RecordE2E, ARecordingWithoutAFrameLeavesNoFile) {
  WriteOptions(false);
  StartProgram();
  for (int ms : {300, 800}) {
    SCOPED_TRACE(ms);
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    QElapsedTimer t;
    t.start();
    // The delay is what this case is about: the stop comes while the recording starts.
    QThread::msleep(ulong(std::max<qint64>(0, ms - t.elapsed())));
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));
    // Handled in order: a later hand-over returns after the stop was dealt with.
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));
    ASSERT_TRUE(WaitFor([&] { return Recordings().isEmpty() || QFileInfo(outDir_ + "/" + Recordings().front()).size() > 0; }, 20000));
    if (!Recordings().isEmpty()) {
      // The start was quick enough for a first frame: then it is a real, playable recording.
      const QString file = outDir_ + "/" + Recordings().front();
      ASSERT_TRUE(WaitFor([&] { return !platform::media::IsFragmentedMp4(QFile::encodeName(file)); }, 20000));
      EXPECT_GT(VideoSeconds(file), 0);
      QFile::remove(file);
    }
  }
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000));

  // A rectangle on a monitor that shows no picture (one the screen does not reach): the record
  // pane keeps it, as it lies on a monitor, and the capture fails with its error, leaving no file.
  // (Listed first and no monitor marked primary, that monitor is the virtual screen's origin: the
  // stored rectangle meets no monitor and the pane puts it on the first, the one beyond.)
  ASSERT_EQ(0, std::system("xrandr --setmonitor Beyond 960/254x1080/286+1920+0 none >/dev/null 2>&1"));
  struct Restore {
    ~Restore() { std::system("xrandr --delmonitor Beyond >/dev/null 2>&1"); }
  } restore;
  {
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    key.SetDword("RecPosX", 2000);
    key.SetDword("RecPosY", 100);
    ASSERT_EQ(0, key.Close());
  }
  const QString boxes = LogBoxesTo("nomonitor-boxes.log");
  StartProgram();
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  ASSERT_TRUE(WaitFor([&] { return QFileInfo(boxes).size() > 0; }, 30000)) << "no error was shown";
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));
  EXPECT_TRUE(Recordings().isEmpty()) << Recordings().join(' ').toStdString();
}

// Memory comes back after recordings: twenty recordings of the whole 1080p screen with system
// sound and microphone, each opened in the view and played to its end (auto play), leave the idle
// program's resident memory within 20 MB of what it was after the first. RECORD_SECONDS (default
// 3) sets each recording's length.
TEST_F(RecordE2E, IdleMemoryAfterTwentyPlayedRecordingsStaysNearWhereItWasAfterTheFirst) {
  ASSERT_TRUE(vorlix::test::WriteRunOptions(
      {.on = OPT_TRAYICON | OPT_HOTKEYS | OPT_AUTOPLAY | OPT_SYSTEMAUDIO | OPT_MICROPHONE,
       .off = OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_COUNTDOWN | OPT_PLAYSOUND,
       .record = QRect(0, 0, 1920, 1080),
       .outputDir = outDir_}));
  StartProgram();
  const QString procDir = QString("/proc/%1/").arg(app_.processId());
  auto rssKb = [&] {
    QFile f(procDir + "status");
    if (!f.open(QIODevice::ReadOnly)) return -1LL;
    const auto m = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1LL;
  };
  // CPU ticks the program has used so far (user + system).
  auto cpuTicks = [&] {
    QFile f(procDir + "stat");
    if (!f.open(QIODevice::ReadOnly)) return -1LL;
    const QString stat = QString::fromLatin1(f.readAll());
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1LL;
  };
  // Idle: the recording has played to its end in the view, and the program used no CPU for half a
  // second (a playing view draws every frame).
  auto waitIdle = [&] {
    long long ticks = cpuTicks();
    QElapsedTimer still;
    still.start();
    return WaitFor(
        [&] {
          const long long now = cpuTicks();
          if (now != ticks) {
            ticks = now;
            still.restart();
          }
          return still.elapsed() >= 500;
        },
        60000);
  };
  const int seconds = qEnvironmentVariableIsSet("RECORD_SECONDS") ? qEnvironmentVariableIntValue("RECORD_SECONDS") : 3;
  long long afterFirst = 0, after = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
    ASSERT_TRUE(WaitFor([&] { return Recordings().size() == qsizetype(i + 1) && QFileInfo(outDir_ + "/" + Recordings().back()).size() > 0; }, 30000));
    QElapsedTimer length;
    length.start();
    ASSERT_TRUE(WaitFor([&] { return length.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000));
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait", "-record"}));
    ASSERT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));
    ASSERT_TRUE(waitIdle());
    after = rssKb();
    ASSERT_GT(after, 0);
    if (i == 0) afterFirst = after;
    std::printf("recording %d: idle VmRSS %lld kB\n", i + 1, after);
  }
  std::printf("idle VmRSS after the first recording %lld kB, after the twentieth %lld kB\n", afterFirst, after);
  RecordProperty("rss_kb_after_1", int(afterFirst));
  RecordProperty("rss_kb_after_20", int(after));
  EXPECT_LT(after - afterFirst, 20 * 1024);
}

}  // namespace
