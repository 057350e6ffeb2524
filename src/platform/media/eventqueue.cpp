/*
 * Implements media events and the queue behind the event-generator pattern. A MediaEvent holds an
 * immutable type, extended type, status and value, plus a small locked list of UINT32 items.
 * EventQueue keeps events in FIFO order under one mutex: a blocking GetEvent waits on a condition
 * variable, while BeginGetEvent registers a single callback to which DispatchLocked hands the
 * oldest event inside an async result that EndGetEvent unwraps. Shutdown marks the queue closed,
 * wakes blocked readers and drops everything pending.
 */
#include "platform/media/eventqueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::media {
namespace {

class MediaEvent final : public RefCounted<IMFMediaEvent> {
 public:
  MediaEvent(MediaEventType met, REFGUID ext, HRESULT hr, const PROPVARIANT *value)
      : m_type(met), m_ext(ext), m_status(hr) {
    // A null value leaves m_value empty; otherwise the value is deep-copied, an object value
    // gaining a reference.
    if (value) PropVariantCopy(&m_value, value);
  }
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFMediaEvent) {
      *ppv = static_cast<IMFMediaEvent *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetType(MediaEventType *p) override {
    if (!p) return E_POINTER;
    *p = m_type;
    return S_OK;
  }
  HRESULT GetExtendedType(GUID *p) override {
    if (!p) return E_POINTER;
    *p = m_ext;
    return S_OK;
  }
  HRESULT GetStatus(HRESULT *p) override {
    if (!p) return E_POINTER;
    *p = m_status;
    return S_OK;
  }
  HRESULT GetValue(PROPVARIANT *p) override {
    if (!p) return E_POINTER;
    return PropVariantCopy(p, &m_value);
  }
  HRESULT GetUINT32(REFGUID key, UINT32 *value) override {
    if (!value) return E_POINTER;
    std::lock_guard<std::mutex> g(m_itemLock);
    // Linear search in the order keys were first set; SetUINT32 overwrites an existing key in
    // place, so each key appears at most once.
    for (const auto &[k, v] : m_items)
      if (k == key) {
        *value = v;
        return S_OK;
      }
    return MF_E_ATTRIBUTENOTFOUND;
  }
  HRESULT SetUINT32(REFGUID key, UINT32 value) override {
    std::lock_guard<std::mutex> g(m_itemLock);
    for (auto &[k, v] : m_items)
      if (k == key) {
        v = value;
        return S_OK;
      }
    m_items.emplace_back(key, value);
    return S_OK;
  }

 private:
  std::mutex m_itemLock;
  std::vector<std::pair<GUID, UINT32>> m_items;
  // The identity fields are const and set once in the constructor, so their getters read them
  // without m_itemLock.
  const MediaEventType m_type;
  const GUID m_ext;
  const HRESULT m_status;
  PropVariantHolder m_value;
};

class EventQueue final : public RefCounted<IMFMediaEventQueue> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFMediaEventQueue) {
      *ppv = static_cast<IMFMediaEventQueue *>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT GetEvent(DWORD flags, IMFMediaEvent **ppEvent) override {
    if (!ppEvent) return E_POINTER;
    *ppEvent = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (m_waiter) return MF_E_INVALIDREQUEST;  // an asynchronous request owns the next event
    if (m_events.empty() && (flags & MF_EVENT_FLAG_NO_WAIT)) return MF_E_NO_EVENTS_AVAILABLE;
    // Shutdown also notifies, and a woken wait then finds the queue emptied, so shutdown is
    // checked again before the front is taken.
    m_cv.wait(lock, [this] { return m_shutdown || !m_events.empty(); });
    if (m_shutdown) return MF_E_SHUTDOWN;
    *ppEvent = m_events.front().Detach();
    m_events.pop_front();
    return S_OK;
  }

  HRESULT BeginGetEvent(IMFAsyncCallback *cb, IUnknown *state) override {
    if (!cb) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (m_waiter) return MF_E_INVALIDREQUEST;
    m_waiter = cb;
    m_waiterState = state;
    // An event already queued is delivered at once; otherwise the callback waits in m_waiter for
    // the next QueueEvent.
    return DispatchLocked();
  }

  HRESULT EndGetEvent(IMFAsyncResult *result, IMFMediaEvent **ppEvent) override {
    if (!result || !ppEvent) return E_POINTER;
    *ppEvent = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_shutdown) return MF_E_SHUTDOWN;
    }
    ComPtr<IUnknown> obj;
    HRESULT hr = result->GetObject(&obj);
    // The event travels as the async result's object; a result without one is reported as an
    // invalid request.
    if (FAILED(hr)) return MF_E_INVALIDREQUEST;
    return obj->QueryInterface(IID_IMFMediaEvent, reinterpret_cast<void **>(ppEvent));
  }

  HRESULT QueueEvent(IMFMediaEvent *ev) override {
    if (!ev) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown) return MF_E_SHUTDOWN;
    m_events.emplace_back(ev);
    m_cv.notify_all();
    // Dispatch runs while the lock is still held, so a pending asynchronous request takes the new
    // event before any woken GetEvent can reacquire the mutex.
    return DispatchLocked();
  }

  HRESULT QueueEventParamVar(MediaEventType met, REFGUID ext, HRESULT hr,
                             const PROPVARIANT *value) override {
    ComPtr<IMFMediaEvent> ev;
    HRESULT h = MFCreateMediaEvent(met, ext, hr, value, &ev);
    // The event is built before QueueEvent takes the lock; if creation fails, nothing is queued
    // and the creation error is returned.
    return FAILED(h) ? h : QueueEvent(ev);
  }

  HRESULT QueueEventParamUnk(MediaEventType met, REFGUID ext, HRESULT hr, IUnknown *unk) override {
    PROPVARIANT v;
    if (unk) {
      v.vt = VT_UNKNOWN;
      v.punkVal = unk;  // borrowed: MFCreateMediaEvent copies it with a reference
    }
    return QueueEventParamVar(met, ext, hr, &v);
  }

  HRESULT Shutdown() override {
    std::deque<ComPtr<IMFMediaEvent>> dropped;
    ComPtr<IMFAsyncCallback> waiter;
    ComPtr<IUnknown> state;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Shutdown happens once; a repeat call reports MF_E_SHUTDOWN, like every other method
      // afterwards.
      if (m_shutdown) return MF_E_SHUTDOWN;
      m_shutdown = true;
      dropped.swap(m_events);
      waiter = std::move(m_waiter);
      state = std::move(m_waiterState);
      // Waking all waiters makes any blocked GetEvent return MF_E_SHUTDOWN.
      m_cv.notify_all();
    }
    return S_OK;  // references are released here, outside the lock
  }

 private:
  // Hands the oldest event to a waiting asynchronous request through the work queue.
  HRESULT DispatchLocked() {
    if (!m_waiter || m_events.empty()) return S_OK;
    ComPtr<IMFMediaEvent> ev = std::move(m_events.front());
    m_events.pop_front();
    ComPtr<IMFAsyncResult> result;
    HRESULT hr = MFCreateAsyncResult(ev.Get(), m_waiter.Get(), m_waiterState.Get(), &result);
    if (FAILED(hr)) return hr;
    // The waiter is cleared before the callback is invoked, so the callback may issue the next
    // BeginGetEvent; if the result cannot be made, the waiter stays registered.
    m_waiter = nullptr;
    m_waiterState = nullptr;
    return MFInvokeCallback(result);
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<ComPtr<IMFMediaEvent>> m_events;
  ComPtr<IMFAsyncCallback> m_waiter;
  ComPtr<IUnknown> m_waiterState;
  bool m_shutdown = false;
};

}  // namespace

HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                           const PROPVARIANT *pvValue, IMFMediaEvent **ppEvent) {
  if (!ppEvent) return E_POINTER;
  *ppEvent = new (std::nothrow) MediaEvent(met, guidExtendedType, hrStatus, pvValue);
  return *ppEvent ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateEventQueue(IMFMediaEventQueue **pp) {
  if (!pp) return E_POINTER;
  *pp = new (std::nothrow) EventQueue();
  return *pp ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::media
