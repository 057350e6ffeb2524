// Recorder threads on a scripted clock: the writer's grid and its snapping when late, the capture
// thread's grid, the audio-lag failure, the end of the start wait when capture fails, and the
// frame hand-over.
#include "app/vorlixapp.h"
#include "engine/samplequeue.h"
#include "engine/screenrecorder.h"
#include "platform/capture/fakecapture.h"
#include "platform/screen/screen.h"
#include "recorder_test_util.h"
#include "support/ffprobe.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>
namespace fs = std::filesystem;

using namespace platform::capture;

namespace {

const HWND kFrameWnd = reinterpret_cast<HWND>(0x1234);

class RecorderPacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRc = theApp.m_rcRecord;
    savedFps = theApp.m_nRecFPS;
    theApp.m_rcRecord = RECT{0, 0, 64, 48};
    theApp.m_nRecFPS = 30;
    errors.m_hWnd = kFrameWnd;
    rec.m_pErrors = &errors;
    dir = rectest::OutputDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    state = std::make_shared<FakeCaptureState>();
    state->outputs.push_back(FakeOutput::Solid(RECT{0, 0, 64, 48}, 0xFF204060u));
    SetDeviceFactoryForTest(MakeFakeDeviceFactory(state));
    platform::screen::FakeScreen screen;
    screen.cursor = POINT{0, 0};
    platform::screen::SetFakeScreenForTest(screen);
  }
  void TearDown() override {
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    SetDeviceFactoryForTest(nullptr);
    platform::screen::SetFakeScreenForTest(std::nullopt);
    theApp.m_rcRecord = savedRc;
    theApp.m_nRecFPS = savedFps;
  }
  // The file, with one slot published by hand as the capture thread would.
  void OpenFileWithAFrame(const std::string &name = "out.mp4") {
    ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/" + name)), S_OK) << errors.GetError().toStdString();
    std::memset(rec.m_frames[0].pBits, 0x80, rec.m_cbFrame);
    rec.m_nLatest = 0 | CScreenRecorder::kFresh;
    rec.m_nBufferIndex = 0;
  }
  // Runs the writer thread alone until the clock stops it; returns the file's path.
  std::string RunWriter(rectest::ScriptClock &clock) {
    rectest::ClockScope scope(&clock);
    clock.onStop = [this] { rec.m_bRecording = FALSE; };
    rec.m_timer.Begin();
    rec.m_bRecording = TRUE;
    rec.StartWriterThread();
    rec.m_hGrabberThread->join();
    rec.m_hGrabberThread.reset();
    const std::string path = rec.m_strPath.toStdString();
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    return path;
  }

  RECT savedRc;
  UINT savedFps;
  rectest::PostRecorder posts;
  CErrorHolder errors;
  CScreenRecorder rec;
  std::string dir;
  std::shared_ptr<FakeCaptureState> state;
};

}  // namespace

TEST_F(RecorderPacingTest, WriterStampsTheGridAndSnapsWhenLate) {
  OpenFileWithAFrame();
  rectest::ScriptClock clock;
  // A 250 ms stall one second in, and a stop two seconds in (recording time).
  clock.jumpAt = 10'000'000 + 10'000'000;
  clock.jumpBy = 2'500'000;
  clock.stopAt = 10'000'000 + 20'000'000;
  const std::string path = RunWriter(clock);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();

  const auto times = vorlix::test::ProbePacketTimes(path, 0);
  ASSERT_GT(times.size(), 40u);
  EXPECT_NEAR(times[0], 0.0, 1e-3);
  // Every step is a whole number of frames; exactly one step is longer than one frame: the stall,
  // whose missed grid points are skipped, never written late or twice.
  int gaps = 0;
  long long missed = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const double frames = (times[i] - times[i - 1]) * 30;
    ASSERT_NEAR(frames, std::round(frames), 0.05) << "packet " << i;
    ASSERT_GE(std::lround(frames), 1) << "packet " << i;
    if (std::lround(frames) > 1) {
      ++gaps;
      missed += std::lround(frames) - 1;
      EXPECT_NEAR(times[i - 1], 1.0, 0.05);
    }
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_GE(missed, 6);
  EXPECT_LE(missed, 8);
  EXPECT_EQ(rec.m_nFramesSkipped.load(), missed);
  EXPECT_EQ(rec.m_nFramesWritten.load(), (long long)times.size());
  EXPECT_NEAR(times.back(), 2.0, 0.07);
  // The first frame was the published one; later ones repeat it (no capture thread runs).
  EXPECT_EQ(rec.m_nFramesRepeated.load(), (long long)times.size() - 1);
}

// Captures that take about half a frame, now a little less and now a little more (as at
// 3840x2160, where the X server's copy and ours take 15 to 25 ms of a 33 ms frame): a writer that
// woke at the fixed half frame behind the capture grid met every second frame still being
// captured and wrote the previous one again. Waking the captures' time later, it takes each
// frame once; the sample times stay on the grid either way.
TEST_F(RecorderPacingTest, AWriterWaitsForCapturesThatTakeHalfAFrame) {
  constexpr LONGLONG T = 333'333;  // one frame at 30 fps, 100 ns
  struct Case {
    LONGLONG captureTakes;  // what the capture thread measured
    long long minRepeated, maxRepeated;
  };
  for (const Case c : {Case{0, 20, 40}, Case{T / 2, 0, 1}}) {
    SCOPED_TRACE(c.captureTakes);
    rec.m_nFramesRepeated = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFileWithAFrame("takes" + std::to_string(c.captureTakes) + ".mp4"));
    rec.m_llCaptureTakes = c.captureTakes;
    rectest::ScriptClock clock;
    clock.stopAt = 10'000'000 + 20'000'000;
    // Capture k starts on its grid half a frame before the writer's point k and is published
    // 0.4 or 0.6 of a frame later, alternately. Published as the capture thread does: the slot
    // the writer handed back becomes the fresh latest one.
    long long published = 0;
    clock.onSleep = [&](std::int64_t now) {
      const LONGLONG t = now - 10'000'000;  // recording time
      for (;;) {
        const long long k = published + 1;
        const LONGLONG at = k * T - T / 2 + (k % 2 ? T * 6 / 10 : T * 4 / 10);
        if (at > t) break;
        rec.m_nLatest = (rec.m_nLatest.load() & 0xFF) | CScreenRecorder::kFresh;
        published = k;
      }
    };
    const std::string path = RunWriter(clock);
    EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
    const auto times = vorlix::test::ProbePacketTimes(path, 0);
    ASSERT_GT(times.size(), 55u);
    for (size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i] * 30, double(i), 0.05) << "packet " << i;
    EXPECT_GE(rec.m_nFramesRepeated.load(), c.minRepeated);
    EXPECT_LE(rec.m_nFramesRepeated.load(), c.maxRepeated);
    EXPECT_EQ(rec.m_nFramesSkipped.load(), 0);
  }
}

// A writer held up before its first frame (a busy machine) begins the recording there: the first
// frame is at 0 and the grid runs on from it, no gap at the start and no points counted as
// skipped; what follows keeps the grid.
TEST_F(RecorderPacingTest, AWriterLateForItsFirstFrameBeginsTheRecordingThere) {
  OpenFileWithAFrame();
  rectest::ScriptClock clock;
  const auto tester = std::this_thread::get_id();
  int writerReads = 0;
  // The writer's second read of the time is its first look at the grid: 2.1 frames later.
  clock.onRead = [&]() -> std::int64_t {
    return std::this_thread::get_id() != tester && ++writerReads == 2 ? 700'000 : 0;
  };
  clock.stopAt = 10'000'000 + 700'000 + 10'000'000;
  const std::string path = RunWriter(clock);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();

  const auto times = vorlix::test::ProbePacketTimes(path, 0);
  ASSERT_GT(times.size(), 20u);
  EXPECT_NEAR(times[0], 0.0, 1e-3);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_NEAR((times[i] - times[i - 1]) * 30, 1.0, 0.05) << "packet " << i;
  EXPECT_EQ(rec.m_nFramesSkipped.load(), 0);
  EXPECT_NEAR(times.back(), 1.0, 0.07);
}

TEST_F(RecorderPacingTest, AudioMoreThanThreeSecondsBehindFailsTheRecording) {
  rec.m_bAudio = TRUE;
  rec.m_audio.m_wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  CSampleQueue queue(0);
  rec.m_audio.m_pOutputQueue = &queue;
  OpenFileWithAFrame();
  // Half a second of audio, then nothing.
  for (int i = 0; i < 5; ++i) queue.AddSample(rectest::SineChunk(48000, 2, i * 4800LL));
  rectest::ScriptClock clock;
  clock.stopAt = 10'000'000 + 100'000'000;  // far beyond: the failure must end the writer first
  RunWriter(clock);
  EXPECT_EQ(errors.GetError().toStdString(),
            "Unspecified error. (0x80004005) in CScreenRecorder::DoFrameGrabber, screenrecorder on line 577.");
  // It failed as soon as the video end passed the audio end (0.5 s) by more than 3 s.
  EXPECT_NEAR(double(rec.m_nFramesWritten.load()), 3.5 * 30, 2);
  const auto p = posts.Posts();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].hwnd, kFrameWnd);
  EXPECT_EQ(p[0].msg, WM_RECORDING_ERROR);
}

TEST_F(RecorderPacingTest, CaptureThreadKeepsItsGridAndDropsMissedPoints) {
  OpenFileWithAFrame();
  rec.m_nLatest = 1;  // nothing published yet
  rec.m_nBufferIndex = -1;
  rectest::ScriptClock clock;
  rectest::ClockScope scope(&clock);
  // The capture thread's origin is the timer's start: it takes its first frame at once.
  clock.jumpAt = 10'000'000 + 10'000'000;
  clock.jumpBy = 2'500'000;
  clock.stopAt = 10'000'000 + 20'000'000;
  clock.onStop = [this] { rec.m_bRecording = FALSE; };
  rec.m_timer.Begin();
  rec.m_bRecording = TRUE;
  rec.StartCaptureThread();
  ASSERT_TRUE(rec.WaitForFirstFrame());
  rec.m_hRecordThread->join();
  rec.m_hRecordThread.reset();
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  const long long published = rec.m_nCaptureFrames.load(), skipped = rec.m_nCaptureSkipped.load();
  EXPECT_GE(skipped, 6);
  EXPECT_LE(skipped, 8);
  EXPECT_NEAR(double(published + skipped), 60, 2);
}

TEST_F(RecorderPacingTest, StartWaitEndsWhenCaptureFailsFirst) {
  state->duplicateHr = E_ACCESSDENIED;
  OpenFileWithAFrame();
  rec.m_nLatest = 1;
  rec.m_nBufferIndex = -1;
  EXPECT_FALSE(rec.BeginRecording());
  EXPECT_EQ(rec.m_nBufferIndex.load(), -1);
  // The duplication's own report is the first and so the one kept.
  EXPECT_TRUE(errors.GetError().contains(QStringLiteral("(0x80070005) in CDeskDup::")))
      << errors.GetError().toStdString();
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  const auto p = posts.Posts();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].msg, WM_RECORDING_ERROR);
  // Capture failed before its first frame: the file holds nothing and is gone.
  EXPECT_FALSE(fs::exists(dir + "/out.mp4"));
}

TEST_F(RecorderPacingTest, StopRightAfterStartWritesNothingAndIsSafeTwice) {
  OpenFileWithAFrame();
  rec.m_bRecording = FALSE;  // the flag is clear at the writer's first check
  rec.StartWriterThread();
  rec.StopRecording();
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  EXPECT_EQ(rec.m_nFramesWritten.load(), 0);
  EXPECT_FALSE(errors.HasError());
  EXPECT_FALSE(fs::exists(dir + "/out.mp4"));  // no frame, no file
}

// Steady recording makes no new frame memory, at a small size and at 3840x2160 (where the
// writer's queue is shorter and its pictures are large buffers): after a warm-up second, two more
// seconds of frames (pointer, highlight and an animated click ring drawn into the slot every
// frame) leave the writer's picture pool, the media buffers made and the effects' save area where
// they were; and the slot is given back exactly as captured after every frame. At 3840x2160 the
// writer thread (drawing, converting into the pool) meets no fresh memory from its first frame
// on: all of the pool's pages were present when the file was made.
TEST_F(RecorderPacingTest, AfterWarmUpFramesAllocateNoNewBuffers) {
  const DWORD savedEffects = theApp.m_effects.nEffects;
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_CLICKS;
  for (const RECT rc : {RECT{0, 0, 64, 48}, RECT{0, 0, 3840, 2160}}) {
    SCOPED_TRACE(rc.right);
    theApp.m_rcRecord = rc;
    ASSERT_NO_FATAL_FAILURE(OpenFileWithAFrame("out" + std::to_string(rc.right) + ".mp4"));
    DESKDUP_CURSOR_INFO &c = rec.m_frames[0].cursorInfo;
    c.nShapeBufferSize = 8 * 8 * 4;
    c.pShapeBuffer = new BYTE[c.nShapeBufferSize];
    std::memset(c.pShapeBuffer, 0xFF, c.nShapeBufferSize);  // opaque white
    c.shapeInfo = DXGI_OUTDUPL_POINTER_SHAPE_INFO{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 8, 8, 32, POINT{1, 1}};
    c.ptPosition = POINT{20, 16};
    c.bVisible = TRUE;
    c.bHasPixels = TRUE;
    const std::vector<BYTE> captured(rec.m_frames[0].pBits, rec.m_frames[0].pBits + rec.m_cbFrame);

    rectest::ScriptClock clock;
    clock.stopAt = 10'000'000 + 30'000'000;
    struct Counts {
      LONGLONG frames = -1, pictures = 0, buffers = 0;
      size_t undoBytes = 0;
    } warm, last;
    auto counts = [this] {
      platform::media::SinkWriterStatistics st;
      rec.m_pSinkWriter->GetStatistics(0, &st);
      return Counts{rec.m_nFramesWritten.load(), st.framesAllocated, platform::media::MediaBufferAllocations(),
                    rec.m_undo.CapacityBytes()};
    };
    bool slotKept = true;
    long firstFaults = -1, lastFaults = 0;  // the writer thread's minor faults
    clock.onSleep = [&](std::int64_t now) {
      if (!rec.m_bRecording) return;
      rusage ru{};
      getrusage(RUSAGE_THREAD, &ru);
      if (firstFaults < 0) firstFaults = ru.ru_minflt;
      lastFaults = ru.ru_minflt;
      // A click 100 ms after every full second: its ring animates over the following frames.
      const LONGLONG t = now - 10'000'000;
      g_nLeftClickTime = DWORD(t / 10'000'000 * 1000 + 100);
      g_ptClick.Store(POINT{30, 20});
      slotKept = slotKept && std::memcmp(rec.m_frames[0].pBits, captured.data(), captured.size()) == 0;
      if (warm.frames < 0 && t >= 10'000'000) warm = counts();
      if (t >= 29'000'000) last = counts();
    };
    RunWriter(clock);
    g_nLeftClickTime = 0;
    EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
    ASSERT_GT(warm.frames, 20);
    EXPECT_GT(last.frames, warm.frames + 50);
    EXPECT_GE(warm.pictures, 1);
    EXPECT_EQ(last.pictures, warm.pictures);
    EXPECT_EQ(last.buffers, warm.buffers);
    EXPECT_GT(warm.undoBytes, 0u);
    EXPECT_EQ(last.undoBytes, warm.undoBytes);
    EXPECT_TRUE(slotKept);
    // A quarter of one picture's pages: the pool would fault a whole picture's at a time.
    const long picturePages = long(rc.right) * rc.bottom * 3 / 2 / 4096;
    if (rc.right == 3840) {
      EXPECT_LT(lastFaults - firstFaults, picturePages / 4);
    }
  }
  theApp.m_effects.nEffects = savedEffects;
}
