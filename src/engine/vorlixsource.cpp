/*
 * A live media source over one screen capture. Public calls take the recursive lock, check
 * m_nState and wrap the request in a SourceOperation placed on the standard work queue. Invoke
 * later takes the same lock and dispatches it to an Internal method, which changes m_nState and
 * reports through the event queue or the open callback. The order is open (NOT_OPENED to STOPPED),
 * then start, pause and stop, and Shutdown ends everything. The source and its stream hold
 * references to each other until Shutdown releases the stream.
 */
#include "engine/vorlixsource.h"

#include "engine/screencapture.h"
#include "engine/vorlixstream.h"
#include "util/errorholder.h"

#include <string>

using namespace platform;
using namespace platform::media;

using Lock = std::lock_guard<std::recursive_mutex>;

HRESULT CVorlixSource::CreateInstance(CVorlixSource **ppSource) {
  if (!ppSource) return E_POINTER;
  // The event queue exists before the pointer is handed out. If creating it fails, the object is
  // released and ppSource is left untouched.
  auto *p = new (std::nothrow) CVorlixSource;
  if (!p) return E_OUTOFMEMORY;
  HRESULT hr = MFCreateEventQueue(&p->m_pEvents);
  if (FAILED(hr)) {
    p->Release();
    return hr;
  }
  *ppSource = p;
  return S_OK;
}

CVorlixSource::~CVorlixSource() {
  // After Shutdown m_pCapture is already null, so this delete then does nothing.
  delete m_pCapture;
  // The stream holds a reference to the source, so it is gone (Shutdown released it) by now.
}

// Records hr with a method-based location text in the error holder when one is set. It returns hr
// unchanged so callers can write return Fail(...).
HRESULT CVorlixSource::Fail(HRESULT hr, const char *method, int line) {
  if (m_pErrors) {
    const std::string where = std::string("in CVorlixSource::") + method + ", vorlixsource on line " + std::to_string(line);
    m_pErrors->SetErrorHr(hr, where.c_str());
  }
  return hr;
}

HRESULT CVorlixSource::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  // Both interfaces are served by one object, and each successful query adds a reference.
  if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaSource) {
    *ppv = static_cast<IMFMediaSource *>(this);
  } else if (riid == IID_IMFAsyncCallback) {
    *ppv = static_cast<IMFAsyncCallback *>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CVorlixSource::AddRef() { return ++m_nRefCount; }

ULONG CVorlixSource::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) delete this;
  return n;
}

// --- events ---------------------------------------------------------------------------------------

HRESULT CVorlixSource::BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) {
  Lock lock(m_lock);
  // After Shutdown the event queue has been shut down, so calls are refused before reaching it.
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "BeginGetEvent", 115);
  return m_pEvents->BeginGetEvent(pCallback, punkState);
}

HRESULT CVorlixSource::EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "EndGetEvent", 139);
  HRESULT hr = m_pEvents->EndGetEvent(pResult, ppEvent);
  return FAILED(hr) ? Fail(hr, "EndGetEvent", 142) : hr;
}

HRESULT CVorlixSource::GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) {
  ComPtr<IMFMediaEventQueue> queue;
  {
    Lock lock(m_lock);
    if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "GetEvent", 168);
    queue = m_pEvents;
  }
  // May block: without the source lock.
  HRESULT hr = queue->GetEvent(dwFlags, ppEvent);
  if (FAILED(hr)) {
    // The lock is taken again only for Fail, which reads m_pErrors, a field that Shutdown clears
    // under the lock.
    Lock lock(m_lock);
    return Fail(hr, "GetEvent", 173);
  }
  return hr;
}

HRESULT CVorlixSource::QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                  const PROPVARIANT *pvValue) {
  // Internal methods call this while Invoke already holds m_lock, which the recursive mutex
  // allows.
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "QueueEvent", 195);
  HRESULT hr = m_pEvents->QueueEventParamVar(met, guidExtendedType, hrStatus, pvValue);
  return FAILED(hr) ? Fail(hr, "QueueEvent", 199) : hr;
}

// --- IMFMediaSource -------------------------------------------------------------------------------

HRESULT CVorlixSource::CreatePresentationDescriptor(PresentationDescriptor **ppPD) {
  Lock lock(m_lock);
  // Checks run in this order: null pointer, not yet opened (no descriptor), then shut down. A
  // clone is returned so callers never change the source's own descriptor.
  if (!ppPD) return Fail(E_POINTER, "CreatePresentationDescriptor", 302);
  if (!m_pPD) return Fail(MF_E_NOT_INITIALIZED, "CreatePresentationDescriptor", 303);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "CreatePresentationDescriptor", 307);
  HRESULT hr = m_pPD->Clone(ppPD);
  return FAILED(hr) ? Fail(hr, "CreatePresentationDescriptor", 311) : hr;
}

HRESULT CVorlixSource::GetCharacteristics(DWORD *pdw) {
  Lock lock(m_lock);
  if (!pdw) return Fail(E_POINTER, "GetCharacteristics", 328);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "GetCharacteristics", 332);
  *pdw = MFMEDIASOURCE_IS_LIVE;
  return S_OK;
}

HRESULT CVorlixSource::QueueOperation(SourceOperation *op) {
  // A new operation has count 0, so this makes it 1 while the work queue takes its own reference.
  // If MFPutWorkItem fails, the Release brings the count back to 0 and deletes the operation.
  op->AddRef();
  HRESULT hr = MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, static_cast<IMFAsyncCallback *>(this), op);
  op->Release();
  return hr;
}

HRESULT CVorlixSource::Start(PresentationDescriptor *pPD, const GUID *pguidTimeFormat, const PROPVARIANT *pvarStart) {
  Lock lock(m_lock);
  if (!pvarStart) return Fail(E_INVALIDARG, "Start", 356);
  if (!pPD) return Fail(E_INVALIDARG, "Start", 357);
  // Only a null or GUID_NULL time format is accepted, with a start value that is either empty
  // (current position) or a 64-bit integer. This answer is returned without recording it in the
  // error holder.
  if ((pguidTimeFormat && !(*pguidTimeFormat == GUID_NULL)) || (pvarStart->vt != VT_EMPTY && pvarStart->vt != VT_I8))
    return MF_E_UNSUPPORTED_TIME_FORMAT;
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "Start", 377);
  if (m_nState == SOURCE_STATE_NOT_OPENED) return Fail(MF_E_NOT_INITIALIZED, "Start", 381);
  // A position given while paused or started is a seek; a start from stopped never is.
  const bool seek = pvarStart->vt == VT_I8 && m_nState != SOURCE_STATE_STOPPED;
  // Start queues by hand rather than through QueueOperation because SetData must run between
  // creation and queueing.
  SourceOperation *op = SourceOperation::Create(SOURCE_OP_START, pPD);
  if (!op) return Fail(E_OUTOFMEMORY, "Start", 396);
  op->AddRef();
  // For example, VT_I8 while PAUSED gives seek true, VT_I8 while STOPPED gives false, and VT_EMPTY
  // always gives false.
  HRESULT hr = op->SetData(*pvarStart, seek);
  if (FAILED(hr)) {
    op->Release();
    return Fail(hr, "Start", 400);
  }
  hr = MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, static_cast<IMFAsyncCallback *>(this), op);
  op->Release();
  return FAILED(hr) ? Fail(hr, "Start", 407) : S_OK;
}

HRESULT CVorlixSource::Pause() {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "Pause", 427);
  // Pause does not check for NOT_OPENED here; InternalPause answers MF_E_INVALID_STATE_TRANSITION
  // unless the state is STARTED.
  SourceOperation *op = SourceOperation::Create(SOURCE_OP_PAUSE);
  if (!op) return Fail(E_OUTOFMEMORY, "Pause", 431);
  HRESULT hr = QueueOperation(op);
  return FAILED(hr) ? Fail(hr, "Pause", 438) : S_OK;
}

HRESULT CVorlixSource::Stop() {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "Stop", 459);
  if (m_nState == SOURCE_STATE_NOT_OPENED) return Fail(MF_E_NOT_INITIALIZED, "Stop", 463);
  SourceOperation *op = SourceOperation::Create(SOURCE_OP_STOP);
  if (!op) return Fail(E_OUTOFMEMORY, "Stop", 467);
  HRESULT hr = QueueOperation(op);
  return FAILED(hr) ? Fail(hr, "Stop", 471) : S_OK;
}

HRESULT CVorlixSource::Shutdown() {
  {
    Lock lock(m_lock);
    if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "Shutdown", 493);
    if (m_pStream) {
      // The stream is shut down before the event queue, so anything it emits while stopping can
      // still reach a live queue.
      m_pStream->Shutdown();
      m_pStream->Release();  // breaks the cycle: the stream releases the source when it goes
      m_pStream = nullptr;
    }
    m_pEvents->Shutdown();
    delete m_pCapture;
    m_pCapture = nullptr;
    // From here on, Invoke drops every queued operation, and most public methods return
    // MF_E_SHUTDOWN. A second Shutdown reports MF_E_SHUTDOWN too.
    m_nState = SOURCE_STATE_SHUTDOWN;
    // Cleared under the lock: a work item that runs after this sees no holder (rather than
    // racing with the write).
    m_pErrors = nullptr;
  }
  return S_OK;
}

HRESULT CVorlixSource::BeginOpen(const QString &text, IMFAsyncCallback *pCallback) {
  Lock lock(m_lock);
  ComPtr<IMFAsyncResult> result;
  // The result carries pCallback and no state. InternalOpen sets its status and invokes it on a
  // work-queue thread, which is how the caller learns the outcome.
  HRESULT hr = MFCreateAsyncResult(nullptr, pCallback, nullptr, &result);
  if (FAILED(hr)) return Fail(hr, "BeginOpen", 555);
  SourceOperation *op = SourceOperation::Create(SOURCE_OP_OPEN, text, result.Get());
  if (!op) return Fail(E_OUTOFMEMORY, "BeginOpen", 559);
  hr = QueueOperation(op);
  return FAILED(hr) ? Fail(hr, "BeginOpen", 563) : S_OK;
}

HRESULT CVorlixSource::SendOperation(int nOp) {
  // Takes no lock and attaches no data, so it suits operation codes whose Internal method needs
  // only the source's own state.
  SourceOperation *op = SourceOperation::Create(nOp);
  if (!op) return Fail(E_OUTOFMEMORY, "SendOperation", 646);
  HRESULT hr = QueueOperation(op);
  return FAILED(hr) ? Fail(hr, "SendOperation", 650) : S_OK;
}

// --- work items -----------------------------------------------------------------------------------

HRESULT CVorlixSource::GetParameters(DWORD *, DWORD *) { return E_NOTIMPL; }

HRESULT CVorlixSource::Invoke(IMFAsyncResult *pAsyncResult) {
  ComPtr<IMFAsyncResult> result(pAsyncResult);
  // The lock is held for the whole dispatch, so operations run one at a time and never overlap
  // public calls on the source.
  Lock lock(m_lock);
  ComPtr<IUnknown> state;
  HRESULT hr = result->GetState(&state);
  if (FAILED(hr) || !state) return Fail(FAILED(hr) ? hr : E_POINTER, "Invoke", 240);
  ComPtr<ISourceOperation> op;
  // The state is queried for ISourceOperation, so an unrelated state object is refused rather than
  // cast.
  hr = state->QueryInterface(IID_ISourceOperation, reinterpret_cast<void **>(&op));
  if (FAILED(hr)) return Fail(hr, "Invoke", 244);
  // Operations still queued when Shutdown ran do nothing.
  if (m_nState == SOURCE_STATE_SHUTDOWN) return Fail(MF_E_SHUTDOWN, "Invoke", 248);
  switch (op->GetOp()) {
    case SOURCE_OP_OPEN: return InternalOpen(op.Get());
    case SOURCE_OP_START: return InternalStart(op.Get());
    case SOURCE_OP_PAUSE: return InternalPause();
    case SOURCE_OP_STOP: return InternalStop();
    case SOURCE_OP_REQUEST_SAMPLE: return InternalRequestSample();
    // An unknown operation code is ignored with S_OK.
    default: return S_OK;
  }
}

HRESULT CVorlixSource::InternalOpen(ISourceOperation *pOp) {
  if (!pOp) return Fail(E_UNEXPECTED, "InternalOpen", 670);
  ComPtr<IMFAsyncResult> result;
  HRESULT hr = pOp->GetAsyncResult(&result);
  if (FAILED(hr)) return Fail(hr, "InternalOpen", 674);
  // Without a result there is no callback to report to. Past this point, every path ends by
  // invoking the callback with hr.
  if (!result) return Fail(E_UNEXPECTED, "InternalOpen", 675);  // nobody to tell
  const QString *text = pOp->GetUrl();
  if (!text) {
    hr = Fail(E_UNEXPECTED, "InternalOpen", 679);
  } else if (m_pCapture || m_nState != SOURCE_STATE_NOT_OPENED) {
    // A failed ParseHeader leaves m_pCapture set while the state stays NOT_OPENED, so any later
    // open also lands here.
    hr = MF_E_INVALIDREQUEST;  // opened once already: keep what is there
  } else {
    hr = CScreenCapture::InitCapture(*text, &m_pCapture);
    if (FAILED(hr)) {
      Fail(hr, "InternalOpen", 683);
    } else {
      // The capture and the stream share the source's error holder.
      m_pCapture->m_pErrors = m_pErrors;
      hr = ParseHeader();
    }
  }
  result->SetStatus(hr);
  MFInvokeCallback(result.Get());
  return hr;
}

HRESULT CVorlixSource::ParseHeader() {
  if (!m_pCapture) return Fail(E_UNEXPECTED, "ParseHeader", 917);
  HRESULT hr = m_pCapture->ParseHeader();
  if (FAILED(hr)) return Fail(hr, "ParseHeader", 921);
  hr = InternalCreatePresentationDescriptor();
  if (FAILED(hr)) return Fail(hr, "ParseHeader", 925);
  // The state moves to STOPPED only when both the header and the descriptor succeed, which is what
  // allows Start and Stop.
  m_nState = SOURCE_STATE_STOPPED;
  return S_OK;
}

HRESULT CVorlixSource::InternalCreatePresentationDescriptor() {
  if (!m_pCapture) return Fail(E_POINTER, "InternalCreatePresentationDescriptor", 1024);
  ComPtr<StreamDescriptor> sd;
  HRESULT hr = CreateVideoStream(&sd);
  if (FAILED(hr)) return Fail(hr, "InternalCreatePresentationDescriptor", 1028);
  StreamDescriptor *list[] = {sd.Get()};
  // The descriptor holds the one video stream, and selecting index 0 marks it selected.
  hr = MFCreatePresentationDescriptor(1, list, &m_pPD);
  if (FAILED(hr)) return Fail(hr, "InternalCreatePresentationDescriptor", 1037);
  hr = m_pPD->SelectStream(0);
  if (FAILED(hr)) return Fail(hr, "InternalCreatePresentationDescriptor", 1041);
  return S_OK;
}

HRESULT CVorlixSource::CreateVideoStream(StreamDescriptor **ppSD) {
  ComPtr<MediaType> type;
  HRESULT hr = m_pCapture->GetVideoMediaType(&type);
  if (FAILED(hr)) return Fail(hr, "CreateVideoStream", 1071);
  ComPtr<StreamDescriptor> sd;
  MediaType *types[] = {type.Get()};
  // The stream identifier is 0, and its single media type is also set as the current type.
  hr = MFCreateStreamDescriptor(0, 1, types, &sd);
  if (FAILED(hr)) return Fail(hr, "CreateVideoStream", 1079);
  ComPtr<MediaTypeHandler> handler;
  hr = sd->GetMediaTypeHandler(&handler);
  if (FAILED(hr)) return Fail(hr, "CreateVideoStream", 1083);
  hr = handler->SetCurrentMediaType(type.Get());
  if (FAILED(hr)) return Fail(hr, "CreateVideoStream", 1087);
  CVorlixStream *stream = nullptr;
  // The stream receives this source, which is the reference that Shutdown later breaks.
  hr = CVorlixStream::Init(&stream, this, sd.Get());
  if (FAILED(hr)) return Fail(hr, "CreateVideoStream", 1091);
  // Reopening the stream replaces any earlier stream and releases it.
  if (m_pStream) m_pStream->Release();
  m_pStream = stream;
  m_pStream->m_pErrors = m_pErrors;
  *ppSD = sd.Detach();
  return S_OK;
}

HRESULT CVorlixSource::InternalStart(ISourceOperation *pOp) {
  ComPtr<PresentationDescriptor> pd;
  HRESULT hr = pOp->GetPresentationDescriptor(&pd);
  if (FAILED(hr)) {
    Fail(hr, "InternalStart", 719);
  } else {
    const PROPVARIANT *start = pOp->GetData();
    const bool seek = pOp->IsSeek();
    hr = SelectStreams(pd.Get(), start, seek);
    if (FAILED(hr)) {
      Fail(hr, "InternalStart", 724);
    } else {
      m_nState = SOURCE_STATE_STARTED;
      // A seek is reported as MESourceSeeked and anything else as MESourceStarted, each carrying
      // the start value.
      hr = QueueEvent(seek ? MESourceSeeked : MESourceStarted, GUID_NULL, S_OK, start);
    }
  }
  // Every failure, including a failed success event, is also reported as MESourceStarted with the
  // failing status. The state may already be STARTED at that point.
  if (FAILED(hr)) QueueEvent(MESourceStarted, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixSource::SelectStreams(PresentationDescriptor *pPD, const PROPVARIANT *pvarStart, bool bSeek) {
  if (!m_pStream) return Fail(E_UNEXPECTED, "SelectStreams", 957);
  BOOL selected = FALSE;
  ComPtr<StreamDescriptor> sd;
  // Only the stream at index 0 is considered. If it is not selected, nothing starts and S_OK is
  // returned.
  HRESULT hr = pPD->GetStreamDescriptorByIndex(0, &selected, &sd);
  if (FAILED(hr)) return Fail(hr, "SelectStreams", 963);
  DWORD id = 0;
  hr = sd->GetStreamIdentifier(&id);
  if (FAILED(hr)) return Fail(hr, "SelectStreams", 967);
  if (selected) {
    // MENewStream on every start (never MEUpdatedStream).
    hr = m_pEvents->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, static_cast<IMFMediaStream *>(m_pStream));
    if (FAILED(hr)) return Fail(hr, "SelectStreams", 998);
    hr = m_pStream->Start(pvarStart, bSeek);
    if (FAILED(hr)) return Fail(hr, "SelectStreams", 1003);
  }
  return S_OK;
}

HRESULT CVorlixSource::InternalPause() {
  HRESULT hr;
  if (m_nState == SOURCE_STATE_STARTED) {
    if (!m_pStream) {
      hr = Fail(E_UNEXPECTED, "InternalPause", 816);
    } else {
      hr = m_pStream->Pause();
      if (FAILED(hr)) Fail(hr, "InternalPause", 819);
      else m_nState = SOURCE_STATE_PAUSED;
    }
  } else {
    hr = MF_E_INVALID_STATE_TRANSITION;
  }
  // MESourcePaused is queued on every path, carrying success or the failure code.
  QueueEvent(MESourcePaused, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixSource::InternalStop() {
  HRESULT hr;
  if (!m_pStream) {
    hr = Fail(E_UNEXPECTED, "InternalStop", 782);
  } else {
    // Stop works from STARTED, PAUSED or STOPPED, because Stop already refused NOT_OPENED.
    hr = m_pStream->Stop();
    if (FAILED(hr)) Fail(hr, "InternalStop", 785);
    else m_nState = SOURCE_STATE_STOPPED;
  }
  QueueEvent(MESourceStopped, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixSource::InternalRequestSample() {
  HRESULT hr = S_OK;
  // Capture until the stream holds a frame that no request has taken: a waiting request is
  // answered at once and one more frame is made to wait for the next request.
  for (;;) {
    if (!m_pStream) {
      hr = Fail(E_UNEXPECTED, "InternalRequestSample", 847);
      break;
    }
    // The loop has no fixed count. It ends only when the stream reports that it holds a sample,
    // when there is no stream, or when a capture or delivery fails.
    if (!m_pStream->HasNoSamples()) break;
    hr = SendSampleToStream();
    if (FAILED(hr)) {
      Fail(hr, "InternalRequestSample", 857);
      break;
    }
  }
  // A failure is reported as MEError, since no state-change event answers a sample request.
  if (FAILED(hr)) QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixSource::SendSampleToStream() {
  // m_pStream is not checked here; InternalRequestSample has already confirmed it before each
  // call.
  if (!m_pCapture) return Fail(E_UNEXPECTED, "SendSampleToStream", 885);
  ComPtr<Sample> sample;
  HRESULT hr = m_pCapture->GetNextVideoSample(&sample);
  if (FAILED(hr)) return Fail(hr, "SendSampleToStream", 885);
  hr = m_pStream->DeliverSample(sample.Get());
  if (FAILED(hr)) return Fail(hr, "SendSampleToStream", 889);
  return S_OK;
}
