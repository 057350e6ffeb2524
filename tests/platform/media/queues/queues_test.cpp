// The standard work queue, async results and event queues: order, never-inline callbacks,
// blocking and asynchronous gets, shutdown.
#include "platform/media/eventqueue.h"
#include "platform/media/workqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::media;

namespace {

// A callback that records the state objects it is invoked with, in order, and on which thread.
class Recorder final : public RefCounted<IMFAsyncCallback> {
 public:
  // Answers only IUnknown and IMFAsyncCallback, adding a reference before handing itself out; any
  // other interface id gets a null pointer and E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      *ppv = static_cast<IMFAsyncCallback *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
  // Records state, status and calling thread under one lock, so all vectors grow together for
  // WaitFor; when queue is set it also completes the pending BeginGetEvent through EndGetEvent and
  // keeps the event's type, which lets one callback serve repeated asynchronous gets.
  HRESULT Invoke(IMFAsyncResult *r) override {
    std::lock_guard<std::mutex> lock(m);
    // The state is kept without a reference and is only compared by address; the test's own
    // ComPtrs keep the tokens alive.
    states.push_back(r->GetStateNoAddRef());
    statuses.push_back(r->GetStatus());
    threads.push_back(std::this_thread::get_id());
    if (queue) {
      ComPtr<IMFMediaEvent> ev;
      endHr = queue->EndGetEvent(r, &ev);
      if (ev) {
        MediaEventType t = 0;
        ev->GetType(&t);
        eventTypes.push_back(t);
      }
    }
    cv.notify_all();
    return S_OK;
  }
  // Returns false if fewer than n calls arrive within 10 s, so a lost item fails the test instead
  // of hanging it.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return states.size() >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<IUnknown *> states;
  std::vector<HRESULT> statuses;
  std::vector<std::thread::id> threads;
  std::vector<MediaEventType> eventTypes;
  // Not owned: the test holds the queue in its own ComPtr for as long as callbacks can arrive.
  IMFMediaEventQueue *queue = nullptr;
  HRESULT endHr = S_OK;
};

// A state object to tell work items apart.
class Token final : public RefCounted<IUnknown> {
 public:
  // Hands itself out for any interface id; only its address matters, as the state that tells one
  // work item from another.
  HRESULT QueryInterface(REFIID, void **ppv) override {
    *ppv = this;
    AddRef();
    return S_OK;
  }
};

}  // namespace

TEST(WorkQueue, RunsItemsInOrderOnOneThreadNeverInline) {
  auto cb = ComPtr<Recorder>::Adopt(new Recorder);
  std::vector<ComPtr<Token>> tokens;
  {
    // Queue while holding the callback's own lock: an inline call would deadlock here.
    std::lock_guard<std::mutex> lock(cb->m);
    for (int i = 0; i < 50; ++i) {
      tokens.push_back(ComPtr<Token>::Adopt(new Token));
      ASSERT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, cb, tokens.back()), S_OK);
    }
    EXPECT_TRUE(cb->states.empty());
  }
  ASSERT_TRUE(cb->WaitFor(50));
  // Each recorded state must be the token queued at the same index, which shows first-in first-out
  // order.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(cb->states[i], tokens[i].Get()) << i;
  // Every call ran on the first call's thread, and none on the test thread.
  for (auto &t : cb->threads) {
    EXPECT_EQ(t, cb->threads[0]);
    EXPECT_NE(t, std::this_thread::get_id());
  }
  EXPECT_TRUE(WaitWorkQueueIdle(10000));
}

TEST(WorkQueue, InvokeCallbackCarriesStatusAndState) {
  auto cb = ComPtr<Recorder>::Adopt(new Recorder);
  auto token = ComPtr<Token>::Adopt(new Token);
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, cb, token, &result), S_OK);
  ComPtr<IUnknown> obj;
  // No object was attached when the result was made, so GetObject fails with E_POINTER.
  EXPECT_EQ(result->GetObject(&obj), E_POINTER);
  // The status set here must reach the callback unchanged through MFInvokeCallback.
  result->SetStatus(E_ACCESSDENIED);
  ASSERT_EQ(MFInvokeCallback(result), S_OK);
  ASSERT_TRUE(cb->WaitFor(1));
  EXPECT_EQ(cb->states[0], token.Get());
  EXPECT_EQ(cb->statuses[0], E_ACCESSDENIED);
  // A work item without a callback is refused with E_POINTER.
  EXPECT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, nullptr, nullptr), E_POINTER);
}

TEST(EventQueue, BlockingGetInOrderWithValues) {
  ComPtr<IMFMediaEventQueue> q;
  ASSERT_EQ(MFCreateEventQueue(&q), S_OK);
  ComPtr<IMFMediaEvent> ev;
  // With NO_WAIT an empty queue returns MF_E_NO_EVENTS_AVAILABLE instead of blocking.
  EXPECT_EQ(q->GetEvent(MF_EVENT_FLAG_NO_WAIT, &ev), MF_E_NO_EVENTS_AVAILABLE);

  PROPVARIANT pos;
  pos.vt = VT_I8;
  pos.hVal = 1234567;
  auto token = ComPtr<Token>::Adopt(new Token);
  ASSERT_EQ(q->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &pos), S_OK);
  ASSERT_EQ(q->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, token), S_OK);
  ASSERT_EQ(q->QueueEventParamVar(MEError, GUID_NULL, E_FAIL, nullptr), S_OK);

  // Expected type, status and value type for each event in queue order; the event queued with a
  // null value reads back as VT_EMPTY.
  struct Want {
    MediaEventType type;
    HRESULT status;
    VARTYPE vt;
  } wants[] = {{MESourceStarted, S_OK, VT_I8}, {MENewStream, S_OK, VT_UNKNOWN}, {MEError, E_FAIL, VT_EMPTY}};
  for (const auto &w : wants) {
    // Flags 0 would block, but all three events are already queued, so each get returns at once.
    ASSERT_EQ(q->GetEvent(0, &ev), S_OK);
    MediaEventType t;
    HRESULT st;
    PropVariantHolder v;
    ev->GetType(&t);
    ev->GetStatus(&st);
    ev->GetValue(&v);
    EXPECT_EQ(t, w.type);
    EXPECT_EQ(st, w.status);
    EXPECT_EQ(v.vt, w.vt);
    if (v.vt == VT_I8) { EXPECT_EQ(v.hVal, 1234567); }
    if (v.vt == VT_UNKNOWN) { EXPECT_EQ(v.punkVal, static_cast<IUnknown *>(token.Get())); }
  }
}

TEST(EventQueue, ShutdownWakesABlockedGetAndRefusesEverything) {
  ComPtr<IMFMediaEventQueue> q;
  ASSERT_EQ(MFCreateEventQueue(&q), S_OK);
  std::atomic<HRESULT> got{S_OK};
  // Starts a blocking get on the empty queue, which only Shutdown can end.
  std::thread t([&] {
    ComPtr<IMFMediaEvent> ev;
    got = q->GetEvent(0, &ev);
  });
  // The getter may or may not be waiting yet; either way it must end with MF_E_SHUTDOWN.
  ASSERT_EQ(q->Shutdown(), S_OK);
  t.join();
  EXPECT_EQ(got.load(), MF_E_SHUTDOWN);
  auto cb = ComPtr<Recorder>::Adopt(new Recorder);
  EXPECT_EQ(q->BeginGetEvent(cb, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(q->QueueEventParamVar(MEError, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
  // A second Shutdown is refused like every other call after the first.
  EXPECT_EQ(q->Shutdown(), MF_E_SHUTDOWN);
}

TEST(EventQueue, AsynchronousGetDeliversEachEventOnce) {
  ComPtr<IMFMediaEventQueue> q;
  ASSERT_EQ(MFCreateEventQueue(&q), S_OK);
  auto cb = ComPtr<Recorder>::Adopt(new Recorder);
  cb->queue = q.Get();
  // Waiting first, then an event arrives.
  ASSERT_EQ(q->BeginGetEvent(cb, nullptr), S_OK);
  // Only one asynchronous get may be pending; a second is refused with MF_E_INVALIDREQUEST.
  EXPECT_EQ(q->BeginGetEvent(cb, nullptr), MF_E_INVALIDREQUEST);
  ASSERT_EQ(q->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, nullptr), S_OK);
  ASSERT_TRUE(cb->WaitFor(1));
  // Event first, then the request.
  ASSERT_EQ(q->QueueEventParamVar(MEStreamPaused, GUID_NULL, S_OK, nullptr), S_OK);
  // The event queued before this request is delivered to it.
  ASSERT_EQ(q->BeginGetEvent(cb, nullptr), S_OK);
  ASSERT_TRUE(cb->WaitFor(2));
  EXPECT_EQ(cb->eventTypes, (std::vector<MediaEventType>{MEStreamStarted, MEStreamPaused}));
  ComPtr<IMFMediaEvent> ev;
  // Each event went to exactly one get, so none is left behind.
  EXPECT_EQ(q->GetEvent(MF_EVENT_FLAG_NO_WAIT, &ev), MF_E_NO_EVENTS_AVAILABLE);
  q->Shutdown();
}
