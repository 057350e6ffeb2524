#pragma once
// A 16-bit interleaved PCM playback stream on the default output, part of the program's audio
// session (its volume and mute follow the session, see sessionvolume.h). Used by the media player
// as its clock: Played100ns() is the amount of written audio that has been heard.
//
// One thread writes (Write blocks until the data is taken or Abort is called); any thread may
// cork, flush or read the clock.
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct pa_stream;
struct pa_threaded_mainloop;

namespace platform::audio {

class PlaybackStream {
 public:
  // AUDCLNT_E_SERVICE_NOT_RUNNING without a server; AUDCLNT_E_DEVICE_INVALIDATED when the stream
  // cannot be opened.
  static HRESULT Create(int sampleRate, int channels, std::unique_ptr<PlaybackStream> *out);
  ~PlaybackStream();

  // Writes all bytes (whole frames). S_FALSE when Abort() interrupted it; a failure when the
  // stream broke (the server went away).
  HRESULT Write(const void *data, size_t bytes);
  // Makes a blocked or future Write return S_FALSE until ClearAbort().
  void Abort();
  void ClearAbort();
  // Pauses or resumes playback; the clock stands still while corked.
  void Cork(bool cork);
  // Drops what is written but not yet heard and restarts the clock at 0.
  void Flush();
  // Starts playing what is written even when it is less than the server waits for before it
  // starts (at the end of the data, or after an underrun near it).
  void Trigger();
  // 100 ns of audio heard since the last Flush (written minus what is still queued).
  std::int64_t Played100ns();
  // 100 ns of audio written since the last Flush.
  std::int64_t Written100ns() const;
  std::uint32_t SinkInputIndex() const { return m_index; }
  bool Broken() const;

 private:
  PlaybackStream() = default;
  static void OnState(pa_stream *s, void *self);
  static void OnWrite(pa_stream *s, size_t n, void *self);

  pa_threaded_mainloop *m_loop = nullptr;
  pa_stream *m_stream = nullptr;
  int m_rate = 48000;
  int m_frameBytes = 4;
  std::uint32_t m_index = 0xFFFFFFFFu;
  std::atomic<std::int64_t> m_writtenFrames{0};
  std::atomic<bool> m_abort{false};
};

}  // namespace platform::audio
