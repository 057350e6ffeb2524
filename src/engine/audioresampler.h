#pragma once
// Converts 100 ms chunks of one PCM format into another with the media layer's resampler
// transform, and re-cuts the result into the output queue's chunks. Lives on a resampler
// thread's stack; one thread only.
#include "engine/samplequeue.h"
#include "platform/media/mediatype.h"
#include "platform/media/resampler.h"

class CAudioResampler {
 public:
  // Sets the transform up for the two formats; cbInputChunk is the size of every input chunk in
  // bytes. Reports nothing; the caller does.
  HRESULT Init(const WAVEFORMATEX &wfxIn, const WAVEFORMATEX &wfxOut, UINT32 cbInputChunk);
  // Pushes one input chunk through the transform and queues all the output (E_FAIL when the
  // transform accepts no input).
  HRESULT ProcessSample(platform::media::Sample *pSample, CSampleQueue *pQueue);

  // Bytes of every output buffer: one input chunk's output rounded up to whole frames, plus 16
  // frames to spare.
  static UINT32 OutputBufferSize(const WAVEFORMATEX &wfxIn, const WAVEFORMATEX &wfxOut, UINT32 cbInputChunk);

  platform::ComPtr<platform::media::AudioResampler> m_pTransform;
  UINT32 m_cbOutputBuffer = 0;
};

// A PCM (tag WAVE_FORMAT_PCM) or float media type from the fields of a wave format; the extension
// is never read. *ppType is null on failure.
HRESULT CreateAudioMediaType(const WAVEFORMATEX &wfx, platform::media::MediaType **ppType);
