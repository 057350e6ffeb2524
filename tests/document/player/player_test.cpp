// The view's player wrapper, session volume and player window: the event table with a scripted
// player, then the real thing on Xvfb with an MP4 made by ffmpeg, and volume changes from outside
// (pactl) against our own.
#include "document/audiosessionvolume.h"
#include "document/mfplayer2.h"
#include "document/playerwnd.h"
#include "platform/base/memory.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/wnd.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace platform;
using namespace platform::media;

using vorlix::test::SpinUntil;

namespace {

// One message as posted to the view. Equality compares all three fields, so whole expected
// sequences can be checked with EXPECT_EQ. The stream operator prints the id and w in hex and l in
// decimal for failure output.
struct Msg {
  UINT msg;
  WPARAM w;
  LPARAM l;
  friend bool operator==(const Msg &a, const Msg &b) { return a.msg == b.msg && a.w == b.w && a.l == b.l; }
};
std::ostream &operator<<(std::ostream &os, const Msg &m) {
  return os << "{0x" << std::hex << m.msg << ", 0x" << m.w << ", " << std::dec << m.l << "}";
}

// Stands in for the view: records the messages posted to it.
class ViewWindow : public QWidget, public fw::Wnd {
 public:
  // Passes itself as the fw::Wnd widget, so its GetSafeHwnd can be handed to the wrapper as the
  // view. OnMessage records every message in arrival order and returns 0.
  ViewWindow() : fw::Wnd(this) {}
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    msgs.push_back({msg, w, l});
    return 0;
  }
  std::vector<Msg> msgs;
};

// A player whose calls are scripted and counted.
class ScriptedPlayer final : public RefCounted<IMFPMediaPlayer> {
 public:
  // Exposes no other interface: every query returns E_NOINTERFACE with the out pointer cleared.
  HRESULT QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Play, SetPosition, SetRate and SetMediaItem are logged in calls with their arguments. Play and
  // SetMediaItem return playHr and setItemHr, so a case can make them fail. Most other methods
  // return E_NOTIMPL.
  HRESULT Play() override {
    calls.push_back("Play");
    return playHr;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT SetPosition(REFGUID, const PROPVARIANT *pv) override {
    calls.push_back("SetPosition " + std::to_string(pv->hVal));
    return S_OK;
  }
  HRESULT GetPosition(REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT GetDuration(REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT SetRate(float r) override {
    // std::to_string prints a float with six decimals, which is why the expected entries read like
    // "SetRate 1.000000".
    calls.push_back("SetRate " + std::to_string(r));
    return S_OK;
  }
  HRESULT GetRate(float *) override { return E_NOTIMPL; }
  HRESULT GetSupportedRates(BOOL, float *, float *) override { return E_NOTIMPL; }
  HRESULT GetState(MFP_MEDIAPLAYER_STATE *) override { return E_NOTIMPL; }
  HRESULT CreateMediaItemFromURL(const QString &, BOOL, std::uintptr_t, IMFPMediaItem **) override { return E_NOTIMPL; }
  HRESULT CreateMediaItemFromObject(IUnknown *, BOOL, std::uintptr_t, IMFPMediaItem **) override { return E_NOTIMPL; }
  HRESULT SetMediaItem(IMFPMediaItem *) override {
    calls.push_back("SetMediaItem");
    return setItemHr;
  }
  HRESULT ClearMediaItem() override { return E_NOTIMPL; }
  HRESULT GetMediaItem(IMFPMediaItem **) override { return E_NOTIMPL; }
  HRESULT GetVolume(float *) override { return E_NOTIMPL; }
  HRESULT SetVolume(float) override { return E_NOTIMPL; }
  HRESULT GetMute(BOOL *) override { return E_NOTIMPL; }
  HRESULT SetMute(BOOL) override { return E_NOTIMPL; }
  HRESULT GetNativeVideoSize(SIZE *, SIZE *) override { return E_NOTIMPL; }
  HRESULT UpdateVideo() override { return E_NOTIMPL; }
  HRESULT Shutdown() override { return S_OK; }
  std::vector<std::string> calls;
  HRESULT playHr = S_OK;
  HRESULT setItemHr = S_OK;
};

class ScriptedItem final : public RefCounted<IMFPMediaItem> {
 public:
  HRESULT QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetMediaPlayer(IMFPMediaPlayer **) override { return E_NOTIMPL; }
  HRESULT GetURL(QString *) override { return E_NOTIMPL; }
  HRESULT GetObject(IUnknown **) override { return E_NOTIMPL; }
  HRESULT GetUserData(std::uintptr_t *) override { return E_NOTIMPL; }
  // Reports video present and selected even when returning hasVideoHr as a failure.
  // GetCharacteristics reports no flags and returns characteristicsHr.
  HRESULT HasVideo(BOOL *h, BOOL *s) override {
    *h = *s = TRUE;
    return hasVideoHr;
  }
  HRESULT HasAudio(BOOL *, BOOL *) override { return E_NOTIMPL; }
  HRESULT GetCharacteristics(DWORD *c) override {
    *c = 0;
    return characteristicsHr;
  }
  HRESULT GetDuration(REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT GetNumberOfStreams(DWORD *) override { return E_NOTIMPL; }
  HRESULT GetStreamAttribute(DWORD, REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT hasVideoHr = S_OK;
  HRESULT characteristicsHr = S_OK;
};

// The failure code used by every case. kFailW is the same value sign-extended into a WPARAM, the
// form in which the wrapper's WM_PLAYER_ERROR carries it in w.
constexpr HRESULT kFail = MF_E_INVALID_FILE_FORMAT;
const WPARAM kFailW = WPARAM(std::intptr_t(kFail));

class PlayerWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    fw::InstallMessageSink();
  }
  // Waits up to 5 s for at least n messages. It then turns the event loop once more, so any extra
  // posts arrive and fail the comparison, and takes the recorded messages, leaving the list empty
  // for the next case. With n of 0 the wait ends at once, and only that extra turn catches
  // unexpected posts.
  std::vector<Msg> Drain(ViewWindow &view, size_t n) {
    SpinUntil([&] { return view.msgs.size() >= n; }, 5000);
    QCoreApplication::processEvents();
    return std::exchange(view.msgs, {});
  }
};

TEST_F(PlayerWrapperTest, EventTable) {
  ViewWindow view;
  // The wrapper gets the scripted player directly instead of through Create, and events reach it
  // by calling OnMediaPlayerEvent by hand. It is freed with Release at the end.
  auto *wrapper = new MFPlayer2(view.GetSafeHwnd());
  auto player = ComPtr<ScriptedPlayer>::Adopt(new ScriptedPlayer);
  wrapper->m_pPlayer = player.Get();
  auto item = ComPtr<ScriptedItem>::Adopt(new ScriptedItem);

  // Builds an event with the given type and result, naming the scripted item. The rate field
  // matters only to RATE_SET events and defaults to 1.
  auto fire = [&](MFP_EVENT_TYPE type, HRESULT hr, float rate = 1.0f) {
    MFP_RATE_SET_EVENT ev;  // large enough for every event shape used here
    ev.header.eEventType = type;
    ev.header.hrEvent = hr;
    ev.pMediaItem = item.Get();
    ev.flRate = rate;
    wrapper->OnMediaPlayerEvent(&ev.header);
  };
  // The cases run in order and share the wrapper's state. The 2.0 rate stored by the rate-set case
  // is what makes the next end case call SetRate 1. In WM_PLAYER_EVENT, w is 1 after a stop or
  // end, 2 when playing and 3 when paused.
  struct Case {
    const char *name;
    std::function<void()> act;
    std::vector<Msg> posted;
    std::vector<std::string> calls;
  } cases[] = {
      {"play", [&] { fire(MFP_EVENT_TYPE_PLAY, S_OK); }, {{WM_PLAYER_EVENT, 2, 0}}, {}},
      {"pause", [&] { fire(MFP_EVENT_TYPE_PAUSE, S_OK); }, {{WM_PLAYER_EVENT, 3, 0}}, {}},
      {"stop at rate 1 makes no SetRate", [&] { fire(MFP_EVENT_TYPE_STOP, S_OK); }, {{WM_PLAYER_EVENT, 1, 0}}, {}},
      {"rate set is stored, nothing posted", [&] { fire(MFP_EVENT_TYPE_RATE_SET, S_OK, 2.0f); }, {}, {}},
      {"end at rate 2 puts the rate back", [&] { fire(MFP_EVENT_TYPE_PLAYBACK_ENDED, S_OK); },
       {{WM_PLAYER_EVENT, 1, 0}}, {"SetRate 1.000000"}},
      {"a failed stop posts the error only", [&] {
         // The 0.5 rate stored here survives the failed stop, and no SetRate is called.
         fire(MFP_EVENT_TYPE_RATE_SET, S_OK, 0.5f);
         fire(MFP_EVENT_TYPE_STOP, kFail);
       }, {{WM_PLAYER_ERROR, kFailW, 0}}, {}},
      {"item created: set", [&] { fire(MFP_EVENT_TYPE_MEDIAITEM_CREATED, S_OK); }, {}, {"SetMediaItem"}},
      {"item created, HasVideo fails", [&] {
         // A failure code is set for one case only and reset straight after, so later cases see
         // success.
         item->hasVideoHr = kFail;
         fire(MFP_EVENT_TYPE_MEDIAITEM_CREATED, S_OK);
         item->hasVideoHr = S_OK;
       }, {{WM_PLAYER_ERROR, kFailW, 0}}, {}},
      {"item set: play", [&] { fire(MFP_EVENT_TYPE_MEDIAITEM_SET, S_OK); }, {{WM_PLAYER_EVENT, 2, 0}}, {"Play"}},
      {"item set, play fails: error then playing", [&] {
         player->playHr = kFail;
         fire(MFP_EVENT_TYPE_MEDIAITEM_SET, S_OK);
         player->playHr = S_OK;
       }, {{WM_PLAYER_ERROR, kFailW, 0}, {WM_PLAYER_EVENT, 2, 0}}, {"Play"}},
      {"item set, characteristics fail: no play", [&] {
         item->characteristicsHr = kFail;
         fire(MFP_EVENT_TYPE_MEDIAITEM_SET, S_OK);
         item->characteristicsHr = S_OK;
       }, {{WM_PLAYER_ERROR, kFailW, 0}, {WM_PLAYER_EVENT, 2, 0}}, {}},
      {"other events post nothing", [&] {
         fire(MFP_EVENT_TYPE_POSITION_SET, S_OK);
         fire(MFP_EVENT_TYPE_FRAME_STEP, S_OK);
         fire(MFP_EVENT_TYPE_ERROR, S_OK);
       }, {}, {}},
  };
  // The player's call log is cleared before each case; posted messages are cleared by Drain.
  for (auto &c : cases) {
    player->calls.clear();
    c.act();
    EXPECT_EQ(Drain(view, c.posted.size()), c.posted) << c.name;
    EXPECT_EQ(player->calls, c.calls) << c.name;
  }
  EXPECT_EQ(wrapper->m_fRate, 0.5f);  // the failed stop left the rate alone
  // SetPosition forwards to the player; with no player it returns E_FAIL.
  EXPECT_EQ(wrapper->SetPosition(123), S_OK);
  EXPECT_EQ(player->calls.back(), "SetPosition 123");
  wrapper->m_pPlayer = nullptr;
  EXPECT_EQ(wrapper->SetPosition(5), E_FAIL);
  wrapper->Release();
}

class PlayerWrapperRealTest : public PlayerWrapperTest {
 protected:
  // Makes one 1 s 320×240 clip with a 440 Hz tone for the whole suite, in a temporary directory
  // that TearDownTestSuite removes. The first real test checks that the file exists.
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    s_file = s_dir->filePath("clip.mp4");
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", s_file});
    ff.waitForFinished(120000);
  }
  static void TearDownTestSuite() { delete s_dir; }
  static QTemporaryDir *s_dir;
  static QString s_file;
};
QTemporaryDir *PlayerWrapperRealTest::s_dir = nullptr;
QString PlayerWrapperRealTest::s_file;

TEST_F(PlayerWrapperRealTest, PlaysAFileInThePlayerWindowAndReportsToTheView) {
  ASSERT_TRUE(QFile::exists(s_file));
  ViewWindow view;
  view.resize(400, 300);
  view.show();
  // The player window is a visible child of the view. It starts at 0×0 and must be given geometry
  // before anything is drawn.
  auto *playerWnd = new CPlayerWnd(&view);
  EXPECT_TRUE(playerWnd->isVisible());
  EXPECT_EQ(playerWnd->size(), QSize(0, 0));
  playerWnd->setGeometry(0, 0, 400, 300);
  // Black before any frame.
  QImage before = playerWnd->grab().toImage();
  EXPECT_EQ(before.pixelColor(200, 150), QColor(Qt::black));

  auto *wrapper = new MFPlayer2(view.GetSafeHwnd());
  // Create builds the real player on the player window. The volume object is required only when
  // PulseAudio is available.
  ASSERT_EQ(wrapper->Create(playerWnd->GetSafeHwnd()), S_OK);
  ASSERT_TRUE(wrapper->m_pPlayer);
  if (vorlix::test::HavePulse()) {
    EXPECT_TRUE(wrapper->m_pVolume);
  }
  // No user data and no returned item: all progress is seen through the messages the wrapper posts
  // to the view.
  ASSERT_EQ(wrapper->m_pPlayer->CreateMediaItemFromURL(s_file, FALSE, 0, nullptr), S_OK);
  // Created -> set -> playing (2, from the set) -> playing (2, from the play) -> ... -> stopped (1).
  ASSERT_TRUE(SpinUntil([&] {
    // Waits for the stopped message, about 1 s of playback plus startup, then requires exactly the
    // three-message sequence.
    return std::count(view.msgs.begin(), view.msgs.end(), Msg{WM_PLAYER_EVENT, 1, 0}) >= 1;
  }));
  EXPECT_EQ(view.msgs, (std::vector<Msg>{{WM_PLAYER_EVENT, 2, 0}, {WM_PLAYER_EVENT, 2, 0}, {WM_PLAYER_EVENT, 1, 0}}));
  QImage after = playerWnd->grab().toImage();
  // The frame left on screen after playback means the centre is no longer black.
  EXPECT_NE(after.pixelColor(200, 150), QColor(Qt::black));

  view.msgs.clear();
  // Pause is called on the player directly, and its event must reach the view as state 3.
  wrapper->m_pPlayer->Pause();
  ASSERT_TRUE(SpinUntil([&] { return !view.msgs.empty(); }));
  EXPECT_EQ(view.msgs[0], (Msg{WM_PLAYER_EVENT, 3, 0}));

  // The player is shut down before Release, and the event loop turns once more before the window
  // it drew into is deleted.
  wrapper->m_pPlayer->Shutdown();
  wrapper->Release();
  QCoreApplication::processEvents();
  delete playerWnd;
}

// Resident memory of this process in kB, from /proc/self/status.
long long RssKb() {
  // Finds the VmRSS line and takes the first number after the 6-character prefix, so "VmRSS:
  // 123456 kB" gives 123456. Returns -1 if the file cannot be opened or has no such line.
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
  return -1;
}

// Every player the view opens gives back what it took: a recording-sized file opened, played to
// its end and closed twenty times leaves the resident memory near where it was after the first.
TEST_F(PlayerWrapperRealTest, MemoryComesBackAfterEachFileIsPlayedAndClosed) {
  platform::ReturnFreedMemoryPromptly();  // as the program does when it starts
  const QString clip = s_dir->filePath("recording.mp4");
  QProcess ff;
  // A 2 s 640×360 clip with sound.
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=2", "-f",
                      "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest", clip});
  ASSERT_TRUE(ff.waitForFinished(120000));
  ViewWindow view;
  view.resize(640, 360);
  view.show();
  auto *playerWnd = new CPlayerWnd(&view);
  playerWnd->setGeometry(0, 0, 640, 360);
  // Each round builds a new wrapper, plays the clip until the stopped message arrives, then shuts
  // the player down and releases it. It then waits until the player window has no child widgets,
  // so every round starts from the same state.
  auto playToTheEnd = [&] {
    view.msgs.clear();
    auto *wrapper = new MFPlayer2(view.GetSafeHwnd());
    ASSERT_EQ(wrapper->Create(playerWnd->GetSafeHwnd()), S_OK);
    ASSERT_EQ(wrapper->m_pPlayer->CreateMediaItemFromURL(clip, FALSE, 0, nullptr), S_OK);
    ASSERT_TRUE(SpinUntil([&] { return std::count(view.msgs.begin(), view.msgs.end(), Msg{WM_PLAYER_EVENT, 1, 0}) >= 1; }));
    wrapper->m_pPlayer->Shutdown();
    wrapper->Release();
    // The player's video widget goes with the next turn of the event loop.
    ASSERT_TRUE(SpinUntil([&] { return playerWnd->findChildren<QWidget *>().isEmpty(); }));
  };
  playToTheEnd();
  // The baseline is taken after the first round, so one-time allocations of the first playback are
  // not counted. The nineteen further rounds must add less than 8 MiB (8 × 1024 kB).
  const long long afterFirst = RssKb();
  long long after = 0;
  for (int i = 1; i < 20; ++i) {
    SCOPED_TRACE(i);
    playToTheEnd();
    after = RssKb();
    // Printing each round's size shows slow growth in the log even when the total stays under the
    // limit.
    std::printf("played %d: VmRSS %lld kB\n", i + 1, after);
  }
  std::printf("VmRSS after the first file %lld kB, after the twentieth %lld kB\n", afterFirst, after);
  EXPECT_LT(after - afterFirst, 8 * 1024);
  delete playerWnd;
}

TEST_F(PlayerWrapperRealTest, VolumeChangesFromOutsideArePostedOursAreNot) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio";
  ViewWindow view;
  auto *playerWnd = new CPlayerWnd(&view);
  auto *wrapper = new MFPlayer2(view.GetSafeHwnd());
  ASSERT_EQ(wrapper->Create(playerWnd->GetSafeHwnd()), S_OK);
  ASSERT_TRUE(wrapper->m_pVolume);
  ASSERT_EQ(wrapper->m_pPlayer->CreateMediaItemFromURL(s_file, FALSE, 0, nullptr), S_OK);
  // The first message means playback has started, so the audio stream, and with it the sink input,
  // exists.
  ASSERT_TRUE(SpinUntil([&] { return !view.msgs.empty(); }));  // playing: the stream exists now

  audio::ISimpleAudioVolume *volume = wrapper->m_pVolume->m_pSimpleVolume.Get();
  // Changes made with g_guidVolumeEventContext count as our own and must not come back as
  // WM_VOLUME_CHANGED.
  ASSERT_EQ(volume->SetMasterVolume(0.3f, &g_guidVolumeEventContext), S_OK);
  ASSERT_EQ(volume->SetMute(FALSE, &g_guidVolumeEventContext), S_OK);
  float level = 0;
  volume->GetMasterVolume(&level);
  EXPECT_FLOAT_EQ(level, 0.3f);

  // From outside: our sink input is the one with our process id.
  const QString pidLine = QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
  QString index;
  ASSERT_TRUE(SpinUntil([&] {
    QProcess p;
    p.start("pactl", {"list", "sink-inputs"});
    p.waitForFinished();
    for (const QString &b : QString::fromUtf8(p.readAllStandardOutput()).split("Sink Input #"))
      if (b.contains(pidLine)) index = b.section('\n', 0, 0).trimmed();
    return !index.isEmpty();
  }));
  // Keeps only volume messages, dropping the player events already recorded.
  view.msgs.erase(std::remove_if(view.msgs.begin(), view.msgs.end(), [](const Msg &m) { return m.msg != WM_VOLUME_CHANGED; }),
                  view.msgs.end());
  EXPECT_TRUE(view.msgs.empty()) << "our own change was posted back";
  // The 75% level set from outside must be posted to the view.
  QProcess::execute("pactl", {"set-sink-input-volume", index, "75%"});
  ASSERT_TRUE(SpinUntil([&] {
    return std::any_of(view.msgs.begin(), view.msgs.end(), [](const Msg &m) { return m.msg == WM_VOLUME_CHANGED; });
  }));
  auto it = std::find_if(view.msgs.begin(), view.msgs.end(), [](const Msg &m) { return m.msg == WM_VOLUME_CHANGED; });
  float posted = 0;
  // The posted level travels as the float's bit pattern in the low 32 bits of w and is recovered
  // with memcpy; l must be 0.
  const std::uint32_t bits = std::uint32_t(it->w);
  std::memcpy(&posted, &bits, sizeof posted);
  EXPECT_NEAR(posted, 0.75f, 0.01f);
  EXPECT_EQ(it->l, 0);

  wrapper->m_pPlayer->Shutdown();
  wrapper->Release();
  volume = nullptr;
  // After shutdown, the process session is fetched again and set back to full volume with our
  // context, so neither the 0.3 nor the 75% level carries over to later tests.
  ComPtr<audio::ISimpleAudioVolume> session;
  audio::GetProcessAudioSession(nullptr, &session);
  session->SetMasterVolume(1.0f, &g_guidVolumeEventContext);
  delete playerWnd;
}

}  // namespace
