// The live media source, its stream, operations and open callback, and the preview capture, on the
// scripted capture device with a virtual clock: open, the state tables, events and their values,
// tokens, requests while paused, stop dropping queued frames, shutdown answers, the first frame
// captured ahead, and the pacing grid.
#include "engine/screencapture.h"
#include "engine/sourceoperation.h"
#include "engine/vorlixsource.h"
#include "engine/vorlixsourcecallback.h"
#include "engine/vorlixstream.h"
#include "platform/base/clock.h"
#include "platform/base/messaging.h"
#include "platform/capture/fakecapture.h"
#include "platform/screen/screen.h"
#include "support/errortext.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::media;
using namespace platform::capture;

using vorlix::test::FirstLocation;

namespace {

// Virtual time: a sleep moves it on by its length; a zero-length sleep (a yield) by 0.1 ms, as some
// time passes in a real yield too.
class TestClock final : public Clock {
 public:
  // now counts 100 ns units, so dividing by 10000 gives milliseconds, cut to 32 bits. With the
  // starting value of 10,000,000 the clock reads 1000 ms, not 0.
  std::uint32_t TimeMs() override { return std::uint32_t(now / 10000); }
  std::int64_t Now100ns() override { return now; }
  // Because every yield moves time forward by 1000 units, a loop that yields until a deadline
  // still reaches it under the virtual clock instead of spinning for ever.
  void SleepMs(std::uint32_t ms) override { now += ms ? std::int64_t(ms) * 10000 : 1000; }
  // Moves time without any sleep. The pacing test uses it to make a capture late.
  void AdvanceMs(std::int64_t ms) { now += ms * 10000; }
  // Atomic because work-queue threads read the clock while the test thread advances it. 10,000,000
  // units is one second.
  std::atomic<std::int64_t> now{10000000};
};

// Records each posted message instead of delivering it, so the test can read back what the open
// callback sent.
class Sink final : public MessageSink {
 public:
  bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) override {
    // Posts arrive from the work queue while the test reads the list, and Open takes the same
    // mutex before reading.
    std::lock_guard<std::mutex> g(m);
    posts.push_back({hwnd, msg, w, l});
    return true;
  }
  // Answers every box with IDOK and shows nothing, so no error dialog can block a run.
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return IDOK; }
  struct Post {
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
  };
  std::mutex m;
  std::vector<Post> posts;
};

// An event flattened for comparison. value is filled only for VT_I8, so events carrying an object
// compare by type, status and variant type alone.
struct Ev {
  MediaEventType type;
  HRESULT status;
  VARTYPE vt;
  std::int64_t value;
  friend bool operator==(const Ev &a, const Ev &b) {
    return a.type == b.type && a.status == b.status && a.vt == b.vt && a.value == b.value;
  }
};
// Lets gtest print mismatching events readably, with the status in hex.
std::ostream &operator<<(std::ostream &os, const Ev &e) {
  return os << "{" << e.type << ", 0x" << std::hex << std::uint32_t(e.status) << std::dec << ", vt " << e.vt << ", "
            << e.value << "}";
}

// Every event waiting in a queue (after the work queue has run dry).
std::vector<Ev> Drain(IMFMediaEventQueue *gen, std::vector<ComPtr<IUnknown>> *objects = nullptr) {
  // Operations run on the work queue, so their events exist only once it is idle. The wait is
  // bounded at 20000 ms.
  EXPECT_TRUE(WaitWorkQueueIdle(20000));
  std::vector<Ev> out;
  for (;;) {
    ComPtr<IMFMediaEvent> ev;
    // Any result other than S_OK, such as an empty queue, ends the loop without waiting.
    if (gen->GetEvent(MF_EVENT_FLAG_NO_WAIT, &ev) != S_OK) break;
    Ev e{};
    ev->GetType(&e.type);
    ev->GetStatus(&e.status);
    PropVariantHolder v;
    ev->GetValue(&v);
    e.vt = v.vt;
    // Other variant types leave value at 0 from the value-initialised Ev.
    if (v.vt == VT_I8) e.value = v.hVal;
    // Object values, such as the stream carried by MENewStream, are kept only when the caller asks
    // for them.
    if (v.vt == VT_UNKNOWN && objects) objects->emplace_back(v.punkVal);
    out.push_back(e);
  }
  return out;
}


// A bare COM object used only for its identity: the tests compare it with the token attribute on
// samples. It answers IID_IUnknown and nothing else.
class Token final : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (riid == IID_IUnknown) {
      // COM requires a reference to be added before an interface pointer is handed out.
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
};

// A made-up window handle. It is never used as a window, only compared with the handle of each
// post.
const HWND kView = reinterpret_cast<HWND>(0x55);
// A start position with no value. The events show it passing through as VT_EMPTY.
const PROPVARIANT kEmpty;

class LiveSourceTest : public ::testing::Test {
 protected:
  // The virtual clock and message sink go in first, so everything the source creates uses them.
  void SetUp() override {
    SetSystemClock(&clock);
    SetMessageSink(&sink);
    state = std::make_shared<FakeCaptureState>();
    // One fake output, solid coloured, matching the single 640 x 480 monitor below.
    state->outputs.push_back(FakeOutput::Solid(RECT{0, 0, 640, 480}, 0xFF336699u));
    SetDeviceFactoryForTest(MakeFakeDeviceFactory(state));
    platform::screen::FakeScreen screen;
    platform::screen::Monitor m;
    m.rcMonitor = RECT{0, 0, 640, 480};
    m.rcWork = m.rcMonitor;
    m.rcRoot = m.rcMonitor;
    m.primary = true;
    screen.monitors.push_back(m);
    // The pointer sits far outside the only monitor.
    screen.cursor = POINT{5000, 5000};
    platform::screen::SetFakeScreenForTest(screen);
  }
  // The source is shut down and the queue drained before the fakes are removed, so no queued work
  // meets a missing clock, sink or device factory.
  void TearDown() override {
    if (source) {
      source->Shutdown();
      source->Release();
      source = nullptr;
    }
    WaitWorkQueueIdle(20000);
    SetDeviceFactoryForTest(nullptr);
    platform::screen::SetFakeScreenForTest(std::nullopt);
    SetMessageSink(nullptr);
    SetSystemClock(nullptr);
  }

  // Opens a source on the text and returns the status posted with WM_SOURCE_OPENED.
  HRESULT Open(const QString &text) {
    EXPECT_EQ(CVorlixSource::CreateInstance(&source), S_OK);
    // Failures inside the source are recorded here, and the tests read their location with
    // FirstLocation.
    source->m_pErrors = &errors;
    // The callback posts to kView. The test drops its own reference as soon as BeginOpen has been
    // called.
    auto *cb = new CVorlixSourceCallback(kView);
    EXPECT_EQ(source->BeginOpen(text, cb), S_OK);
    cb->Release();
    EXPECT_TRUE(WaitWorkQueueIdle(20000));
    std::lock_guard<std::mutex> g(sink.m);
    // An open must post exactly once, whether it succeeds or fails.
    EXPECT_EQ(sink.posts.size(), 1u);
    if (sink.posts.empty()) return E_UNEXPECTED;
    EXPECT_EQ(sink.posts[0].hwnd, kView);
    EXPECT_EQ(sink.posts[0].msg, WM_SOURCE_OPENED);
    EXPECT_EQ(sink.posts[0].l, 0);
    // The status travels in the WPARAM. The cast through intptr_t keeps a failure code negative.
    return HRESULT(std::intptr_t(sink.posts[0].w));
  }

  // Starts (position `pos`) and returns the stream from MENewStream, with the source's events.
  ComPtr<IMFMediaStream> Start(const PROPVARIANT &pos, std::vector<Ev> *events) {
    ComPtr<PresentationDescriptor> pd;
    EXPECT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
    EXPECT_EQ(source->Start(pd, nullptr, &pos), S_OK);
    std::vector<ComPtr<IUnknown>> objects;
    *events = Drain(source->m_pEvents, &objects);
    ComPtr<IMFMediaStream> stream;
    // The first object collected belongs to MENewStream, which is queued before the started or
    // seeked event.
    if (!objects.empty()) objects[0]->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void **>(&stream));
    return stream;
  }

  // token is a raw pointer, compared by identity only. It stays valid because each test holds its
  // own reference to its tokens.
  struct Got {
    LONGLONG time, duration;
    IUnknown *token;
  };
  // The samples sent by the stream so far (its other events are dropped).
  std::vector<Got> Samples(IMFMediaStream *stream, std::vector<Ev> *others = nullptr) {
    EXPECT_TRUE(WaitWorkQueueIdle(20000));
    std::vector<Got> out;
    for (;;) {
      ComPtr<IMFMediaEvent> ev;
      if (stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &ev) != S_OK) break;
      MediaEventType t;
      ev->GetType(&t);
      PropVariantHolder v;
      ev->GetValue(&v);
      if (t != MEMediaSample) {
        HRESULT st;
        ev->GetStatus(&st);
        if (others) others->push_back({t, st, v.vt, v.vt == VT_I8 ? v.hVal : 0});
        continue;
      }
      ComPtr<Sample> s;
      v.punkVal->QueryInterface(IID_MediaSample, reinterpret_cast<void **>(&s));
      Got g{};
      s->GetSampleTime(&g.time);
      s->GetSampleDuration(&g.duration);
      ComPtr<IUnknown> token;
      if (SUCCEEDED(s->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void **>(&token))))
        g.token = token.Get();
      UINT32 clean = 0;
      // Every sample sent must be marked as a clean point.
      EXPECT_EQ(s->GetUINT32(MFSampleExtension_CleanPoint, &clean), S_OK);
      EXPECT_EQ(clean, 1u);
      DWORD len = 0;
      s->GetTotalLength(&len);
      // A 320 x 240 frame of 4-byte pixels is 307,200 bytes.
      EXPECT_EQ(len, 320u * 240u * 4u);
      out.push_back(g);
    }
    return out;
  }
  // Counts the frames captured ahead and queued in the stream, read under the stream's own lock.
  size_t Waiting(IMFMediaStream *stream) {
    auto *s = static_cast<CVorlixStream *>(stream);
    std::lock_guard<std::recursive_mutex> g(s->m_lock);
    return s->m_samples.size();
  }

  TestClock clock;
  Sink sink;
  std::shared_ptr<FakeCaptureState> state;
  CErrorHolder errors;
  CVorlixSource *source = nullptr;
};

// 10,000,000 units per second divided by 30, truncated, so grid points are exact multiples of this
// value.
constexpr LONGLONG kFrame = 333333;  // 30 frames per second

TEST_F(LiveSourceTest, OpenDescribesOneLiveRgb32Stream) {
  // The fields are left, top, right, bottom and frame rate: 330 - 10 = 320 wide and 260 - 20 = 240
  // high.
  ASSERT_EQ(Open("10 20 330 260 30"), S_OK);
  DWORD ch = 0;
  EXPECT_EQ(source->GetCharacteristics(&ch), S_OK);
  EXPECT_EQ(ch, MFMEDIASOURCE_IS_LIVE);
  ComPtr<PresentationDescriptor> pd;
  ASSERT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
  DWORD n = 0;
  pd->GetStreamDescriptorCount(&n);
  ASSERT_EQ(n, 1u);
  BOOL selected = FALSE;
  ComPtr<StreamDescriptor> sd;
  ASSERT_EQ(pd->GetStreamDescriptorByIndex(0, &selected, &sd), S_OK);
  EXPECT_TRUE(selected);
  DWORD id = 99;
  sd->GetStreamIdentifier(&id);
  EXPECT_EQ(id, 0u);
  ComPtr<MediaTypeHandler> handler;
  ComPtr<MediaType> type;
  ASSERT_EQ(sd->GetMediaTypeHandler(&handler), S_OK);
  ASSERT_EQ(handler->GetCurrentMediaType(&type), S_OK);
  GUID g{};
  type->GetGUID(MF_MT_MAJOR_TYPE, &g);
  EXPECT_EQ(g, MFMediaType_Video);
  type->GetGUID(MF_MT_SUBTYPE, &g);
  EXPECT_EQ(g, MFVideoFormat_RGB32);
  UINT32 a = 0, b = 0;
  GetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(320u, 240u));
  GetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(30u, 1u));
  GetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(1u, 1u));
  // Value 2 is MFVideoInterlace_Progressive.
  EXPECT_EQ(GetAttributeUINT32(type.Get(), MF_MT_INTERLACE_MODE, 0), 2u);
  EXPECT_FALSE(errors.HasError());
}

TEST_F(LiveSourceTest, FailedOpensReachTheCallback) {
  struct Case {
    const char *text;
    HRESULT hr;
    const char *location;
  } cases[] = {
      {"600 400 700 500 30", E_FAIL, "in CVorlixSource::InternalOpen, vorlixsource on line 683"},  // on no one monitor
      {"0 0 320 240 0", E_INVALIDARG, "in CVorlixSource::InternalOpen, vorlixsource on line 683"},
      {"0 0 320 240", E_INVALIDARG, "in CVorlixSource::InternalOpen, vorlixsource on line 683"},
  };
  // All three texts fail inside InternalOpen and are reported through the callback, not from
  // BeginOpen.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const HRESULT hr = Open(c.text);
    EXPECT_TRUE(FAILED(hr));
    // For E_FAIL only the failure itself is checked, not the exact code.
    if (c.hr != E_FAIL) {
      EXPECT_EQ(hr, c.hr);
    }
    EXPECT_EQ(FirstLocation(errors), c.location);
    // Still not opened: stop is refused.
    EXPECT_EQ(source->Stop(), MF_E_NOT_INITIALIZED);
    // Each case starts clean: a new source, no recorded error and no posts, since Open expects
    // exactly one post.
    source->Shutdown();
    source->Release();
    source = nullptr;
    errors.SetError(nullptr);
    sink.posts.clear();
  }
}

TEST_F(LiveSourceTest, CallbackPostsOnce) {
  auto *cb = new CVorlixSourceCallback(kView);
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, cb, nullptr, &result), S_OK);
  result->SetStatus(E_ACCESSDENIED);
  EXPECT_EQ(cb->Invoke(result), S_OK);
  // A second Invoke is refused and posts nothing more, as the count below confirms.
  EXPECT_EQ(cb->Invoke(result), E_UNEXPECTED);
  ASSERT_EQ(sink.posts.size(), 1u);
  // Sign-extended: the low 32 bits are the HRESULT and the value reads back negative.
  EXPECT_EQ(std::intptr_t(sink.posts[0].w), std::intptr_t(E_ACCESSDENIED));
  cb->Release();
}

TEST_F(LiveSourceTest, StartSeekPauseStopEvents) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  PROPVARIANT at;
  at.vt = VT_I8;
  // 5,000,000 units is half a second.
  at.hVal = 5000000;
  // A position on a stopped source is a start, not a seek.
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(at, &ev);
  ASSERT_TRUE(stream);
  EXPECT_EQ(ev, (std::vector<Ev>{{MENewStream, S_OK, VT_UNKNOWN, 0}, {MESourceStarted, S_OK, VT_I8, 5000000}}));
  std::vector<Ev> sev;
  Samples(stream, &sev);
  EXPECT_EQ(sev, (std::vector<Ev>{{MEStreamStarted, S_OK, VT_I8, 5000000}}));

  ComPtr<PresentationDescriptor> pd;
  source->CreatePresentationDescriptor(&pd);
  struct Step {
    const char *name;
    std::function<HRESULT()> call;
    std::vector<Ev> source, stream;
  } steps[] = {
      {"start again with a position: seek", [&] { return source->Start(pd, &GUID_NULL, &at); },
       {{MENewStream, S_OK, VT_UNKNOWN, 0}, {MESourceSeeked, S_OK, VT_I8, 5000000}},
       {{MEStreamSeeked, S_OK, VT_I8, 5000000}}},
      {"pause", [&] { return source->Pause(); }, {{MESourcePaused, S_OK, VT_EMPTY, 0}},
       {{MEStreamPaused, S_OK, VT_EMPTY, 0}}},
      {"pause while paused is refused in the event", [&] { return source->Pause(); },
       {{MESourcePaused, MF_E_INVALID_STATE_TRANSITION, VT_EMPTY, 0}}, {}},
      {"start from paused with no position: the empty value passes unchanged",
       [&] { return source->Start(pd, nullptr, &kEmpty); },
       {{MENewStream, S_OK, VT_UNKNOWN, 0}, {MESourceStarted, S_OK, VT_EMPTY, 0}},
       {{MEStreamStarted, S_OK, VT_EMPTY, 0}}},
      {"stop", [&] { return source->Stop(); }, {{MESourceStopped, S_OK, VT_EMPTY, 0}},
       {{MEStreamStopped, S_OK, VT_EMPTY, 0}}},
      {"pause from stopped: queued, then refused", [&] { return source->Pause(); },
       {{MESourcePaused, MF_E_INVALID_STATE_TRANSITION, VT_EMPTY, 0}}, {}},
  };
  // Each call returns S_OK at once, because its work is queued. Refused transitions show only in
  // the event status, as the "paused while paused" steps expect.
  for (auto &s : steps) {
    EXPECT_EQ(s.call(), S_OK) << s.name;
    EXPECT_EQ(Drain(source->m_pEvents), s.source) << s.name;
    std::vector<Ev> got;
    Samples(stream, &got);
    EXPECT_EQ(got, s.stream) << s.name;
  }
  EXPECT_FALSE(errors.HasError());
}

TEST_F(LiveSourceTest, StartRefusals) {
  ComPtr<PresentationDescriptor> none;
  ASSERT_EQ(CVorlixSource::CreateInstance(&source), S_OK);
  source->m_pErrors = &errors;
  EXPECT_EQ(source->Stop(), MF_E_NOT_INITIALIZED);
  EXPECT_EQ(FirstLocation(errors), "in CVorlixSource::Stop, vorlixsource on line 463");
  errors.SetError(nullptr);
  source->Shutdown();
  source->Release();
  source = nullptr;

  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  ComPtr<PresentationDescriptor> pd;
  source->CreatePresentationDescriptor(&pd);
  PROPVARIANT r8;
  r8.vt = VT_R8;
  r8.dblVal = 1.0;
  // An arbitrary time format that is not GUID_NULL.
  const GUID other = MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  // A VT_R8 position and an unknown time format are both refused with
  // MF_E_UNSUPPORTED_TIME_FORMAT.
  EXPECT_EQ(source->Start(pd, nullptr, &r8), MF_E_UNSUPPORTED_TIME_FORMAT);
  EXPECT_EQ(source->Start(pd, &other, &kEmpty), MF_E_UNSUPPORTED_TIME_FORMAT);
  EXPECT_FALSE(errors.HasError());  // recorded nowhere
  // These refusals queue no events at all.
  EXPECT_TRUE(Drain(source->m_pEvents).empty());
  // A null position or a null descriptor is refused with E_INVALIDARG, and unlike the format
  // refusals it is recorded.
  EXPECT_EQ(source->Start(pd, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(FirstLocation(errors), "in CVorlixSource::Start, vorlixsource on line 356");
  errors.SetError(nullptr);
  EXPECT_EQ(source->Start(nullptr, nullptr, &kEmpty), E_INVALIDARG);
  EXPECT_EQ(FirstLocation(errors), "in CVorlixSource::Start, vorlixsource on line 357");
}

TEST_F(LiveSourceTest, ShutdownAnswersEverythingWithShutdown) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(kEmpty, &ev);
  ASSERT_TRUE(stream);
  ComPtr<PresentationDescriptor> pd;
  source->CreatePresentationDescriptor(&pd);
  // An operation still queued when Shutdown runs does nothing.
  ASSERT_EQ(source->Pause(), S_OK);
  ASSERT_EQ(source->Shutdown(), S_OK);
  // Shutdown drops the error holder. It is set again below so that the calls after shutdown record
  // their refusals.
  EXPECT_EQ(source->m_pErrors, nullptr);
  ASSERT_TRUE(WaitWorkQueueIdle(20000));  // the queued pause has run (and done nothing)
  EXPECT_FALSE(errors.HasError());
  source->m_pErrors = &errors;
  DWORD ch;
  ComPtr<IMFMediaEvent> e;
  ComPtr<PresentationDescriptor> pd2;
  // Braced initialisation evaluates its elements in order, so Start runs first and its location is
  // the first one recorded.
  struct Case {
    const char *name;
    HRESULT hr;
    const char *location;
  } cases[] = {
      {"Start", source->Start(pd, nullptr, &kEmpty), "in CVorlixSource::Start, vorlixsource on line 377"},
      {"Stop", source->Stop(), "in CVorlixSource::Stop, vorlixsource on line 459"},
      {"Pause", source->Pause(), "in CVorlixSource::Pause, vorlixsource on line 427"},
      {"GetCharacteristics", source->GetCharacteristics(&ch), "in CVorlixSource::GetCharacteristics, vorlixsource on line 332"},
      {"CreatePresentationDescriptor", source->CreatePresentationDescriptor(&pd2),
       "in CVorlixSource::CreatePresentationDescriptor, vorlixsource on line 307"},
      {"GetEvent", source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &e), "in CVorlixSource::GetEvent, vorlixsource on line 168"},
      {"QueueEvent", source->QueueEvent(MEError, GUID_NULL, S_OK, nullptr), "in CVorlixSource::QueueEvent, vorlixsource on line 195"},
      {"Shutdown", source->Shutdown(), "in CVorlixSource::Shutdown, vorlixsource on line 493"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.hr, MF_E_SHUTDOWN) << c.name;
  }
  EXPECT_EQ(FirstLocation(errors), cases[0].location);
  // The stream refuses requests without raising anything.
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
  EXPECT_TRUE(WaitWorkQueueIdle(20000));
}

TEST_F(LiveSourceTest, FirstFrameAheadTokensAndPacingGrid) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(kEmpty, &ev);
  ASSERT_TRUE(stream);
  // One frame is captured at once, before any request, and waits.
  EXPECT_TRUE(Samples(stream).empty());
  EXPECT_EQ(Waiting(stream), 1u);

  // A request is answered at once with its token, and the next frame is captured to wait.
  auto t1 = ComPtr<Token>::Adopt(new Token);
  auto t2 = ComPtr<Token>::Adopt(new Token);
  auto t3 = ComPtr<Token>::Adopt(new Token);
  ASSERT_EQ(stream->RequestSample(t1), S_OK);
  auto got = Samples(stream);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].token, t1.Get());
  // Sample times start at 0 even though the clock started at 1000 ms.
  EXPECT_EQ(got[0].time, 0);
  EXPECT_EQ(got[0].duration, kFrame);  // at least one frame, never 0
  EXPECT_EQ(Waiting(stream), 1u);

  // Two more requests: answered in order, each with its own token, on the 30 fps grid.
  ASSERT_EQ(stream->RequestSample(t2), S_OK);
  ASSERT_EQ(stream->RequestSample(t3), S_OK);
  got = Samples(stream);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].token, t2.Get());
  EXPECT_EQ(got[1].token, t3.Get());
  EXPECT_EQ(got[0].time, kFrame);
  EXPECT_EQ(got[0].duration, kFrame);
  EXPECT_EQ(got[1].time, 2 * kFrame);
  EXPECT_EQ(got[1].duration, kFrame);

  // A request without a token gets a sample without the attribute.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  got = Samples(stream);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].token, nullptr);
  EXPECT_EQ(got[0].time, 3 * kFrame);

  // A capture that comes late (here 250 ms, 7.5 frame intervals) is stamped on its grid point and
  // lasts until the next free one, skipping the points in between.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // answered by the frame captured ahead (4)
  got = Samples(stream);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].time, 4 * kFrame);
  // 250 ms is 2,500,000 units, 7.5 frame intervals.
  clock.AdvanceMs(250);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // frame 5 was captured on time, 6 comes late
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  got = Samples(stream);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].time, 5 * kFrame);
  EXPECT_EQ(got[0].duration, kFrame);
  EXPECT_EQ(got[1].time, 6 * kFrame);
  // The late frame's duration runs on to a later grid point, so it covers more than six intervals.
  EXPECT_GT(got[1].duration, 6 * kFrame);
  // However long the duration, the sample ends exactly on a multiple of kFrame.
  EXPECT_EQ((got[1].time + got[1].duration) % kFrame, 0);
  EXPECT_FALSE(errors.HasError());
}

TEST_F(LiveSourceTest, PausedStreamsKeepRequestsAndStopDropsFrames) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(kEmpty, &ev);
  ASSERT_TRUE(stream);
  ASSERT_EQ(source->Pause(), S_OK);
  Drain(source->m_pEvents);
  std::vector<Ev> others;
  // Clears the start and pause events from the stream, so later calls see only samples.
  Samples(stream, &others);
  // Requests while paused are taken; nothing is sent until the next start.
  auto t1 = ComPtr<Token>::Adopt(new Token);
  auto t2 = ComPtr<Token>::Adopt(new Token);
  ASSERT_EQ(stream->RequestSample(t1), S_OK);
  ASSERT_EQ(stream->RequestSample(t2), S_OK);
  EXPECT_TRUE(Samples(stream).empty());
  ComPtr<PresentationDescriptor> pd;
  source->CreatePresentationDescriptor(&pd);
  ASSERT_EQ(source->Start(pd, nullptr, &kEmpty), S_OK);
  auto got = Samples(stream);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].token, t1.Get());
  EXPECT_EQ(got[1].token, t2.Get());

  // Stop drops the frame captured ahead and forgets waiting requests.
  ASSERT_EQ(source->Pause(), S_OK);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // waits while paused
  // Stop comes while a request waits and a frame is held ahead. Both are dropped.
  ASSERT_EQ(source->Stop(), S_OK);
  Drain(source->m_pEvents);
  Samples(stream);
  EXPECT_EQ(Waiting(stream), 0u);
  // The pending request count is also reset to zero.
  EXPECT_EQ(static_cast<CVorlixStream *>(stream.Get())->m_nRequests, 0);
  // A request on a stopped stream: S_OK, with MEError on the source.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_EQ(Drain(source->m_pEvents), (std::vector<Ev>{{MEError, MF_E_MEDIA_SOURCE_WRONGSTATE, VT_EMPTY, 0}}));
  // After a new start only new requests are answered: no sample goes out unasked.
  ASSERT_EQ(source->Start(pd, nullptr, &kEmpty), S_OK);
  Drain(source->m_pEvents);
  // The request made while stopped is not answered after the restart.
  EXPECT_TRUE(Samples(stream).empty());
  // A new frame is captured ahead and waits for the next request.
  EXPECT_EQ(Waiting(stream), 1u);
}

TEST_F(LiveSourceTest, EffectsChangedIsPickedUpByTheNextFrame) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(kEmpty, &ev);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(WaitWorkQueueIdle(20000));
  // The main frame's refresh timer sets the flag without a lock; the next capture rebuilds.
  source->m_pCapture->m_bEffectsChanged = 1;
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // answered by the waiting frame; the next is made
  ASSERT_EQ(Samples(stream).size(), 1u);
  EXPECT_EQ(source->m_pCapture->m_bEffectsChanged.load(), 0);
}

TEST_F(LiveSourceTest, AFailedCaptureRaisesMEErrorWithItsReport) {
  ASSERT_EQ(Open("0 0 320 240 30"), S_OK);
  std::vector<Ev> ev;
  ComPtr<IMFMediaStream> stream = Start(kEmpty, &ev);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(WaitWorkQueueIdle(20000));
  {
    // Capture threads read copyHr, so it is changed under the fake state's lock.
    std::lock_guard<std::mutex> g(state->mutex);
    state->copyHr = E_ACCESSDENIED;
  }
  // The waiting frame still goes out; the capture made after it fails.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // the waiting frame goes; the next capture fails
  EXPECT_EQ(Samples(stream).size(), 1u);
  // The failure reaches the source as one MEError carrying the copy's status.
  EXPECT_EQ(Drain(source->m_pEvents), (std::vector<Ev>{{MEError, E_ACCESSDENIED, VT_EMPTY, 0}}));
  EXPECT_EQ(FirstLocation(errors), "in CScreenCapture::GetNextVideoSample, screencapture on line 199");
}

TEST_F(LiveSourceTest, OperationsCarryTheirData) {
  SourceOperation *op = SourceOperation::Create(SOURCE_OP_START);
  // Create hands back an object with no references: after one AddRef, one Release returns 0.
  op->AddRef();
  ComPtr<PresentationDescriptor> pd;
  // No descriptor was given, so the request is refused with MF_E_INVALIDREQUEST.
  EXPECT_EQ(op->GetPresentationDescriptor(&pd), MF_E_INVALIDREQUEST);
  PROPVARIANT v;
  v.vt = VT_I8;
  v.hVal = 42;
  // The second argument marks the operation as a seek, which IsSeek reports.
  EXPECT_EQ(op->SetData(v, true), S_OK);
  EXPECT_TRUE(op->IsSeek());
  EXPECT_EQ(op->GetData()->hVal, 42);
  EXPECT_EQ(op->GetOp(), SOURCE_OP_START);
  EXPECT_EQ(op->GetUrl(), nullptr);
  ComPtr<IMFAsyncResult> r;
  // With no async result stored, the call succeeds and hands back null.
  EXPECT_EQ(op->GetAsyncResult(&r), S_OK);
  EXPECT_FALSE(r);
  ComPtr<IUnknown> unk;
  // An operation does not pose as an async result.
  EXPECT_EQ(op->QueryInterface(IID_IMFAsyncResult, reinterpret_cast<void **>(&unk)), E_NOINTERFACE);
  EXPECT_EQ(op->Release(), 0u);
}

TEST(ScreenCaptureText, ParsesFieldsAndRefusesAZeroRate) {
  CScreenCapture *cap = nullptr;
  // A rate of 0, unparsable text and a rate of 20,000,000 are all E_INVALIDARG, and cap is left
  // null; a null out-pointer is E_POINTER.
  EXPECT_EQ(CScreenCapture::InitCapture("0 0 1920 1080 0", &cap), E_INVALIDARG);
  EXPECT_EQ(CScreenCapture::InitCapture("junk", &cap), E_INVALIDARG);
  EXPECT_EQ(CScreenCapture::InitCapture("0 0 1920 1080 20000000", &cap), E_INVALIDARG);
  EXPECT_EQ(cap, nullptr);
  EXPECT_EQ(CScreenCapture::InitCapture("0 0 1920 1080 30", nullptr), E_POINTER);
}

}  // namespace
