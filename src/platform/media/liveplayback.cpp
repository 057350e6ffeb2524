/*
 * Drives a live media source for preview. Create reads the first stream's frame size and starts an
 * event pump on the source; on MENewStream or MEUpdatedStream a second pump starts on the stream.
 * Each pump holds only a weak reference, so it stops delivering once the playback is gone or
 * closed. Play, Pause and Stop flip m_playing under m_lock. While playing, the stream handler
 * keeps at most one sample request outstanding, copies each RGB32 sample into a pooled image for
 * the presenter, and records the sample's time.
 */
#include "platform/media/liveplayback.h"

#include "platform/media/sample.h"

#include <cstring>

namespace platform::media {
namespace {

// Re-arms BeginGetEvent on one event generator and hands every event to the playback, as long
// as it lives and is not closed.
class EventPump final : public RefCounted<IMFAsyncCallback> {
 public:
  EventPump(std::weak_ptr<LivePlayback> owner, IMFMediaEventGenerator *gen, bool stream)
      : m_owner(std::move(owner)), m_gen(gen), m_stream(stream) {}
  HRESULT QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      AddRef();
      *ppv = static_cast<IMFAsyncCallback *>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
  // Runs once per completed wait. A failed EndGetEvent, an expired owner or a closed playback ends
  // the loop, because BeginGetEvent is not called again. Closure is checked again after the
  // handler, so a Close made during the handler also ends it.
  HRESULT Invoke(IMFAsyncResult *result) override {
    ComPtr<IMFMediaEvent> ev;
    HRESULT hr = m_gen->EndGetEvent(result, &ev);
    auto owner = m_owner.lock();
    if (FAILED(hr) || !owner || owner->Closed()) return S_OK;
    if (m_stream) owner->OnStreamEvent(ev);
    else owner->OnSourceEvent(ev);
    if (!owner->Closed()) m_gen->BeginGetEvent(this, nullptr);
    return S_OK;
  }
  HRESULT Start() { return m_gen->BeginGetEvent(this, nullptr); }

 private:
  std::weak_ptr<LivePlayback> m_owner;
  ComPtr<IMFMediaEventGenerator> m_gen;
  bool m_stream;
};

}  // namespace

// Nothing is published to *out when the descriptor, the first stream descriptor or the pump start
// fails. A missing frame size is not an error, but it leaves m_size at 0x0, which later disables
// drawing.
HRESULT LivePlayback::Create(IMFMediaSource *source, std::shared_ptr<VideoPresenter> presenter,
                             std::function<void(HRESULT)> failed, std::shared_ptr<LivePlayback> *out) {
  if (!source || !out) return E_POINTER;
  std::shared_ptr<LivePlayback> p(new LivePlayback);
  p->m_source = source;
  p->m_presenter = std::move(presenter);
  p->m_failed = std::move(failed);
  HRESULT hr = source->CreatePresentationDescriptor(&p->m_pd);
  if (FAILED(hr)) return hr;
  ComPtr<StreamDescriptor> sd;
  BOOL selected = FALSE;
  hr = p->m_pd->GetStreamDescriptorByIndex(0, &selected, &sd);
  if (FAILED(hr)) return hr;
  ComPtr<MediaTypeHandler> handler;
  ComPtr<MediaType> type;
  if (SUCCEEDED(sd->GetMediaTypeHandler(&handler)) && SUCCEEDED(handler->GetCurrentMediaType(&type))) {
    UINT32 w = 0, h = 0;
    if (SUCCEEDED(GetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h))) p->m_size = {LONG(w), LONG(h)};
  }
  // The pump gets a weak reference converted from p, so it never keeps the playback alive.
  auto pump = ComPtr<EventPump>::Adopt(new EventPump(p, source, false));
  hr = pump->Start();
  if (FAILED(hr)) return hr;
  *out = std::move(p);
  return S_OK;
}

LivePlayback::~LivePlayback() { Close(); }

bool LivePlayback::Closed() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_closed;
}

// Only the first call has an effect: it marks the playback closed and, if Play ever ran, stops the
// source after the lock is released. Pumps see m_closed on their next event.
void LivePlayback::Close() {
  bool stop;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed) return;
    m_closed = true;
    stop = m_started;
    m_playing = false;
  }
  if (stop) m_source->Stop();
}

// m_started tells Close that the source needs stopping. The first sample request goes out on
// MEStreamStarted, not here.
HRESULT LivePlayback::Play() {
  PROPVARIANT empty;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_playing = true;
    m_started = true;
  }
  return m_source->Start(m_pd.Get(), nullptr, &empty);
}

// Clearing m_playing only stops new requests; a request already in flight may still be answered
// and presented.
HRESULT LivePlayback::Pause() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_playing = false;
  }
  return m_source->Pause();
}

HRESULT LivePlayback::Stop() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_playing = false;
  }
  return m_source->Stop();
}

LONGLONG LivePlayback::LastSampleTime() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lastTime;
}

long LivePlayback::SamplesPresented() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_presented;
}

// The caller holds m_lock. Nothing is requested without a stream, while not playing, or while a
// request is outstanding.
void LivePlayback::RequestLocked() {
  if (!m_stream || !m_playing || m_outstanding > 0) return;
  m_outstanding++;
  m_stream->RequestSample(nullptr);
}

bool LivePlayback::AcceptEvent(IMFMediaEvent *ev, MediaEventType *type) {
  HRESULT status = S_OK;
  ev->GetType(type);
  ev->GetStatus(&status);
  if (FAILED(status)) {
    if (m_failed) m_failed(status);
    return false;
  }
  return true;
}

// An MEUpdatedStream naming the current stream starts no second pump, which would otherwise
// deliver each stream event twice.
void LivePlayback::OnSourceEvent(IMFMediaEvent *ev) {
  MediaEventType type = MEUnknown;
  if (!AcceptEvent(ev, &type)) return;
  if (type == MENewStream || type == MEUpdatedStream) {
    PropVariantHolder v;
    ev->GetValue(&v);
    ComPtr<IMFMediaStream> stream;
    if (v.vt != VT_UNKNOWN || !v.punkVal ||
        FAILED(v.punkVal->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void **>(&stream))))
      return;
    bool fresh;
    {
      std::lock_guard<std::mutex> g(m_lock);
      fresh = m_stream.Get() != stream.Get();
      m_stream = stream;
    }
    if (fresh) {
      auto pump = ComPtr<EventPump>::Adopt(new EventPump(weak_from_this(), stream.Get(), true));
      pump->Start();
    }
  }
}

void LivePlayback::OnStreamEvent(IMFMediaEvent *ev) {
  MediaEventType type = MEUnknown;
  if (!AcceptEvent(ev, &type)) return;
  switch (type) {
    case MEStreamStarted:
    case MEStreamSeeked: {
      std::lock_guard<std::mutex> g(m_lock);
      RequestLocked();
      break;
    }
    case MEStreamStopped: {
      std::lock_guard<std::mutex> g(m_lock);
      m_outstanding = 0;  // a stopped stream forgets its requests
      break;
    }
    // Each sample answers one request, so the count drops and the next request goes out whether or
    // not the sample was drawn. It also counts as presented and sets LastSampleTime when it was
    // not drawn (no presenter, no frame size or a short buffer).
    case MEMediaSample: {
      PropVariantHolder v;
      ev->GetValue(&v);
      ComPtr<Sample> sample;
      if (v.vt == VT_UNKNOWN && v.punkVal)
        v.punkVal->QueryInterface(IID_MediaSample, reinterpret_cast<void **>(&sample));
      LONGLONG time = 0;
      if (sample) {
        sample->GetSampleTime(&time);
        ComPtr<MediaBuffer> buffer;
        if (m_presenter && m_size.cx > 0 && SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
          BYTE *data = nullptr;
          DWORD maxLen = 0, len = 0;
          if (SUCCEEDED(buffer->Lock(&data, &maxLen, &len))) {
            // Rows are taken as tightly packed 4-byte pixels: 640x480 needs 640*4*480 = 1,228,800
            // bytes, and a shorter buffer is skipped.
            const DWORD need = DWORD(m_size.cx) * DWORD(m_size.cy) * 4;
            if (len >= need) {
              QImage &img = m_pictures.Take(m_size.cx, m_size.cy);
              if (!img.isNull()) {
                for (int y = 0; y < m_size.cy; ++y)
                  std::memcpy(img.scanLine(y), data + size_t(y) * m_size.cx * 4, size_t(m_size.cx) * 4);
                m_presenter->Present(img, time);
              }
            }
            buffer->Unlock();
          }
        }
      }
      std::lock_guard<std::mutex> g(m_lock);
      if (sample) {
        m_lastTime = time;
        m_presented++;
      }
      if (m_outstanding > 0) m_outstanding--;
      RequestLocked();
      break;
    }
    default:
      break;
  }
}

}  // namespace platform::media
