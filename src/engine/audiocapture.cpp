// The capture side of CAudioRecorder: the play-silence thread that keeps the system-audio endpoint
// running, loopback capture polled on a timer at half the device period, and event-driven
// microphone capture. Each writes 16-bit PCM (or silence) into its source's raw queue and sets the
// source's ready event.
#include "engine/audiorecorder.h"
#include "engine/timerresolution.h"

#include "platform/audio/mmcss.h"
#include "platform/base/logging.h"

#include <algorithm>

using platform::ComPtr;
namespace pa = platform::audio;

namespace {

VORLIX_LOGGING_CATEGORY(lcCapture, "vorlix.audiorecorder")

// A packet is silence only when the engine says so and nothing else (flags exactly SILENT); a
// silent packet with a discontinuity keeps the bytes the engine delivered.
bool IsSilentPacket(DWORD flags) { return flags == pa::AUDCLNT_BUFFERFLAGS_SILENT; }

// Longest gap in a stream's device position that is filled with silence (frames: seconds × rate).
// A microphone that delivers no event for 2 s ends its thread, so real gaps stay below this; a
// position that jumps further is not trusted.
constexpr UINT64 kMaxGapSeconds = 10;
// A microphone that delivers no event for this long has failed (ms).
constexpr DWORD kMicrophoneTimeoutMs = 2000;

// Keeps a source's sound on the recording's clock. The device position of a packet counts the
// frames of the stream's time, including time in which the source delivered nothing (suspended or
// stalled); the frames of such a gap are written as silence before the packet, so that what comes
// after it lands where it belongs. Used by one capture thread only.
class GapFiller {
 public:
  // Before the packet of `frames` frames at `position` is written: the silence that goes in front
  // of it. S_OK with nothing written for the first packet and for packets that follow on.
  HRESULT Fill(CSampleQueue &queue, UINT64 position, UINT32 frames, const WAVEFORMATEX &wfx) {
    HRESULT hr = S_OK;
    if (m_started && position > m_next && position - m_next <= kMaxGapSeconds * wfx.nSamplesPerSec) {
      UINT64 gap = position - m_next;
      m_filledFrames += gap;
      // In pieces of at most a second: the queue takes a 32-bit byte count.
      while (SUCCEEDED(hr) && gap != 0) {
        const UINT64 piece = std::min<UINT64>(gap, wfx.nSamplesPerSec);
        hr = queue.Write(nullptr, UINT32(piece) * wfx.nBlockAlign);
        gap -= piece;
      }
    }
    m_started = true;
    m_next = position + frames;
    return hr;
  }
  UINT64 FilledFrames() const { return m_filledFrames; }
  bool Started() const { return m_started; }

 private:
  bool m_started = false;
  UINT64 m_next = 0;  // device position of the frame after the last packet
  UINT64 m_filledFrames = 0;
};

}  // namespace

void CAudioRecorder::DoPlaySilence(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoPlaySilence", 438);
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
    for (;;) {
      const DWORD w = platform::WaitForMultipleObjects({ctx.hSilenceStopEvent.get(), renderEvent.get()}, false, 2000);
      if (w == platform::WAIT_OBJECT_0) return;
      if (w != platform::WAIT_OBJECT_0 + 1) {
        hr = E_FAIL;
        return Report(hr, "DoPlaySilence", 504);
      }
      UINT32 padding = 0;
      hr = client->GetCurrentPadding(&padding);
      if (FAILED(hr)) return Report(hr, "DoPlaySilence", 516);
      const UINT32 frames = bufferFrames - padding;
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
  if (FAILED(hr)) Notify();
  render = nullptr;
  client = nullptr;
  device = nullptr;
}

void CAudioRecorder::DoCaptureLoopback(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoCaptureLoopback", 580);
    Notify();
    return;
  }
  ComPtr<pa::CaptureClient> capture;
  std::unique_ptr<platform::WaitableTimer> timer;
  bool started = false;
  GapFiller gaps;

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
    const DWORD streamStarted = timeGetTime();
    const UINT32 blockAlign = ctx.wfx.nBlockAlign;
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
        if (frames != 0) hr = gaps.Fill(*ctx.pRawQueue, position, frames, ctx.wfx);
        if (SUCCEEDED(hr)) hr = ctx.pRawQueue->Write(IsSilentPacket(flags) ? nullptr : data, blockAlign * frames);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 637);
        hr = capture->ReleaseBuffer(frames);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 640);
        hr = capture->GetNextPacketSize(&packetFrames);
        if (FAILED(hr)) return Report(hr, "DoCaptureLoopback", 643);
      }
      if (total != 0) {
        NoteSoundStart(total, ctx.wfx, streamStarted);
        ctx.hReadyEvent->Set();
      }
      const DWORD w = platform::WaitForMultipleObjects({ctx.hStopEvent.get(), timer.get()}, false,
                                                       platform::INFINITE_WAIT);
      if (w == platform::WAIT_OBJECT_0) return;
      if (w != platform::WAIT_OBJECT_0 + 1) {
        hr = E_FAIL;
        return Report(hr, "DoCaptureLoopback", 652);
      }
      hr = capture->GetNextPacketSize(&packetFrames);
    }
  }();

  if (started) ctx.pAudioClient->Stop();
  if (gaps.FilledFrames() != 0)
    qCInfo(lcCapture) << "system audio:" << gaps.FilledFrames() << "silent frames filled in for gaps";
  if (timer) timer->Cancel();
  timer.reset();
  pa::AvRevertMmThreadCharacteristics(hTask);
  if (FAILED(hr)) Notify();
  capture = nullptr;
}

void CAudioRecorder::DoCaptureMicrophone(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  DWORD taskIndex = 0;
  pa::HANDLE_MMCSS hTask = pa::AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  if (!hTask) {
    Report(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "DoCaptureMicrophone", 696);
    Notify();
    return;
  }
  ComPtr<pa::CaptureClient> capture;
  std::unique_ptr<platform::Event> captureEvent;
  bool started = false;
  GapFiller gaps;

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
    const DWORD streamStarted = timeGetTime();
    const UINT32 blockAlign = ctx.wfx.nBlockAlign;
    for (;;) {
      const DWORD w = platform::WaitForMultipleObjects({ctx.hStopEvent.get(), captureEvent.get()}, false,
                                                       kMicrophoneTimeoutMs);
      if (w == platform::WAIT_OBJECT_0) return;
      if (w != platform::WAIT_OBJECT_0 + 1) {
        // The time waited is silence, so that the sound up to the failure stays in the recording
        // (with system sound the mixer pairs it with what that source captured meanwhile). A
        // failed write changes nothing: the thread fails anyway.
        if (w == platform::WAIT_TIMEOUT && gaps.Started() &&
            SUCCEEDED(ctx.pRawQueue->Write(
                nullptr, UINT32(std::uint64_t(ctx.wfx.nSamplesPerSec) * kMicrophoneTimeoutMs / 1000) * blockAlign)))
          ctx.hReadyEvent->Set();
        hr = E_FAIL;
        return Report(hr, "DoCaptureMicrophone", 723);
      }
      BYTE *data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      UINT64 position = 0;
      hr = capture->GetBuffer(&data, &frames, &flags, &position, nullptr);
      if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 731);
      if (frames != 0) hr = gaps.Fill(*ctx.pRawQueue, position, frames, ctx.wfx);
      if (SUCCEEDED(hr)) hr = ctx.pRawQueue->Write(IsSilentPacket(flags) ? nullptr : data, blockAlign * frames);
      if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 738);
      hr = capture->ReleaseBuffer(frames);
      if (FAILED(hr)) return Report(hr, "DoCaptureMicrophone", 742);
      if (frames != 0) NoteSoundStart(frames, ctx.wfx, streamStarted);
      ctx.hReadyEvent->Set();
    }
  }();

  if (started) ctx.pAudioClient->Stop();
  if (gaps.FilledFrames() != 0)
    qCInfo(lcCapture) << "microphone:" << gaps.FilledFrames() << "silent frames filled in for gaps";
  captureEvent.reset();
  pa::AvRevertMmThreadCharacteristics(hTask);
  if (FAILED(hr)) Notify();
  capture = nullptr;
}
