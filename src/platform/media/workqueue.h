#pragma once
// Asynchronous results, callbacks and the standard work queue of the media layer.
//
// The standard work queue is one FIFO worker thread for the whole process: work items run one at
// a time in the order they were put, and never inline from the call that queued them, so a caller
// may queue while holding its own lock. A work item that blocks holds up every item behind it.
#include "platform/base/com.h"

namespace platform::media {

constexpr IID IID_IMFAsyncResult = MakeGuid(0xac6b7889, 0x0740, 0x4d51, 0x86, 0x19, 0x90, 0x59, 0x4a, 0x21, 0x8a, 0x9b);
constexpr IID IID_IMFAsyncCallback = MakeGuid(0xa27003cf, 0x2354, 0x4f2a, 0x8d, 0x6a, 0xab, 0x7c, 0xff, 0x15, 0x43, 0x7e);

constexpr DWORD MFASYNC_CALLBACK_QUEUE_STANDARD = 0x00000001;

struct IMFAsyncResult : IUnknown {
  // The state object given when the result was made (AddRef'd); E_POINTER for a null out pointer.
  virtual HRESULT GetState(IUnknown **ppunkState) = 0;
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT hrStatus) = 0;
  // The object given when the result was made; E_POINTER when there is none.
  virtual HRESULT GetObject(IUnknown **ppObject) = 0;
  virtual IUnknown *GetStateNoAddRef() = 0;
};

struct IMFAsyncCallback : IUnknown {
  // Work-queue hints; E_NOTIMPL makes the queue use its defaults.
  virtual HRESULT GetParameters(DWORD *pdwFlags, DWORD *pdwQueue) = 0;
  // Runs on the work-queue thread. The return value is not used.
  virtual HRESULT Invoke(IMFAsyncResult *pAsyncResult) = 0;
};

// A result that carries an object, the callback to run and a state object; status S_OK.
HRESULT MFCreateAsyncResult(IUnknown *punkObject, IMFAsyncCallback *pCallback, IUnknown *punkState,
                            IMFAsyncResult **ppAsyncResult);
// Queues pCallback->Invoke with a new result whose state is punkState. Thread-safe.
HRESULT MFPutWorkItem(DWORD dwQueue, IMFAsyncCallback *pCallback, IUnknown *punkState);
// Queues the result's callback with the result itself (status as set). Thread-safe.
HRESULT MFInvokeCallback(IMFAsyncResult *pAsyncResult);

// Test and shutdown support: waits until the queue is empty and no item runs (false on time-out).
bool WaitWorkQueueIdle(DWORD timeoutMs);

}  // namespace platform::media
