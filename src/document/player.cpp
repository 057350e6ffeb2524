/*
 * Drives a media session for playback. Invoke receives each session event, asks for the next one
 * (unless the event is MESessionClosed), signals m_hClosed on MESessionClosed, and passes each
 * event to the notify window as WM_SESSION_EVENT unless the state is Closing. OnNewPresentation
 * builds a topology from the event's presentation descriptor with CreatePlaybackTopology, and
 * OnTopologyStatus starts playback once the topology is ready. m_nState records the step reached.
 * Shutdown closes the session, waits for the closed signal, then shuts the source and the session
 * down.
 */
#include "document/player.h"

#include "platform/framework/wnd.h"

using namespace platform;
using namespace platform::media;

CPlayer::CPlayer(HWND hwndVideo, HWND hwndNotify)
    : m_hwndVideo(hwndVideo), m_hwndNotify(hwndNotify), m_hClosed(std::make_unique<Event>(false, false)) {}

// Shutdown runs first, while the closed event still exists for its wait; the event is dropped
// afterwards.
CPlayer::~CPlayer() {
  Shutdown();
  m_hClosed.reset();
}

HRESULT CPlayer::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
    AddRef();
    *ppv = static_cast<IMFAsyncCallback *>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CPlayer::AddRef() { return ++m_nRefCount; }

ULONG CPlayer::Release() {
  const ULONG left = --m_nRefCount;
  if (left == 0) delete this;
  return left;
}

// The pointer is copied under the lock, so Shutdown clearing m_pMediaSession cannot release the
// session while this call still uses it.
HRESULT CPlayer::Invoke(IMFAsyncResult *pResult) {
  ComPtr<IMFMediaSession> session;
  {
    std::lock_guard<std::mutex> g(m_sessionLock);  // the UI thread may drop its own at any time
    session = m_pMediaSession;
  }
  if (!session) return S_OK;
  ComPtr<IMFMediaEvent> ev;
  // Returning before BeginGetEvent ends event delivery: no further Invoke follows.
  if (FAILED(session->EndGetEvent(pResult, &ev))) return S_OK;
  MediaEventType type = MEUnknown;
  if (FAILED(ev->GetType(&type))) return S_OK;
  // MESessionClosed is not followed by another BeginGetEvent; it wakes the wait in Shutdown.
  if (type == MESessionClosed) {
    if (m_hClosed) m_hClosed->Set();
  } else if (FAILED(session->BeginGetEvent(this, nullptr))) {
    return S_OK;
  }
  // Nothing is posted once Shutdown has set Closing. Otherwise one extra reference travels with
  // the message, and it is released here if posting fails.
  if (m_nState != Closing) {
    IMFMediaEvent *raw = ev.Get();
    raw->AddRef();
    if (!fw::PostMessage(m_hwndNotify, WM_SESSION_EVENT, WPARAM(raw), LPARAM(type))) raw->Release();
  }
  return S_OK;
}

HRESULT CPlayer::OnTopologyStatus(IMFMediaEvent *pEvent) {
  UINT32 status = 0;
  // Only the READY status acts. The display control is queried again for the new topology, and a
  // failed query leaves it null.
  if (FAILED(pEvent->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &status)) || status != MF_TOPOSTATUS_READY) return S_OK;
  m_pDisplayControl = nullptr;
  if (FAILED(MFGetService(m_pMediaSession.Get(), MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                          reinterpret_cast<void **>(&m_pDisplayControl))))
    m_pDisplayControl = nullptr;
  return StartPlayback();
}

HRESULT CPlayer::OnPresentationEnded(IMFMediaEvent *) {
  m_nState = Stopped;
  return S_OK;
}

HRESULT CPlayer::OnNewPresentation(IMFMediaEvent *pEvent) {
  PropVariantHolder v;
  pEvent->GetValue(&v);
  ComPtr<PresentationDescriptor> pd;
  // The event value must be an object that exposes the presentation descriptor; anything else
  // returns MF_E_INVALIDTYPE.
  if (v.vt != VT_UNKNOWN || !v.punkVal ||
      FAILED(v.punkVal->QueryInterface(IID_PresentationDescriptor, reinterpret_cast<void **>(&pd))))
    return MF_E_INVALIDTYPE;
  ComPtr<IMFTopology> topology;
  // A failure to build or set the topology is not reported: the state stays as it was and S_OK is
  // returned.
  if (SUCCEEDED(CreatePlaybackTopology(m_pMediaSource.Get(), pd.Get(), m_hwndVideo, &topology)) &&
      SUCCEEDED(m_pMediaSession->SetTopology(0, topology.Get())))
    m_nState = OpenPending;
  return S_OK;
}

HRESULT CPlayer::OnSessionEvent(IMFMediaEvent *) { return S_OK; }

HRESULT CPlayer::Shutdown() {
  HRESULT hr = S_OK;
  m_pDisplayControl = nullptr;
  if (m_pMediaSession) {
    // Setting Closing first stops Invoke from posting any further events.
    m_nState = Closing;
    hr = m_pMediaSession->Close();
    // Waits at most 2000 ms; a timeout is not checked, and shutdown goes on.
    if (SUCCEEDED(hr) && m_hClosed) WaitForSingleObject(*m_hClosed, 2000);
    // The source and the session are shut down only when Close succeeded; both pointers are
    // dropped either way.
    if (SUCCEEDED(hr)) {
      if (m_pMediaSource) m_pMediaSource->Shutdown();
      m_pMediaSession->Shutdown();
    }
  }
  m_pMediaSource = nullptr;
  {
    // Cleared under the same lock that Invoke holds while copying it.
    std::lock_guard<std::mutex> g(m_sessionLock);
    m_pMediaSession = nullptr;
  }
  m_nState = Closed;
  return hr;
}

HRESULT CPlayer::StartPlayback() {
  if (!m_pMediaSession) return E_UNEXPECTED;
  PROPVARIANT empty;
  HRESULT hr = m_pMediaSession->Start(&GUID_NULL, &empty);
  // The state becomes Started as soon as the call succeeds, without waiting for the session to
  // report it.
  if (SUCCEEDED(hr)) m_nState = Started;
  return hr;
}

// Adds one source node and one renderer output node for a stream and connects them; an unselected
// stream is skipped with S_OK.
HRESULT AddTopologyBranch(IMFTopology *topology, IMFMediaSource *source, PresentationDescriptor *pd, DWORD stream,
                          HWND hwndVideo) {
  BOOL selected = FALSE;
  ComPtr<StreamDescriptor> sd;
  HRESULT hr = pd->GetStreamDescriptorByIndex(stream, &selected, &sd);
  if (FAILED(hr)) return hr;
  if (!selected) return S_OK;
  ComPtr<MediaTypeHandler> handler;
  GUID major{};
  if (FAILED(hr = sd->GetMediaTypeHandler(&handler)) || FAILED(hr = handler->GetMajorType(&major))) return hr;
  ComPtr<IMFActivate> renderer;
  if (major == MFMediaType_Audio) hr = MFCreateAudioRendererActivate(&renderer);
  else if (major == MFMediaType_Video) hr = MFCreateVideoRendererActivate(hwndVideo, &renderer);
  else hr = E_FAIL;
  if (FAILED(hr)) return hr;
  ComPtr<IMFTopologyNode> sourceNode, outputNode;
  if (FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &sourceNode))) return hr;
  sourceNode->SetUnknown(MF_TOPONODE_SOURCE, source);
  sourceNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, static_cast<Attributes *>(pd));
  sourceNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, static_cast<Attributes *>(sd.Get()));
  if (FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, &outputNode))) return hr;
  outputNode->SetObject(static_cast<Attributes *>(renderer.Get()));
  // Output node stream 0. With NOSHUTDOWN_ON_REMOVE set to FALSE, the renderer is shut down when
  // its node is removed.
  outputNode->SetUINT32(MF_TOPONODE_STREAMID, 0);
  outputNode->SetUINT32(MF_TOPONODE_NOSHUTDOWN_ON_REMOVE, FALSE);
  if (FAILED(hr = topology->AddNode(sourceNode.Get())) || FAILED(hr = topology->AddNode(outputNode.Get()))) return hr;
  return sourceNode->ConnectOutput(0, outputNode.Get(), 0);
}

HRESULT CreatePlaybackTopology(IMFMediaSource *source, PresentationDescriptor *pd, HWND hwndVideo,
                               IMFTopology **ppTopology) {
  if (!source || !pd || !ppTopology) return E_POINTER;
  ComPtr<IMFTopology> topology;
  HRESULT hr = MFCreateTopology(&topology);
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  // A failed count leaves it at 0, which yields an empty topology.
  pd->GetStreamDescriptorCount(&count);
  for (DWORD i = 0; i < count; ++i)
    if (FAILED(hr = AddTopologyBranch(topology.Get(), source, pd, i, hwndVideo))) return hr;
  *ppTopology = topology.Detach();
  return S_OK;
}
