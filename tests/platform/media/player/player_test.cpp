// The media player on real MP4 files made by ffmpeg (testsrc picture + sine tone): event order,
// exact-frame seeks checked against the frame ffmpeg extracts, rate, volume and mute, and the
// session volume as seen from outside (pactl).
#include "platform/audio/sessionvolume.h"
#include "platform/base/clock.h"
#include "platform/media/fileplayback.h"
#include "platform/media/mediaguids.h"
#include "platform/media/mfplay.h"
#include "platform/media/picturefit.h"
#include "platform/playerview/videowidget.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

using namespace platform;
using namespace platform::media;

namespace {

using vorlix::test::SpinUntil;

int RunTool(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000)) return -1;
  if (out) *out = p.readAllStandardOutput();
  return p.exitCode();
}

// Records events (type, result, state) as they arrive on the UI thread.
class Events final : public RefCounted<IMFPMediaPlayerCallback> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMFPMediaPlayerCallback) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  void OnMediaPlayerEvent(MFP_EVENT_HEADER *h) override {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    types.push_back(h->eEventType);
    results.push_back(h->hrEvent);
    if (h->eEventType == MFP_EVENT_TYPE_MEDIAITEM_CREATED) {
      item = reinterpret_cast<MFP_MEDIAITEM_CREATED_EVENT *>(h)->pMediaItem;
    }
    if (h->eEventType == MFP_EVENT_TYPE_RATE_SET) lastRate = reinterpret_cast<MFP_RATE_SET_EVENT *>(h)->flRate;
  }
  bool Has(MFP_EVENT_TYPE t) const { return std::find(types.begin(), types.end(), t) != types.end(); }
  std::vector<MFP_EVENT_TYPE> types;
  std::vector<HRESULT> results;
  ComPtr<IMFPMediaItem> item;
  float lastRate = 0;
};

// Keeps every presented frame's time and the last picture at native size.
class Capture final : public VideoPresenter {
 public:
  void Present(const QImage &frame, LONGLONG pts) override {
    std::lock_guard<std::mutex> g(m);
    last = frame.copy();
    times.push_back(pts);
  }
  // The area the picture is shown in; empty: the picture's own size.
  QSize TargetSize() const override {
    std::lock_guard<std::mutex> g(m);
    return target;
  }
  void SetTarget(QSize size) {
    std::lock_guard<std::mutex> g(m);
    target = size;
  }
  QImage Last() {
    std::lock_guard<std::mutex> g(m);
    return last;
  }
  void Update() override {}
  LONGLONG LastTime() {
    std::lock_guard<std::mutex> g(m);
    return times.empty() ? -1 : times.back();
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m);
    return times.size();
  }
  mutable std::mutex m;
  QImage last;
  QSize target;
  std::vector<LONGLONG> times;
};

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vorlix::test::EnsureGuiApp();
    s_dir = new QTemporaryDir;
    s_av = s_dir->filePath("av.mp4");
    s_video = s_dir->filePath("video.mp4");
    // 3 s of 320x240 at 30 fps with a 440 Hz tone; a key frame every 30 frames, so exact seeks
    // must decode forward from the key frame before them.
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3",
                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", "-shortest", s_av}),
              0);
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1",
                             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "15", s_video}),
              0);
  }
  static void TearDownTestSuite() { delete s_dir; }

  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    events = ComPtr<Events>::Adopt(new Events);
    capture = std::make_shared<Capture>();
    ASSERT_EQ(CreateMediaPlayerCore(events, capture, &player), S_OK);
  }
  void TearDown() override {
    if (player) player->Shutdown();
  }

  // Creates and sets the item, waiting for both events.
  void Open(const QString &path) {
    ASSERT_EQ(player->CreateMediaItemFromURL(path, FALSE, 7, nullptr), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
    ASSERT_TRUE(events->item);
    ASSERT_EQ(player->SetMediaItem(events->item), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_SET); }));
  }

  static QTemporaryDir *s_dir;
  static QString s_av, s_video;
  ComPtr<Events> events;
  std::shared_ptr<Capture> capture;
  ComPtr<IMFPMediaPlayer> player;
};
QTemporaryDir *PlayerTest::s_dir = nullptr;
QString PlayerTest::s_av, PlayerTest::s_video;

TEST_F(PlayerTest, EventsArriveInCommandOrderThroughToTheEnd) {
  Open(s_video);
  BOOL hasVideo = FALSE, hasAudio = TRUE;
  events->item->HasVideo(&hasVideo, nullptr);
  events->item->HasAudio(&hasAudio, nullptr);
  EXPECT_TRUE(hasVideo);
  EXPECT_FALSE(hasAudio);
  SIZE native{};
  ASSERT_EQ(player->GetNativeVideoSize(&native, nullptr), S_OK);
  EXPECT_EQ(native.cx, 320);
  EXPECT_EQ(native.cy, 240);
  PropVariantHolder dur;
  ASSERT_EQ(player->GetDuration(MFP_POSITIONTYPE_100NS, &dur), S_OK);
  EXPECT_NEAR(double(dur.hVal), 1e7, 0.1e7);

  // Commands issued back to back: their events come later, in the same order.
  const size_t before = events->types.size();
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_EQ(player->Pause(), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_EQ(player->Stop(), S_OK);
  EXPECT_EQ(events->types.size(), before);  // never inline
  ASSERT_TRUE(SpinUntil([&] { return events->types.size() >= before + 4; }));
  EXPECT_EQ(std::vector<MFP_EVENT_TYPE>(events->types.begin() + before, events->types.end()),
            (std::vector<MFP_EVENT_TYPE>{MFP_EVENT_TYPE_PLAY, MFP_EVENT_TYPE_PAUSE, MFP_EVENT_TYPE_PLAY,
                                         MFP_EVENT_TYPE_STOP}));
  MFP_MEDIAPLAYER_STATE st;
  player->GetState(&st);
  EXPECT_EQ(st, MFP_MEDIAPLAYER_STATE_STOPPED);

  // Played to its end: PLAYBACK_ENDED, stopped, every frame shown.
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_PLAYBACK_ENDED); }));
  player->GetState(&st);
  EXPECT_EQ(st, MFP_MEDIAPLAYER_STATE_STOPPED);
  EXPECT_EQ(events->types.back(), MFP_EVENT_TYPE_PLAYBACK_ENDED);
  EXPECT_EQ(capture->LastTime(), (29 * 10000000LL + 15) / 30);  // the last frame
  for (HRESULT hr : events->results) EXPECT_EQ(hr, S_OK);
}

TEST_F(PlayerTest, RefusesWhatItCannotPlay) {
  struct Case {
    QString url;
    HRESULT hr;
  } cases[] = {
      {"http://example.invalid/a.mp4", MF_E_UNSUPPORTED_SCHEME},
      {s_dir->filePath("missing.mp4"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  // A file in another container (Matroska) is refused even though FFmpeg could read it.
  const QString mkv = s_dir->filePath("other.mkv");
  ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v",
                           "libx264", mkv}),
            0);
  // A FIFO nobody writes to: its open would wait for a writer for ever.
  const QString fifo = s_dir->filePath("fifo.mp4");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ComPtr<IMFPMediaItem> item;
  EXPECT_EQ(player->CreateMediaItemFromURL(fifo, TRUE, 0, &item), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  for (const auto &c : cases) {
    EXPECT_EQ(player->CreateMediaItemFromURL(c.url, TRUE, 0, &item), c.hr) << c.url.toStdString();
  }
  EXPECT_EQ(player->CreateMediaItemFromURL(mkv, TRUE, 0, &item), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  // Asynchronous: the failure comes in the created event.
  ASSERT_EQ(player->CreateMediaItemFromURL(cases[0].url, FALSE, 0, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
  EXPECT_EQ(events->results.back(), MF_E_UNSUPPORTED_SCHEME);
  EXPECT_EQ(player->Play(), MF_E_INVALIDREQUEST);
}

// Stands in for a file system that stalls: the open of a file whose name ends with `stalled`
// waits, on whatever thread opens it, until Release() (or 10 s).
class StalledOpen {
 public:
  explicit StalledOpen(QString stalled) : m_stalled(std::move(stalled)) {
    SetMediaOpenHookForTests([this](const QString &path) {
      if (!path.endsWith(m_stalled)) return;
      std::unique_lock<std::mutex> lock(m_mu);
      m_thread = std::this_thread::get_id();
      m_entered = true;
      m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
    });
  }
  ~StalledOpen() {
    Release();
    SetMediaOpenHookForTests(nullptr);
  }
  bool Entered() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_entered;
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_thread;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_mu);
    m_released = true;
    m_cv.notify_all();
  }

 private:
  QString m_stalled;
  std::mutex m_mu;
  std::condition_variable m_cv;
  bool m_entered = false, m_released = false;
  std::thread::id m_thread;
};

int ThreadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// One turn of the UI thread's event loop has run.
bool EventLoopTurns() {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  return SpinUntil([&] { return ran; }, 2000);
}

TEST_F(PlayerTest, AStalledOpenLeavesTheUiThreadFreeAndKeepsTheEventOrder) {
  StalledOpen stall("av.mp4");
  ASSERT_EQ(player->CreateMediaItemFromURL(s_av, FALSE, 7, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return stall.Entered(); }));
  EXPECT_TRUE(stall.Thread() != std::this_thread::get_id()) << "the file was read on the UI thread";
  // A command given while the file is still being read: its event waits behind the created one.
  ASSERT_EQ(player->SetRate(2.0f), S_OK);
  ASSERT_TRUE(EventLoopTurns());
  ASSERT_TRUE(EventLoopTurns());
  EXPECT_TRUE(events->types.empty());
  stall.Release();
  ASSERT_TRUE(SpinUntil([&] { return events->types.size() >= 2; }));
  EXPECT_EQ(events->types, (std::vector<MFP_EVENT_TYPE>{MFP_EVENT_TYPE_MEDIAITEM_CREATED, MFP_EVENT_TYPE_RATE_SET}));
  EXPECT_EQ(events->results.front(), S_OK);
  ASSERT_TRUE(events->item);
  PropVariantHolder rate;
  ASSERT_EQ(events->item->GetStreamAttribute(0, MF_MT_FRAME_RATE, &rate), S_OK);
  EXPECT_EQ(rate.uhVal, (UINT64(30) << 32) | 1);
  // The item plays from the container the probe opened.
  ASSERT_EQ(player->SetMediaItem(events->item), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_SET); }));
  EXPECT_EQ(events->results.back(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return capture->Count() >= 1; }));
}

// Closing the player while its file is still being read, and opening another file meanwhile:
// the closed player reports nothing more, the other file plays, and once the stalled read ends no
// thread is left behind.
TEST_F(PlayerTest, ClosingDuringAStalledOpenLeavesNoThreadBehind) {
  // Playback's lasting helpers (the sound server's thread) come with a first item: start them.
  Open(s_video);
  player->Shutdown();
  player = nullptr;
  ASSERT_TRUE(EventLoopTurns());
  const int threadsBefore = ThreadCount();

  auto stalledEvents = ComPtr<Events>::Adopt(new Events);
  ComPtr<IMFPMediaPlayer> stalledPlayer;
  ASSERT_EQ(CreateMediaPlayerCore(stalledEvents, capture, &stalledPlayer), S_OK);
  StalledOpen stall("av.mp4");
  ASSERT_EQ(stalledPlayer->CreateMediaItemFromURL(s_av, FALSE, 0, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return stall.Entered(); }));
  EXPECT_EQ(stalledPlayer->Shutdown(), S_OK);
  stalledPlayer = nullptr;

  events = ComPtr<Events>::Adopt(new Events);
  ASSERT_EQ(CreateMediaPlayerCore(events, capture, &player), S_OK);
  Open(s_video);
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_PLAYBACK_ENDED); }));
  player->Shutdown();
  player = nullptr;

  stall.Release();
  ASSERT_TRUE(SpinUntil([&] { return ThreadCount() <= threadsBefore; })) << ThreadCount() << " threads, "
                                                                       << threadsBefore << " before";
  ASSERT_TRUE(EventLoopTurns());
  EXPECT_TRUE(stalledEvents->types.empty());
}

TEST_F(PlayerTest, SeekShowsTheExactFrameFfmpegExtracts) {
  Open(s_av);
  ASSERT_TRUE(SpinUntil([&] { return capture->Count() >= 1; }));  // the first frame shows at once
  EXPECT_EQ(capture->LastTime(), 0);
  for (int frame : {45, 17, 80}) {
    // Frame to media time as the timeline computes it.
    const LONGLONG t = (LONGLONG(frame) * 10000000 + 15) / 30;
    PROPVARIANT pos;
    pos.vt = VT_I8;
    pos.hVal = t;
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(player->SetPosition(MFP_POSITIONTYPE_100NS, &pos), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return capture->LastTime() == t; }, 10000)) << frame;
    const qint64 ms = timer.elapsed();
    RecordProperty(("seek_ms_" + std::to_string(frame)).c_str(), int(ms));
    EXPECT_LT(ms, 1000) << "seek to frame " << frame;  // the goal is 100 ms; loaded machines vary

    QByteArray raw;
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-i", s_av, "-vf", QString("select=eq(n\\,%1)").arg(frame), "-vframes",
                             "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                  &raw),
              0);
    ASSERT_EQ(raw.size(), 320 * 240 * 4);
    QImage img;
    {
      std::lock_guard<std::mutex> g(capture->m);
      img = capture->last;
    }
    ASSERT_EQ(img.size(), QSize(320, 240));
    double diff = 0;
    for (int y = 0; y < 240; ++y) {
      const uchar *a = img.constScanLine(y);
      const uchar *b = reinterpret_cast<const uchar *>(raw.constData()) + y * 320 * 4;
      for (int x = 0; x < 320 * 4; ++x)
        if (x % 4 != 3) diff += std::abs(int(a[x]) - int(b[x]));
    }
    diff /= 320.0 * 240 * 3;
    // Same decoder, different scaler rounding: a few levels at most; a neighbouring frame of the
    // test picture (its counter and moving bar) differs far more.
    EXPECT_LT(diff, 3.0) << "frame " << frame;
  }
  EXPECT_TRUE(events->Has(MFP_EVENT_TYPE_POSITION_SET));
}

TEST_F(PlayerTest, RateVolumeAndMuteRoundTrip) {
  Open(s_av);
  ASSERT_EQ(player->SetRate(2.0f), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_RATE_SET); }));
  EXPECT_EQ(events->lastRate, 2.0f);
  float rate = 0;
  player->GetRate(&rate);
  EXPECT_EQ(rate, 2.0f);
  EXPECT_EQ(player->SetRate(0.0f), MF_E_UNSUPPORTED_RATE);
  EXPECT_EQ(player->SetRate(16.0f), MF_E_UNSUPPORTED_RATE);

  // At twice the speed, a second of wall time moves the position about two seconds.
  ASSERT_EQ(player->Play(), S_OK);
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(SpinUntil([&] { return t.elapsed() >= 600; }));
  PropVariantHolder pos;
  player->GetPosition(MFP_POSITIONTYPE_100NS, &pos);
  const double expected = 2.0 * t.elapsed() * 1e4;
  EXPECT_NEAR(double(pos.hVal), expected, 0.35 * expected);
  player->Pause();

  ASSERT_EQ(player->SetRate(1.0f), S_OK);
  for (float v : {0.25f, 1.0f, 0.0f}) {
    ASSERT_EQ(player->SetVolume(v), S_OK);
    float got = -1;
    player->GetVolume(&got);
    EXPECT_EQ(got, v);
  }
  EXPECT_EQ(player->SetVolume(1.5f), E_INVALIDARG);
  for (BOOL m : {TRUE, FALSE}) {
    ASSERT_EQ(player->SetMute(m), S_OK);
    BOOL got = -1;
    player->GetMute(&got);
    EXPECT_EQ(got, m);
  }
}

TEST_F(PlayerTest, PlaysInAWindowScaledToFit) {
  QWidget window;
  window.resize(640, 360);
  window.show();
  ComPtr<IMFPMediaPlayer> p;
  VideoWidget *video = nullptr;
  ASSERT_EQ(CreateMediaPlayerOnWidget(&window, events, &p, &video), S_OK);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->size(), QSize(640, 360));
  ASSERT_EQ(p->CreateMediaItemFromURL(s_av, FALSE, 0, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
  ASSERT_EQ(p->SetMediaItem(events->item), S_OK);
  ASSERT_EQ(p->Play(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return video->LastPts() >= 10000000; }));
  // 4:3 in 16:9: the frame comes at the height of the area.
  EXPECT_EQ(video->LastFrame().height(), 360);
  EXPECT_EQ(video->LastFrame().width(), 480);
  window.grab().save(QString::fromStdString(vorlix::test::ArtifactDir() + "/player_window.png"));
  p->Shutdown();
  QPointer<VideoWidget> guard(video);
  ASSERT_TRUE(SpinUntil([&] { return guard.isNull(); }));
}

TEST_F(PlayerTest, FillsItsAreaExactlyAndShowsNeutralGreyUnchanged) {
  // A recording's picture: 1080p of grey 128 as BT.709 limited range (Y 126, no colour).
  const QString grey = s_dir->filePath("grey.mp4");
  ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x808080:size=1920x1080:rate=30:duration=1",
                           "-vf", "format=yuv420p,lutyuv=y=126:u=128:v=128", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range",
                           "tv", grey}),
            0);
  // Areas of the picture's exact shape, two of them of an odd height.
  for (const QSize area : {QSize(1280, 720), QSize(1264, 711), QSize(656, 369)}) {
    SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
    QWidget window(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    window.resize(area);
    window.show();
    events = ComPtr<Events>::Adopt(new Events);
    ComPtr<IMFPMediaPlayer> p;
    VideoWidget *video = nullptr;
    ASSERT_EQ(CreateMediaPlayerOnWidget(&window, events, &p, &video), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return video->AreaSize() == area; }));
    ASSERT_EQ(p->CreateMediaItemFromURL(grey, FALSE, 0, nullptr), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
    ASSERT_EQ(p->SetMediaItem(events->item), S_OK);
    ASSERT_EQ(p->Play(), S_OK);
    // The picture comes as large as the widget shows it: no black row or column left inside.
    const QSize fit = QSize(1920, 1080).scaled(area, Qt::KeepAspectRatio);
    EXPECT_TRUE(SpinUntil([&] { return video->LastFrame().size() == fit; }, 5000))
        << video->LastFrame().width() << "x" << video->LastFrame().height();
    const QImage frame = video->LastFrame();
    const QImage shown = video->grab().toImage();
    const int cx = shown.width() / 2, cy = shown.height() / 2;
    for (QPoint at : {QPoint(cx, 0), QPoint(cx, shown.height() - 1), QPoint(0, cy), QPoint(shown.width() - 1, cy)})
      EXPECT_GT(qGray(shown.pixel(at)), 64) << "black at " << at.x() << "," << at.y();
    // Neutral grey stays neutral and exact.
    EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(128, 128, 128));
    p->Shutdown();
    QPointer<VideoWidget> guard(video);
    ASSERT_TRUE(SpinUntil([&] { return guard.isNull(); }));
  }
}

// A paused HD picture shown again at one area size after another (the window resized with auto
// play off) keeps its file's colours every time: the converter made for each size must be set
// to the file's matrix and range, wherever it lands in memory. The 75 % green of colour bars,
// 0,191,0, comes out 15,223,5 when BT.709 is read as BT.601.
TEST_F(PlayerTest, ColoursFollowTheFileAtEverySize) {
  struct Case {
    const char *name;
    const char *matrix;  // how the RGB picture was turned into YUV
    const char *range;
    QStringList tags;  // what the file says of it
  };
  const QStringList bt709 = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
  const QStringList bt601 = {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m"};
  const Case cases[] = {
      {"bt709_limited", "bt709", "tv", bt709 + QStringList{"-color_range", "tv"}},
      {"untagged_hd", "bt709", "tv", {}},  // HD without tags is taken as BT.709
      {"bt601_limited", "bt601", "tv", bt601 + QStringList{"-color_range", "tv"}},
      {"bt709_full", "bt709", "pc", bt709 + QStringList{"-color_range", "pc"}},
  };
  // Sizes of the window's picture area as a user drags its corner, some twice in a row, some
  // returning to an earlier one.
  std::vector<QSize> areas;
  for (int i = 0; i < 24; ++i) areas.push_back(QSize(1280 - 37 * (i % 12) - (i / 12) * 11, 720 - 19 * ((i * 5) % 13)));
  areas.push_back(areas.back());
  areas.push_back(areas.front());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = s_dir->filePath(QString("green_%1.mp4").arg(c.name));
    const bool full = QString(c.range) == "pc";
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=0x00BF00:size=1920x1080:rate=30:duration=0.2,format=rgb24", "-vf",
                        QString("scale=out_color_matrix=%1:out_range=%2,format=%3")
                            .arg(c.matrix, c.range, full ? "yuvj420p" : "yuv420p"),
                        "-c:v", "libx264"};
    args += c.tags;
    args << path;
    ASSERT_EQ(RunTool("ffmpeg", args), 0);

    events = ComPtr<Events>::Adopt(new Events);
    capture = std::make_shared<Capture>();
    capture->SetTarget(areas.front());
    ComPtr<IMFPMediaPlayer> p;
    ASSERT_EQ(CreateMediaPlayerCore(events, capture, &p), S_OK);
    ASSERT_EQ(p->CreateMediaItemFromURL(path, FALSE, 0, nullptr), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
    ASSERT_EQ(p->SetMediaItem(events->item), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return capture->Count() >= 1; }));  // the first frame, paused
    int wrong = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
      const QSize fit = FitPictureToArea(QSize(1920, 1080), areas[i]);
      capture->SetTarget(areas[i]);
      ASSERT_EQ(p->UpdateVideo(), S_OK);
      ASSERT_TRUE(SpinUntil([&] { return capture->Last().size() == fit; }, 5000)) << "resize " << i;
      const QImage img = capture->Last();
      const QColor got = img.pixelColor(img.width() / 2, img.height() / 2);
      const bool ok = std::abs(got.red()) <= 3 && std::abs(got.green() - 191) <= 3 && got.blue() <= 3;
      if (!ok) ++wrong;
      EXPECT_TRUE(ok) << "resize " << i << " to " << areas[i].width() << "x" << areas[i].height() << ": " << got.red()
                      << "," << got.green() << "," << got.blue();
    }
    RecordProperty((std::string("wrong_colours_") + c.name).c_str(), wrong);
    p->Shutdown();
  }
}

// Figures for the closing note: a 1080p30 recording shown in a 1280x720 window keeps up in real
// time within one core, and a seek shows its frame quickly.
TEST_F(PlayerTest, Full1080pPlaybackKeepsUpWithinOneCore) {
  const QString big = s_dir->filePath("big.mp4");
  ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=5",
                               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-c:v", "libx264",
                               "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", "-shortest", big}),
            0);
  QWidget window;
  window.resize(1280, 720);
  window.show();
  ComPtr<IMFPMediaPlayer> p;
  VideoWidget *video = nullptr;
  ASSERT_EQ(CreateMediaPlayerOnWidget(&window, events, &p, &video), S_OK);
  ASSERT_EQ(p->CreateMediaItemFromURL(big, FALSE, 0, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_MEDIAITEM_CREATED); }));
  ASSERT_EQ(p->SetMediaItem(events->item), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() >= 1; }));

  // Seek to frame 100 while paused: time until it shows.
  PROPVARIANT pos;
  pos.vt = VT_I8;
  pos.hVal = (100 * 10000000LL + 15) / 30;
  QElapsedTimer seek;
  seek.start();
  ASSERT_EQ(p->SetPosition(MFP_POSITIONTYPE_100NS, &pos), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return video->LastPts() == pos.hVal; }));
  const qint64 seekMs = seek.elapsed();

  pos.hVal = 0;
  ASSERT_EQ(p->SetPosition(MFP_POSITIONTYPE_100NS, &pos), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return video->LastPts() == 0; }));
  const long shownBefore = video->FramesShown();
  auto cpu = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  };
  const double cpu0 = cpu();
  QElapsedTimer wall;
  wall.start();
  ASSERT_EQ(p->Play(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->Has(MFP_EVENT_TYPE_PLAYBACK_ENDED); }, 60000));
  const double cpuUsed = cpu() - cpu0;
  const double wallUsed = wall.elapsed() / 1000.0;
  const long shown = video->FramesShown() - shownBefore;
  std::printf("1080p30 in 1280x720: %ld of 150 frames shown, %.2f CPU s in %.2f s (%.0f%% of one core); "
              "seek to frame 100 shown after %lld ms\n",
              shown, cpuUsed, wallUsed, 100 * cpuUsed / wallUsed, (long long)seekMs);
  RecordProperty("frames_shown", int(shown));
  RecordProperty("cpu_percent_of_one_core", int(100 * cpuUsed / wallUsed));
  RecordProperty("seek_ms", int(seekMs));
  EXPECT_EQ(video->LastFrame().size(), QSize(1280, 720));
  EXPECT_GE(shown, 140);                 // real time: (almost) nothing dropped
  EXPECT_LT(cpuUsed, wallUsed);          // within one core
  EXPECT_LT(seekMs, 1000);               // goal 100 ms; generous for a loaded machine
  p->Shutdown();
}

// Listens to the session the way the view does.
class VolumeListener final : public RefCounted<audio::IAudioSessionEvents> {
 public:
  HRESULT QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT OnDisplayNameChanged(const wchar_t *, const GUID *) override { return S_OK; }
  HRESULT OnIconPathChanged(const wchar_t *, const GUID *) override { return S_OK; }
  HRESULT OnSimpleVolumeChanged(float v, BOOL m, const GUID *ctx) override {
    std::lock_guard<std::mutex> g(mu);
    changes.push_back({v, m, ctx ? *ctx : GUID_NULL});
    return S_OK;
  }
  HRESULT OnChannelVolumeChanged(DWORD, const float *, DWORD, const GUID *) override { return S_OK; }
  HRESULT OnGroupingParamChanged(const GUID *, const GUID *) override { return S_OK; }
  HRESULT OnStateChanged(audio::AudioSessionState) override { return S_OK; }
  HRESULT OnSessionDisconnected(audio::AudioSessionDisconnectReason) override { return S_OK; }
  struct Change {
    float volume;
    BOOL mute;
    GUID context;
  };
  std::vector<Change> Snapshot() {
    std::lock_guard<std::mutex> g(mu);
    return changes;
  }
  std::mutex mu;
  std::vector<Change> changes;
};

TEST_F(PlayerTest, SessionVolumeReportsOutsideChangesOnly) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio";
  ComPtr<audio::IAudioSessionControl> control;
  ComPtr<audio::ISimpleAudioVolume> volume;
  ASSERT_EQ(audio::GetProcessAudioSession(&control, &volume), S_OK);
  auto listener = ComPtr<VolumeListener>::Adopt(new VolumeListener);
  ASSERT_EQ(control->RegisterAudioSessionNotification(listener), S_OK);
  const GUID ours = MakeGuid(0x1d2c3b4a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

  Open(s_av);  // the item's audio stream joins the session
  ASSERT_EQ(player->Play(), S_OK);
  // Find our stream on the server (other tests may play at the same time): the sink input whose
  // process id is ours.
  QByteArray out;
  std::string index;
  const QString pidLine = QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
  auto ourBlock = [&]() -> QString {
    RunTool("pactl", {"list", "sink-inputs"}, &out);
    for (const QString &block : QString::fromUtf8(out).split("Sink Input #"))
      if (block.contains(pidLine)) return block;
    return {};
  };
  ASSERT_TRUE(SpinUntil([&] {
    QString b = ourBlock();
    if (b.isEmpty()) return false;
    index = b.section('\n', 0, 0).trimmed().toStdString();
    return true;
  }));

  // Our own change: reported with our context, the server's echo not reported as outside.
  ASSERT_EQ(volume->SetMasterVolume(0.4f, &ours), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return !listener->Snapshot().empty(); }));
  auto seen = listener->Snapshot();
  EXPECT_EQ(seen[0].context, ours);
  EXPECT_FLOAT_EQ(seen[0].volume, 0.4f);
  // Give the echo time to come back (a condition cannot show that nothing arrives).
  QElapsedTimer t;
  t.start();
  SpinUntil([&] { return t.elapsed() > 500; });
  for (auto &c : listener->Snapshot()) EXPECT_EQ(c.context, ours);
  EXPECT_TRUE(ourBlock().contains("/  40% /")) << ourBlock().toStdString();

  // From outside: pactl sets our stream's volume, then mutes it.
  ASSERT_EQ(RunTool("pactl", {"set-sink-input-volume", QString::fromStdString(index), "65%"}), 0);
  ASSERT_TRUE(SpinUntil([&] {
    for (auto &c : listener->Snapshot())
      if (c.context == GUID_NULL) return true;
    return false;
  }));
  float level = 0;
  volume->GetMasterVolume(&level);
  EXPECT_NEAR(level, 0.65f, 0.01f);
  ASSERT_EQ(RunTool("pactl", {"set-sink-input-mute", QString::fromStdString(index), "1"}), 0);
  ASSERT_TRUE(SpinUntil([&] {
    BOOL m = FALSE;
    volume->GetMute(&m);
    return m == TRUE;
  }));
  auto last = listener->Snapshot().back();
  EXPECT_EQ(last.context, GUID_NULL);
  EXPECT_TRUE(last.mute);

  control->UnregisterAudioSessionNotification(listener);
  volume->SetMute(FALSE, &ours);
  volume->SetMasterVolume(1.0f, &ours);
}

}  // namespace
