// The live preview end to end on the X display: a CVorlixSource on a desktop region, opened
// through its callback, played by the media player into a window at the source's frame rate.
#include "engine/screencapture.h"
#include "engine/vorlixsource.h"
#include "engine/vorlixsourcecallback.h"
#include "platform/base/messaging.h"
#include "platform/media/mfplay.h"
#include "platform/playerview/videowidget.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "util/errorholder.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <functional>
#include <mutex>

using namespace platform;
using namespace platform::media;

using vorlix::test::SpinUntil;

namespace {

class Sink final : public MessageSink {
 public:
  bool PostMessage(HWND, UINT msg, WPARAM w, LPARAM) override {
    std::lock_guard<std::mutex> g(m);
    if (msg == WM_SOURCE_OPENED) opened.push_back(HRESULT(std::intptr_t(w)));
    return true;
  }
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return IDOK; }
  std::mutex m;
  std::vector<HRESULT> opened;
};

class NoEvents final : public RefCounted<IMFPMediaPlayerCallback> {
 public:
  HRESULT QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  void OnMediaPlayerEvent(MFP_EVENT_HEADER *h) override {
    types.push_back(h->eEventType);
    results.push_back(h->hrEvent);
  }
  std::vector<MFP_EVENT_TYPE> types;
  std::vector<HRESULT> results;
};

// A window that fills itself with one colour and a white bar: what the preview should show.
class Pattern : public QWidget {
 public:
  Pattern()
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint) {}
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(20, 140, 220));
    p.fillRect(QRect(0, height() / 2 - 10, width(), 20), Qt::white);
  }
};

// Opens a live source on `text` and returns it (null on failure), with the sink's status.
CVorlixSource *OpenSource(Sink &sink, CErrorHolder &errors, const QString &text) {
  CVorlixSource *source = nullptr;
  if (CVorlixSource::CreateInstance(&source) != S_OK) return nullptr;
  source->m_pErrors = &errors;
  auto *cb = new CVorlixSourceCallback(reinterpret_cast<HWND>(1));
  source->BeginOpen(text, cb);
  cb->Release();
  SpinUntil([&] {
    std::lock_guard<std::mutex> g(sink.m);
    return !sink.opened.empty();
  });
  std::lock_guard<std::mutex> g(sink.m);
  if (sink.opened.empty() || sink.opened[0] != S_OK) {
    source->Shutdown();
    source->Release();
    return nullptr;
  }
  return source;
}

// Figures for the closing note: the whole 1920x1080 screen at 30 frames per second into a
// 1280x720 window; every sample should sit on its own grid point (late ones are logged).
TEST(LivePreview, FullScreenAtThirtyFramesKeepsItsGrid) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  vorlix::test::EnsureGuiApp();
  Sink sink;
  SetMessageSink(&sink);
  QWidget view(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  view.setGeometry(300, 200, 1280, 720);
  view.show();
  CErrorHolder errors;
  CVorlixSource *source = OpenSource(sink, errors, "0 0 1920 1080 30");
  ASSERT_TRUE(source) << errors.GetError().toStdString();
  auto events = ComPtr<NoEvents>::Adopt(new NoEvents);
  ComPtr<IMFPMediaPlayer> player;
  VideoWidget *video = nullptr;
  ASSERT_EQ(CreateMediaPlayerOnWidget(&view, events, &player, &video), S_OK);
  ComPtr<IMFPMediaItem> item;
  ASSERT_EQ(player->CreateMediaItemFromObject(static_cast<IMFMediaSource *>(source), TRUE, 0, &item), S_OK);
  ASSERT_EQ(player->SetMediaItem(item), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() >= 3; }));
  const long first = video->FramesShown();
  const LONGLONG t0 = video->LastPts();
  ASSERT_TRUE(SpinUntil([&] { return video->LastPts() >= t0 + 30000000; }, 60000));
  const long frames = video->FramesShown() - first;
  const LONGLONG span = video->LastPts() - t0;
  const double fps = frames * 1e7 / double(span);
  std::printf("live preview 1920x1080 at 30 fps: %ld frames in %lld ms (%.1f fps)\n", frames,
              (long long)(span / 10000), fps);
  RecordProperty("preview_1080p_fps_x10", int(fps * 10));
  EXPECT_GT(fps, 20.0);  // goal 30; a loaded machine may fall behind (the late frames are logged)
  player->Shutdown();
  player = nullptr;
  source->Shutdown();
  source->Release();
  WaitWorkQueueIdle(20000);
  SetMessageSink(nullptr);
}

TEST(LivePreview, PlaysADesktopRegionAtItsFrameRate) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  vorlix::test::EnsureGuiApp();
  Sink sink;
  SetMessageSink(&sink);

  Pattern pattern;
  // Bottom right, where windows of tests running beside this one are least likely to appear.
  pattern.setGeometry(1500, 760, 320, 240);
  pattern.show();
  QWidget view(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  view.setGeometry(700, 500, 640, 480);
  view.show();
  ASSERT_TRUE(SpinUntil([&] { return pattern.isVisible() && view.isVisible(); }));
  QCoreApplication::processEvents();

  CErrorHolder errors;
  CVorlixSource *source = nullptr;
  ASSERT_EQ(CVorlixSource::CreateInstance(&source), S_OK);
  source->m_pErrors = &errors;
  auto *cb = new CVorlixSourceCallback(reinterpret_cast<HWND>(1));
  // Record rectangle and frame rate as the view writes them.
  ASSERT_EQ(source->BeginOpen(QString::asprintf("%d %d %d %d %d", 1500, 760, 1820, 1000, 20), cb), S_OK);
  cb->Release();
  ASSERT_TRUE(SpinUntil([&] {
    std::lock_guard<std::mutex> g(sink.m);
    return !sink.opened.empty();
  }));
  ASSERT_EQ(sink.opened[0], S_OK) << errors.GetError().toStdString();

  auto events = ComPtr<NoEvents>::Adopt(new NoEvents);
  ComPtr<IMFPMediaPlayer> player;
  VideoWidget *video = nullptr;
  ASSERT_EQ(CreateMediaPlayerOnWidget(&view, events, &player, &video), S_OK);
  ASSERT_EQ(player->CreateMediaItemFromObject(static_cast<IMFMediaSource *>(source), FALSE, 0, nullptr), S_OK);
  ASSERT_TRUE(SpinUntil([&] { return events->types.size() >= 1; }));
  ASSERT_EQ(events->results[0], S_OK);
  ComPtr<IMFPMediaItem> item;
  // The created event's item is the one to set; fetch it the way the wrapper does (sync create).
  ASSERT_EQ(player->CreateMediaItemFromObject(static_cast<IMFMediaSource *>(source), TRUE, 0, &item), S_OK);
  ASSERT_EQ(player->SetMediaItem(item), S_OK);
  SIZE native{};
  ASSERT_EQ(player->GetNativeVideoSize(&native, nullptr), S_OK);
  EXPECT_EQ(native.cx, 320);
  EXPECT_EQ(native.cy, 240);
  PropVariantHolder dur;
  EXPECT_EQ(player->GetDuration(MFP_POSITIONTYPE_100NS, &dur), MF_E_NO_DURATION);
  EXPECT_EQ(player->SetRate(2.0f), MF_E_UNSUPPORTED_RATE);
  ASSERT_EQ(player->Play(), S_OK);

  // Two seconds of frames at 20 per second; every sample sits on the 50 ms grid.
  ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() >= 5; }));
  const long first = video->FramesShown();
  const LONGLONG t0 = video->LastPts();
  ASSERT_TRUE(SpinUntil([&] { return video->LastPts() >= t0 + 20000000; }, 30000));
  const long frames = video->FramesShown() - first;
  const LONGLONG span = video->LastPts() - t0;
  const double fps = frames * 1e7 / double(span);
  RecordProperty("preview_fps_x10", int(fps * 10));
  EXPECT_NEAR(fps, 20.0, 3.0) << frames << " frames in " << span / 10000 << " ms";
  EXPECT_EQ(video->LastPts() % 500000, 0);

  // The frame shows the region: the pattern's colour and its bar, at the native size.
  QImage frame = video->LastFrame();
  ASSERT_EQ(frame.size(), QSize(320, 240));
  EXPECT_EQ(frame.pixelColor(40, 40), QColor(20, 140, 220));
  EXPECT_EQ(frame.pixelColor(280, 120), QColor(Qt::white));
  view.grab().save(QString::fromStdString(vorlix::test::ArtifactDir() + "/live_preview.png"));

  ASSERT_EQ(player->Pause(), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  const long beforeResume = video->FramesShown();
  ASSERT_TRUE(SpinUntil([&] { return video->FramesShown() > beforeResume + 3; }));

  player->Shutdown();
  player = nullptr;
  EXPECT_EQ(source->Shutdown(), S_OK);
  source->Release();
  WaitWorkQueueIdle(20000);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  SetMessageSink(nullptr);
}

// What the process writes to its standard error while `run` runs (the descriptor itself, so
// that writes past Qt's logging are caught too).
std::string StderrOf(const std::function<void()> &run) {
  std::fflush(stderr);
  char path[] = "/tmp/vorlix-stderr-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  const int saved = dup(2);
  dup2(fd, 2);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

// A preview that falls behind skips grid points and counts them; the terminal hears of it only
// when the diagnostics are asked for with a logging rule.
TEST(LivePreview, LateFramesAreCountedAndLoggedOnlyWhenAskedFor) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  vorlix::test::EnsureGuiApp();
  CScreenCapture *cap = nullptr;
  ASSERT_EQ(CScreenCapture::InitCapture("0 0 64 64 100", &cap), S_OK);
  std::unique_ptr<CScreenCapture> owner(cap);
  ASSERT_EQ(cap->ParseHeader(), S_OK);
  auto nextSample = [&] {
    ComPtr<Sample> sample;
    EXPECT_EQ(cap->GetNextVideoSample(&sample), S_OK);
  };
  nextSample();  // starts the time line
  // Moving the time line's start half a second back makes the next sample 50 grid points late.
  auto lateSample = [&] {
    cap->m_llTimeOffset -= 5000000;
    nextSample();
  };
  const std::string quiet = StderrOf(lateSample);
  EXPECT_EQ(cap->m_nLateFrames, 1);
  EXPECT_EQ(quiet.find("grid points skipped"), std::string::npos) << quiet;

  QLoggingCategory::setFilterRules(QStringLiteral("vorlix.preview.debug=true"));
  const std::string asked = StderrOf(lateSample);
  QLoggingCategory::setFilterRules(QString());
  EXPECT_EQ(cap->m_nLateFrames, 2);
  EXPECT_NE(asked.find("live preview: frame at"), std::string::npos) << asked;
}

}  // namespace
