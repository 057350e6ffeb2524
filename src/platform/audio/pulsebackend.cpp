#include "platform/audio/pulsebackend.h"

#include "platform/audio/clientservices.h"
#include "platform/audio/fakebackend.h"
#include "platform/base/xconnect.h"

#include <pulse/pulseaudio.h>

#include "platform/base/logging.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::audio {

namespace {

VORLIX_LOGGING_CATEGORY(lcPulse, "vorlix.audio.pulse")

// Engine period reported to clients, and the fragment size asked of the server (10 ms).
constexpr REFERENCE_TIME kDefaultPeriod100ns = 100000;
constexpr REFERENCE_TIME kMinimumPeriod100ns = 30000;
// Render buffer: four periods, refilled once per period. The server gives a stream that asks for
// ADJUST_LATENCY the latency (buffer - 2 x refill) / 2, one period here; a buffer of two periods
// asked for none, and ran the sink, its monitor and our main loop at the sink's smallest block
// (0.5 ms for a null sink: 3 000 wake-ups a second of the main loop while recording).
constexpr int kRenderBufferPeriods = 4;
// Captured audio kept for a client that does not read (beyond it the oldest is dropped and the
// next packet carries the discontinuity flag).
constexpr int kMaxPendingMs = 5000;
// Longest wait for an answer of the server (connection, stream creation, queries); the heartbeat
// wakes waiters so that the limit is checked.
constexpr pa_usec_t kServerWaitUsec = 5 * PA_USEC_PER_SEC;
constexpr pa_usec_t kHeartbeatUsec = 100 * PA_USEC_PER_MSEC;
// Longest a render stream's Start waits for the sink to take data (see WaitUntilPlaying).
constexpr pa_usec_t kStartWaitUsec = 3 * PA_USEC_PER_SEC;

// One connection to the server: a threaded main loop and a context. Thread-safe through the main
// loop's lock (Lock below); callbacks run on the main loop's thread with the lock held.
class PulseConnection {
 public:
  ~PulseConnection() {
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_heartbeat) pa_threaded_mainloop_get_api(m_loop)->time_free(m_heartbeat);
    if (m_context) {
      pa_context_set_state_callback(m_context, nullptr, nullptr);
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    }
    if (m_loop) pa_threaded_mainloop_free(m_loop);
  }

  static HRESULT Connect(std::shared_ptr<PulseConnection> *out) {
    auto c = std::shared_ptr<PulseConnection>(new PulseConnection);
    c->m_loop = pa_threaded_mainloop_new();
    if (!c->m_loop) return E_OUTOFMEMORY;
    pa_threaded_mainloop_set_name(c->m_loop, "vx-pulse");
    {
      // Reads the server address from the display, through the X authority.
      std::lock_guard<std::mutex> hold(platform::XAuthorityLock());
      c->m_context = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), "Vorlix");
    }
    if (!c->m_context) return E_OUTOFMEMORY;
    pa_context_set_state_callback(c->m_context, &PulseConnection::OnState, c.get());
    if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return AUDCLNT_E_SERVICE_NOT_RUNNING;
    pa_threaded_mainloop_lock(c->m_loop);
    // Wakes every waiter regularly, so that no wait on a server that stopped answering is endless.
    c->m_heartbeat = pa_context_rttime_new(c->m_context, pa_rtclock_now() + kHeartbeatUsec,
                                           &PulseConnection::OnHeartbeat, c.get());
    pa_threaded_mainloop_unlock(c->m_loop);
    if (pa_threaded_mainloop_start(c->m_loop) < 0) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    pa_threaded_mainloop_lock(c->m_loop);
    const pa_usec_t deadline = pa_rtclock_now() + kServerWaitUsec;
    pa_context_state_t st;
    while ((st = pa_context_get_state(c->m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(st) &&
           pa_rtclock_now() < deadline)
      pa_threaded_mainloop_wait(c->m_loop);
    pa_threaded_mainloop_unlock(c->m_loop);
    if (st != PA_CONTEXT_READY) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    *out = std::move(c);
    return S_OK;
  }

  pa_threaded_mainloop *Loop() const { return m_loop; }
  pa_context *Context() const { return m_context; }
  bool AliveLocked() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }

  class Lock {
   public:
    explicit Lock(const PulseConnection &c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
    ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

   private:
    pa_threaded_mainloop *m_loop;
  };

  // With the lock held: waits until the operation is done (or the context failed); unrefs it.
  bool WaitLocked(pa_operation *op) {
    if (!op) return false;
    const pa_usec_t deadline = pa_rtclock_now() + kServerWaitUsec;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && AliveLocked() && pa_rtclock_now() < deadline)
      pa_threaded_mainloop_wait(m_loop);
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  void SignalLocked() { pa_threaded_mainloop_signal(m_loop, 0); }

 private:
  PulseConnection() = default;
  static void OnState(pa_context *, void *self) {
    pa_threaded_mainloop_signal(static_cast<PulseConnection *>(self)->m_loop, 0);
  }
  static void OnHeartbeat(pa_mainloop_api *, pa_time_event *e, const struct timeval *, void *ud) {
    auto *self = static_cast<PulseConnection *>(ud);
    pa_threaded_mainloop_signal(self->m_loop, 0);
    pa_context_rttime_restart(self->m_context, e, pa_rtclock_now() + kHeartbeatUsec);
  }

  pa_threaded_mainloop *m_loop = nullptr;
  pa_context *m_context = nullptr;
  pa_time_event *m_heartbeat = nullptr;
};

struct EndpointInfo {
  std::string id;          // sink or source name
  QString name;            // description
  std::string monitor;     // render endpoints: the monitor source's name
  pa_sample_spec spec{};
  pa_channel_map map{};
};

struct EndpointListing {
  PulseConnection *c;
  std::vector<EndpointInfo> *out;
};

// Called for each sink (render) or source (capture) of a listing, then once at its end, which
// wakes the waiting caller. On the main loop's thread.
template <typename Info>
void OnEndpointListed(pa_context *, const Info *i, int eol, void *ud) {
  auto *x = static_cast<EndpointListing *>(ud);
  if (eol) {
    x->c->SignalLocked();
    return;
  }
  EndpointInfo e;
  if constexpr (std::is_same_v<Info, pa_sink_info>)
    e.monitor = i->monitor_source_name ? i->monitor_source_name : "";
  else if (i->monitor_of_sink != PA_INVALID_INDEX)
    return;  // monitors are not microphones
  e.id = i->name ? i->name : "";
  e.name = QString::fromUtf8(i->description ? i->description : "");
  e.spec = i->sample_spec;
  e.map = i->channel_map;
  x->out->push_back(std::move(e));
}

// Reads the endpoints of one flow. With the lock held.
HRESULT ListEndpointsLocked(PulseConnection &c, EDataFlow flow, std::vector<EndpointInfo> *out) {
  EndpointListing ctx{&c, out};
  out->clear();
  pa_operation *op = flow == eRender
                         ? pa_context_get_sink_info_list(c.Context(), &OnEndpointListed<pa_sink_info>, &ctx)
                         : pa_context_get_source_info_list(c.Context(), &OnEndpointListed<pa_source_info>, &ctx);
  if (!c.WaitLocked(op)) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  return S_OK;
}

DWORD ChannelMaskFor(int channels) {
  switch (channels) {
    case 1: return SPEAKER_FRONT_CENTER;
    case 2: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 6: return 0x3F;  // 5.1: FL FR FC LFE BL BR
    default: return channels >= 32 ? 0xFFFFFFFFu : ((1u << channels) - 1);
  }
}

// ---------------------------------------------------------------------------------------------

class PulseAudioClient : public AudioObject<AudioClient> {
 public:
  PulseAudioClient(std::shared_ptr<PulseConnection> c, EDataFlow flow, EndpointInfo info)
      : m_conn(std::move(c)), m_flow(flow), m_info(std::move(info)) {}

  ~PulseAudioClient() override {
    StopTick();
    if (m_recording && m_frameBytes)
      qCInfo(lcPulse).noquote() << QString::fromStdString(m_info.id) << "capture:" << m_position << "frames delivered,"
                                << m_holeBytes / m_frameBytes << "silent frames inserted for holes,"
                                << m_suspendedFrames << "frames of suspension,"
                                << m_droppedBytes / m_frameBytes << "frames dropped unread";
    if (m_stream) {
      PulseConnection::Lock lock(*m_conn);
      ReleaseStreamLocked();
    }
  }

  HRESULT GetMixFormat(WAVEFORMATEX **format) override {
    if (!format) return E_POINTER;
    WAVEFORMATEXTENSIBLE ext{};
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.nChannels = m_info.spec.channels;
    ext.Format.nSamplesPerSec = m_info.spec.rate;
    ext.Format.wBitsPerSample = 32;
    ext.Format.nBlockAlign = WORD(4 * m_info.spec.channels);
    ext.Format.nAvgBytesPerSec = ext.Format.nBlockAlign * m_info.spec.rate;
    ext.Format.cbSize = 22;
    ext.Samples.wValidBitsPerSample = 32;
    ext.dwChannelMask = ChannelMaskFor(m_info.spec.channels);
    ext.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    *format = AllocWaveFormat(ext.Format);
    return *format ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                     REFERENCE_TIME, const WAVEFORMATEX *format, const GUID *) override {
    if (!format) return E_POINTER;
    if (shareMode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (m_stream) return AUDCLNT_E_ALREADY_INITIALIZED;
    const bool loopback = (streamFlags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback && m_flow != eRender) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    m_recording = loopback || m_flow == eCapture;

    // The engine converts sample formats, not rates or channel counts.
    pa_sample_spec spec{};
    spec.rate = format->nSamplesPerSec;
    spec.channels = std::uint8_t(format->nChannels);
    if (format->nSamplesPerSec != m_info.spec.rate || format->nChannels != m_info.spec.channels)
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    const bool isFloat = IsFloatFormat(*format);
    bool isPcm = format->wFormatTag == WAVE_FORMAT_PCM;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22)
      isPcm = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format)->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
    if (isFloat && format->wBitsPerSample == 32)
      spec.format = PA_SAMPLE_FLOAT32LE;
    else if (isPcm && format->wBitsPerSample == 16)
      spec.format = PA_SAMPLE_S16LE;
    else
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (format->nBlockAlign != pa_frame_size(&spec)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    m_frameBytes = format->nBlockAlign;
    m_rate = format->nSamplesPerSec;

    PulseConnection::Lock lock(*m_conn);
    if (!m_conn->AliveLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    pa_proplist *props = pa_proplist_new();
    // A hidden session has no place in mixers; the nearest PulseAudio has is an abstract role.
    if (streamFlags & AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE) pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "abstract");
    m_stream = pa_stream_new_with_proplist(m_conn->Context(),
                                           m_recording ? "Vorlix capture" : "Vorlix silence", &spec,
                                           &map, props);
    pa_proplist_free(props);
    if (!m_stream) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    pa_stream_set_state_callback(m_stream, &PulseAudioClient::OnState, this);
    pa_stream_set_suspended_callback(m_stream, &PulseAudioClient::OnSuspended, this);
    const std::uint32_t periodBytes = std::uint32_t(m_frameBytes * (m_rate / 100));
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    int rc;
    if (m_recording) {
      attr.fragsize = periodBytes;
      pa_stream_set_read_callback(m_stream, &PulseAudioClient::OnRead, this);
      pa_stream_set_overflow_callback(m_stream, &PulseAudioClient::OnOverflow, this);
      const std::string &src = loopback ? m_info.monitor : m_info.id;
      rc = pa_stream_connect_record(m_stream, src.c_str(), &attr, flags);
    } else {
      // Buffer of at least two periods (more when asked), refilled whenever a period has played.
      const REFERENCE_TIME want = std::max<REFERENCE_TIME>(bufferDuration, kRenderBufferPeriods * kDefaultPeriod100ns);
      const std::uint32_t frames = std::uint32_t(want * m_rate / 10000000);
      attr.tlength = frames * m_frameBytes;
      attr.minreq = periodBytes;
      attr.prebuf = 0;  // play at once and never pause on an underrun
      pa_stream_set_write_callback(m_stream, &PulseAudioClient::OnWrite, this);
      rc = pa_stream_connect_playback(m_stream, m_info.id.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (rc < 0) return FailInit();
    pa_stream_state_t st;
    const pa_usec_t deadline = pa_rtclock_now() + kServerWaitUsec;
    while ((st = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING && pa_rtclock_now() < deadline)
      pa_threaded_mainloop_wait(m_conn->Loop());
    if (st != PA_STREAM_READY) return FailInit();
    {
      std::lock_guard lk(m_dataLock);
      m_suspended = pa_stream_is_suspended(m_stream) == 1;
      m_suspendedSince = pa_rtclock_now();
    }
    if (!m_recording) {
      const pa_buffer_attr *a = pa_stream_get_buffer_attr(m_stream);
      m_bufferFrames = a ? a->tlength / m_frameBytes : 0;
      m_scratch.assign(std::size_t(m_bufferFrames) * m_frameBytes, 0);
    }
    return S_OK;
  }

  HRESULT GetBufferSize(UINT32 *frames) override {
    if (!frames) return E_POINTER;
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = m_recording ? UINT32(m_rate * kMaxPendingMs / 1000) : m_bufferFrames;
    return S_OK;
  }

  HRESULT GetCurrentPadding(UINT32 *frames) override {
    if (!frames) return E_POINTER;
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    if (m_recording) {
      std::lock_guard lk(m_dataLock);
      if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
      *frames = UINT32(m_pending.size() / m_frameBytes);
      return S_OK;
    }
    PulseConnection::Lock lock(*m_conn);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    const std::size_t writable = pa_stream_writable_size(m_stream);
    if (writable == std::size_t(-1)) return AUDCLNT_E_DEVICE_INVALIDATED;
    const UINT32 free = UINT32(std::min<std::size_t>(writable / m_frameBytes, m_bufferFrames));
    *frames = m_bufferFrames - free;
    return S_OK;
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME *def, REFERENCE_TIME *min) override {
    if (def) *def = kDefaultPeriod100ns;
    if (min) *min = kMinimumPeriod100ns;
    return S_OK;
  }

  HRESULT SetEventHandle(platform::Event *event) override {
    if (!event) return E_INVALIDARG;
    {
      std::lock_guard lk(m_dataLock);
      m_event = event;
    }
    PulseConnection::Lock lock(*m_conn);
    if (m_started) StartTickLocked();
    return S_OK;
  }

  HRESULT Start() override {
    HRESULT hr = Cork(false);
    if (SUCCEEDED(hr)) {
      PulseConnection::Lock lock(*m_conn);
      m_started = true;
      {
        // Time suspended before the start is no gap in the stream.
        std::lock_guard lk(m_dataLock);
        if (m_suspended) m_suspendedSince = pa_rtclock_now();
      }
      StartTickLocked();
    }
    if (SUCCEEDED(hr) && !m_recording) WaitUntilPlaying();
    return hr;
  }
  HRESULT Stop() override {
    StopTick();
    return Cork(true);
  }

  HRESULT GetCaptureClient(CaptureClient **client) override {
    if (!client) return E_POINTER;
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    if (!m_recording) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = new ForwardingCaptureClient<PulseAudioClient>(platform::ComPtr<PulseAudioClient>(this));
    return S_OK;
  }

  HRESULT GetRenderClient(RenderClient **client) override {
    if (!client) return E_POINTER;
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    if (m_recording) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = new ForwardingRenderClient<PulseAudioClient>(platform::ComPtr<PulseAudioClient>(this));
    return S_OK;
  }

  // Capture side (the client's capture service).
  HRESULT NextPacketSize(UINT32 *frames) {
    if (!frames) return E_POINTER;
    std::lock_guard lk(m_dataLock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = m_packetOut ? 0 : UINT32(PacketBytesLocked() / m_frameBytes);
    return S_OK;
  }

  HRESULT TakePacket(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition) {
    if (!data || !frames || !flags) return E_POINTER;
    std::lock_guard lk(m_dataLock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (m_packetOut) return AUDCLNT_E_OUT_OF_ORDER;
    const std::size_t whole = PacketBytesLocked();
    const bool gapFirst = GapFirstLocked();
    if (whole == 0) {
      *data = nullptr;
      *frames = 0;
      *flags = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    m_packet.assign(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole));
    if (m_gapFrames != 0 && !gapFirst) m_gapAtBytes -= whole;
    m_packetAfterGap = gapFirst;
    *flags = 0;
    if (m_pendingAllHole && m_pending.empty()) *flags |= AUDCLNT_BUFFERFLAGS_SILENT;
    if (m_discontinuity || gapFirst) *flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    m_discontinuity = false;
    m_pendingAllHole = true;
    *data = m_packet.data();
    *frames = UINT32(whole / m_frameBytes);
    if (devicePosition) *devicePosition = m_position + (gapFirst ? m_gapFrames : 0);
    m_packetOut = true;
    return S_OK;
  }

  HRESULT ReleasePacket(UINT32 frames) {
    std::lock_guard lk(m_dataLock);
    if (!m_packetOut) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;  // after an empty GetBuffer
    const UINT32 packetFrames = UINT32(m_packet.size() / m_frameBytes);
    if (frames != 0 && frames != packetFrames) return AUDCLNT_E_INVALID_SIZE;
    if (frames == 0) {
      // Not consumed: the same data comes back with the next GetBuffer.
      m_pending.insert(m_pending.begin(), m_packet.begin(), m_packet.end());
      m_pendingAllHole = false;
      if (m_gapFrames != 0 && !m_packetAfterGap) m_gapAtBytes += m_packet.size();
    } else {
      if (m_packetAfterGap) {
        m_position += m_gapFrames;
        m_gapFrames = 0;
        m_gapAtBytes = 0;
      }
      m_position += frames;
    }
    m_packet.clear();
    m_packetOut = false;
    return S_OK;
  }

  // Render side (the client's render service).
  HRESULT RenderGetBuffer(UINT32 frames, BYTE **data) {
    if (!data) return E_POINTER;
    UINT32 padding = 0;
    HRESULT hr = GetCurrentPadding(&padding);
    if (FAILED(hr)) return hr;
    if (frames > m_bufferFrames - padding) return AUDCLNT_E_BUFFER_TOO_LARGE;
    m_renderFrames = frames;
    *data = m_scratch.data();
    return S_OK;
  }

  HRESULT RenderRelease(UINT32 frames, DWORD flags) {
    if (frames > m_renderFrames) return AUDCLNT_E_INVALID_SIZE;
    m_renderFrames = 0;
    if (frames == 0) return S_OK;
    const std::size_t bytes = std::size_t(frames) * m_frameBytes;
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::memset(m_scratch.data(), 0, bytes);
    PulseConnection::Lock lock(*m_conn);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (pa_stream_write(m_stream, m_scratch.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      return AUDCLNT_E_DEVICE_INVALIDATED;
    return S_OK;
  }

 private:
  // Detaches the stream from this client and lets it go. With the lock held.
  void ReleaseStreamLocked() {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }

  HRESULT FailInit() {
    // With the lock held.
    const int err = pa_context_errno(m_conn->Context());
    ReleaseStreamLocked();
    if (!m_conn->AliveLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    if (err == PA_ERR_NOTSUPPORTED || err == PA_ERR_INVALID) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    return AUDCLNT_E_DEVICE_INVALIDATED;  // PA_ERR_NOENTITY: the endpoint is gone
  }

  // A started render stream returns once the sink takes its data. An idle null sink finishes the
  // (up to 2 s) block it is sleeping on before it adopts our low latency, and its monitor delivers
  // nothing until then, so a loopback capture started meanwhile would begin with a hole in time.
  // Waiting here moves that delay before the recording starts instead. Real sinks take data
  // within a period or two.
  void WaitUntilPlaying() {
    const pa_usec_t deadline = pa_rtclock_now() + kStartWaitUsec;
    for (;;) {
      {
        PulseConnection::Lock lock(*m_conn);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
        const std::size_t writable = pa_stream_writable_size(m_stream);
        if (writable != std::size_t(-1) && writable >= m_frameBytes) return;
      }
      if (pa_rtclock_now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  HRESULT Cork(bool cork) {
    if (!m_stream) return AUDCLNT_E_NOT_INITIALIZED;
    PulseConnection::Lock lock(*m_conn);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!m_conn->WaitLocked(pa_stream_cork(m_stream, cork ? 1 : 0, &PulseAudioClient::OnSuccess, this)))
      return AUDCLNT_E_DEVICE_INVALIDATED;
    return S_OK;
  }

  // The engine wakes an event-driven client once per period, whether or not the server has
  // moved data: a null sink may sit on a 2 s block before it adapts to our latency, and some
  // sources (the sine test source) deliver whole seconds at a time. A capture client woken
  // without data finds an empty packet. A client without an event (one that polls on its own
  // timer, as loopback capture does) has nothing to wake: no period clock then, so the main loop
  // does not wake a hundred times a second for nothing. With the main loop's lock held.
  void StartTickLocked() {
    bool evented;
    {
      std::lock_guard lk(m_dataLock);
      evented = m_event != nullptr;
    }
    if (!m_tick && evented)
      m_tick = pa_context_rttime_new(m_conn->Context(), pa_rtclock_now() + kDefaultPeriod100ns / 10,
                                     &PulseAudioClient::OnTick, this);
  }

  void StopTick() {
    PulseConnection::Lock lock(*m_conn);
    m_started = false;
    if (m_tick) {
      pa_threaded_mainloop_get_api(m_conn->Loop())->time_free(m_tick);
      m_tick = nullptr;
    }
  }

  static void OnTick(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    {
      std::lock_guard lk(self->m_dataLock);
      if (!self->m_suspended) self->SetEventLocked();
    }
    (void)api;
    pa_context_rttime_restart(self->m_conn->Context(), e, pa_rtclock_now() + kDefaultPeriod100ns / 10);
  }

  void SetEventLocked() {
    if (m_event) m_event->Set();
  }

  // With m_dataLock held: the gap of a suspension comes before the next packet's first frame.
  bool GapFirstLocked() const { return m_gapFrames != 0 && m_gapAtBytes < m_frameBytes; }
  // With m_dataLock held: the bytes of the next packet, whole frames that end where a gap begins.
  std::size_t PacketBytesLocked() const {
    std::size_t bytes = m_pending.size();
    if (m_gapFrames != 0 && !GapFirstLocked()) bytes = std::min(bytes, m_gapAtBytes);
    return bytes / m_frameBytes * m_frameBytes;
  }

  // The endpoint was suspended or resumed (by a user's pactl suspend-source or suspend-sink, a
  // system sleep, a sound card taken away for a while). A suspended device has no clock: the
  // period ticks stop, so an event-driven client that waits with a time-out learns that nothing
  // comes. When it runs again, the time it stood still is a gap in the stream's time; a capture
  // stream's device position moves on by it where the gap falls between the captured bytes (the
  // reader fills it with silence to keep the sound on the clock). On the main loop's thread.
  static void OnSuspended(pa_stream *s, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    const bool suspended = pa_stream_is_suspended(s) == 1;
    const pa_usec_t now = pa_rtclock_now();
    std::lock_guard lk(self->m_dataLock);
    if (suspended == self->m_suspended) return;
    self->m_suspended = suspended;
    if (suspended) {
      self->m_suspendedSince = now;
      qCInfo(lcPulse).noquote() << QString::fromStdString(self->m_info.id) << "suspended";
      return;
    }
    const pa_usec_t stood = now > self->m_suspendedSince ? now - self->m_suspendedSince : 0;
    qCInfo(lcPulse).noquote() << QString::fromStdString(self->m_info.id) << "resumed after" << stood / 1000 << "ms";
    if (!self->m_recording || !self->m_started || self->m_rate == 0) return;
    const UINT64 frames = UINT64(stood) * self->m_rate / PA_USEC_PER_SEC;
    if (frames == 0) return;
    if (self->m_gapFrames == 0) self->m_gapAtBytes = self->m_pending.size();
    self->m_gapFrames += frames;
    self->m_suspendedFrames += frames;
    self->SetEventLocked();
  }

  static void OnSuccess(pa_stream *, int, void *self) {
    static_cast<PulseAudioClient *>(self)->m_conn->SignalLocked();
  }

  static void OnState(pa_stream *s, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      std::lock_guard lk(self->m_dataLock);
      self->m_dead = true;
      self->SetEventLocked();  // wake a waiting thread: its next call reports the loss
    }
    self->m_conn->SignalLocked();
  }

  static void OnRead(pa_stream *s, std::size_t, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    bool any = false;
    for (;;) {
      const void *data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
      {
        std::lock_guard lk(self->m_dataLock);
        if (data) {
          const auto *b = static_cast<const BYTE *>(data);
          self->m_pending.insert(self->m_pending.end(), b, b + n);
          self->m_pendingAllHole = false;
        } else {
          self->m_pending.insert(self->m_pending.end(), n, BYTE(0));  // a hole is silence
          self->m_holeBytes += n;
        }
        const std::size_t cap = std::size_t(self->m_frameBytes) * self->m_rate * kMaxPendingMs / 1000;
        if (self->m_pending.size() > cap) {
          std::size_t drop = (self->m_pending.size() - cap) / self->m_frameBytes * self->m_frameBytes;
          self->m_pending.erase(self->m_pending.begin(), self->m_pending.begin() + std::ptrdiff_t(drop));
          if (self->m_gapFrames != 0) self->m_gapAtBytes -= std::min(drop, self->m_gapAtBytes);
          self->m_discontinuity = true;
          self->m_droppedBytes += drop;
        }
      }
      pa_stream_drop(s);
      any = true;
    }
    if (any) {
      std::lock_guard lk(self->m_dataLock);
      self->SetEventLocked();
    }
  }

  static void OnOverflow(pa_stream *, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    std::lock_guard lk(self->m_dataLock);
    self->m_discontinuity = true;
  }

  static void OnWrite(pa_stream *, std::size_t, void *ud) {
    auto *self = static_cast<PulseAudioClient *>(ud);
    std::lock_guard lk(self->m_dataLock);
    self->SetEventLocked();
  }

  std::shared_ptr<PulseConnection> m_conn;
  const EDataFlow m_flow;
  const EndpointInfo m_info;
  pa_stream *m_stream = nullptr;
  pa_time_event *m_tick = nullptr;  // event-driven clients: the period clock while started
  bool m_started = false;           // between Start and Stop; with the main loop's lock
  bool m_recording = false;
  WORD m_frameBytes = 0;
  DWORD m_rate = 0;

  // Guarded by m_dataLock (taken inside the main loop's lock, never the other way round).
  std::mutex m_dataLock;
  platform::Event *m_event = nullptr;
  bool m_dead = false;
  std::vector<BYTE> m_pending;   // captured, not yet handed out
  bool m_pendingAllHole = true;  // m_pending holds only holes
  bool m_discontinuity = false;
  std::vector<BYTE> m_packet;    // handed out by GetBuffer until ReleaseBuffer
  bool m_packetOut = false;
  UINT64 m_position = 0;       // frames handed out and released
  UINT64 m_holeBytes = 0;      // zeros written for holes in the server's data
  UINT64 m_droppedBytes = 0;   // captured but dropped because the client did not read
  bool m_suspended = false;        // the endpoint is suspended (no period ticks)
  pa_usec_t m_suspendedSince = 0;  // when it was suspended (or the stream started, if later)
  UINT64 m_gapFrames = 0;          // stream time of suspensions not yet passed in the position
  std::size_t m_gapAtBytes = 0;    // where in m_pending that time falls (when m_gapFrames != 0)
  bool m_packetAfterGap = false;   // the packet handed out begins after the gap
  UINT64 m_suspendedFrames = 0;    // all suspension gaps of the stream, for the log

  // Render side; used by the one thread that renders.
  UINT32 m_bufferFrames = 0;
  UINT32 m_renderFrames = 0;
  std::vector<BYTE> m_scratch;
};

// ---------------------------------------------------------------------------------------------

class PulseDevice : public EndpointDevice {
 public:
  PulseDevice(std::shared_ptr<PulseConnection> c, EDataFlow flow, EndpointInfo info)
      : EndpointDevice(info.id, info.name, flow), m_conn(std::move(c)), m_info(std::move(info)) {}
  HRESULT GetState(DWORD *state) override {
    if (!state) return E_POINTER;
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }
  HRESULT ActivateAudioClient(AudioClient **client) override {
    if (!client) return E_POINTER;
    *client = new PulseAudioClient(m_conn, Flow(), m_info);
    return S_OK;
  }

 private:
  std::shared_ptr<PulseConnection> m_conn;
  const EndpointInfo m_info;
};

class PulseEnumerator : public AudioObject<DeviceEnumerator> {
 public:
  explicit PulseEnumerator(std::shared_ptr<PulseConnection> c) : m_conn(std::move(c)) {}

  HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                             DeviceCollection **devices) override {
    if (!devices) return E_POINTER;
    if (flow != eRender && flow != eCapture) return E_INVALIDARG;
    std::vector<EndpointInfo> list;
    {
      PulseConnection::Lock lock(*m_conn);
      if (!m_conn->AliveLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
      HRESULT hr = ListEndpointsLocked(*m_conn, flow, &list);
      if (FAILED(hr)) return hr;
    }
    std::vector<platform::ComPtr<Device>> out;
    if (stateMask & DEVICE_STATE_ACTIVE)
      for (auto &e : list) out.push_back(platform::ComPtr<Device>::Adopt(new PulseDevice(m_conn, flow, std::move(e))));
    *devices = new DeviceList(std::move(out));
    return S_OK;
  }

  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, Device **device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (flow != eRender && flow != eCapture) return E_INVALIDARG;
    std::vector<EndpointInfo> list;
    std::string def;
    {
      PulseConnection::Lock lock(*m_conn);
      if (!m_conn->AliveLocked()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
      struct Ctx {
        PulseConnection *c;
        std::string *name;
        EDataFlow flow;
      } ctx{m_conn.get(), &def, flow};
      pa_operation *op = pa_context_get_server_info(
          m_conn->Context(),
          [](pa_context *, const pa_server_info *i, void *ud) {
            auto *x = static_cast<Ctx *>(ud);
            const char *n = x->flow == eRender ? i->default_sink_name : i->default_source_name;
            *x->name = n ? n : "";
            x->c->SignalLocked();
          },
          &ctx);
      if (!m_conn->WaitLocked(op)) return AUDCLNT_E_SERVICE_NOT_RUNNING;
      HRESULT hr = ListEndpointsLocked(*m_conn, flow, &list);
      if (FAILED(hr)) return hr;
    }
    // The default source may be a monitor, which is no microphone: then there is no default.
    for (auto &e : list) {
      if (e.id == def) {
        *device = new PulseDevice(m_conn, flow, std::move(e));
        return S_OK;
      }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }

 private:
  std::shared_ptr<PulseConnection> m_conn;
};

class PulseBackend : public Backend {
 public:
  HRESULT CreateEnumerator(DeviceEnumerator **enumerator) override {
    if (!enumerator) return E_POINTER;
    std::shared_ptr<PulseConnection> c;
    HRESULT hr = PulseConnection::Connect(&c);
    if (FAILED(hr)) return hr;
    *enumerator = new PulseEnumerator(std::move(c));
    return S_OK;
  }

  std::shared_ptr<void> WatchDevices(std::function<void()> onChange) override {
    // A connection of its own, subscribed to sinks and sources appearing and going away.
    struct Watch {
      std::shared_ptr<PulseConnection> conn;
      std::function<void()> changed;
      ~Watch() {
        PulseConnection::Lock lock(*conn);
        pa_context_set_subscribe_callback(conn->Context(), nullptr, nullptr);
      }
    };
    std::shared_ptr<PulseConnection> c;
    if (FAILED(PulseConnection::Connect(&c))) return nullptr;
    auto watch = std::make_shared<Watch>();
    watch->conn = std::move(c);
    watch->changed = std::move(onChange);
    PulseConnection::Lock lock(*watch->conn);
    pa_context_set_subscribe_callback(
        watch->conn->Context(),
        [](pa_context *, pa_subscription_event_type_t t, uint32_t, void *ud) {
          const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
          const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
          if ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
              (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE))
            static_cast<Watch *>(ud)->changed();
        },
        watch.get());
    if (pa_operation *op = pa_context_subscribe(watch->conn->Context(),
                                                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                                                nullptr, nullptr))
      pa_operation_unref(op);
    return watch;
  }
};

}  // namespace

std::shared_ptr<Backend> MakePulseBackend() { return std::make_shared<PulseBackend>(); }

std::shared_ptr<Backend> MakeDefaultBackend() {
  const char *env = std::getenv("VORLIX_TEST_AUDIO");
  if (env && std::strncmp(env, "fake", 4) == 0 && (env[4] == 0 || env[4] == ':')) {
    auto fake = std::make_shared<FakeBackend>();
    if (env[4] == ':') ScriptFakeBackend(*fake, env + 5);
    return fake;
  }
  return MakePulseBackend();
}

}  // namespace platform::audio
