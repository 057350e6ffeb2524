// The conversion side of CAudioRecorder: a resampler thread per source whose capture format
// differs from the output format, and the mixer that pairs one chunk of each source when both
// record.
#include "engine/audiorecorder.h"

#include "engine/audioresampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using platform::ComPtr;
using platform::media::MediaBuffer;
using platform::media::Sample;

void CAudioRecorder::DoResampleAudio(CAudioCaptureContext &ctx) {
  HRESULT hr = S_OK;
  {
    CAudioResampler resampler;
    const UINT32 cbInput = UINT32(ctx.wfx.nBlockAlign) * ctx.wfx.nSamplesPerSec * 100 / 1000;
    hr = resampler.Init(ctx.wfx, m_wfx, cbInput);
    if (FAILED(hr)) {
      Report(hr, "DoResampleAudio", 789);
    } else {
      for (;;) {
        const DWORD w = platform::WaitForMultipleObjects({ctx.hResampleStopEvent.get(), ctx.hReadyEvent.get()},
                                                         false, platform::INFINITE_WAIT);
        if (w == platform::WAIT_OBJECT_0) break;
        if (w != platform::WAIT_OBJECT_0 + 1) {
          hr = E_FAIL;
          Report(hr, "DoResampleAudio", 798);
          break;
        }
        // Every chunk there is: the silence of a gap in the source comes as many chunks at once,
        // and after a microphone's last one no further wake may come.
        Sample *chunk = nullptr;
        while (ctx.pRawQueue->TakeSample(&chunk)) {
          hr = resampler.ProcessSample(chunk, ctx.pResampledQueue.get());
          if (FAILED(hr)) {
            Report(hr, "DoResampleAudio", 806);
            chunk->Release();
            break;
          }
          ctx.hResampledEvent->Set();
          chunk->Release();
        }
        if (FAILED(hr)) break;
      }
    }
  }  // the transform is released here
  if (FAILED(hr)) Notify();
}

void CAudioRecorder::DoMixAudio() {
  HRESULT hr = S_OK;
  const UINT32 frames = m_wfx.nSamplesPerSec * 100 / 1000;  // 4410 or 4800 per chunk
  const UINT32 samples = frames * m_wfx.nChannels;
  platform::Event *loopbackReady = m_phLoopbackReady;
  platform::Event *microphoneReady = m_phMicrophoneReady;
  Sample *system = nullptr;
  Sample *mic = nullptr;
  MediaBuffer *systemBuffer = nullptr;
  MediaBuffer *micBuffer = nullptr;
  bool systemLocked = false, micLocked = false;

  for (;;) {
    const DWORD w = platform::WaitForMultipleObjects({m_hMixStopEvent.get(), loopbackReady, microphoneReady}, false,
                                                     platform::INFINITE_WAIT);
    if (w == platform::WAIT_OBJECT_0) break;
    if (w != platform::WAIT_OBJECT_0 + 1 && w != platform::WAIT_OBJECT_0 + 2) {
      hr = E_FAIL;
      Report(hr, "DoMixAudio", 852);
      break;
    }
    // Both events may have been set; each wake takes whatever pairs are ready, strictly in order.
    bool failed = false;
    for (;;) {
      if (!system) m_pLoopbackQueue->TakeSample(&system);
      if (!mic) m_pMicrophoneQueue->TakeSample(&mic);
      if (!system || !mic) break;  // keep the one already held for the next wake
      BYTE *s = nullptr, *m = nullptr;
      DWORD cbSystem = 0, cbMic = 0;
      if (FAILED(hr = system->ConvertToContiguousBuffer(&systemBuffer))) {
        Report(hr, "DoMixAudio", 861);
        failed = true;
        break;
      }
      if (FAILED(hr = systemBuffer->Lock(&s, nullptr, &cbSystem))) {
        Report(hr, "DoMixAudio", 863);
        failed = true;
        break;
      }
      systemLocked = true;
      if (FAILED(hr = mic->ConvertToContiguousBuffer(&micBuffer))) {
        Report(hr, "DoMixAudio", 866);
        failed = true;
        break;
      }
      if (FAILED(hr = micBuffer->Lock(&m, nullptr, &cbMic))) {
        Report(hr, "DoMixAudio", 868);
        failed = true;
        break;
      }
      micLocked = true;
      // s + m / 2 (m / 2 truncated toward zero), saturated to the 16-bit range: a wrapped sum
      // would turn loud passages into clicks.
      const UINT32 n = std::min<UINT32>(samples, std::min(cbSystem, cbMic) / 2);
      for (UINT32 i = 0; i < n; ++i) {
        std::int16_t sv, mv;
        std::memcpy(&sv, s + 2 * i, 2);
        std::memcpy(&mv, m + 2 * i, 2);
        const int sum = std::clamp(int(sv) + int(mv) / 2, -32768, 32767);
        const std::int16_t out = std::int16_t(sum);
        std::memcpy(s + 2 * i, &out, 2);
      }
      systemLocked = false;
      if (FAILED(hr = systemBuffer->Unlock())) {
        Report(hr, "DoMixAudio", 893);
        failed = true;
        break;
      }
      micLocked = false;
      if (FAILED(hr = micBuffer->Unlock())) {
        Report(hr, "DoMixAudio", 897);
        failed = true;
        break;
      }
      m_pMixedQueue->AddSample(system);
      system->Release();
      mic->Release();
      systemBuffer->Release();
      micBuffer->Release();
      system = mic = nullptr;
      systemBuffer = micBuffer = nullptr;
    }
    if (failed) break;
  }

  if (systemLocked && systemBuffer) systemBuffer->Unlock();
  if (micLocked && micBuffer) micBuffer->Unlock();
  if (FAILED(hr)) Notify();
  if (systemBuffer) systemBuffer->Release();
  if (micBuffer) micBuffer->Release();
  if (system) system->Release();
  if (mic) mic->Release();
}
