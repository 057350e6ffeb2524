/*
 * Plays 16-bit little-endian interleaved PCM through a main loop and context taken from
 * SessionPulse, and serves as a clock. Create connects the stream with the session's current
 * volume and mute, then waits under the loop's lock until it is ready. The state and write
 * callbacks only signal the loop, which wakes Create and a Write blocked on a full buffer. Write
 * counts the frames it hands over. Played100ns subtracts the server's reported latency from that
 * count. Every call into the stream takes the loop's lock through Locked.
 */
#include "platform/audio/playbackstream.h"

#include "platform/audio/sessionvolume.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace platform::audio {
namespace {
// Holds the main loop's lock for its scope; pa_threaded_mainloop_wait inside that scope releases
// the lock while it waits and takes it back.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop *l) : m_l(l) { pa_threaded_mainloop_lock(m_l); }
  ~Locked() { pa_threaded_mainloop_unlock(m_l); }

 private:
  pa_threaded_mainloop *m_l;
};
}  // namespace

HRESULT PlaybackStream::Create(int sampleRate, int channels, std::unique_ptr<PlaybackStream> *out) {
  if (!out || sampleRate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX)) return E_INVALIDARG;
  pa_threaded_mainloop *loop = nullptr;
  pa_context *ctx = nullptr;
  if (!SessionPulse(&loop, &ctx)) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  std::unique_ptr<PlaybackStream> p(new PlaybackStream);
  p->m_loop = loop;
  p->m_rate = sampleRate;
  // Two bytes per S16 sample, so a stereo frame is 4 bytes.
  p->m_frameBytes = 2 * channels;
  pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(sampleRate), std::uint8_t(channels)};
  float level;
  bool mute;
  SessionVolumeNow(&level, &mute);
  Locked lock(loop);
  p->m_stream = pa_stream_new(ctx, "Playback", &spec, nullptr);
  if (!p->m_stream) return AUDCLNT_E_DEVICE_INVALIDATED;
  // The callbacks get the raw object; the destructor clears them before the stream goes away.
  pa_stream_set_state_callback(p->m_stream, &PlaybackStream::OnState, p.get());
  pa_stream_set_write_callback(p->m_stream, &PlaybackStream::OnWrite, p.get());
  // ~40 ms queued ahead: short enough for a responsive clock, long enough for a loaded machine.
  pa_buffer_attr attr;
  attr.maxlength = std::uint32_t(-1);
  // At 48000 Hz stereo this is 1920 frames, or 7680 bytes.
  attr.tlength = std::uint32_t(pa_usec_to_bytes(40000, &spec));
  attr.prebuf = std::uint32_t(-1);
  attr.minreq = std::uint32_t(-1);
  attr.fragsize = std::uint32_t(-1);
  pa_cvolume cv;
  // Scales the session level to PulseAudio volume with rounding: 0.5 gives 32768.
  pa_cvolume_set(&cv, spec.channels, pa_volume_t(level * PA_VOLUME_NORM + 0.5f));
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC |
                                       (mute ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED));
  if (pa_stream_connect_playback(p->m_stream, nullptr, &attr, flags, &cv, nullptr) < 0)
    return AUDCLNT_E_DEVICE_INVALIDATED;
  // Each state change signals the loop; a state that is not good, such as failed or terminated,
  // ends the wait with an error.
  for (;;) {
    pa_stream_state_t st = pa_stream_get_state(p->m_stream);
    if (st == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(st)) return AUDCLNT_E_DEVICE_INVALIDATED;
    pa_threaded_mainloop_wait(loop);
  }
  p->m_index = pa_stream_get_index(p->m_stream);
  RegisterSessionStream(p->m_index, channels, level, mute);
  *out = std::move(p);
  return S_OK;
}

PlaybackStream::~PlaybackStream() {
  if (!m_stream) return;
  // 0xFFFFFFFF means Create never reached registration.
  if (m_index != 0xFFFFFFFFu) UnregisterSessionStream(m_index);
  Locked lock(m_loop);
  pa_stream_set_state_callback(m_stream, nullptr, nullptr);
  pa_stream_set_write_callback(m_stream, nullptr, nullptr);
  pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
}

void PlaybackStream::OnState(pa_stream *, void *self) {
  pa_threaded_mainloop_signal(static_cast<PlaybackStream *>(self)->m_loop, 0);
}
void PlaybackStream::OnWrite(pa_stream *, size_t, void *self) {
  pa_threaded_mainloop_signal(static_cast<PlaybackStream *>(self)->m_loop, 0);
}

bool PlaybackStream::Broken() const {
  Locked lock(m_loop);
  return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

HRESULT PlaybackStream::Write(const void *data, size_t bytes) {
  const auto *p = static_cast<const std::uint8_t *>(data);
  Locked lock(m_loop);
  while (bytes > 0) {
    if (m_abort) return S_FALSE;
    // The state is checked again after every wait, so a stream that breaks mid-write ends the
    // call.
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return AUDCLNT_E_DEVICE_INVALIDATED;
    size_t n = pa_stream_writable_size(m_stream);
    // size_t(-1) is PulseAudio's error value here.
    if (n == size_t(-1)) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (n == 0) {
      pa_threaded_mainloop_wait(m_loop);
      continue;
    }
    n = std::min(n, bytes);
    // The size is trimmed to whole frames. If less than one frame is writable, one frame (or what
    // remains) is written anyway: with 2 writable bytes and 4-byte frames, 4 bytes are written.
    n -= n % size_t(m_frameBytes);
    if (n == 0) n = std::min(bytes, size_t(m_frameBytes));
    if (pa_stream_write(m_stream, p, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
    m_writtenFrames += std::int64_t(n / size_t(m_frameBytes));
    p += n;
    bytes -= n;
  }
  return S_OK;
}

void PlaybackStream::Abort() {
  m_abort = true;
  Locked lock(m_loop);
  // Signalling under the lock wakes a Write waiting in pa_threaded_mainloop_wait so that it sees
  // m_abort.
  pa_threaded_mainloop_signal(m_loop, 0);
}
void PlaybackStream::ClearAbort() { m_abort = false; }

void PlaybackStream::Cork(bool cork) {
  Locked lock(m_loop);
  pa_operation *op = pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

void PlaybackStream::Flush() {
  Locked lock(m_loop);
  pa_operation *op = pa_stream_flush(m_stream, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  m_writtenFrames = 0;
}

void PlaybackStream::Trigger() {
  Locked lock(m_loop);
  pa_operation *op = pa_stream_trigger(m_stream, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

// 48000 frames at 48000 Hz gives 10,000,000, one second.
std::int64_t PlaybackStream::Written100ns() const { return m_writtenFrames.load() * 10000000 / m_rate; }

std::int64_t PlaybackStream::Played100ns() {
  const std::int64_t written = Written100ns();
  pa_usec_t lat = 0;
  int neg = 0;
  {
    Locked lock(m_loop);
    if (pa_stream_get_latency(m_stream, &lat, &neg) < 0) lat = 0;
  }
  // Latency is in microseconds, so multiplying by 10 gives 100 ns units. Negative latency counts
  // as nothing queued, and the result is clamped at 0.
  std::int64_t queued = neg ? 0 : std::int64_t(lat) * 10;
  return written > queued ? written - queued : 0;
}

}  // namespace platform::audio
