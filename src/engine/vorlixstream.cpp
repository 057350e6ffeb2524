/*
 * Implements the live stream. Each request adds a token and raises the count, and each captured
 * frame joins the sample list. SendSamplesOut pairs them oldest first into MEMediaSample events.
 * DispatchSamples, reached from RequestSample, DeliverSample and Start, sends only while started.
 * When the list is left empty, it asks the source for another capture.
 */
#include "engine/vorlixstream.h"

#include "engine/sourceoperation.h"
#include "engine/vorlixsource.h"
#include "util/errorholder.h"

#include <string>

using namespace platform;
using namespace platform::media;

using Lock = std::lock_guard<std::recursive_mutex>;

// Records the failure with a readable location; once Shutdown has cleared the holder, or before
// one is lent, nothing is recorded.
void CVorlixStream::Fail(HRESULT hr, const char *method, int line) {
  if (!m_pErrors) return;
  const std::string where = std::string("in CVorlixStream::") + method + ", vorlixstream on line " + std::to_string(line);
  m_pErrors->SetErrorHr(hr, where.c_str());
}

HRESULT CVorlixStream::Init(CVorlixStream **ppStream, CVorlixSource *pSource, StreamDescriptor *pSD) {
  if (!ppStream) return E_POINTER;
  if (!pSource || !pSD) return E_INVALIDARG;
  // Starts with the one reference the caller receives; if the event queue cannot be made,
  // releasing it deletes the stream before the source is touched.
  auto *p = new (std::nothrow) CVorlixStream;
  if (!p) return E_OUTOFMEMORY;
  HRESULT hr = MFCreateEventQueue(&p->m_pEvents);
  if (FAILED(hr)) {
    p->Release();
    return hr;
  }
  // The stream keeps the source alive until the destructor releases this reference.
  pSource->AddRef();
  p->m_pSource = pSource;
  p->m_pSD = pSD;
  *ppStream = p;
  return S_OK;
}

CVorlixStream::~CVorlixStream() {
  if (m_pSource) m_pSource->Release();
  m_tokens.clear();
  m_samples.clear();
}

HRESULT CVorlixStream::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaStream) {
    *ppv = static_cast<IMFMediaStream *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CVorlixStream::AddRef() { return ++m_nRefCount; }

ULONG CVorlixStream::Release() {
  const ULONG n = --m_nRefCount;
  if (n == 0) delete this;
  return n;
}

HRESULT CVorlixStream::GetEvent(DWORD dwFlags, IMFMediaEvent **ppEvent) {
  ComPtr<IMFMediaEventQueue> queue;
  {
    Lock lock(m_lock);
    queue = m_pEvents;
  }
  return queue->GetEvent(dwFlags, ppEvent);  // may block: never under the stream lock
}

HRESULT CVorlixStream::BeginGetEvent(IMFAsyncCallback *pCallback, IUnknown *punkState) {
  Lock lock(m_lock);
  return m_pEvents->BeginGetEvent(pCallback, punkState);
}

HRESULT CVorlixStream::EndGetEvent(IMFAsyncResult *pResult, IMFMediaEvent **ppEvent) {
  Lock lock(m_lock);
  return m_pEvents->EndGetEvent(pResult, ppEvent);
}

HRESULT CVorlixStream::QueueEvent(MediaEventType met, REFGUID ext, HRESULT hrStatus, const PROPVARIANT *pv) {
  Lock lock(m_lock);
  return m_pEvents->QueueEventParamVar(met, ext, hrStatus, pv);
}

HRESULT CVorlixStream::GetMediaSource(IMFMediaSource **pp) {
  Lock lock(m_lock);
  if (!pp) {
    Fail(E_POINTER, "GetMediaSource", 172);
    return E_POINTER;
  }
  if (!m_pSource) {
    Fail(E_UNEXPECTED, "GetMediaSource", 173);
    return E_UNEXPECTED;
  }
  return m_pSource->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void **>(pp));
}

HRESULT CVorlixStream::GetStreamDescriptor(StreamDescriptor **pp) {
  Lock lock(m_lock);
  if (!pp) {
    Fail(E_POINTER, "GetStreamDescriptor", 192);
    return E_POINTER;
  }
  if (!m_pSD) {
    Fail(E_UNEXPECTED, "GetStreamDescriptor", 193);
    return E_UNEXPECTED;
  }
  *pp = m_pSD.Get();
  (*pp)->AddRef();
  return S_OK;
}

HRESULT CVorlixStream::RequestSample(IUnknown *pToken) {
  HRESULT hr = S_OK;
  bool shutDown = false;
  {
    Lock lock(m_lock);
    // A shut-down stream records the failure but raises no MEError; a stopped one gets a
    // wrong-state error raised as MEError below. A paused or not yet started stream still queues
    // the request for a later start.
    if (m_nState == SOURCE_STATE_SHUTDOWN) {
      hr = MF_E_SHUTDOWN;
      Fail(hr, "RequestSample", 215);
    } else if (m_nState == SOURCE_STATE_STOPPED) {
      hr = MF_E_MEDIA_SOURCE_WRONGSTATE;
    } else {
      ComPtr<IUnknown> token;
      // Keeps the token's IUnknown with its own reference; a null token, or one that gives no
      // IUnknown, is stored as a null entry, so each request adds one token entry.
      if (pToken && FAILED(pToken->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&token)))) token = nullptr;
      m_tokens.push_back(std::move(token));
      m_nRequests++;
      hr = DispatchSamples(false);
    }
    // Read under the lock so the choice to raise MEError below matches the state this call saw.
    shutDown = m_nState == SOURCE_STATE_SHUTDOWN;
  }
  // Reported to the source only now, outside the stream lock (lock order: source, then stream).
  if (FAILED(hr) && !shutDown) return m_pSource->QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixStream::DispatchSamples(bool inSourceOperation) {
  // Outside the started state, frames and requests wait in their lists and S_OK is returned.
  if (m_nState != SOURCE_STATE_STARTED) return S_OK;
  HRESULT hr = SendSamplesOut();
  if (FAILED(hr)) {
    Fail(hr, "DispatchSamples", 276);
  } else if (m_samples.empty()) {
    // Keep one frame captured ahead, also when no request waits.
    hr = m_pSource->SendOperation(SOURCE_OP_REQUEST_SAMPLE);
    if (FAILED(hr)) Fail(hr, "DispatchSamples", 295);
  }
  // A source operation already holds the source lock, so MEError can go to the source now;
  // RequestSample reports only after leaving the stream lock.
  if (FAILED(hr) && inSourceOperation && m_nState != SOURCE_STATE_SHUTDOWN)
    m_pSource->QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return hr;
}

HRESULT CVorlixStream::SendSamplesOut() {
  HRESULT hr = S_OK;
  // Example: three frames and one request send one sample, leaving two frames and a count of 0.
  while (!m_samples.empty() && m_nRequests >= 1) {
    ComPtr<Sample> sample = std::move(m_samples.front());
    m_samples.pop_front();
    if (!m_tokens.empty()) {
      ComPtr<IUnknown> token = std::move(m_tokens.front());
      m_tokens.pop_front();
      // A request without a token gets a sample without the attribute.
      if (token) {
        hr = sample->SetUnknown(MFSampleExtension_Token, token.Get());
        if (FAILED(hr)) {
          Fail(hr, "SendSamplesOut", 340);
          break;
        }
      }
    }
    hr = m_pEvents->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, static_cast<IUnknown *>(sample.Get()));
    if (FAILED(hr)) {
      Fail(hr, "SendSamplesOut", 349);
      break;
    }
    // A request counts as answered only once its event is queued.
    m_nRequests--;
  }
  if (FAILED(hr)) Fail(hr, "SendSamplesOut", 354);
  return hr;
}

HRESULT CVorlixStream::DeliverSample(Sample *pSample) {
  Lock lock(m_lock);
  // After the frame joins the list, DispatchSamples answers any waiting request and, if the list
  // empties, asks for the next capture.
  m_samples.emplace_back(pSample);
  return DispatchSamples(true);
}

bool CVorlixStream::HasNoSamples() {
  Lock lock(m_lock);
  return m_samples.empty();
}

HRESULT CVorlixStream::Start(const PROPVARIANT *pvarStart, bool bSeek) {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) {
    Fail(MF_E_SHUTDOWN, "Start", 393);
    return MF_E_SHUTDOWN;
  }
  // Queued before the state changes, so a failed event leaves the former state; the start position
  // is passed on unchanged.
  HRESULT hr = m_pEvents->QueueEventParamVar(bSeek ? MEStreamSeeked : MEStreamStarted, GUID_NULL, S_OK, pvarStart);
  if (FAILED(hr)) {
    Fail(hr, "Start", 405);
    return hr;
  }
  m_nState = SOURCE_STATE_STARTED;
  // Answers requests that queued up while paused or before the first start.
  hr = DispatchSamples(true);
  if (FAILED(hr)) Fail(hr, "Start", 412);
  return hr;
}

HRESULT CVorlixStream::Pause() {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) {
    Fail(MF_E_SHUTDOWN, "Pause", 430);
    return MF_E_SHUTDOWN;
  }
  // Frames, tokens and the request count are kept across a pause.
  m_nState = SOURCE_STATE_PAUSED;
  return m_pEvents->QueueEventParamVar(MEStreamPaused, GUID_NULL, S_OK, nullptr);
}

HRESULT CVorlixStream::Stop() {
  Lock lock(m_lock);
  if (m_nState == SOURCE_STATE_SHUTDOWN) {
    Fail(MF_E_SHUTDOWN, "Stop", 454);
    return MF_E_SHUTDOWN;
  }
  // The frames captured before a stop are never sent, and the requests they would have answered
  // are forgotten with them: after a new start only new requests are answered.
  m_samples.clear();
  m_tokens.clear();
  m_nRequests = 0;
  m_nState = SOURCE_STATE_STOPPED;
  return m_pEvents->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
}

HRESULT CVorlixStream::Shutdown() {
  Lock lock(m_lock);
  HRESULT hr = S_OK;
  // A second shutdown leaves the lists alone; either way the holder is let go, so Fail records
  // nothing afterwards.
  if (m_nState == SOURCE_STATE_SHUTDOWN) {
    Fail(MF_E_SHUTDOWN, "Shutdown", 499);
    hr = MF_E_SHUTDOWN;
  } else {
    m_nState = SOURCE_STATE_SHUTDOWN;
    m_pEvents->Shutdown();
    m_samples.clear();
    m_tokens.clear();
    m_nRequests = 0;
  }
  m_pErrors = nullptr;
  return hr;
}
