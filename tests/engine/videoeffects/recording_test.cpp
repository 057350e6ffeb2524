// Click rings in a real recording: xdotool clicks on the test display while the recorder runs;
// the decoded frames show the left ring's red around the first click point from the press on
// (and not before), then the right ring's blue around the second. One frame of each is kept as a
// picture in the artefact folder.
#include "app/vorlixapp.h"
#include "engine/clicktracker.h"
#include "engine/screenrecorder.h"
#include "platform/base/clock.h"
#include "support/ffprobe.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using vorlix::test::WaitForCondition;
using vorlix::test::Xdotool;

namespace {

// Output of a command, or empty when it fails.
std::string Capture(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[1 << 16];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return pclose(p) == 0 ? out : std::string();
}

struct DecodedFrame {
  double timeMs;
  const BYTE *bgra;
};

// Strongest excess of one colour channel over the other two within `radius` of (cx, cy).
int ColourExcess(const BYTE *bgra, int w, int h, int cx, int cy, int radius, int channel) {
  int best = -255;
  for (int y = std::max(0, cy - radius); y < std::min(h, cy + radius); ++y)
    for (int x = std::max(0, cx - radius); x < std::min(w, cx + radius); ++x) {
      const BYTE *p = bgra + (std::size_t(y) * w + x) * 4;
      const int other = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
      best = std::max(best, int(p[channel]) - other);
    }
  return best;
}

}  // namespace

TEST(ClickRingRecordingTest, RingsAppearAroundRealClicksInTheRecordedFile) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
  const RECT rc{64, 48, 704, 528};  // 640 x 480 of the screen
  const int W = 640, H = 480;
  theApp.m_rcRecord = rc;
  theApp.m_nRecFPS = 30;
  theApp.m_nRecQuality = REC_QUALITY_MEDIUM;
  theApp.m_effects = EFFECT_SETTINGS();
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_CLICKS;  // rings and pointer only
  // A plain white surface under the clicks (no desktop menu opens).
  vorlix::test::ClickTarget target(0, 0, 900, 700);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(Xdotool("mousemove 20 20"));

  const std::string dir = vorlix::test::TestHome() + "/rings";
  std::filesystem::create_directories(dir);
  CErrorHolder errors;
  CScreenRecorder rec;
  rec.m_pErrors = &errors;
  ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/rings")), S_OK) << errors.GetError().toStdString();
  // The start sequence of BeginRecording, step by step, to learn when the writer began: it draws a
  // frame of file time t at recording time t + C, with C the recording time when it started.
  rec.m_timer.Begin();
  rec.m_effects.m_clickTracker.Stop();
  rec.m_effects.m_clickTracker.Start(&rec.m_timer.m_dwStart);
  rec.m_bRecording = TRUE;
  rec.StartCaptureThread();
  ASSERT_TRUE(rec.WaitForFirstFrame()) << errors.GetError().toStdString();
  const DWORD start = rec.m_timer.m_dwStart;
  auto sinceStart = [&] { return platform::SystemClock().TimeMs() - start; };
  const double writerStartMin = sinceStart();
  rec.StartWriterThread();
  ASSERT_TRUE(WaitForCondition([&] { return rec.m_nFramesWritten.load() > 0 || errors.HasError(); }));
  const double writerStartMax = sinceStart() + 1.0;
  auto waitUntil = [&](DWORD ms) {
    return WaitForCondition([&] { return sinceStart() >= ms || errors.HasError(); }, std::chrono::seconds(60));
  };

  // Left click at frame point (200, 150), right click at (450, 300), each after a quiet stretch.
  ASSERT_TRUE(waitUntil(800));
  ASSERT_TRUE(Xdotool("mousemove 264 198"));
  ASSERT_TRUE(waitUntil(sinceStart() + 200));
  ASSERT_TRUE(Xdotool("click 1"));
  ASSERT_TRUE(WaitForCondition([] { return g_nLeftClickTime.load() != 0; }));
  const DWORD leftMs = g_nLeftClickTime.load();
  ASSERT_TRUE(waitUntil(leftMs + 800));
  ASSERT_TRUE(Xdotool("mousemove 514 348"));
  ASSERT_TRUE(waitUntil(sinceStart() + 200));
  ASSERT_TRUE(Xdotool("click 3"));
  ASSERT_TRUE(WaitForCondition([] { return g_nRightClickTime.load() != 0; }));
  const DWORD rightMs = g_nRightClickTime.load();
  ASSERT_TRUE(waitUntil(rightMs + 800));
  const std::string path = rec.m_strPath.toStdString();
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  ASSERT_FALSE(errors.HasError()) << errors.GetError().toStdString();

  // Decode every frame, in presentation order, with its time.
  const std::string times = Capture("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                                    path + "'");
  const std::string pixels = Capture("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt bgra -");
  ASSERT_FALSE(times.empty());
  std::printf("writer began %.0f..%.0f ms after the start; presses at %u and %u ms\n", writerStartMin, writerStartMax,
              unsigned(leftMs), unsigned(rightMs));
  const std::size_t frameBytes = std::size_t(W) * H * 4;
  ASSERT_EQ(pixels.size() % frameBytes, 0u);
  std::vector<DecodedFrame> frames;
  {
    // One time per line (ffprobe may add a comma or an empty line for side data).
    std::size_t pos = 0, i = 0;
    while (pos < times.size() && i < pixels.size() / frameBytes) {
      std::size_t eol = times.find('\n', pos);
      if (eol == std::string::npos) eol = times.size();
      const std::string line = times.substr(pos, eol - pos);
      pos = eol + 1;
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
      frames.push_back({std::stod(line) * 1000.0, reinterpret_cast<const BYTE *>(pixels.data()) + i++ * frameBytes});
    }
  }
  ASSERT_GT(frames.size(), 60u);

  // Rings last 15 frames of 33 ms from the press and fade; the first 300 ms stay clear on white.
  // A frame drawn just after a press but timed just before it shows the first ring frame, so the
  // "before" side keeps a margin of 100 ms. Frame times are file times: a frame is surely before
  // the press when t + writerStartMax is, and surely 20..300 ms after it when t + writerStartMin
  // and t + writerStartMax are.
  int redWeakest = 255, blueWeakest = 255;
  int redBefore = 0, redDuring = 0, blueBefore = 0, blueDuring = 0, duringLeft = 0, duringRight = 0;
  const DecodedFrame *leftShot = nullptr, *rightShot = nullptr;
  for (const auto &f : frames) {
    const int red = ColourExcess(f.bgra, W, H, 200, 150, 40, 2);
    const int blue = ColourExcess(f.bgra, W, H, 450, 300, 40, 0);
    if (f.timeMs + writerStartMax < leftMs - 100.0) redBefore = std::max(redBefore, red);
    if (f.timeMs + writerStartMax < rightMs - 100.0) blueBefore = std::max(blueBefore, blue);
    if (f.timeMs + writerStartMin >= leftMs + 20.0 && f.timeMs + writerStartMax <= leftMs + 300.0) {
      ++duringLeft;
      if (red > 35) ++redDuring;
      redWeakest = std::min(redWeakest, red);
    }
    if (!leftShot && f.timeMs + writerStartMin >= leftMs + 150.0) leftShot = &f;
    if (f.timeMs + writerStartMin >= rightMs + 20.0 && f.timeMs + writerStartMax <= rightMs + 300.0) {
      ++duringRight;
      if (blue > 35) ++blueDuring;
      blueWeakest = std::min(blueWeakest, blue);
    }
    if (!rightShot && f.timeMs + writerStartMin >= rightMs + 150.0) rightShot = &f;
  }
  std::printf("colour excess before the presses: red %d, blue %d; weakest after: red %d, blue %d\n", redBefore,
              blueBefore, redWeakest, blueWeakest);
  EXPECT_LT(redBefore, 25) << "red near the left click point before the press";
  EXPECT_LT(blueBefore, 25) << "blue near the right click point before the press";
  EXPECT_GE(duringLeft, 4);
  EXPECT_GE(duringRight, 4);
  EXPECT_EQ(redDuring, duringLeft) << "frames after the left press without the red ring";
  EXPECT_EQ(blueDuring, duringRight) << "frames after the right press without the blue ring";

  // Pictures for people.
  for (auto [shot, name] : {std::pair{leftShot, "click_ring_left.png"}, std::pair{rightShot, "click_ring_right.png"}}) {
    ASSERT_NE(shot, nullptr);
    QImage img(shot->bgra, W, H, W * 4, QImage::Format_RGB32);
    EXPECT_TRUE(img.save(QString::fromStdString(vorlix::test::ArtifactDir() + "/" + name)));
  }
}
