// The main view in the real main frame on the test display: playback of ffmpeg-made files with the
// real player (auto play, end of file, repeat, stop), volume and mute on the PulseAudio session,
// live preview of a pattern window, the error boxes, the placement of the video, the clock and the
// status panes, and the pictures the view paints.
#include "app/options.h"
#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "document/panetimeline.h"
#include "document/timelinectrl.h"
#include "document/vorlixview.h"
#include "engine/screencapture.h"
#include "engine/vorlixsource.h"
#include "engine/vorlixsourcecallback.h"
#include "platform/framework/dpi.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/workspace.h"
#include "platform/screen/toplevel.h"
#include "platform/framework/winmsg.h"
#include "platform/playerview/videowidget.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"
#include "ui/recordcontrol.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWindow>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform::media;
using vorlix::test::SpinUntil;

namespace {

constexpr LONGLONG kSecond = 10000000;

// Files made once per run by ffmpeg.
struct Fixtures {
  QTemporaryDir dir;
  QString clip;   // 320x240, 30 fps, 2 s, H.264 + AAC
  QString hd;     // 1920x1080, 30 fps, 1 s, H.264
  QString mpeg4;  // MPEG-4 Part 2 video in MP4: not playable here
  QString green;  // 1280x720 of RGB (0, 200, 0), BT.709 limited range as recordings are
};

bool Ffmpeg(const QStringList &args) {
  QProcess ff;
  ff.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  return ff.waitForFinished(120000) && ff.exitCode() == 0;
}

Fixtures *MakeFixtures() {
  auto *f = new Fixtures;
  f->clip = f->dir.filePath("clip.mp4");
  f->hd = f->dir.filePath("hd.mp4");
  f->mpeg4 = f->dir.filePath("mpeg4.mp4");
  f->green = f->dir.filePath("green.mp4");
  const bool ok =
      Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-shortest", f->clip}) &&
      Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=1", "-c:v", "libx264", "-preset",
              "ultrafast", "-pix_fmt", "yuv420p", f->hd}) &&
      Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-c:v", "mpeg4", f->mpeg4}) &&
      Ffmpeg({"-f", "lavfi", "-i", "color=c=0x00C800:size=1280x720:rate=30:duration=1", "-vf",
              "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-colorspace", "bt709", "-color_primaries",
              "bt709", "-color_trc", "bt709", "-color_range", "tv", "-c:v", "libx264", "-preset", "ultrafast", f->green});
  if (!ok) {
    delete f;
    return nullptr;
  }
  return f;
}

Fixtures *g_files = nullptr;

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!vorlix::test::HaveDisplay()) return;
    if (!g_files) g_files = MakeFixtures();
  }

  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    if (!g_files) GTEST_SKIP() << "ffmpeg could not make the fixtures";
    vorlix::test::EnsureGuiApp();
    savedFlags_ = theApp.m_nFlags;
    fw::InstallMessageSink();
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT type) {
      boxes << text;
      boxTypes << type;
      return platform::IDOK;
    });
    theApp.m_nFlags = 0x4033035C & ~(OPT_CHECKUPDATES | OPT_HOTKEYS | OPT_PLAYSOUND | OPT_SYSTEMAUDIO |
                                     OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_COUNTDOWN |
                                     OPT_AUTOPLAY | OPT_REPEAT | OPT_TRAYICON);
    theApp.m_rcRecord = RECT{0, 0, 320, 240};
    theApp.m_nRecFPS = 30;
    theApp.m_bFullScreen = FALSE;
    theApp.m_bControlsHidden = FALSE;
    theApp.m_strAutoDir = QString::fromStdString(vorlix::test::TestHome()) + "/out";
    theApp.m_strAutoName = QStringLiteral("rec_%NUM%");
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->show();
    frame->InitLayout();  // as the program does: links the timeline pane to the view
    view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
  }

  void TearDown() override {
    if (frame && theApp.m_bRecording) frame->OnRecordStop();
    fw::SetMessageBoxHook({});
    if (frame) vorlix::test::CloseMainFrame();
    theApp.m_nFlags = savedFlags_;
    theApp.m_bFullScreen = FALSE;
  }

  IMFPMediaPlayer *Player() const { return view->m_pPlayer ? view->m_pPlayer->m_pPlayer.Get() : nullptr; }

  MFP_MEDIAPLAYER_STATE State() const {
    MFP_MEDIAPLAYER_STATE s = MFP_MEDIAPLAYER_STATE_EMPTY;
    if (Player()) Player()->GetState(&s);
    return s;
  }

  LONGLONG Position() const {
    PropVariantHolder v;
    if (!Player() || FAILED(Player()->GetPosition(MFP_POSITIONTYPE_100NS, &v))) return -1;
    return v.hVal;
  }

  // Opens the file as the document and waits until the view has heard it play.
  bool OpenFile(const QString &path) {
    if (!theApp.OpenDocumentFile(path)) return false;
    return SpinUntil([&] { return view->m_llDuration > 0 && !view->m_bOpening; }, 15000);
  }

  // The X server holds the frame at the size the toolkit gives it: no resize is on its way.
  bool ServerHasTheFrameSize() const {
    RECT client{};
    return frame->windowHandle() &&
           platform::screen::GetClientRect(platform::screen::XWindow(frame->windowHandle()->winId()), &client) &&
           QSize(client.Width(), client.Height()) == frame->size();
  }

  // Resizes the frame to size() until done() holds. A size is asked for, and done() counts, only
  // while the X server holds the frame at the size the toolkit gives it: the window manager's
  // ConfigureNotify for an earlier geometry (the one it mapped the window with, or an earlier
  // request) lays the frame out at that size again when it comes, and under load it came up to
  // a few hundred milliseconds after the view had the size asked for.
  bool SizeFrameUntil(const std::function<bool()> &done, const std::function<QSize()> &size) {
    return SpinUntil(
        [&] {
          if (!ServerHasTheFrameSize()) return false;
          if (done()) return true;
          frame->resize(size());
          return false;
        },
        10000);
  }

  // The view's client area at the given size.
  bool SizeView(int cx, int cy) {
    // Again while the docks settle: the first layout may still change the view's share.
    const bool ok = SizeFrameUntil([&] { return view->width() == cx && view->height() == cy; },
                                   [&] { return frame->size() + QSize(cx, cy) - view->size(); });
    if (!ok)
      std::printf("view %dx%d in a frame of %dx%d (minimum %dx%d)\n", view->width(), view->height(), frame->width(),
                  frame->height(), frame->minimumWidth(), frame->minimumHeight());
    return ok;
  }

  QString PaneText(UINT id) {
    CCmdUI ui(id);
    view->OnCmdMsg(id, fw::CmdCode::Update, &ui);
    return ui.m_strText;
  }

  bool CommandEnabled(UINT id) {
    CCmdUI ui(id);
    view->OnCmdMsg(id, fw::CmdCode::Update, &ui);
    return ui.m_bEnabled;
  }

  void Tick(UINT_PTR id) { view->SendMessage(fw::WM_TIMER, id, 0); }

  // The video widget of the current player (those of closed players go with the next loop turn).
  VideoWidget *Video() const {
    const auto all = view->m_wndPlayer.findChildren<VideoWidget *>(Qt::FindDirectChildrenOnly);
    return all.isEmpty() ? nullptr : all.last();
  }
  bool FramesShown(long n) const { return Video() && Video()->FramesShown() > n; }

  static void Save(const QImage &image, const char *name) {
    image.save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/" + name);
  }

  DWORD savedFlags_ = 0;
  CMainFrame *frame = nullptr;
  CVorlixView *view = nullptr;
  QStringList boxes;
  QList<UINT> boxTypes;
};

// --- playback ------------------------------------------------------------------------------------------

TEST_F(ViewTest, OpeningWaitsAtTheStartPointOrPlaysAsAutoPlaySays) {
  struct Case {
    bool autoplay;
    MFP_MEDIAPLAYER_STATE state;
  } cases[] = {{false, MFP_MEDIAPLAYER_STATE_PAUSED}, {true, MFP_MEDIAPLAYER_STATE_PLAYING}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.autoplay ? "auto play on" : "auto play off");
    theApp.m_nFlags = c.autoplay ? (theApp.m_nFlags | OPT_AUTOPLAY) : (theApp.m_nFlags & ~OPT_AUTOPLAY);
    theApp.OnFileNew();
    ASSERT_TRUE(OpenFile(g_files->clip));
    EXPECT_EQ(view->m_nState, CVorlixView::STATE_PLAYBACK);
    EXPECT_EQ(view->m_nFps, 30);
    EXPECT_EQ(view->m_sizeVideo, (SIZE{320, 240}));
    EXPECT_NEAR(double(view->m_llDuration) / kSecond, 2.0, 0.1);
    EXPECT_TRUE(SpinUntil([&] { return State() == c.state; }, 15000)) << State();
    if (c.autoplay) {
      EXPECT_TRUE(SpinUntil([&] { return Position() > kSecond / 2; }, 15000)) << Position();
    } else {
      QThread::msleep(300);
      QCoreApplication::processEvents();
      // Within the first frame: the player's paused clock may stand a few milliseconds on.
      EXPECT_LT(Position(), kSecond / 30);
      EXPECT_EQ(State(), MFP_MEDIAPLAYER_STATE_PAUSED);
    }
    EXPECT_EQ(PaneText(ID_INDICATOR_INFO), "320x240 @ 30 fps");
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(ViewTest, NarrowAndTinyVideosPlayToTheirEndOrEndInAPlayerErrorBox) {
  // H.264 files a few pixels wide or high, as a recording of a small rectangle makes them. They
  // used to overwrite the heap when the view showed them.
  const QSize sizes[] = {{2, 2},  {4, 4},  {6, 6},  {8, 8},    {10, 10}, {12, 12}, {14, 64},
                         {16, 16}, {2, 480}, {480, 2}, {12, 720}, {2, 64},  {64, 2}};
  theApp.m_nFlags |= OPT_AUTOPLAY;
  for (const QSize &size : sizes) {
    const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    SCOPED_TRACE(name.toStdString());
    const QString path = g_files->dir.filePath(name + ".mp4");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=30:duration=0.5").arg(name),
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path}));
    boxes.clear();
    theApp.OnFileNew();
    ASSERT_TRUE(theApp.OpenDocumentFile(path));
    // Played through (it rests again, paused, with frames shown) or refused with the player's box.
    const bool settled = SpinUntil(
        [&] {
          return !boxes.isEmpty() || (!view->m_bOpening && view->m_llDuration > 0 && FramesShown(5) &&
                                      State() == MFP_MEDIAPLAYER_STATE_PAUSED);
        },
        15000);
    EXPECT_TRUE(settled) << State() << " " << (Video() ? Video()->FramesShown() : -1);
    if (!boxes.isEmpty()) {
      EXPECT_TRUE(boxes[0].startsWith("[Player Error] ")) << boxes[0].toStdString();
    } else if (settled) {
      EXPECT_EQ(view->m_sizeVideo, (SIZE{size.width(), size.height()}));
      if (size == QSize(8, 8) || size == QSize(2, 480)) Save(frame->grab().toImage(), qPrintable("narrow_" + name + ".png"));
    }
  }
}

TEST_F(ViewTest, EndOfFileRestsAtTheStartPointOrRepeats) {
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeat on" : "repeat off");
    theApp.m_nFlags = (theApp.m_nFlags | OPT_AUTOPLAY) & ~OPT_REPEAT;
    if (repeat) theApp.m_nFlags |= OPT_REPEAT;
    theApp.OnFileNew();
    ASSERT_TRUE(OpenFile(g_files->clip));
    view->m_llStartPoint = kSecond / 2;  // as the timeline would set it
    ASSERT_TRUE(SpinUntil([&] { return Position() > kSecond; }, 15000));
    if (repeat) {
      // Past the end it plays on from the start point.
      EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING && Position() < kSecond; }, 15000))
          << Position();
      EXPECT_GE(Position(), kSecond / 2 - kSecond / 10);
    } else {
      EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED && Position() < kSecond; }, 15000))
          << State() << " " << Position();
      QThread::msleep(300);
      QCoreApplication::processEvents();
      EXPECT_EQ(State(), MFP_MEDIAPLAYER_STATE_PAUSED);
      // Seek, play, pause: the clock may run a few milliseconds between the last two.
      EXPECT_GE(Position(), kSecond / 2);
      EXPECT_LT(Position(), kSecond / 2 + kSecond / 30);
      // The caret rests there too, not on the last frame: [ marks the start point where it is.
      CTimelineCtrl &ctrl = view->m_pPaneTimeline->m_wndTimeline;
      EXPECT_EQ(ctrl.m_nPosition, 15u);
      frame->ExecuteCommand(ID_PLAYER_START_POINT);
      EXPECT_EQ(ctrl.m_nStartPoint, 15u);
      // Play again starts from the start point.
      view->OnPlay();
      EXPECT_TRUE(SpinUntil([&] { return Position() > kSecond / 2 + kSecond / 5; }, 15000));
    }
  }
}

TEST_F(ViewTest, DraggingTheCaretToAnyFrameShowsThatFrame) {
  // 30 frames at 30 fps, a key frame every 10; frame n is grey with luma 16 + 7n, so the picture
  // names the frame it shows.
  const QString path = g_files->dir.filePath("numbered.mp4");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=30:d=1,format=yuv420p,geq=lum='16+7*N':cb=128:cr=128",
                      "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10", "-g", "10", "-pix_fmt", "yuv420p", path}));
  ASSERT_TRUE(OpenFile(path));
  ASSERT_TRUE(SpinUntil([&] { return FramesShown(0); }, 15000));
  ASSERT_NE(view->m_pPaneTimeline, nullptr);
  CTimelineCtrl &ctrl = view->m_pPaneTimeline->m_wndTimeline;
  ASSERT_EQ(ctrl.m_nFrames, 30u);
  const int width = ctrl.width();
  ASSERT_GT(width, 100);
  auto shown = [&] {
    const QImage f = Video()->LastFrame();
    if (f.isNull()) return -1;
    return int(std::lround(f.pixelColor(f.width() / 2, f.height() / 2).green() / (7.0 * 255 / 219)));
  };
  auto mouse = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF p(x, ctrl.height() / 2);
    QMouseEvent e(type, p, ctrl.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&ctrl, &e);
  };
  auto column = [&](int frame) { return frame < 0 ? width + 50 : int(CTimelineCtrl::FrameToColumn(UINT(frame), width, 30)); };
  struct Case {
    int from, to;  // frames pressed and released on; -1 past the strip's right end
    int caret, frame;
  } cases[] = {{15, 0, 0, 0},   {15, 1, 1, 1},    {5, 14, 14, 14},  {5, 20, 20, 20},  {15, 28, 28, 28},
               {15, 29, 29, 29}, {15, 30, 30, 29}, {15, -1, 30, 29}, {29, -1, 30, 29}, {5, -1, 30, 29}};
  // (A press on frame 0 or on the last frame would take the start or end marker instead.)
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    mouse(QEvent::MouseButtonPress, column(c.from), Qt::LeftButton, Qt::LeftButton);
    // The picture follows the press before the drag goes on, as it does under a user's hand.
    ASSERT_TRUE(SpinUntil([&] { return shown() == c.from; }, 10000)) << "shows frame " << shown();
    mouse(QEvent::MouseMove, column(c.to), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, column(c.to), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(ctrl.m_nPosition, UINT(c.caret));
    EXPECT_TRUE(SpinUntil([&] { return shown() == c.frame; }, 10000)) << "shows frame " << shown();
    EXPECT_EQ(State(), MFP_MEDIAPLAYER_STATE_PAUSED);
  }
  // At the end the time pane names the last second, as the picture shows the last frame.
  EXPECT_EQ(PaneText(ID_INDICATOR_TIME), "00:00 / 00:01");
}

TEST_F(ViewTest, TheEndMarkerIsASoftEndThatPausesOrLoopsToTheStartMarker) {
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeat on" : "repeat off");
    theApp.m_nFlags = repeat ? (theApp.m_nFlags | OPT_REPEAT) : (theApp.m_nFlags & ~OPT_REPEAT);
    theApp.OnFileNew();
    ASSERT_TRUE(OpenFile(g_files->clip));
    ASSERT_NE(view->m_pPaneTimeline, nullptr);
    CTimelineCtrl &ctrl = view->m_pPaneTimeline->m_wndTimeline;
    ASSERT_EQ(ctrl.m_nFps, 30u);
    ctrl.SetStartPoint(6);  // 0.2 s
    ctrl.SetEndPoint(30);   // 1.0 s
    ASSERT_EQ(view->m_llStartPoint, kSecond / 5);
    ASSERT_EQ(view->m_llEndPoint, kSecond);
    view->OnPlay();  // before the start marker: from the start marker
    ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000));
    EXPECT_GE(Position(), kSecond / 5);
    if (!repeat) {
      ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
      EXPECT_GE(Position(), kSecond);
      EXPECT_LT(Position(), kSecond + kSecond / 30);
      EXPECT_EQ(ctrl.m_nPosition, 30u);
      // Play at the end marker starts again from the start marker.
      view->OnPlay();
      ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000));
      EXPECT_LT(Position(), kSecond / 2);
    } else {
      ASSERT_TRUE(SpinUntil([&] { return Position() > kSecond * 8 / 10; }, 15000));
      EXPECT_TRUE(SpinUntil([&] { return Position() < kSecond / 2 && State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000))
          << Position();
      EXPECT_GE(Position(), kSecond / 5);
    }
    view->Pause();
  }
}

TEST_F(ViewTest, PlayPausesAndStopRestsAtTheStartPointWithoutStopping) {
  ASSERT_TRUE(OpenFile(g_files->clip));
  ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
  view->OnPlay();
  ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000));
  view->OnPlay();
  EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
  view->OnPlay();
  ASSERT_TRUE(SpinUntil([&] { return Position() > kSecond / 2; }, 15000));
  view->m_llStartPoint = kSecond / 4;
  view->OnStop();
  EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
  EXPECT_EQ(Position(), kSecond / 4);
  EXPECT_NE(State(), MFP_MEDIAPLAYER_STATE_STOPPED);
}

TEST_F(ViewTest, MuteKeepsTheLevelAndUnmutingRestoresFullVolume) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "needs PulseAudio";
  ASSERT_TRUE(OpenFile(g_files->clip));
  ASSERT_NE(view->m_pPlayer->m_pVolume, nullptr);
  struct Step {
    const char *what;
    std::function<void()> act;
    float volume;
    BOOL mute;
  } steps[] = {
      {"50%", [&] { frame->ExecuteCommand(ID_VOLUME_50); }, 0.5f, FALSE},
      {"mute", [&] { view->OnMute(); }, 0.5f, TRUE},
      {"unmute", [&] { view->OnMute(); }, 1.0f, FALSE},
      {"mute again", [&] { view->OnMute(); }, 1.0f, TRUE},
      {"25% while muted", [&] { frame->ExecuteCommand(ID_VOLUME_25); }, 0.25f, FALSE},
      {"SetVolume 0", [&] { view->SetVolume(0.0f); }, 0.25f, TRUE},
      {"100%", [&] { frame->ExecuteCommand(ID_VOLUME_100); }, 1.0f, FALSE},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_FLOAT_EQ(view->GetVolume(), s.volume);
    EXPECT_EQ(view->GetMute(), s.mute);
  }
}

TEST_F(ViewTest, CommandStatesFollowThePlayerAndThePreview) {
  const UINT transport[] = {ID_PLAYER_PLAY, ID_PLAYER_STOP, ID_PLAYER_START_POINT, ID_PLAYER_END_POINT,
                            ID_VOLUME_25, ID_VOLUME_100, ID_PLAYER_MUTE, ID_PLAYER_REPEAT};
  for (UINT id : transport) EXPECT_FALSE(CommandEnabled(id)) << id << " without a player";
  ASSERT_TRUE(OpenFile(g_files->clip));
  for (UINT id : transport) EXPECT_TRUE(CommandEnabled(id)) << id << " playing a file";
  EXPECT_FALSE(CommandEnabled(ID_LIVE_PREVIEW)) << "a file is open";

  theApp.OnFileNew();
  EXPECT_EQ(view->m_pPlayer, nullptr) << "a new empty document closes the player";
  frame->ExecuteCommand(ID_LIVE_PREVIEW);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_PREVIEW);
  EXPECT_TRUE(theApp.m_nFlags & OPT_LIVEPREVIEW);
  for (UINT id : transport) EXPECT_FALSE(CommandEnabled(id)) << id << " in live preview";
  EXPECT_FLOAT_EQ(view->GetVolume(), 1.0f);
  EXPECT_FALSE(view->GetMute());
  CCmdUI ui(ID_LIVE_PREVIEW);
  view->OnCmdMsg(ID_LIVE_PREVIEW, fw::CmdCode::Update, &ui);
  EXPECT_TRUE(ui.m_bEnabled);
  EXPECT_EQ(ui.m_nCheck, 1);
  EXPECT_EQ(PaneText(ID_INDICATOR_TIME), "live preview");
  frame->ExecuteCommand(ID_LIVE_PREVIEW);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_IDLE);
  EXPECT_EQ(view->m_pPlayer, nullptr);
  EXPECT_FALSE(theApp.m_nFlags & OPT_LIVEPREVIEW);
}

TEST_F(ViewTest, RefreshReopensAnOpenPlayerOnly) {
  frame->ExecuteCommand(ID_REFRESH_PREVIEW);
  EXPECT_EQ(view->m_pPlayer, nullptr);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_IDLE);
  theApp.m_nFlags |= OPT_AUTOPLAY;
  ASSERT_TRUE(OpenFile(g_files->clip));
  ASSERT_TRUE(SpinUntil([&] { return Position() > kSecond / 2; }, 15000));
  MFPlayer2 *before = view->m_pPlayer;
  frame->ExecuteCommand(ID_REFRESH_PREVIEW);
  EXPECT_NE(view->m_pPlayer, nullptr);
  EXPECT_NE(view->m_pPlayer, before);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_PLAYBACK);
  EXPECT_LT(Position(), kSecond / 2) << "reopened from its start";
  EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000));
}

TEST_F(ViewTest, RefreshWhilePlayingWithoutAutoPlayWaitsAtTheStartAgain) {
  ASSERT_TRUE(OpenFile(g_files->clip));
  view->OnPlay();
  ASSERT_TRUE(SpinUntil([&] { return Position() > kSecond / 2; }, 15000));
  // The old player's last events are still queued when the file is opened again.
  Player()->Pause();
  frame->ExecuteCommand(ID_REFRESH_PREVIEW);
  ASSERT_TRUE(SpinUntil([&] { return view->m_llDuration > 0 && !view->m_bOpening; }, 15000));
  QThread::msleep(500);
  QCoreApplication::processEvents();
  EXPECT_EQ(State(), MFP_MEDIAPLAYER_STATE_PAUSED);
  EXPECT_LT(Position(), kSecond / 30);
}

TEST_F(ViewTest, AnHdRecordingShowsItsOwnColours) {
  ASSERT_TRUE(OpenFile(g_files->green));
  ASSERT_TRUE(SpinUntil([&] { return FramesShown(0); }, 15000));
  const QImage img = Video()->LastFrame();
  const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
  EXPECT_NEAR(c.red(), 0, 6) << c.name().toStdString();
  EXPECT_NEAR(c.green(), 200, 6) << c.name().toStdString();
  EXPECT_NEAR(c.blue(), 0, 6) << c.name().toStdString();
}

TEST_F(ViewTest, DoubleClickOverThePictureTogglesFullScreenInFilePlaybackOnly) {
  auto doubleClick = [&] {
    // Over the middle of the picture: the player window lets it through to the view.
    const QPoint at(view->width() / 2, view->height() / 2);
    QWidget *target = view->childAt(at) ? view->childAt(at) : view;
    const QPoint local = target->mapFrom(view, at);
    QMouseEvent press(QEvent::MouseButtonDblClick, local, target->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  };
  doubleClick();
  EXPECT_FALSE(theApp.m_bFullScreen) << "idle";
  ASSERT_TRUE(OpenFile(g_files->clip));
  ASSERT_TRUE(SpinUntil([&] { return !view->m_rcVideo.IsEmpty(); }, 15000));
  doubleClick();
  EXPECT_TRUE(theApp.m_bFullScreen);
  // Full screen: no margin around the video.
  EXPECT_TRUE(SpinUntil([&] {
    return view->m_rcVideo == CVorlixView::FitVideo(view->m_sizeVideo, view->width(), view->height(), 0);
  }, 5000));
  doubleClick();
  EXPECT_FALSE(theApp.m_bFullScreen);
}

TEST_F(ViewTest, ErrorBoxesNameThePrefixTheSystemTextAndTheCode) {
  struct Case {
    HRESULT hr;
    QString prefix;
    QString text;
  } cases[] = {
      {E_OUTOFMEMORY, "Failed to create the player object.",
       "Failed to create the player object. Not enough memory resources are available to complete this operation. "
       "(0x8007000E)."},
      {E_FAIL, QString(), "Unspecified error. (0x80004005)."},
      {HRESULT(0x8123ABCD), "[Player Error]", "[Player Error] Unknown error 0x8123ABCD (0x8123ABCD)."},
  };
  for (const Case &c : cases) {
    boxes.clear();
    boxTypes.clear();
    ShowErrorMessage(c.hr, c.prefix);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], c.text);
    EXPECT_EQ(boxTypes[0], UINT(platform::MB_ICONERROR));
  }
  // A file the player cannot play: one box from the player.
  boxes.clear();
  ASSERT_TRUE(theApp.OpenDocumentFile(g_files->mpeg4));
  EXPECT_TRUE(SpinUntil([&] { return !boxes.isEmpty(); }, 10000));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("[Player Error] ")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith("(0xC00D5212).")) << boxes[0].toStdString();
}

// --- placement, clock and panes ----------------------------------------------------------------------

TEST_F(ViewTest, VideoFitTable) {
  struct Case {
    const char *what;
    SIZE video;
    int cx, cy;
    bool fullScreen;
    RECT expected;
  } cases[] = {
      {"1080p in 1000x700", {1920, 1080}, 1000, 700, false, {12, 75, 988, 624}},
      {"small video centred", {320, 240}, 1000, 700, false, {340, 230, 660, 470}},
      {"full screen: no margin", {1920, 1080}, 1000, 700, true, {0, 69, 999, 631}},
      {"area within the margins", {320, 240}, 24, 700, false, {}},
      {"no video size", {0, 0}, 1000, 700, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    theApp.m_bFullScreen = c.fullScreen;
    view->m_sizeVideo = c.video;
    view->UpdateVideoRect(c.cx, c.cy);
    EXPECT_EQ(view->m_rcVideo, c.expected);
    if (!c.expected.IsEmpty()) {
      EXPECT_EQ(view->m_wndPlayer.geometry(), QRect(c.expected.left, c.expected.top, c.expected.Width(), c.expected.Height()));
    }
  }
  theApp.m_bFullScreen = FALSE;
}

TEST_F(ViewTest, RecordingClockAndTimePaneTexts) {
  struct Clock {
    UINT elapsedBefore;
    const char *text;
  } clocks[] = {{0, "00:01"}, {58, "00:59"}, {3598, "59:59"}, {3599, "01:00:00"}, {3600 * 10 + 61, "10:01:02"}};
  view->m_nState = CVorlixView::STATE_RECORDING;
  for (const Clock &c : clocks) {
    view->m_nElapsed = c.elapsedBefore;
    Tick(IDT_RECORD_CLOCK);
    EXPECT_EQ(view->m_strStatus, c.text);
    EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), c.text);
  }
  view->ResetStatus();
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_IDLE);
  EXPECT_TRUE(view->m_strStatus.isEmpty());

  EXPECT_EQ(PaneText(ID_INDICATOR_TIME), "");
  EXPECT_EQ(PaneText(ID_INDICATOR_INFO), "");
  ASSERT_TRUE(OpenFile(g_files->hd));
  EXPECT_EQ(PaneText(ID_INDICATOR_INFO), "1920x1080 @ 30 fps");
  ASSERT_TRUE(SpinUntil([&] { return Position() == 0; }, 15000));
  struct Time {
    LONGLONG duration;
    const char *text;
  } times[] = {{59 * kSecond, "00:00 / 00:59"},
               {3599 * kSecond + kSecond / 2, "00:00 / 59:59"},
               {3600 * kSecond, "0:00:00 / 1:00:00"},
               {(3600 * 12 + 125) * kSecond, "0:00:00 / 12:02:05"}};
  for (const Time &t : times) {
    view->m_llDuration = t.duration;
    EXPECT_EQ(PaneText(ID_INDICATOR_TIME), t.text);
  }
}

// --- pictures -------------------------------------------------------------------------------------

TEST_F(ViewTest, TheFourPictures) {
  ASSERT_TRUE(SizeView(1000, 700));
  const QColor text(200, 200, 200), frameColour(0x28, 0x28, 0x28);
  auto count = [](const QImage &img, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
    return n;
  };
  // Rows that hold text pixels: the text's height, and its centre.
  auto rows = [&](const QImage &img) {
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == text) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    return std::pair(top, bottom);
  };
  // Idle: the hint in the middle.
  QImage idle = view->grab().toImage();
  Save(idle, "view_idle_hint.png");
  const auto [idleTop, idleBottom] = rows(idle);
  ASSERT_GE(idleTop, 0);
  EXPECT_NEAR((idleTop + idleBottom) / 2, 350, 6) << "centred";
  EXPECT_EQ(idle.pixelColor(5, 5), fw::GetWorkspaceColor());

  // Recording: the big clock.
  view->m_nState = CVorlixView::STATE_RECORDING;
  view->m_strStatus = "12:34";
  QImage clock = view->grab().toImage();
  Save(clock, "view_recording_clock.png");
  const auto [clockTop, clockBottom] = rows(clock);
  ASSERT_GE(clockTop, 0);
  EXPECT_NEAR((clockTop + clockBottom) / 2, 350, 10) << "centred";
  // Eight against two times the message font's height.
  EXPECT_GT(clockBottom - clockTop, 3 * (idleBottom - idleTop));
  view->ResetStatus();

  // A file: the video with a one-pixel dark frame around it.
  ASSERT_TRUE(OpenFile(g_files->hd));
  ASSERT_EQ(view->m_rcVideo, (RECT{12, 75, 988, 624}));
  ASSERT_TRUE(SpinUntil([&] { return FramesShown(0); }, 15000));
  QCoreApplication::processEvents();
  QImage playing = view->grab().toImage();
  Save(playing, "view_video_frame.png");
  for (QPoint p : {QPoint(11, 74), QPoint(988, 624), QPoint(500, 74), QPoint(11, 300), QPoint(988, 300)})
    EXPECT_EQ(playing.pixelColor(p), frameColour) << p.x() << "," << p.y();
  EXPECT_EQ(playing.pixelColor(10, 73), fw::GetWorkspaceColor());
  EXPECT_NE(playing.pixelColor(500, 300), frameColour);

  // A file that failed to open: only the background.
  theApp.OnFileNew();
  ASSERT_TRUE(theApp.OpenDocumentFile(g_files->mpeg4));
  ASSERT_TRUE(SpinUntil([&] { return !boxes.isEmpty(); }, 10000));
  QImage failed = view->grab().toImage();
  Save(failed, "view_background_only.png");
  EXPECT_EQ(count(failed, fw::GetWorkspaceColor()), failed.width() * failed.height());
}

std::unique_ptr<QWidget> PatternWindow(QRect r, QColor c);

// --- the picture inside its frame ---------------------------------------------------------------------

// A clip of one flat colour (80, 160, 80): any dark pixel inside the video rectangle is a gap the
// fitting left. Made once per size.
QString FlatClip(QSize size) {
  const QString name = QStringLiteral("flat_%1x%2").arg(size.width()).arg(size.height());
  const QString path = g_files->dir.filePath(name + ".mp4");
  if (QFileInfo::exists(path)) return path;
  const bool ok = Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=0x50A050:size=%1:rate=10:duration=0.3").arg(name.mid(5)),
                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
  return ok ? path : QString();
}

bool Dark(QColor c) { return std::max({c.red(), c.green(), c.blue()}) < 40; }

// The dark pixels of `image` inside `r` (image coordinates), with the first one found.
int DarkPixels(const QImage &image, const QRect &r, QPoint *first) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Dark(image.pixelColor(x, y)) && n++ == 0) *first = QPoint(x, y);
  return n;
}

QRect ToRect(const RECT &r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The picture the player shows is the one for this video rectangle: the player window has the
// rectangle's size and (for a file, whose pictures are converted for the area they are shown in)
// the last picture was converted for an area within a few pixels of it.
bool PictureFor(VideoWidget *video, const RECT &r, bool converted = true) {
  if (!video || video->size() != QSize(r.Width(), r.Height()) || video->LastFrame().isNull()) return false;
  if (!converted) return true;
  const QSize shown = video->LastFrame().size();
  return std::abs(shown.width() - r.Width()) <= 4 && std::abs(shown.height() - r.Height()) <= 4;
}

TEST_F(ViewTest, ThePictureFillsTheVideoRectangleForEveryFileAndViewSize) {
  // 16:9, the two 21:9 sizes, 1366x768 and 4:3; client areas of many shapes, two in full screen.
  const QSize files[] = {{1920, 1080}, {2560, 1080}, {3440, 1440}, {1366, 768}, {1024, 768}};
  struct Area {
    int cx, cy;
    bool fullScreen;
  } areas[] = {{955, 548, false},  {1000, 700, false}, {800, 421, false},  {640, 351, false},
               {1000, 1000, false}, {1235, 571, false}, {1111, 613, false}, {1919, 1017, false},
               {333, 222, false},  {777, 777, false},  {1501, 419, false}, {1920, 1080, true},
               {1366, 767, true},  {2001, 999, false}};
  // The frame settled first: a resize of the view itself would lay the video out for its own size.
  ASSERT_TRUE(SizeView(1000, 700));
  theApp.m_nFlags &= ~OPT_AUTOPLAY;
  for (const QSize &file : files) {
    const QString path = FlatClip(file);
    ASSERT_FALSE(path.isEmpty());
    theApp.OnFileNew();
    ASSERT_TRUE(OpenFile(path));
    ASSERT_TRUE(SpinUntil([&] { return FramesShown(0); }, 15000));
    for (const Area &a : areas) {
      const std::string what = QStringLiteral("%1x%2 file in a %3x%4 view%5")
                                   .arg(file.width()).arg(file.height()).arg(a.cx).arg(a.cy)
                                   .arg(a.fullScreen ? " (full screen)" : "").toStdString();
      SCOPED_TRACE(what);
      theApp.m_bFullScreen = a.fullScreen;
      view->UpdateVideoRect(a.cx, a.cy);
      const RECT r = view->m_rcVideo;
      ASSERT_FALSE(r.IsEmpty());
      // A layout of the view itself (the frame settling as the file opens) places the video for
      // the view's own size: the area asked for is put back until its picture shows.
      ASSERT_TRUE(SpinUntil(
          [&] {
            if (view->m_rcVideo != r) view->UpdateVideoRect(a.cx, a.cy);
            return view->m_rcVideo == r && PictureFor(Video(), r);
          },
          10000))
          << Video()->LastFrame().width() << "x" << Video()->LastFrame().height() << " for " << r.Width() << "x"
          << r.Height();
      const QImage picture = view->m_wndPlayer.grab().toImage();
      ASSERT_EQ(picture.size(), QSize(r.Width(), r.Height()));
      QPoint first;
      const int dark = DarkPixels(picture, picture.rect(), &first);
      EXPECT_EQ(dark, 0) << "first at " << first.x() << "," << first.y() << " of " << r.Width() << "x" << r.Height();
    }
  }
  theApp.m_bFullScreen = FALSE;
}

TEST_F(ViewTest, ThePictureFillsItsFrameInWindowsOfCommonSizes) {
  // The main window at sizes a user gives it, with a 16:9 and a 21:9 file, and the live preview
  // of a 16:9 and a 21:9 record rectangle at 800x560. Screenshots of each are kept.
  const QSize windows[] = {{1150, 719}, {800, 560}, {640, 480}, {1000, 1000}, {1250, 760}};
  auto sizeFrame = [&](QSize s) {
    // The frame may not go below its minimum size.
    const QSize want = s.expandedTo(frame->minimumSize());
    return SizeFrameUntil([&] { return frame->size() == want; }, [&] { return want; });
  };
  // The view shows the picture of its current size, inside the dark frame, and nothing dark in it.
  auto check = [&](const QString &name, bool file) {
    RECT r{};
    const bool settled = SpinUntil(
        [&] {
          r = CVorlixView::FitVideo(view->m_sizeVideo, view->width(), view->height(), fw::ScaleX(12));
          return !r.IsEmpty() && view->m_rcVideo == r && PictureFor(Video(), r, file);
        },
        10000);
    ASSERT_TRUE(settled) << "view " << view->width() << "x" << view->height();
    const QImage image = view->grab().toImage();
    Save(image, qPrintable("view_fit_" + name + ".png"));
    QPoint first;
    EXPECT_EQ(DarkPixels(image, ToRect(r), &first), 0)
        << "first at " << first.x() << "," << first.y() << " in the picture at " << r.left << "," << r.top << " "
        << r.Width() << "x" << r.Height() << " of a " << view->width() << "x" << view->height() << " view";
    for (QPoint p : {QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom), QPoint(r.left - 1, (r.top + r.bottom) / 2),
                     QPoint(r.right, (r.top + r.bottom) / 2)})
      EXPECT_EQ(image.pixelColor(p), QColor(0x28, 0x28, 0x28)) << "frame at " << p.x() << "," << p.y();
  };

  theApp.m_nFlags &= ~OPT_AUTOPLAY;
  for (const QSize file : {QSize(1920, 1080), QSize(2560, 1080)}) {
    const QString path = FlatClip(file);
    ASSERT_FALSE(path.isEmpty());
    theApp.OnFileNew();
    ASSERT_TRUE(OpenFile(path));
    for (const QSize window : windows) {
      const QString name = QStringLiteral("%1x%2_file_window_%3x%4").arg(file.width()).arg(file.height())
                               .arg(window.width()).arg(window.height());
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(sizeFrame(window));
      check(name, true);
    }
  }

  // Live preview in an 800x560 window, of a flat pattern away from the window and the pointer.
  theApp.OnFileNew();
  frame->move(0, 0);
  ASSERT_TRUE(sizeFrame(QSize(800, 560)));
  vorlix::test::Xdotool("mousemove 5 1070");
  auto pattern = PatternWindow(QRect(1000, 480, 900, 560), QColor(80, 160, 80));
  ASSERT_TRUE(SpinUntil(
      [&] { return QGuiApplication::primaryScreen()->grabWindow(0, 1450, 760, 1, 1).toImage().pixelColor(0, 0) == QColor(80, 160, 80); },
      15000));
  for (const RECT rc : {RECT{1020, 500, 1880, 984}, RECT{1020, 580, 1860, 940}}) {  // 16:9-ish 860x484, 21:9 840x360
    const QString name = QStringLiteral("preview_%1x%2_window_800x560").arg(rc.Width()).arg(rc.Height());
    SCOPED_TRACE(name.toStdString());
    ASSERT_FALSE(frame->frameGeometry().intersects(ToRect(rc))) << "the window covers the record rectangle";
    theApp.m_rcRecord = rc;
    theApp.m_nFlags |= OPT_LIVEPREVIEW;
    theApp.OnFileNew();
    ASSERT_TRUE(SpinUntil([&] { return view->m_sizeVideo == SIZE{rc.Width(), rc.Height()} && FramesShown(3); }, 10000));
    check(name, false);
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// --- live preview ---------------------------------------------------------------------------------

// A top-level window of one colour at a screen rectangle.
std::unique_ptr<QWidget> PatternWindow(QRect r, QColor c) {
  auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setGeometry(r);
  w->show();
  return w;
}

TEST_F(ViewTest, LivePreviewShowsTheRecordRectangleAndFollowsItsTimers) {
  auto pattern = PatternWindow(QRect(1200, 600, 400, 300), QColor(0, 160, 255));
  // The preview samples the screen: the pattern must be on it, not only shown.
  ASSERT_TRUE(SpinUntil(
      [&] { return QGuiApplication::primaryScreen()->grabWindow(0, 1400, 760, 1, 1).toImage().pixelColor(0, 0) == QColor(0, 160, 255); },
      15000));
  theApp.m_rcRecord = RECT{1240, 640, 1560, 880};  // inside the pattern
  theApp.m_nFlags |= OPT_LIVEPREVIEW;
  theApp.OnFileNew();
  ASSERT_EQ(view->m_nState, CVorlixView::STATE_PREVIEW);
  ASSERT_TRUE(SpinUntil([&] { return FramesShown(3); }, 10000));
  EXPECT_EQ(view->m_sizeVideo, (SIZE{320, 240}));
  EXPECT_EQ(view->m_nFps, 30);
  const QImage frameImage = Video()->LastFrame();
  EXPECT_EQ(frameImage.pixelColor(frameImage.width() / 2, frameImage.height() / 2), QColor(0, 160, 255));
  Save(view->grab().toImage(), "view_live_preview.png");

  // A stale or repeated open message: nothing more is handed to the player, no box.
  EXPECT_EQ(view->SendMessage(WM_SOURCE_OPENED, 0, 0), -1);

  // Timer 27 marks the effects stale (the preview paused so that no sample takes the flag first).
  Player()->Pause();
  ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PAUSED; }, 15000));
  QThread::msleep(100);
  {
    std::lock_guard<std::recursive_mutex> lock(view->m_pSource->m_lock);
    ASSERT_NE(view->m_pSource->m_pCapture, nullptr);
    view->m_pSource->m_pCapture->m_bEffectsChanged = 0;
  }
  frame->SetTimer(IDT_EFFECTS_CHANGED, 0);
  EXPECT_TRUE(SpinUntil([&] {
    std::lock_guard<std::recursive_mutex> lock(view->m_pSource->m_lock);
    return view->m_pSource->m_pCapture->m_bEffectsChanged == 1;
  }, 15000));

  // Timer 28 after a new rectangle: the preview reopens at the new size.
  theApp.m_rcRecord = RECT{1220, 620, 1380, 740};
  frame->SetTimer(IDT_RESTART_PREVIEW, 50);
  EXPECT_TRUE(SpinUntil([&] { return view->m_sizeVideo == SIZE{160, 120}; }, 10000));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(ViewTest, RefreshHeldDownOpensOnePreviewWithoutABox) {
  theApp.m_nFlags |= OPT_LIVEPREVIEW;
  theApp.OnFileNew();
  // Each refresh closes the source that is still opening: their open messages come late.
  for (int i = 0; i < 5; ++i) frame->ExecuteCommand(ID_REFRESH_PREVIEW);
  EXPECT_TRUE(SpinUntil([&] { return FramesShown(3); }, 10000));
  QThread::msleep(300);
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_PREVIEW);
}

TEST_F(ViewTest, RecordingClosesThePreviewShowsTheClockAndPlaysItsFileAtStop) {
  theApp.m_nFlags |= OPT_LIVEPREVIEW | OPT_AUTOPLAY;
  theApp.OnFileNew();
  ASSERT_EQ(view->m_nState, CVorlixView::STATE_PREVIEW);
  frame->OnRecordStop();
  EXPECT_EQ(view->m_pPlayer, nullptr);
  EXPECT_EQ(view->m_pSource, nullptr);
  ASSERT_TRUE(frame->OnRecordControlTimer(IDT_START_RECORDING));
  ASSERT_TRUE(theApp.m_bRecording);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_RECORDING);
  EXPECT_EQ(view->m_strStatus, "00:00");
  EXPECT_TRUE(view->HasTimer(IDT_RECORD_CLOCK));
  Tick(IDT_RECORD_CLOCK);
  EXPECT_EQ(view->m_strStatus, "00:01");
  EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), "00:01");
  // A second of recording, counted in the frames written.
  ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten >= 30; }, 30000));
  frame->OnRecordStop();
  EXPECT_FALSE(view->HasTimer(IDT_RECORD_CLOCK));
  EXPECT_TRUE(view->m_strStatus.isEmpty());
  // The recording is the document at once; the view plays it once the recorder has finished it.
  EXPECT_FALSE(frame->GetActiveDocument()->GetPathName().isEmpty());
  ASSERT_TRUE(SpinUntil([&] { return view->m_nState == CVorlixView::STATE_PLAYBACK; }, 15000));
  EXPECT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 10000));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(ViewTest, RecordingsOfAFewPixelsPlayInTheViewAtStop) {
  // The finished recording of a small rectangle opens in the view: this used to overwrite the heap.
  theApp.m_nFlags |= OPT_LIVEPREVIEW | OPT_AUTOPLAY;
  for (int side : {2, 6, 12}) {
    SCOPED_TRACE(side);
    boxes.clear();
    frame->GetRecordPane().SetRecordRect(RECT{100, 100, 100 + side, 100 + side});
    theApp.OnFileNew();
    frame->OnRecordStop();  // the preview
    ASSERT_TRUE(frame->OnRecordControlTimer(IDT_START_RECORDING));
    ASSERT_TRUE(theApp.m_bRecording) << boxes.join("\n").toStdString();
    ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten >= 10; }, 30000));  // a few frames
    frame->OnRecordStop();
    // The file opens once the recorder has finished it.
    ASSERT_TRUE(SpinUntil([&] { return view->m_nState == CVorlixView::STATE_PLAYBACK; }, 15000));
    EXPECT_TRUE(SpinUntil([&] { return !boxes.isEmpty() || (FramesShown(2) && view->m_sizeVideo.cx == side); }, 15000))
        << view->m_sizeVideo.cx << "x" << view->m_sizeVideo.cy << ", " << (Video() ? Video()->FramesShown() : -1)
        << " frames, state " << State();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  }
}

TEST_F(ViewTest, NewDocumentWhilePlayingWithoutPreviewClosesThePlayer) {
  theApp.m_nFlags |= OPT_AUTOPLAY;
  ASSERT_TRUE(OpenFile(g_files->clip));
  ASSERT_TRUE(SpinUntil([&] { return State() == MFP_MEDIAPLAYER_STATE_PLAYING; }, 15000));
  theApp.OnFileNew();
  EXPECT_EQ(view->m_pPlayer, nullptr);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_IDLE);
  EXPECT_EQ(view->m_rcVideo, RECT{});
}

}  // namespace

namespace {

TEST_F(ViewTest, HiddenFullScreenControlsHideThePointerOverTheView) {
  struct Case {
    BOOL fullScreen, hidden;
    bool blank;
  } cases[] = {{FALSE, FALSE, false}, {TRUE, FALSE, false}, {TRUE, TRUE, true}, {FALSE, TRUE, false}};
  for (const Case &c : cases) {
    theApp.m_bFullScreen = c.fullScreen;
    theApp.m_bControlsHidden = c.hidden;
    view->OnSetCursor();
    EXPECT_EQ(view->cursor().shape() == Qt::BlankCursor, c.blank) << c.fullScreen << c.hidden;
  }
  // A pointer move in full screen with the controls hidden and no floating timeline keeps them
  // hidden (there is nothing to show) and restarts the frame's auto-hide timer.
  theApp.m_bFullScreen = TRUE;
  theApp.m_bControlsHidden = TRUE;
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  EXPECT_TRUE(frame->HasTimer(IDT_FULLSCREEN_AUTOHIDE));
  EXPECT_EQ(view->m_ptLastMouse, (POINT{40, 40}));
  EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
  frame->KillTimer(IDT_FULLSCREEN_AUTOHIDE);
  theApp.m_bFullScreen = FALSE;
  theApp.m_bControlsHidden = FALSE;
  view->OnSetCursor();
}

TEST_F(ViewTest, APausedPictureIsConvertedAnewWhenTheViewGrows) {
  // Resting on the first frame of a 1080p file in the window, then full screen: the picture is
  // the decoded frame at the new size, not the smaller one stretched.
  ASSERT_TRUE(OpenFile(g_files->hd));
  ASSERT_TRUE(SpinUntil([&] { return FramesShown(0); }, 15000));
  // Played a moment in the window (frames converted at the window's size), then paused.
  ASSERT_TRUE(SUCCEEDED(Player()->Play()));
  ASSERT_TRUE(SpinUntil([&] { return Video()->LastFrame().width() < 1600; }, 15000));
  ASSERT_TRUE(SUCCEEDED(Player()->Pause()));
  ASSERT_TRUE(SpinUntil([&] { return State() != MFP_MEDIAPLAYER_STATE_PLAYING; }, 5000));
  const QSize small = Video()->LastFrame().size();
  frame->OnFullScreen();
  ASSERT_TRUE(SpinUntil([&] { return view->m_rcVideo.Width() >= 1900; }, 10000));
  EXPECT_TRUE(SpinUntil([&] { return Video()->LastFrame().width() >= view->m_rcVideo.Width() - 2; }, 10000))
      << Video()->LastFrame().width() << " for a picture " << view->m_rcVideo.Width() << " wide, was " << small.width();
  EXPECT_NE(MFP_MEDIAPLAYER_STATE_PLAYING, State()) << "still paused";
  Save(view->grab().toImage(), "view_paused_fullscreen.png");
  frame->OnFullScreen();
}

// At 144 dpi the margin is 18 pixels a side.
TEST(ViewFitTest, TheMarginScalesWithTheScreen) {
  EXPECT_EQ(fw::ScaleDpi(12, 144), 18);
  // scale = min(964 / 1920, 664 / 1080): 964 x 542 centred.
  EXPECT_EQ(CVorlixView::FitVideo(SIZE{1920, 1080}, 1000, 700, fw::ScaleDpi(12, 144)), (RECT{18, 79, 982, 621}));
  EXPECT_EQ(CVorlixView::FitVideo(SIZE{1920, 1080}, 1000, 700, fw::ScaleDpi(12, 96)), (RECT{12, 75, 988, 624}));
}

}  // namespace

