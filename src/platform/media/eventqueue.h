#pragma once
// Media events and the event queue that sources and streams use to report to whoever drives them.
// Events are taken in the order they were queued, either blocking (GetEvent) or asynchronously
// (BeginGetEvent/EndGetEvent, the callback running on the standard work queue, never inline).
// After Shutdown every call returns MF_E_SHUTDOWN and a blocked GetEvent returns with it.
#include "platform/media/propvariant.h"
#include "platform/media/workqueue.h"

namespace platform::media {

using MediaEventType = DWORD;
constexpr MediaEventType MEUnknown = 0;
constexpr MediaEventType MEError = 1;
constexpr MediaEventType MESourceStarted = 201;
constexpr MediaEventType MEStreamStarted = 202;
constexpr MediaEventType MESourceSeeked = 203;
constexpr MediaEventType MEStreamSeeked = 204;
constexpr MediaEventType MENewStream = 205;
constexpr MediaEventType MEUpdatedStream = 206;
constexpr MediaEventType MESourceStopped = 207;
constexpr MediaEventType MEStreamStopped = 208;
constexpr MediaEventType MESourcePaused = 209;
constexpr MediaEventType MEStreamPaused = 210;
constexpr MediaEventType MEEndOfPresentation = 211;
constexpr MediaEventType MEEndOfStream = 212;
constexpr MediaEventType MEMediaSample = 213;

// GetEvent flag: return MF_E_NO_EVENTS_AVAILABLE at once instead of waiting.
constexpr DWORD MF_EVENT_FLAG_NO_WAIT = 0x00000001;

constexpr IID IID_IMFMediaEvent = MakeGuid(0xDF598932, 0xF10C, 0x4E39, 0xBB, 0xA2, 0xC3, 0x08, 0xF1, 0x01, 0xDA, 0xA3);
constexpr IID IID_IMFMediaEventGenerator = MakeGuid(0x2CD0BD52, 0xBCD5, 0x4B89, 0xB6, 0x2C, 0xEA, 0xDC, 0x0C, 0x03, 0x1E, 0x7D);
constexpr IID IID_IMFMediaEventQueue = MakeGuid(0x36f846fc, 0x2256, 0x48b6, 0xb5, 0x8e, 0xe2, 0xb6, 0x38, 0x31, 0x65, 0x81);

struct IMFMediaEvent : IUnknown {
  virtual HRESULT GetType(MediaEventType *pmet) = 0;
  virtual HRESULT GetExtendedType(GUID *pguid) = 0;
  virtual HRESULT GetStatus(HRESULT *phr) = 0;
  // A copy of the value (an object gets a reference); the caller clears it.
  virtual HRESULT GetValue(PROPVARIANT *pvValue) = 0;
  // Extra 32-bit items an event may carry beside its value (e.g. MF_EVENT_TOPOLOGY_STATUS);
  // MF_E_ATTRIBUTENOTFOUND for a key never set.
  virtual HRESULT GetUINT32(REFGUID key, UINT32 *value) = 0;
  virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
};

struct IMFMediaEventGenerator : IUnknown {
  virtual HRESULT GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) = 0;
  virtual HRESULT BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) = 0;
  virtual HRESULT QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                             const PROPVARIANT *pvValue) = 0;
};

struct IMFMediaEventQueue : IUnknown {
  virtual HRESULT GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) = 0;
  // One outstanding BeginGetEvent at a time; a second gives MF_E_INVALIDREQUEST.
  virtual HRESULT BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) = 0;
  virtual HRESULT QueueEvent(IMFMediaEvent *pEvent) = 0;
  virtual HRESULT QueueEventParamVar(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                     const PROPVARIANT *pvValue) = 0;
  virtual HRESULT QueueEventParamUnk(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                     IUnknown *pUnk) = 0;
  virtual HRESULT Shutdown() = 0;
};

// pvValue may be null (an empty value).
HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                           const PROPVARIANT *pvValue, IMFMediaEvent **ppEvent);
HRESULT MFCreateEventQueue(IMFMediaEventQueue **ppMediaEventQueue);

// An object of Interface (an event generator) whose events are those of its own queue, made with
// it: the generator's methods go straight to the queue, and the class that derives queues its
// events there (m_queue) and shuts the queue down when it shuts down.
template <typename Interface>
class QueuedEventGenerator : public RefCounted<Interface> {
 public:
  HRESULT GetEvent(DWORD f, IMFMediaEvent **e) override { return m_queue->GetEvent(f, e); }
  HRESULT BeginGetEvent(IMFAsyncCallback *cb, IUnknown *st) override { return m_queue->BeginGetEvent(cb, st); }
  HRESULT EndGetEvent(IMFAsyncResult *r, IMFMediaEvent **e) override { return m_queue->EndGetEvent(r, e); }
  HRESULT QueueEvent(MediaEventType met, REFGUID ext, HRESULT hr, const PROPVARIANT *v) override {
    return m_queue->QueueEventParamVar(met, ext, hr, v);
  }

 protected:
  QueuedEventGenerator() { MFCreateEventQueue(&m_queue); }
  ComPtr<IMFMediaEventQueue> m_queue;
};

}  // namespace platform::media
