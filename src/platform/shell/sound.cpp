/*
 * Plays the start and stop chimes without blocking the caller. PlaySound counts the request under
 * g_mutex and starts a detached thread running Play. Play opens the default render device in
 * shared mode as 16-bit PCM at the device's rate and channel count, fills it from Synthesise and
 * polls until the sound drains or a deadline passes. g_playing counts threads still running; each
 * one decrements it and notifies g_idle on exit, which is what WaitForSoundsIdle waits for.
 * g_played and g_last are only read back by the test accessors.
 */
#include "platform/shell/sound.h"

#include "platform/audio/coreaudio.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::shell {
namespace {

std::mutex g_mutex;
std::condition_variable g_idle;
int g_playing = 0;
int g_played = 0;
UINT g_last = 0;

// Two notes of 125 ms each with a short fade at both ends of each note, at `rate` Hz, `channels`
// interleaved 16-bit samples.
std::vector<std::int16_t> Synthesise(UINT id, DWORD rate, WORD channels) {
  // The start sound rises from 660 to 880 Hz; any other id (the stop sound) plays the same notes
  // falling.
  const double notes[2][2] = {{660.0, 880.0}, {880.0, 660.0}};
  const double *f = notes[id == IDR_WAVE_START ? 0 : 1];
  // Each note lasts one eighth of a second: at 48000 Hz that is 6000 frames, so the buffer holds
  // 12000 frames of `channels` samples each.
  const int perNote = int(rate / 8);
  std::vector<std::int16_t> pcm(std::size_t(perNote) * 2 * channels);
  const int fade = int(rate / 200);  // 5 ms
  for (int n = 0; n < 2; ++n) {
    for (int i = 0; i < perNote; ++i) {
      double gain = 0.3;
      // Linear ramps in and out over `fade` samples (240 at 48000 Hz) avoid clicks at the note
      // edges.
      if (i < fade) gain *= double(i) / fade;
      if (perNote - i < fade) gain *= double(perNote - i) / fade;
      const double v = gain * std::sin(2.0 * M_PI * f[n] * i / rate);
      // With a gain of at most 0.3, the peak stays near 9830, far from the 16-bit limit.
      const auto s = std::int16_t(std::lround(v * 32767.0));
      // Every channel of a frame gets the same sample.
      for (int c = 0; c < channels; ++c) pcm[(std::size_t(n) * perNote + i) * channels + c] = s;
    }
  }
  return pcm;
}

void Play(UINT id) {
  using namespace platform::audio;
  ComPtr<DeviceEnumerator> devices;
  ComPtr<Device> device;
  ComPtr<AudioClient> client;
  ComPtr<RenderClient> render;
  WAVEFORMATEX *mix = nullptr;
  // Any failure to reach the device ends playback silently; the calling thread still decrements
  // g_playing afterwards.
  if (FAILED(CreateDeviceEnumerator(&devices)) ||
      FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) ||
      FAILED(device->ActivateAudioClient(&client)) || FAILED(client->GetMixFormat(&mix)))
    return;
  WAVEFORMATEX pcmFormat;
  pcmFormat.wFormatTag = WAVE_FORMAT_PCM;
  // Only the channel count and rate come from the mix format. Samples are always 16-bit integers,
  // so a frame is 2 bytes per channel.
  pcmFormat.nChannels = mix->nChannels;
  pcmFormat.nSamplesPerSec = mix->nSamplesPerSec;
  pcmFormat.wBitsPerSample = 16;
  pcmFormat.nBlockAlign = WORD(pcmFormat.nChannels * 2);
  pcmFormat.nAvgBytesPerSec = pcmFormat.nSamplesPerSec * pcmFormat.nBlockAlign;
  FreeWaveFormat(mix);
  if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 5000000, 0, &pcmFormat, nullptr)) ||
      FAILED(client->GetRenderClient(&render)))
    return;
  UINT32 bufferFrames = 0;
  if (FAILED(client->GetBufferSize(&bufferFrames)) || bufferFrames == 0) return;
  const std::vector<std::int16_t> pcm =
      Synthesise(id, pcmFormat.nSamplesPerSec, pcmFormat.nChannels);
  const UINT32 totalFrames = UINT32(pcm.size() / pcmFormat.nChannels);
  UINT32 written = 0;
  bool started = false;
  // Servers with long latencies (null sinks report seconds) may keep frames queued long after they
  // were played: stop at the sound's own length plus a margin at the latest.
  const auto soundLength = std::chrono::milliseconds(1000LL * totalFrames / pcmFormat.nSamplesPerSec);
  // For a 0.25 s chime the loop gives up 550 ms after it starts, even if frames are still queued.
  const auto deadline = std::chrono::steady_clock::now() + soundLength + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    UINT32 padding = 0;
    if (FAILED(client->GetCurrentPadding(&padding))) break;
    // Once every frame is written, the loop only waits for the padding (frames still queued) to
    // reach zero.
    if (written >= totalFrames) {
      if (padding == 0) break;  // drained
    } else if (padding < bufferFrames) {
      const UINT32 n = std::min(bufferFrames - padding, totalFrames - written);
      BYTE *data = nullptr;
      if (FAILED(render->GetBuffer(n, &data))) break;
      std::memcpy(data, pcm.data() + std::size_t(written) * pcmFormat.nChannels,
                  std::size_t(n) * pcmFormat.nBlockAlign);
      if (FAILED(render->ReleaseBuffer(n, 0))) break;
      written += n;
    }
    // The stream starts once, after the first pass has had its chance to fill the buffer, so it
    // does not begin empty.
    if (!started) {
      if (FAILED(client->Start())) break;
      started = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The stream is also stopped when the deadline cuts off queued frames.
  if (started) client->Stop();
}

}  // namespace

BOOL PlaySound(UINT id, DWORD flags) {
  // Unknown ids are refused before anything is counted.
  if (id != IDR_WAVE_START && id != IDR_WAVE_STOP) return FALSE;
  {
    std::lock_guard lock(g_mutex);
    // Only SND_NOWAIT is looked at here. Counting before the thread starts lets WaitForSoundsIdle
    // see the sound at once.
    if ((flags & SND_NOWAIT) && g_playing > 0) return FALSE;
    ++g_playing;
    ++g_played;
    g_last = id;
  }
  // Detached: the thread touches only globals that last for the process, and no one joins it.
  std::thread([id] {
    Play(id);
    std::lock_guard lock(g_mutex);
    --g_playing;
    g_idle.notify_all();
  }).detach();
  return TRUE;
}

int PlayedSoundCount() {
  std::lock_guard lock(g_mutex);
  return g_played;
}

UINT LastPlayedSound() {
  std::lock_guard lock(g_mutex);
  return g_last;
}

bool WaitForSoundsIdle(int timeoutMs) {
  std::unique_lock lock(g_mutex);
  // The predicate is checked again on every wake-up. The call returns true at once when nothing is
  // playing, and false when the time runs out with a sound still going.
  return g_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_playing == 0; });
}

}  // namespace platform::shell
