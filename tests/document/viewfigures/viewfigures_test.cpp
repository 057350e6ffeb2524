// Figures for the closing note: the main view in the real main frame keeps up with a 1080p30 file
// shown at about 1280 x 720 (status panes refreshing) within one core, and shows a 720p30 live
// preview at its frame rate with samples on the frame grid.
#include "app/options.h"
#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "document/vorlixview.h"
#include "platform/framework/messagebox.h"
#include "platform/playerview/videowidget.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <vector>

using namespace platform::media;
using vorlix::test::SpinUntil;

namespace {

// Returns the CPU time used so far by every thread of this process, in seconds. Decoding and
// rendering threads therefore count too, not only the test thread. Dividing it by the wall time
// gives the share of one core, where 100% means one core fully busy.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Fixture that opens the real main frame and sizes its view to 1280 x 720. It records the text of
// every message box instead of showing it, and restores the application flags afterwards.
class ViewFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    // Saved before any change so that TearDown can put back exactly what the earlier tests left.
    savedFlags_ = theApp.m_nFlags;
    fw::InstallMessageSink();
    // Every box is answered with IDOK and its text is kept, so each test can require that no box
    // appeared.
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT) {
      boxes << text;
      return platform::IDOK;
    });
    // Starts from a fixed flag set and clears the listed options. Because autoplay is off, an
    // opened file rests paused until OnPlay. The preview test sets OPT_LIVEPREVIEW again itself.
    theApp.m_nFlags = 0x4033035C & ~(OPT_CHECKUPDATES | OPT_HOTKEYS | OPT_PLAYSOUND | OPT_SYSTEMAUDIO |
                                     OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_AUTOPLAY | OPT_REPEAT |
                                     OPT_TRAYICON);
    // 30 frames per second: the preview test checks its samples against the matching 1/30 s grid.
    theApp.m_nRecFPS = 30;
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->show();
    frame->InitLayout();  // the timeline pane follows the playback (timer 107) as in the program
    view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // Grows the frame by the gap between the wanted and the current view size, so the view, not
    // the frame, ends up 1280 x 720. For example, a view 1000 wide in a frame 1200 wide gives a
    // frame of 1200 + 1280 - 1000 = 1480.
    frame->resize(frame->width() + 1280 - view->width(), frame->height() + 720 - view->height());
    // The new size arrives through the event loop, so the test spins for up to 3 s. The outcome is
    // not asserted; the printed figures report the real video rectangle.
    SpinUntil([&] { return view->width() == 1280; }, 3000);
  }
  void TearDown() override {
    fw::SetMessageBoxHook({});
    if (frame) vorlix::test::CloseMainFrame();
    // Restored only after the frame is closed, so the frame closes under the flags the test ran
    // with.
    theApp.m_nFlags = savedFlags_;
  }
  // Returns the last direct VideoWidget child of the player window, or null while there is none
  // yet.
  VideoWidget *Video() const {
    const auto all = view->m_wndPlayer.findChildren<VideoWidget *>(Qt::FindDirectChildrenOnly);
    return all.isEmpty() ? nullptr : all.last();
  }
  // Reports EMPTY while the view has no player, so the SpinUntil predicates can poll before the
  // file is open.
  MFP_MEDIAPLAYER_STATE State() const {
    MFP_MEDIAPLAYER_STATE s = MFP_MEDIAPLAYER_STATE_EMPTY;
    if (view->m_pPlayer) view->m_pPlayer->m_pPlayer->GetState(&s);
    return s;
  }

  DWORD savedFlags_ = 0;
  CMainFrame *frame = nullptr;
  CVorlixView *view = nullptr;
  QStringList boxes;
};

// Makes a 5 s, 1920 x 1080, 30 fps H.264 file with a 440 Hz AAC track (150 frames, a key frame
// every 60) and plays it once from the paused start. It measures the time to start, the time to
// the end, the frames shown and the CPU used.
TEST_F(ViewFigures, A1080pFilePlaysToItsEndInRealTimeWithinOneCore) {
  QTemporaryDir dir;
  const QString file = dir.filePath("big.mp4");
  QProcess ff;
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=5", "-f",
                      "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-c:v", "libx264", "-preset",
                      "veryfast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", "-shortest", file});
  // Allows up to 120 s for encoding. A missing ffmpeg or a failed encode stops the test here.
  ASSERT_TRUE(ff.waitForFinished(120000) && ff.exitCode() == 0);
  ASSERT_TRUE(theApp.OpenDocumentFile(file));
  // With autoplay off, the opened file waits paused and its duration is known before timing
  // begins.
  ASSERT_TRUE(SpinUntil([&] { return view->m_llDuration > 0 && State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
  ASSERT_TRUE(SpinUntil([&] { return Video() && Video()->FramesShown() > 0; }, 5000));
  // Frames already shown while paused are subtracted, so `shown` counts only frames shown during
  // playback.
  const long before = Video()->FramesShown();
  // Both clocks start after the encode, so ffmpeg's work is not in the figures.
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  view->OnPlay();
  // The start: the first frame after the first one shows.
  ASSERT_TRUE(SpinUntil([&] { return Video()->LastPts() > 0; }, 5000));
  const double startAt = wall.elapsed() / 1000.0;
  // The last frame shows, then the end: the view rests paused at the start point.
  const LONGLONG lastPts = (149 * 10000000LL + 15) / 30;
  ASSERT_TRUE(SpinUntil([&] { return Video()->LastPts() >= lastPts - 1; }, 20000));
  const double lastFrameAt = wall.elapsed() / 1000.0;
  // Playback ends when the state turns back to PAUSED, so the second wait marks the end.
  ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 20000));
  const double wallUsed = wall.elapsed() / 1000.0;
  const double cpuUsed = CpuSeconds() - cpu0;
  const long shown = Video()->FramesShown() - before;
  const double duration = double(view->m_llDuration) / 1e7;
  // From the second frame (at 1/30 s) to the rest after the end: the file's duration less one frame.
  const double played = wallUsed - startAt + 1.0 / 30;
  std::printf("view, 1080p30 file in %dx%d: %ld of 150 frames shown; Play to the second frame %.2f s, last frame "
              "at %.2f s, rest after the end at %.2f s: %.2f s played of %.2f s; %.2f CPU s (%.0f%% of one core)\n",
              view->m_rcVideo.Width(), view->m_rcVideo.Height(), shown, startAt, lastFrameAt, wallUsed, played,
              duration, cpuUsed, 100 * cpuUsed / wallUsed);
  // The properties go into gtest's XML report next to the printed line.
  RecordProperty("frames_shown", int(shown));
  RecordProperty("cpu_percent_of_one_core", int(100 * cpuUsed / wallUsed));
  RecordProperty("start_ms", int(startAt * 1000));
  RecordProperty("played_ms_minus_duration", int((played - duration) * 1000));
  // Allows up to 10 of the 150 frames to be dropped. The played time must be within half a second
  // of the duration, and CPU time below wall time means less than one core on average.
  EXPECT_GE(shown, 140);
  EXPECT_LT(std::abs(played - duration), 0.5);
  EXPECT_LT(cpuUsed, wallUsed);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(ViewFigures, A720pLivePreviewKeepsItsFrameRateOnTheGrid) {
  // The live preview is set to a 1280 x 720 record rectangle at the origin.
  theApp.m_rcRecord = RECT{0, 0, 1280, 720};
  theApp.m_nFlags |= OPT_LIVEPREVIEW;
  // A new document with live preview on must put the view into the preview state.
  theApp.OnFileNew();
  ASSERT_EQ(view->m_nState, CVorlixView::STATE_PREVIEW);
  // Waits for more than five frames, so start-up frames are not in the measurement.
  ASSERT_TRUE(SpinUntil([&] { return Video() && Video()->FramesShown() > 5; }, 10000));
  std::vector<qint64> times;
  // Collects the presentation time of each frame shown. Video() is the context object, so the
  // connection goes away with the widget.
  QObject::connect(Video(), &VideoWidget::framePresented, Video(), [&](qint64 pts) { times.push_back(pts); });
  QElapsedTimer wall;
  wall.start();
  // Spins the event loop for about 3 s so that frames keep arriving. The 4000 ms bound is above
  // 3000, so the predicate always becomes true first.
  SpinUntil([&] { return wall.elapsed() >= 3000; }, 4000);
  ASSERT_GE(times.size(), 2u);
  // The span is in sample time, not wall time. The rate is intervals over span: 91 samples over
  // 3.0 s gives 90 / 3.0 = 30.0 per second.
  const double span = double(times.back() - times.front()) / 1e7;
  const double perSecond = double(times.size() - 1) / span;
  // Sample times on the 1/30 s grid: each step a whole number of frame durations; more than one
  // is a late sample.
  const double frameDuration = 1e7 / 30;
  long offGrid = 0, late = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const double steps = double(times[i] - times[i - 1]) / frameDuration;
    const double whole = std::round(steps);
    // The tolerance grows by one unit for each frame step, to cover frame times rounded to whole
    // units. For example, a step of 666,667 is 2.000001 frames, which is 0.33 units off the grid;
    // that is within the tolerance of 1 + 2 = 3.
    if (std::abs(steps - whole) * frameDuration > 1.0 + whole) ++offGrid;
    // A step of two or more frames means at least one grid slot went without a sample.
    if (whole > 1) ++late;
  }
  std::printf("view, 1280x720 live preview at 30 fps: %zu samples over %.2f s of sample time (%.1f per second), "
              "%ld late, %ld off the grid\n",
              times.size(), span, perSecond, late, offGrid);
  RecordProperty("samples_per_second_x10", int(perSecond * 10));
  RecordProperty("late_samples", int(late));
  // Late samples are only reported. The rate must reach 90% of 30, and every step must lie on the
  // grid.
  EXPECT_GE(perSecond, 27.0);
  EXPECT_EQ(offGrid, 0);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

}  // namespace
