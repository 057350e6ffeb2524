#pragma once
// One audio source of a recording (system audio or microphone): its threads, events, audio
// client, capture format and queues. All fields are null or zero while the source is not set up.
// The user-interface thread sets the fields up and clears them (CAudioRecorder); the source's
// threads only read them while they run.
#include "engine/audiothread.h"
#include "engine/samplequeue.h"
#include "platform/audio/coreaudio.h"
#include "platform/base/sync.h"

#include <memory>

struct CAudioCaptureContext {
  std::unique_ptr<CAudioThread> hThread;                // capture thread
  std::unique_ptr<platform::Event> hStopEvent;          // auto-reset; ends the capture thread
  std::unique_ptr<platform::Event> hReadyEvent;         // auto-reset; captured data was queued
  WAVEFORMATEX wfx{};                                   // capture format: 16-bit PCM, mix rate and channels
  platform::ComPtr<platform::audio::AudioClient> pAudioClient;  // the source's audio client
  std::unique_ptr<CSampleQueue> pRawQueue;              // captured PCM, 100 ms chunks of wfx
  std::unique_ptr<CAudioThread> hSilenceThread;         // play-silence thread (system audio only)
  std::unique_ptr<platform::Event> hSilenceStartedEvent;  // auto-reset; the silent stream runs
  std::unique_ptr<platform::Event> hSilenceStopEvent;   // auto-reset; ends the play-silence thread
  std::unique_ptr<CAudioThread> hResampleThread;        // resampler thread, when wfx differs from the output
  std::unique_ptr<platform::Event> hResampledEvent;     // auto-reset; a chunk was converted
  std::unique_ptr<platform::Event> hResampleStopEvent;  // auto-reset; ends the resampler thread
  std::unique_ptr<CSampleQueue> pResampledQueue;        // converted audio, 100 ms chunks of the output format

  // Everything back to null or zero (no thread may be running).
  void Clear() { *this = CAudioCaptureContext(); }
};
