/*
 * Implements the scripted engine with one shared State, held through shared_ptr by the backend and
 * by every enumerator, device and client it makes, so those objects stay usable after the
 * FakeBackend is gone. Test-side setters write State under its lock; clients read it to decide
 * existence, content, stalls and injected failures, and write back counters that the inspection
 * getters read. Each started client owns a clock thread that, once per device period, appends a
 * capture packet or drains queued render frames and sets the client's event. Lock order is a
 * client's m_lock first, then State's lock, never the reverse.
 */
#include "platform/audio/fakebackend.h"

#include "platform/audio/clientservices.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace platform::audio {

// Every member is guarded by lock; the maps are keyed by endpoint id.
struct FakeBackend::State {
  mutable std::mutex lock;
  std::vector<FakeEndpoint> endpoints;
  // Slot 0 holds the render default and slot 1 the capture default, matching eRender and eCapture
  // so GetDefaultAudioEndpoint can index it by flow.
  std::string defaults[2];
  struct Failure {
    HRESULT hr;
    int count;
  };
  // A negative count fails every call; a positive one counts down. A zero count is never stored
  // because FailOperation erases instead.
  std::map<FakeOp, Failure> failures;
  std::map<std::string, FakeSignal> contentBy;
  std::map<std::string, bool> stalled;
  std::map<std::string, int> started;
  std::map<std::string, UINT64> rendered;
  std::map<std::string, DWORD> initFlags;
  std::map<std::string, WAVEFORMATEX> initFormats;

  // With the lock held.
  HRESULT TakeFailure(FakeOp op) {
    // Returns S_OK when nothing is scripted for op. Otherwise it returns the scripted code, and on
    // the call that brings a positive count to zero it removes the entry: count 2 fails the next
    // two calls only.
    auto it = failures.find(op);
    if (it == failures.end()) return S_OK;
    const HRESULT hr = it->second.hr;
    if (it->second.count > 0 && --it->second.count == 0) failures.erase(it);
    return hr;
  }
  HRESULT Fail(FakeOp op) {
    std::lock_guard lk(lock);
    return TakeFailure(op);
  }
  const FakeEndpoint *FindLocked(const std::string &id) const {
    for (auto &e : endpoints)
      if (e.id == id) return &e;
    return nullptr;
  }
  bool Exists(const std::string &id) const {
    std::lock_guard lk(lock);
    return FindLocked(id) != nullptr;
  }
};

namespace {

using StatePtr = std::shared_ptr<FakeBackend::State>;

// One client per activation. Its format and buffer sizes are fixed by Initialize, while m_lock
// guards the stream state shared with the clock thread.
class FakeAudioClient : public AudioObject<AudioClient> {
 public:
  FakeAudioClient(StatePtr s, FakeEndpoint e) : m_s(std::move(s)), m_e(std::move(e)) {}
  // Joining the clock thread here keeps it from touching a destroyed client.
  ~FakeAudioClient() override { StopClock(); }

  HRESULT GetMixFormat(WAVEFORMATEX **format) override {
    if (!format) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetMixFormat); FAILED(hr)) return hr;
    WAVEFORMATEXTENSIBLE ext{};
    ext.Format.nChannels = m_e.channels;
    ext.Format.nSamplesPerSec = m_e.rate;
    ext.Format.wBitsPerSample = m_e.bitsPerSample;
    // With the default endpoint (32 bits, 2 channels, 48000 Hz) this gives 8 bytes per frame and
    // 384000 bytes per second.
    ext.Format.nBlockAlign = WORD(m_e.bitsPerSample / 8 * m_e.channels);
    ext.Format.nAvgBytesPerSec = ext.Format.nBlockAlign * m_e.rate;
    if (m_e.formatTag == WAVE_FORMAT_EXTENSIBLE) {
      ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
      ext.Format.cbSize = 22;
      ext.Samples.wValidBitsPerSample = m_e.bitsPerSample;
      // Two channels give mask 3; other counts set the low bits, so 1 channel gives 1 and 6 give
      // 0x3F.
      ext.dwChannelMask = m_e.channels == 2 ? 3u : (1u << m_e.channels) - 1;
      ext.SubFormat = m_e.bitsPerSample == 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    } else {
      ext.Format.wFormatTag = m_e.formatTag;
      ext.Format.cbSize = 0;
    }
    *format = AllocWaveFormat(ext.Format);
    return *format ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME, REFERENCE_TIME,
                     const WAVEFORMATEX *format, const GUID *) override {
    if (!format) return E_POINTER;
    {
      std::lock_guard lk(m_s->lock);
      // Flags and format are recorded before any check, so tests see every attempt, including
      // those that then fail.
      m_s->initFlags[m_e.id] = streamFlags;
      m_s->initFormats[m_e.id] = *format;
      if (HRESULT hr = m_s->TakeFailure(FakeOp::Initialize); FAILED(hr)) return hr;
      if (!m_s->FindLocked(m_e.id)) return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (m_init) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (shareMode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    const bool loopback = (streamFlags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback && m_e.flow != eRender) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    if (format->nSamplesPerSec != m_e.rate || format->nChannels != m_e.channels)
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Only 16-bit integer or 32-bit float samples pass; 24-bit PCM and 32-bit integer PCM are
    // refused.
    if (!(format->wBitsPerSample == 16 && !IsFloatFormat(*format)) &&
        !(format->wBitsPerSample == 32 && IsFloatFormat(*format)))
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    m_float = IsFloatFormat(*format);
    m_frameBytes = format->nBlockAlign;
    // Loopback on a render endpoint records just as a capture endpoint does.
    m_recording = loopback || m_e.flow == eCapture;
    m_eventDriven = (streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    // Device period in frames: 100000 (10 ms) at 48000 Hz gives 480, and at least 1.
    m_periodFrames = UINT32(std::max<REFERENCE_TIME>(1, m_e.period100ns * m_e.rate / 10000000));
    // Capture streams hold two seconds (96000 frames at 48000 Hz); render streams hold two periods
    // (960).
    m_bufferFrames = m_recording ? m_e.rate * 2 : 2 * m_periodFrames;
    m_init = true;
    return S_OK;
  }

  HRESULT GetBufferSize(UINT32 *frames) override {
    if (!frames) return E_POINTER;
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = m_bufferFrames;
    return S_OK;
  }

  HRESULT GetCurrentPadding(UINT32 *frames) override {
    if (!frames) return E_POINTER;
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    if (HRESULT hr = m_s->Fail(FakeOp::GetCurrentPadding); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    // For capture the padding is the frames waiting in unread packets; for render it is the frames
    // queued and not yet played.
    if (m_recording) {
      std::size_t bytes = 0;
      for (auto &p : m_packets) bytes += p.bytes.size();
      *frames = UINT32(bytes / m_frameBytes);
    } else {
      *frames = m_queuedFrames;
    }
    return S_OK;
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME *def, REFERENCE_TIME *min) override {
    if (HRESULT hr = m_s->Fail(FakeOp::GetDevicePeriod); FAILED(hr)) return hr;
    if (def) *def = m_e.period100ns;
    // The minimum is capped at 30000 (3 ms), so the default endpoint reports 100000 and 30000.
    if (min) *min = std::min<REFERENCE_TIME>(m_e.period100ns, 30000);
    return S_OK;
  }

  HRESULT SetEventHandle(platform::Event *event) override {
    if (!event) return E_INVALIDARG;
    std::lock_guard lk(m_lock);
    m_event = event;
    return S_OK;
  }

  HRESULT Start() override {
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    if (HRESULT hr = m_s->Fail(FakeOp::Start); FAILED(hr)) return hr;
    if (!m_s->Exists(m_e.id)) return AUDCLNT_E_DEVICE_INVALIDATED;
    // A running clock thread means a second Start fails; Stop joins it, so Start after Stop is
    // allowed.
    if (m_thread.joinable()) return AUDCLNT_E_NOT_STOPPED;
    {
      std::lock_guard lk(m_s->lock);
      // Counted only once every check has passed, so StreamsStarted counts successful starts.
      ++m_s->started[m_e.id];
    }
    m_run = true;
    m_thread = std::thread([this] { Clock(); });
    return S_OK;
  }

  HRESULT Stop() override {
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    StopClock();
    return S_OK;
  }

  HRESULT GetCaptureClient(CaptureClient **client) override {
    if (!client) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetService); FAILED(hr)) return hr;
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    if (!m_recording) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = new ForwardingCaptureClient<FakeAudioClient>(platform::ComPtr<FakeAudioClient>(this));
    return S_OK;
  }

  HRESULT GetRenderClient(RenderClient **client) override {
    if (!client) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetService); FAILED(hr)) return hr;
    if (!m_init) return AUDCLNT_E_NOT_INITIALIZED;
    if (m_recording) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = new ForwardingRenderClient<FakeAudioClient>(platform::ComPtr<FakeAudioClient>(this));
    return S_OK;
  }

  HRESULT NextPacketSize(UINT32 *frames) {
    if (!frames) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetNextPacketSize); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = m_packets.empty() ? 0 : UINT32(m_packets.front().bytes.size() / m_frameBytes);
    return S_OK;
  }

  HRESULT TakePacket(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *devicePosition) {
    // The position is zeroed first so callers see 0 on every failure path too.
    if (devicePosition) *devicePosition = 0;
    if (!data || !frames || !flags) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetBuffer); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Only one packet may be out at a time; a second take before ReleasePacket fails.
    if (m_out) return AUDCLNT_E_OUT_OF_ORDER;
    if (m_packets.empty()) {
      *data = nullptr;
      *frames = 0;
      *flags = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    // Moving the packet into m_current keeps the returned pointer valid until the next take.
    m_current = std::move(m_packets.front());
    m_packets.erase(m_packets.begin());
    m_out = true;
    *data = m_current.bytes.data();
    *frames = UINT32(m_current.bytes.size() / m_frameBytes);
    *flags = m_current.flags;
    if (devicePosition) *devicePosition = m_current.position;
    return S_OK;
  }

  HRESULT ReleasePacket(UINT32 frames) {
    if (HRESULT hr = m_s->Fail(FakeOp::ReleaseBuffer); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    // With no packet out, releasing zero frames is accepted and any other count is out of order.
    if (!m_out) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
    // Releasing zero frames puts the packet back at the front so the next GetBuffer returns it
    // again; any nonzero count drops the whole packet.
    if (frames == 0) m_packets.insert(m_packets.begin(), std::move(m_current));
    m_out = false;
    return S_OK;
  }

  HRESULT RenderGetBuffer(UINT32 frames, BYTE **data) {
    if (!data) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::GetBuffer); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    // The request must fit in the free space: with 960 buffer frames and 500 queued, at most 460
    // are granted.
    if (frames > m_bufferFrames - m_queuedFrames) return AUDCLNT_E_BUFFER_TOO_LARGE;
    // The scratch is resized to exactly the granted bytes, which RenderRelease uses as the upper
    // bound of what may be queued.
    m_scratch.assign(std::size_t(frames) * m_frameBytes, 0xCD);
    *data = m_scratch.data();
    return S_OK;
  }

  HRESULT RenderRelease(UINT32 frames, DWORD) {
    if (HRESULT hr = m_s->Fail(FakeOp::ReleaseBuffer); FAILED(hr)) return hr;
    std::lock_guard lk(m_lock);
    if (m_dead) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Releasing more frames than were granted is refused, and the flags are not used.
    if (std::size_t(frames) * m_frameBytes > m_scratch.size()) return AUDCLNT_E_INVALID_SIZE;
    m_queuedFrames += frames;
    // Clearing the scratch makes a second release without a new GetBuffer fail for any nonzero
    // count.
    m_scratch.clear();
    return S_OK;
  }

 private:
  struct Packet {
    std::vector<BYTE> bytes;
    DWORD flags = 0;
    UINT64 position = 0;  // device position of its first frame
  };

  // m_run is cleared under m_lock so Clock's wait predicate cannot miss it before the notify.
  void StopClock() {
    {
      std::lock_guard lk(m_lock);
      m_run = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // One device period per tick, in real time. The device position runs on while the endpoint is
  // stalled: those periods are lost, and the next packet's position shows the gap.
  void Clock() {
    // The tick is period100ns / 10 microseconds, at least 1 ms: the default 100000 gives 10 ms.
    const auto period = std::chrono::microseconds(std::max<REFERENCE_TIME>(m_e.period100ns / 10, 1000));
    auto next = std::chrono::steady_clock::now() + period;
    UINT64 produced = 0;
    std::vector<std::int16_t> pcm;
    for (;;) {
      {
        std::unique_lock lk(m_lock);
        // wait_until returns the predicate's value, so true means Stop was requested and the
        // thread ends.
        if (m_wake.wait_until(lk, next, [this] { return !m_run; })) return;
      }
      // Deadlines advance by whole periods from the first one, so a late wake-up does not shift
      // later ticks.
      next += period;
      FakeSignal signal;
      bool stalled = false, exists = false;
      {
        std::lock_guard lk(m_s->lock);
        exists = m_s->FindLocked(m_e.id) != nullptr;
        auto it = m_s->contentBy.find(m_e.id);
        if (it != m_s->contentBy.end()) signal = it->second;
        auto st = m_s->stalled.find(m_e.id);
        stalled = st != m_s->stalled.end() && st->second;
      }
      std::lock_guard lk(m_lock);
      // A removed endpoint marks the stream dead once and sets the event so a waiting reader wakes
      // to AUDCLNT_E_DEVICE_INVALIDATED; later ticks do nothing until Stop.
      if (!exists) {
        if (!m_dead) {
          m_dead = true;
          if (m_event) m_event->Set();
        }
        continue;
      }
      // While stalled, no packet is made, no render frames drain and no event is set; only the
      // capture position advances.
      if (stalled) {
        if (m_recording) produced += m_periodFrames;
        continue;
      }
      if (m_recording) {
        pcm.assign(std::size_t(m_periodFrames) * m_e.channels, 0);
        DWORD flags = AUDCLNT_BUFFERFLAGS_SILENT;
        // Without a signal the packet stays zeros flagged silent; with one, the signal's return
        // value replaces the flags.
        if (signal) flags = signal(pcm.data(), m_periodFrames, m_e.channels, m_e.rate, produced);
        Packet p;
        p.position = produced;
        produced += m_periodFrames;
        p.flags = flags;
        if (m_float) {
          p.bytes.resize(pcm.size() * 4);
          for (std::size_t i = 0; i < pcm.size(); ++i) {
            // Samples are scaled by 1/32768, so 8000 becomes about 0.244.
            const float f = float(pcm[i]) / 32768.0f;
            std::memcpy(&p.bytes[i * 4], &f, 4);
          }
        } else {
          p.bytes.resize(pcm.size() * 2);
          std::memcpy(p.bytes.data(), pcm.data(), p.bytes.size());
        }
        m_packets.push_back(std::move(p));
        while (m_packets.size() > 200) m_packets.erase(m_packets.begin());
      } else {
        // Each tick plays up to one period of queued frames, fewer if less is queued.
        const UINT32 played = std::min(m_periodFrames, m_queuedFrames);
        m_queuedFrames -= played;
        m_played += played;
        std::lock_guard sl(m_s->lock);  // order: client lock, then backend lock
        m_s->rendered[m_e.id] += played;
      }
      if (m_event) m_event->Set();
    }
  }

 public:
  // Total frames this render client has played, read under the same lock the clock thread writes
  // it with.
  UINT64 Played() {
    std::lock_guard lk(m_lock);
    return m_played;
  }

 private:

  StatePtr m_s;
  // A copy taken at activation: the format stays fixed, and only the id is looked up again to test
  // existence.
  const FakeEndpoint m_e;
  bool m_init = false;
  bool m_recording = false;
  bool m_eventDriven = false;
  bool m_float = false;
  WORD m_frameBytes = 0;
  UINT32 m_periodFrames = 0;
  UINT32 m_bufferFrames = 0;

  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_run = false;
  bool m_dead = false;
  platform::Event *m_event = nullptr;
  std::vector<Packet> m_packets;
  Packet m_current;
  bool m_out = false;
  UINT32 m_queuedFrames = 0;
  UINT64 m_played = 0;
  std::vector<BYTE> m_scratch;
  std::thread m_thread;
};

class FakeDevice : public EndpointDevice {
 public:
  FakeDevice(StatePtr s, FakeEndpoint e)
      : EndpointDevice(e.id, e.name, e.flow), m_s(std::move(s)), m_e(std::move(e)) {}
  HRESULT GetState(DWORD *state) override {
    if (!state) return E_POINTER;
    *state = m_s->Exists(m_e.id) ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }
  HRESULT ActivateAudioClient(AudioClient **client) override {
    if (!client) return E_POINTER;
    if (HRESULT hr = m_s->Fail(FakeOp::Activate); FAILED(hr)) return hr;
    if (!m_s->Exists(m_e.id)) return AUDCLNT_E_DEVICE_INVALIDATED;
    *client = new FakeAudioClient(m_s, m_e);
    return S_OK;
  }

 private:
  StatePtr m_s;
  const FakeEndpoint m_e;
};

class FakeEnumerator : public AudioObject<DeviceEnumerator> {
 public:
  explicit FakeEnumerator(StatePtr s) : m_s(std::move(s)) {}
  HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask,
                             DeviceCollection **devices) override {
    if (!devices) return E_POINTER;
    std::vector<platform::ComPtr<Device>> out;
    {
      std::lock_guard lk(m_s->lock);
      if (HRESULT hr = m_s->TakeFailure(FakeOp::EnumEndpoints); FAILED(hr)) return hr;
      // Only active endpoints exist here, so a mask without DEVICE_STATE_ACTIVE yields an empty
      // collection; eAll takes both flows.
      if (stateMask & DEVICE_STATE_ACTIVE)
        for (auto &e : m_s->endpoints)
          if (e.flow == flow || flow == eAll)
            out.push_back(platform::ComPtr<Device>::Adopt(new FakeDevice(m_s, e)));
    }
    *devices = new DeviceList(std::move(out));
    return S_OK;
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, Device **device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (flow != eRender && flow != eCapture) return E_INVALIDARG;
    std::lock_guard lk(m_s->lock);
    if (HRESULT hr = m_s->TakeFailure(FakeOp::DefaultEndpoint); FAILED(hr)) return hr;
    // An empty default, a removed id or an id of the other flow all give ERROR_NOT_FOUND.
    const FakeEndpoint *e = m_s->FindLocked(m_s->defaults[flow]);
    if (!e || e->flow != flow) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *device = new FakeDevice(m_s, *e);
    return S_OK;
  }

 private:
  StatePtr m_s;
};

}  // namespace

FakeBackend::FakeBackend() : m_state(std::make_shared<State>()) {}
FakeBackend::~FakeBackend() = default;

namespace {
// Watchers of the fake's device list; the list is shared by every fake (tests use one at a time).
std::mutex g_watchLock;
// Weak pointers: a watcher stays registered only while the caller holds the handle WatchDevices
// returned.
std::vector<std::weak_ptr<std::function<void()>>> g_watchers;

// Live callbacks are copied under the lock and called after releasing it, so a callback may itself
// call WatchDevices.
void NotifyWatchers() {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  {
    std::lock_guard g(g_watchLock);
    for (auto &w : g_watchers)
      if (auto f = w.lock()) live.push_back(f);
  }
  for (auto &f : live) (*f)();
}
}  // namespace

std::shared_ptr<void> FakeBackend::WatchDevices(std::function<void()> onChange) {
  auto fn = std::make_shared<std::function<void()>>(std::move(onChange));
  std::lock_guard g(g_watchLock);
  // Expired watchers are pruned here, so the list does not grow with dropped handles.
  g_watchers.erase(std::remove_if(g_watchers.begin(), g_watchers.end(), [](auto &w) { return w.expired(); }),
                   g_watchers.end());
  g_watchers.push_back(fn);
  return fn;
}

void FakeBackend::AddEndpoint(const FakeEndpoint &endpoint) {
  {
    std::lock_guard lk(m_state->lock);
    m_state->endpoints.push_back(endpoint);
  }
  // Watchers run after the state lock is released, so they may enumerate the fake again.
  NotifyWatchers();
}

void FakeBackend::RemoveEndpoint(const std::string &id) {
  {
    std::lock_guard lk(m_state->lock);
    auto &v = m_state->endpoints;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const FakeEndpoint &e) { return e.id == id; }), v.end());
  }
  NotifyWatchers();
}

void FakeBackend::SetDefault(EDataFlow flow, const std::string &id) {
  std::lock_guard lk(m_state->lock);
  // Any flow other than eCapture is stored as the render default.
  m_state->defaults[flow == eCapture ? 1 : 0] = id;
}

void FakeBackend::FailOperation(FakeOp op, HRESULT hr, int count) {
  std::lock_guard lk(m_state->lock);
  // A zero count or a success code clears the scripted failure.
  if (count == 0 || SUCCEEDED(hr))
    m_state->failures.erase(op);
  else
    m_state->failures[op] = {hr, count};
}

void FakeBackend::SetSignal(const std::string &id, FakeSignal signal) {
  std::lock_guard lk(m_state->lock);
  m_state->contentBy[id] = std::move(signal);
}

void FakeBackend::SetStalled(const std::string &id, bool stalled) {
  std::lock_guard lk(m_state->lock);
  m_state->stalled[id] = stalled;
}

int FakeBackend::StreamsStarted(const std::string &id) const {
  std::lock_guard lk(m_state->lock);
  auto it = m_state->started.find(id);
  return it == m_state->started.end() ? 0 : it->second;
}

UINT64 FakeBackend::FramesRendered(const std::string &id) const {
  std::lock_guard lk(m_state->lock);
  auto it = m_state->rendered.find(id);
  return it == m_state->rendered.end() ? 0 : it->second;
}

DWORD FakeBackend::LastInitializeFlags(const std::string &id) const {
  std::lock_guard lk(m_state->lock);
  auto it = m_state->initFlags.find(id);
  return it == m_state->initFlags.end() ? 0 : it->second;
}

WAVEFORMATEX FakeBackend::LastInitializeFormat(const std::string &id) const {
  std::lock_guard lk(m_state->lock);
  auto it = m_state->initFormats.find(id);
  return it == m_state->initFormats.end() ? WAVEFORMATEX{} : it->second;
}

void ScriptFakeBackend(FakeBackend &fake, const std::string &script) {
  bool haveDefault[2] = {false, false};
  std::size_t pos = 0;
  // Using <= lets an entry after the last separator be read; pos then moves past the end and the
  // loop stops.
  while (pos <= script.size()) {
    std::size_t end = script.find_first_of(",;", pos);
    if (end == std::string::npos) end = script.size();
    const std::string entry = script.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string kind = entry.substr(0, eq);
    if (kind != "render" && kind != "capture") continue;
    FakeEndpoint e;
    e.flow = kind == "render" ? eRender : eCapture;
    std::string rest = entry.substr(eq + 1);
    double freq = 0;
    // Suffixes are cut from the end in the order ~, / then @. For "mic@44100/1~660" this gives 660
    // Hz, 1 channel, 44100 Hz and id "mic", so they must be written in the order @, /, ~.
    if (auto t = rest.find('~'); t != std::string::npos) {
      freq = std::atof(rest.c_str() + t + 1);
      rest.resize(t);
    }
    if (auto c = rest.find('/'); c != std::string::npos) {
      e.channels = WORD(std::atoi(rest.c_str() + c + 1));
      rest.resize(c);
    }
    if (auto r = rest.find('@'); r != std::string::npos) {
      e.rate = DWORD(std::atoi(rest.c_str() + r + 1));
      rest.resize(r);
    }
    // atoi yields 0 on a bad number, so a garbled rate or channel count fails these bounds and the
    // entry is skipped.
    if (rest.empty() || e.rate < 8000 || e.channels < 1 || e.channels > 8) continue;
    e.id = rest;
    e.name = QString::fromStdString(rest);
    fake.AddEndpoint(e);
    // haveDefault is indexed by flow, so only the first valid entry of each flow becomes its
    // default.
    if (!haveDefault[e.flow]) {
      fake.SetDefault(e.flow, e.id);
      haveDefault[e.flow] = true;
    }
    if (freq > 0) {
      fake.SetSignal(e.id, [freq](std::int16_t *out, UINT32 frames, WORD ch, DWORD rate, UINT64 first) {
        for (UINT32 i = 0; i < frames; ++i) {
          // Amplitude 8000 of 32768 is about -12 dBFS; the phase uses the device position, so the
          // sine continues across packets and stalls.
          const auto v = std::int16_t(8000 * std::sin(2 * M_PI * freq * double(first + i) / rate));
          for (WORD c = 0; c < ch; ++c) out[std::size_t(i) * ch + c] = v;
        }
        return DWORD(0);
      });
    }
  }
}

HRESULT FakeBackend::CreateEnumerator(DeviceEnumerator **enumerator) {
  if (!enumerator) return E_POINTER;
  // A failure injected for CreateEnumerator models an unreachable sound server.
  if (HRESULT hr = m_state->Fail(FakeOp::CreateEnumerator); FAILED(hr)) return hr;
  *enumerator = new FakeEnumerator(m_state);
  return S_OK;
}

}  // namespace platform::audio
