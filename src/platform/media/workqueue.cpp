/*
 * Implements the process-wide standard work queue. MFPutWorkItem and MFInvokeCallback pair a
 * callback with an AsyncResult and hand it to the WorkQueue singleton, whose one thread pops items
 * in FIFO order and calls Invoke outside the queue lock. AsyncResult carries references to the
 * object, callback and state, plus a status that any thread may set before the callback reads it.
 * WaitWorkQueueIdle uses the same mutex and condition variable as the worker, so it sees both
 * pending items and the item in flight.
 */
#include "platform/media/workqueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::media {
namespace {

// The result handed to Invoke; it holds references to its object, callback and state for its whole
// life.
class AsyncResult final : public RefCounted<IMFAsyncResult> {
 public:
  AsyncResult(IUnknown *object, IMFAsyncCallback *callback, IUnknown *state)
      : m_object(object), m_callback(callback), m_state(state) {}

  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncResult) {
      *ppv = static_cast<IMFAsyncResult *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetState(IUnknown **pp) override {
    if (!pp) return E_POINTER;
    *pp = m_state.Get();
    if (*pp) (*pp)->AddRef();
    return S_OK;
  }
  HRESULT GetStatus() override { return m_status.load(); }
  HRESULT SetStatus(HRESULT hr) override {
    m_status = hr;
    return S_OK;
  }
  HRESULT GetObject(IUnknown **pp) override {
    if (!pp) return E_POINTER;
    *pp = m_object.Get();
    if (!*pp) return E_POINTER;
    (*pp)->AddRef();
    return S_OK;
  }
  IUnknown *GetStateNoAddRef() override { return m_state.Get(); }
  IMFAsyncCallback *Callback() const { return m_callback.Get(); }

 private:
  ComPtr<IUnknown> m_object;
  ComPtr<IMFAsyncCallback> m_callback;
  ComPtr<IUnknown> m_state;
  // Atomic because SetStatus and GetStatus may run on different threads, such as a caller setting
  // the status before MFInvokeCallback and the worker reading it.
  std::atomic<HRESULT> m_status{S_OK};
};

// The one worker thread. It is started on first use and lives until the process ends; items left
// at exit are released without running.
class WorkQueue {
 public:
  static WorkQueue &Instance() {
    static WorkQueue q;
    return q;
  }

  void Put(ComPtr<IMFAsyncCallback> cb, ComPtr<IMFAsyncResult> result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread is started lazily under the lock, so two first callers cannot both start one.
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_items.push_back({std::move(cb), std::move(result)});
    m_cv.notify_all();
  }

  bool WaitIdle(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Woken by Put and by Run after each item; the predicate rechecks both conditions on every
    // wake.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_items.empty() && !m_running; });
  }

  // Runs at static destruction; Run sees m_quit and drops any pending items without invoking them.
  ~WorkQueue() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
      m_cv.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  struct Item {
    ComPtr<IMFAsyncCallback> callback;
    ComPtr<IMFAsyncResult> result;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [this] { return m_quit || !m_items.empty(); });
      if (m_quit) {
        std::deque<Item> left;
        left.swap(m_items);
        lock.unlock();
        return;  // `left` releases the references outside the lock
      }
      Item item = std::move(m_items.front());
      m_items.pop_front();
      // Marks an item in flight: the deque may already be empty while it runs, so WaitIdle must
      // not report idle yet.
      m_running = true;
      lock.unlock();
      item.callback->Invoke(item.result.Get());
      // Drops the callback and result references before relocking, so any destructor they trigger
      // runs outside the lock and may itself queue work without deadlocking, and it finishes
      // before idle is reported.
      item = Item{};
      lock.lock();
      m_running = false;
      m_cv.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Item> m_items;
  bool m_running = false;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace

HRESULT MFCreateAsyncResult(IUnknown *punkObject, IMFAsyncCallback *pCallback, IUnknown *punkState,
                            IMFAsyncResult **ppAsyncResult) {
  if (!ppAsyncResult) return E_POINTER;
  *ppAsyncResult = new (std::nothrow) AsyncResult(punkObject, pCallback, punkState);
  return *ppAsyncResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFPutWorkItem(DWORD dwQueue, IMFAsyncCallback *pCallback, IUnknown *punkState) {
  if (!pCallback) return E_POINTER;
  // Only the standard queue exists; any other queue id is refused.
  if (dwQueue != MFASYNC_CALLBACK_QUEUE_STANDARD) return E_INVALIDARG;
  ComPtr<IMFAsyncResult> result;
  // No object is attached, so GetObject on this result returns E_POINTER.
  HRESULT hr = MFCreateAsyncResult(nullptr, pCallback, punkState, &result);
  if (FAILED(hr)) return hr;
  WorkQueue::Instance().Put(ComPtr<IMFAsyncCallback>(pCallback), std::move(result));
  return S_OK;
}

HRESULT MFInvokeCallback(IMFAsyncResult *pAsyncResult) {
  if (!pAsyncResult) return E_POINTER;
  // Only results made by MFCreateAsyncResult carry a callback here; any other implementation gives
  // E_INVALIDARG.
  auto *impl = dynamic_cast<AsyncResult *>(pAsyncResult);
  if (!impl || !impl->Callback()) return E_INVALIDARG;
  // The same result object is queued, so a status set on it earlier is what Invoke reads.
  WorkQueue::Instance().Put(ComPtr<IMFAsyncCallback>(impl->Callback()),
                            ComPtr<IMFAsyncResult>(pAsyncResult));
  return S_OK;
}

bool WaitWorkQueueIdle(DWORD timeoutMs) { return WorkQueue::Instance().WaitIdle(timeoutMs); }

}  // namespace platform::media
