// The capture side of CAudioRecorder: the play-silence thread that keeps the system-audio endpoint
// running, loopback capture polled on a timer at half the device period, and event-driven
// microphone capture. Each writes 16-bit PCM (or silence) into its source's raw queue and sets the
// source's ready event.
//
// Whatever a device does, each source's raw queue follows the recording's clock: what the device
// delivered, and silence for the time in which it delivered nothing (a suspended device, one that
// failed, one that never started). So one source that stops never holds the mixer's pairs back,
// and at Stop the sound reaches the last frame.
#include "engine/audiorecorder.h"
#include "engine/timerresolution.h"

#include "platform/audio/mmcss.h"
#include "platform/base/clock.h"
#include "platform/base/logging.h"

#include <algorithm>
#include <atomic>

using platform::ComPtr;
namespace pa = platform::audio;

namespace {

VORLIX_LOGGING_CATEGORY(lcCapture, "vorlix.audiorecorder")

// A packet is silence only when the engine says so and nothing else (flags exactly SILENT); a
// silent packet with a discontinuity keeps the bytes the engine delivered.
bool IsSilentPacket(DWORD flags) { return flags == pa::AUDCLNT_BUFFERFLAGS_SILENT; }

// Longest gap in a stream's device position that is filled with silence (frames: seconds × rate),
// beyond what already stands in for it; a position that jumps further is not trusted.
constexpr UINT64 kMaxGapSeconds = 10;
// A microphone without an event, and a silent stream without a render event, for this long of the
// thread's own waiting has failed (ms).
constexpr DWORD kDeviceTimeoutMs = 2000;
// Device waits run in slices of this length (ms). A slice counts this much of a time-out however
// long it really took, so that a stall of the program itself (stopped, or starved of CPU) is no
// time-out: what the device delivered meanwhile is waiting when the slice ends.
constexpr DWORD kWaitSliceMs = 100;
// A device without events (microphone) or render events (the system sink) for this much of its
// thread's waiting stands still (suspended): its time is silence from then on (ms). A running
// device has a clock of events even while it hands its sound over in bursts (some sources deliver
// seconds at a time), so bursts are never taken for silence.
constexpr DWORD kStillAfterMs = 300;
// A source that delivers more than this beyond its usual place on the clock (the clock less its
// delivery latency) after silence was written for it has come back with sound of the time the
// silence stands for (ms).
constexpr DWORD kAheadToleranceMs = 10;

// Keeps a source's sound on the recording's clock. Two kinds of stand-in silence:
// - A gap in the device position: the position of a packet counts the frames of the stream's time,
//   including time in which the source delivered nothing (suspended or stalled); the frames of
//   such a gap are written as silence before the packet, so that what comes after it lands where
//   it belongs.
// - Keeping up: a source whose device stands still (suspended, failed, never started) gets
//   silence up to now on the wall clock (timeGetTime), counted from its origin: the start of its
//   first packet's sound, or the stream's start when silence came first.
// Silence written while keeping up is owed back: a later position gap pays for it first, and a
// source that then runs more than kAheadToleranceMs ahead of its usual place on the clock (the
// clock less the latency it had while running) has the surplus left out of its next packets,
// until it has delivered a second of sound since. Used by one capture thread only.
class SourceClock {
 public:
  SourceClock(const WAVEFORMATEX &wfx, DWORD threadStartedMs)
      : m_wfx(wfx), m_streamStarted(threadStartedMs) {}

  // The device's stream started now (timeGetTime).
  void StreamStarted(DWORD nowMs) { m_streamStarted = nowMs; }

  // Before the packet of `frames` frames at device position `position`, delivered at nowMs, is
  // written: writes the silence that goes in front of it and gives the number of its first frames
  // to leave out (*skip), already stood in for.
  HRESULT BeforePacket(CSampleQueue &queue, UINT64 position, UINT32 frames, DWORD nowMs, UINT32 *skip) {
    *skip = 0;
    if (!m_started) {
      // The sound of the first packet began that long ago, but not before the stream started (some
      // sources hand over seconds at a time).
      const DWORD held = DWORD(std::min<std::uint64_t>(std::uint64_t(frames) * 1000 / Rate(),
                                                       DWORD(nowMs - m_streamStarted)));
      m_origin = nowMs - held;
      m_started = true;
    }
    UINT64 gap = 0;
    if (m_positioned && position > m_next) gap = position - m_next;
    else if (!m_positioned && m_owedFrames != 0) gap = position;  // positions count from the stream's start
    if (gap > kMaxGapSeconds * Rate() + m_owedFrames) gap = 0;  // not trusted
    const UINT64 paid = std::min(gap, m_owedFrames);
    m_owedFrames -= paid;
    gap -= paid;
    m_positioned = true;
    m_next = position + frames;
    HRESULT hr = WriteSilence(queue, gap);
    m_gapFrames += gap;
    if (FAILED(hr)) return hr;
    m_writtenFrames += gap;
    const UINT64 dueNow = DueFrames(nowMs);
    if (m_owedFrames == 0) {
      // Running on its own: how far its sound trails the clock as it arrives (the delivery's
      // latency), which a source that comes back after keep-up silence returns to.
      const UINT64 after = m_writtenFrames + frames;
      const UINT64 lag = dueNow > after ? dueNow - after : 0;
      m_lagFrames = m_lagFrames == 0 ? lag : (m_lagFrames * 7 + lag) / 8;  // smoothed over ~8 packets
    } else {
      // Sound that only arrived late (the program's own sound thread stood still, the device ran
      // on) comes with no gap in its position: the silence written meanwhile stands for it, so
      // what reaches past the clock less the usual latency is left out.
      const UINT64 due = dueNow - std::min(dueNow, m_lagFrames) + UINT64(kAheadToleranceMs) * Rate() / 1000;
      const UINT64 after = m_writtenFrames + frames;
      if (after > due) {
        *skip = UINT32(std::min<UINT64>({after - due, m_owedFrames, frames}));
        m_owedFrames -= *skip;
        m_skippedFrames += *skip;
      }
    }
    m_writtenFrames += frames - *skip;
    m_sinceKeepUp += frames;
    if (m_sinceKeepUp >= Rate()) m_owedFrames = 0;  // settled: the device runs on its own again
    return S_OK;
  }

  // Writes a packet of `frames` frames (`data` and its engine flags as captured) at device
  // position `position`, delivered at nowMs: the silence that goes in front of it, then its sound
  // less the frames that silence already stood in for. An empty packet writes nothing.
  HRESULT WritePacket(CSampleQueue &queue, const BYTE *data, DWORD flags, UINT32 frames, UINT64 position, DWORD nowMs) {
    if (frames == 0) return S_OK;
    UINT32 skip = 0;
    HRESULT hr = BeforePacket(queue, position, frames, nowMs, &skip);
    if (FAILED(hr)) return hr;
    const UINT32 blockAlign = m_wfx.nBlockAlign;
    return queue.Write(IsSilentPacket(flags) || !data ? nullptr : data + std::size_t(skip) * blockAlign,
                       blockAlign * (frames - skip));
  }

  // The device stands still: writes silence up to nowMs. *wrote tells whether anything was
  // written.
  HRESULT KeepUp(CSampleQueue &queue, DWORD nowMs, bool *wrote) {
    *wrote = false;
    if (!m_started) {
      m_origin = m_streamStarted;
      m_started = true;
    }
    const UINT64 due = DueFrames(nowMs);
    if (due <= m_writtenFrames) return S_OK;
    const UINT64 frames = due - m_writtenFrames;
    HRESULT hr = WriteSilence(queue, frames);
    if (FAILED(hr)) return hr;
    m_writtenFrames += frames;
    m_owedFrames += frames;
    m_keptUpFrames += frames;
    m_sinceKeepUp = 0;
    *wrote = true;
    return S_OK;
  }

  DWORD OriginMs() const { return m_origin; }
  void Log(const char *source) const {
    if (m_gapFrames || m_keptUpFrames || m_skippedFrames)
      qCInfo(lcCapture) << source << ":" << m_gapFrames << "silent frames filled in for gaps," << m_keptUpFrames
                        << "while it delivered nothing," << m_skippedFrames << "late frames left out";
  }

 private:
  UINT64 Rate() const { return m_wfx.nSamplesPerSec ? m_wfx.nSamplesPerSec : 1; }
  // Frames of the source's time from its origin to nowMs.
  UINT64 DueFrames(DWORD nowMs) const {
    const LONG ms = LONG(nowMs - m_origin);
    return ms > 0 ? UINT64(ms) * Rate() / 1000 : 0;
  }
  // In pieces of at most a second: the queue takes a 32-bit byte count.
  HRESULT WriteSilence(CSampleQueue &queue, UINT64 frames) {
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && frames != 0) {
      const UINT64 piece = std::min<UINT64>(frames, Rate());
      hr = queue.Write(nullptr, UINT32(piece) * m_wfx.nBlockAlign);
      frames -= piece;
    }
    return hr;
  }

  const WAVEFORMATEX m_wfx;
  DWORD m_streamStarted;
  bool m_started = false;      // m_origin is known
  DWORD m_origin = 0;          // timeGetTime of the source's first frame
  bool m_positioned = false;   // a packet with a device position came
  UINT64 m_next = 0;           // device position of the frame after the last packet
  UINT64 m_writtenFrames = 0;  // everything written into the queue, silence included
  UINT64 m_owedFrames = 0;     // keep-up silence not yet paid back
  UINT64 m_lagFrames = 0;      // how far the sound trailed the clock while the device ran (smoothed)
  UINT64 m_sinceKeepUp = 0;    // frames delivered since the last keep-up
  UINT64 m_gapFrames = 0, m_keptUpFrames = 0, m_skippedFrames = 0;  // for the log
};

// After its thread failed, a source is silence on the clock until its stop event ends the thread
// (the failure stops the recording meanwhile): the other source's sound and the picture go on with
// it. noteStart gets the source's origin whenever silence was written.
template <typename NoteStart>
void KeepSilentUntilStop(CAudioCaptureContext &ctx, SourceClock &clock, NoteStart noteStart) {
  for (;;) {
    bool wrote = false;
    if (FAILED(clock.KeepUp(*ctx.pRawQueue, timeGetTime(), &wrote))) return;
    if (wrote) {
      noteStart(clock.OriginMs());
      ctx.hReadyEvent->Set();
    }
    if (platform::WaitForSingleObject(*ctx.hStopEvent, kWaitSliceMs) == platform::WAIT_OBJECT_0) return;
  }
}

// timeGetTime until which the device waits stand still (tests only); 0: none.
std::atomic<DWORD> g_stallDeviceWaitsUntil{0};

}  // namespace

void CAudioRecorder::StallDeviceWaitsForTests(DWORD ms) {
  DWORD until = ms ? timeGetTime() + ms : 0;
  if (ms && until == 0) until = 1;
  g_stallDeviceWaitsUntil = until;
}

DWORD CAudioRecorder::WaitForDevice(const std::vector<platform::Waitable *> &objects, DWORD timeoutMs) {
  if (const DWORD until = g_stallDeviceWaitsUntil.load(); until != 0) {
    const LONG left = LONG(until - timeGetTime());
    if (left > 0) {
      platform::Sleep(DWORD(left));
      if (timeoutMs != platform::INFINITE_WAIT) return platform::WAIT_TIMEOUT;
    }
  }
  return platform::WaitForMultipleObjects(objects, false, timeoutMs);
}

void CAudioRecorder::DoPlaySilence(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoPlaySilence", 438);
    m_bSinkStill = true;
    Notify();
    return;
  }
  ComPtr<pa::Device> device;
  ComPtr<pa::AudioClient> client;
  ComPtr<pa::RenderClient> render;
  WAVEFORMATEX *mix = nullptr;
  std::unique_ptr<platform::Event> renderEvent;
  bool started = false;
  UINT32 bufferFrames = 0;
  BYTE *data = nullptr;

  [&] {
    hr = GetDeviceById(eRender, ChosenEndpointId(TRUE), &device);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 444);
    hr = device->ActivateAudioClient(&client);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 448);
    hr = client->GetMixFormat(&mix);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 452);
    // Hidden session: the silent stream does not show in volume mixers (flags 0x20040000).
    hr = client->Initialize(pa::AUDCLNT_SHAREMODE_SHARED,
                            pa::AUDCLNT_STREAMFLAGS_EVENTCALLBACK | pa::AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE, 0, 0,
                            mix, nullptr);
    pa::FreeWaveFormat(mix);
    mix = nullptr;
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 458);
    hr = client->GetBufferSize(&bufferFrames);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 466);
    hr = client->GetRenderClient(&render);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 470);
    renderEvent.reset(new (std::nothrow) platform::Event(false, false));
    if (!renderEvent) {
      hr = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
      return Report(hr, "DoPlaySilence", 474);
    }
    hr = client->SetEventHandle(renderEvent.get());
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 478);
    hr = render->GetBuffer(bufferFrames, &data);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 483);
    hr = render->ReleaseBuffer(bufferFrames, pa::AUDCLNT_BUFFERFLAGS_SILENT);
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 487);
    hr = client->Start();
    if (FAILED(hr)) return Report(hr, "DoPlaySilence", 491);
    started = true;
    ctx.hSilenceStartedEvent->Set();
    DWORD waitedMs = 0;  // without a render event, counted in slices
    for (;;) {
      const DWORD w = WaitForDevice({ctx.hSilenceStopEvent.get(), renderEvent.get()}, kWaitSliceMs);
      if (w == platform::WAIT_OBJECT_0) return;
      UINT32 padding = 0;
      if (w == platform::WAIT_TIMEOUT) {
        // Room in the buffer when the wait ends means the endpoint plays on (the program itself
        // stood still): no time-out.
        hr = client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return Report(hr, "DoPlaySilence", 516);
        if (padding >= bufferFrames) {
          waitedMs += kWaitSliceMs;
          if (waitedMs >= kStillAfterMs) m_bSinkStill = true;
          if (waitedMs < kDeviceTimeoutMs) continue;
          hr = E_FAIL;
          return Report(hr, "DoPlaySilence", 504);
        }
      } else if (w != platform::WAIT_OBJECT_0 + 1) {
        hr = E_FAIL;
        return Report(hr, "DoPlaySilence", 504);
      } else {
        hr = client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return Report(hr, "DoPlaySilence", 516);
      }
      waitedMs = 0;
      m_bSinkStill = false;
      const UINT32 frames = bufferFrames - std::min(padding, bufferFrames);
      hr = render->GetBuffer(frames, &data);
      if (FAILED(hr)) return Report(hr, "DoPlaySilence", 520);
      hr = render->ReleaseBuffer(frames, pa::AUDCLNT_BUFFERFLAGS_SILENT);
      if (FAILED(hr)) return Report(hr, "DoPlaySilence", 537);
    }
  }();

  if (client && started) client->Stop();
  renderEvent.reset();
  if (mix) pa::FreeWaveFormat(mix);
  pa::AvRevertMmThreadCharacteristics(hTask);
  if (FAILED(hr)) {
    m_bSinkStill = true;  // no clock of the sink any more: loopback that delivers nothing is silence
    Notify();
  }
  render = nullptr;
  client = nullptr;
  device = nullptr;
}

void CAudioRecorder::DoCaptureLoopback(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  SourceClock clock(ctx.wfx, timeGetTime());
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoCaptureLoopback", 580);
    Notify();
    KeepSilentUntilStop(ctx, clock, [this](DWORD origin) { NoteSoundStart(origin); });
    return;
  }
  ComPtr<pa::CaptureClient> capture;
  std::unique_ptr<platform::WaitableTimer> timer;
  bool started = false;

  [&] {
    pa::REFERENCE_TIME period = 0;
    hr = ctx.pAudioClient->GetDevicePeriod(&period, nullptr);
    if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 585);
    hr = ctx.pAudioClient->GetCaptureClient(&capture);
    if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 589);
    timer.reset(new (std::nothrow) platform::WaitableTimer);
    if (!timer) {
      hr = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
      return Report(hr, "DoCaptureLoopback", 593);
    }
    // Half the device period: 5 ms for the usual 10 ms. A period below 2 ms would give 0 ms, a
    // timer that fires only once and so stops capture; it polls every millisecond then instead.
    const std::int64_t half = period / 2;
    LONG periodMs = LONG(half / 10000);
    if (periodMs < 1) periodMs = 1;
    timer->Set(-half, periodMs);
    hr = ctx.pAudioClient->Start();
    if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 604);
    started = true;
    clock.StreamStarted(timeGetTime());
    UINT32 packetFrames = 0;
    hr = capture->GetNextPacketSize(&packetFrames);
    for (;;) {
      if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 616);
      UINT32 total = 0;
      while (packetFrames != 0) {
        BYTE *data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 position = 0;
        hr = capture->GetBuffer(&data, &frames, &flags, &position, nullptr);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 628);
        total += frames;
        hr = clock.WritePacket(*ctx.pRawQueue, data, flags, frames, position, timeGetTime());
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 637);
        hr = capture->ReleaseBuffer(frames);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 640);
        hr = capture->GetNextPacketSize(&packetFrames);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 643);
      }
      bool wrote = total != 0;
      if (total == 0 && m_bSinkStill.load()) {
        // The sink stands still (no render events for the silent stream, or that stream failed):
        // its time is silence.
        hr = clock.KeepUp(*ctx.pRawQueue, timeGetTime(), &wrote);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 637);
      }
      if (wrote) {
        NoteSoundStart(clock.OriginMs());
        ctx.hReadyEvent->Set();
      }
      const DWORD w = WaitForDevice({ctx.hStopEvent.get(), timer.get()}, platform::INFINITE_WAIT);
      if (w == platform::WAIT_OBJECT_0) return;
      if (w != platform::WAIT_OBJECT_0 + 1) {
        hr = E_FAIL;
        return Report(hr, "DoCaptureLoopback", 652);
      }
      hr = capture->GetNextPacketSize(&packetFrames);
    }
  }();

  if (started) ctx.pAudioClient->Stop();
  clock.Log("system audio");
  if (timer) timer->Cancel();
  timer.reset();
  pa::AvRevertMmThreadCharacteristics(hTask);
  capture = nullptr;
  if (FAILED(hr)) {
    Notify();
    KeepSilentUntilStop(ctx, clock, [this](DWORD origin) { NoteSoundStart(origin); });
  }
}

void CAudioRecorder::DoCaptureMicrophone(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  SourceClock clock(ctx.wfx, timeGetTime());
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoCaptureMicrophone", 696);
    Notify();
    KeepSilentUntilStop(ctx, clock, [this](DWORD origin) { NoteSoundStart(origin); });
    return;
  }
  ComPtr<pa::CaptureClient> capture;
  std::unique_ptr<platform::Event> captureEvent;
  bool started = false;

  [&] {
    captureEvent.reset(new (std::nothrow) platform::Event(false, false));
    if (!captureEvent) {
      hr = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
      return Report(hr, "DoCaptureMicrophone", 700);
    }
    hr = ctx.pAudioClient->SetEventHandle(captureEvent.get());
    if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 704);
    hr = ctx.pAudioClient->GetCaptureClient(&capture);
    if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 708);
    hr = ctx.pAudioClient->Start();
    if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 712);
    started = true;
    clock.StreamStarted(timeGetTime());
    DWORD waitedMs = 0;  // without an event, counted in slices
    for (;;) {
      const DWORD w = WaitForDevice({ctx.hStopEvent.get(), captureEvent.get()}, kWaitSliceMs);
      if (w == platform::WAIT_OBJECT_0) return;
      if (w == platform::WAIT_TIMEOUT) {
        // Sound waiting when the wait ends is no time-out (the program itself stood still).
        UINT32 waiting = 0;
        hr = capture->GetNextPacketSize(&waiting);
        if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 731);
        if (waiting == 0) {
          waitedMs += kWaitSliceMs;
          // A device that stands still is silence on the clock; after 2 s it has failed, and the
          // sound up to the failure stays in the recording, and the other source's with it.
          bool wrote = false;
          if (waitedMs >= kStillAfterMs) hr = clock.KeepUp(*ctx.pRawQueue, timeGetTime(), &wrote);
          if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 738);
          if (wrote) {
            NoteSoundStart(clock.OriginMs());
            ctx.hReadyEvent->Set();
          }
          if (waitedMs < kDeviceTimeoutMs) continue;
          hr = E_FAIL;
          return Report(hr, "DoCaptureMicrophone", 723);
        }
      } else if (w != platform::WAIT_OBJECT_0 + 1) {
        hr = E_FAIL;
        return Report(hr, "DoCaptureMicrophone", 723);
      }
      waitedMs = 0;
      // Every packet there is: after the program stood still several may wait behind one event.
      for (bool more = true; more;) {
        BYTE *data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 position = 0;
        hr = capture->GetBuffer(&data, &frames, &flags, &position, nullptr);
        if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 731);
        hr = clock.WritePacket(*ctx.pRawQueue, data, flags, frames, position, timeGetTime());
        if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 738);
        hr = capture->ReleaseBuffer(frames);
        if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 742);
        if (frames != 0) NoteSoundStart(clock.OriginMs());
        ctx.hReadyEvent->Set();
        UINT32 waiting = 0;
        more = frames != 0 && SUCCEEDED(capture->GetNextPacketSize(&waiting)) && waiting != 0;
      }
    }
  }();

  if (started) ctx.pAudioClient->Stop();
  clock.Log("microphone");
  captureEvent.reset();
  pa::AvRevertMmThreadCharacteristics(hTask);
  capture = nullptr;
  if (FAILED(hr)) {
    Notify();
    KeepSilentUntilStop(ctx, clock, [this](DWORD origin) { NoteSoundStart(origin); });
  }
}
