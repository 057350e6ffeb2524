// Whole recordings on the real X server: the capture and writer threads on a moving picture, with
// and without audio, checked with ffprobe.
#include "app/vorlixapp.h"
#include "engine/samplequeue.h"
#include "engine/screenrecorder.h"
#include "recorder_test_util.h"
#include "support/ffprobe.h"
#include "support/testenv.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// An override-redirect window over the region whose colour bar moves every 15 ms.
class Animator {
 public:
  explicit Animator(RECT rc) : m_thread([this, rc] { Run(rc); }) {}
  ~Animator() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Run(RECT rc) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x202020, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(rc.left), int16_t(rc.top),
                      uint16_t(rc.right - rc.left), uint16_t(rc.bottom - rc.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    for (int n = 0; !m_stop; ++n) {
      const uint32_t bg = 0x202020, fg = 0xFF0000u ^ uint32_t(n * 0x010203);
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bg);
      xcb_rectangle_t all{0, 0, uint16_t(width), uint16_t(height)};
      xcb_poly_fill_rectangle(c, w, gc, 1, &all);
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fg);
      xcb_rectangle_t bar{int16_t((n * 8) % width), 0, 40, uint16_t(height)};
      xcb_poly_fill_rectangle(c, w, gc, 1, &bar);
      xcb_flush(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // the picture's own pace
    }
    xcb_destroy_window(c, w);
    xcb_disconnect(c);
  }
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class RecorderX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    saved = {theApp.m_rcRecord, theApp.m_nRecFPS, theApp.m_nRecQuality};
    theApp.m_rcRecord = RECT{64, 48, 704, 528};  // 640 x 480
    theApp.m_nRecFPS = 30;
    theApp.m_nRecQuality = REC_QUALITY_MEDIUM;
    rec.m_pErrors = &errors;
    dir = rectest::OutputDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    if (saved.fps) {
      theApp.m_rcRecord = saved.rc;
      theApp.m_nRecFPS = saved.fps;
      theApp.m_nRecQuality = saved.quality;
    }
  }
  // Records until `frames` video frames are written; returns the finished file's path.
  std::string Record(long long frames) {
    Animator animator(theApp.m_rcRecord);
    EXPECT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/rec")), S_OK) << errors.GetError().toStdString();
    if (!rec.m_pSinkWriter) return {};
    EXPECT_TRUE(rec.BeginRecording()) << errors.GetError().toStdString();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rec.m_nFramesWritten.load() < frames && !errors.HasError() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string path = rec.m_strPath.toStdString();
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
    return path;
  }

  struct {
    RECT rc;
    UINT fps = 0, quality = 0;
  } saved;
  CErrorHolder errors;
  CScreenRecorder rec;
  std::string dir;
};

}  // namespace

TEST_F(RecorderX11Test, TwoSecondsAtThirtyFramesGiveAnH264MainFile) {
  const std::string path = Record(60);
  EXPECT_EQ(path, dir + "/rec.mp4");
  auto probe = vorlix::test::Probe(path);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 1u);
  const auto &v = probe->streams[0];
  EXPECT_EQ(v.codecName, "h264");
  EXPECT_EQ(v.profile, "Main");
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);
  EXPECT_EQ(v.rFrameRate, "30/1");
  EXPECT_NEAR(double(v.frames), 60, 1);
  // A writer that falls behind passes grid points over (and counts them); the file then spans the
  // written frames plus the skipped ones. On an idle machine nothing is skipped and this is 2.0 s.
  const LONGLONG skipped = rec.m_nFramesSkipped.load();
  EXPECT_LT(skipped, 15) << "pacing broke down";
  EXPECT_NEAR(v.duration, (60 + skipped) / 30.0, 0.1);
  EXPECT_GT(rec.m_nCaptureFrames.load(), 30);  // the capture thread kept publishing
}

TEST_F(RecorderX11Test, PcmFromTheAudioQueueBecomesAnAacTrack) {
  rec.m_bAudio = TRUE;
  rec.m_audio.m_wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  CSampleQueue queue(0);
  for (int i = 0; i < 20; ++i) queue.AddSample(rectest::SineChunk(48000, 2, i * 4800LL));
  rec.m_audio.m_pOutputQueue = &queue;
  const std::string path = Record(45);
  auto probe = vorlix::test::Probe(path, false);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  EXPECT_EQ(probe->streams[0].codecName, "h264");
  const auto &a = probe->streams[1];
  EXPECT_EQ(a.codecName, "aac");
  EXPECT_EQ(a.sampleRate, 48000);
  EXPECT_EQ(a.channels, 2);
  EXPECT_NEAR(a.duration, 2.0, 0.1);  // all 20 chunks: audio ahead of real time is written at once
}
