/*
 * Wraps the media layer's resampler transform. Init describes both formats as media types and
 * readies the transform for streaming. ProcessSample feeds in one input chunk and drains every
 * output buffer into a CSampleQueue, where OutputBufferSize gives each buffer enough room for one
 * chunk's output with frames to spare.
 */
#include "engine/audioresampler.h"

using platform::ComPtr;
using namespace platform::media;

// Each setter runs only when every earlier step succeeded. The type is handed out only on full
// success; otherwise the ComPtr releases it. Any tag other than WAVE_FORMAT_PCM is described as
// float.
HRESULT CreateAudioMediaType(const WAVEFORMATEX &wfx, MediaType **ppType) {
  if (!ppType) return E_POINTER;
  *ppType = nullptr;
  ComPtr<MediaType> type;
  HRESULT hr = CreateMediaType(&type);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr))
    hr = type->SetGUID(MF_MT_SUBTYPE, wfx.wFormatTag == WAVE_FORMAT_PCM ? MFAudioFormat_PCM : MFAudioFormat_Float);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, wfx.nChannels);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, wfx.nSamplesPerSec);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, wfx.nBlockAlign);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wfx.nAvgBytesPerSec);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, wfx.wBitsPerSample);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) *ppType = type.Detach();
  return hr;
}

// Example: 100 ms of 48000 Hz stereo (19200 bytes) converted to 44100 Hz stereo gives b = 4,
// inRate 192000, outRate 176400 and x = 17640. That is already a whole number of frames, and
// adding 64 gives 17704 bytes.
UINT32 CAudioResampler::OutputBufferSize(const WAVEFORMATEX &wfxIn, const WAVEFORMATEX &wfxOut,
                                         UINT32 cbInputChunk) {
  const UINT64 b = UINT64(wfxOut.wBitsPerSample) * wfxOut.nChannels / 8;
  const UINT64 inRate = UINT64(wfxIn.wBitsPerSample) * wfxIn.nChannels / 8 * wfxIn.nSamplesPerSec;
  const UINT64 outRate = b * wfxOut.nSamplesPerSec;
  const UINT64 x = UINT64(cbInputChunk) * outRate / inRate;
  return UINT32(((x + b - 1) - ((x + b - 1) % b)) + 16 * b);
}

HRESULT CAudioResampler::Init(const WAVEFORMATEX &wfxIn, const WAVEFORMATEX &wfxOut, UINT32 cbInputChunk) {
  m_cbOutputBuffer = OutputBufferSize(wfxIn, wfxOut, cbInputChunk);
  m_pTransform = nullptr;
  HRESULT hr = CreateAudioResampler(&m_pTransform);
  ComPtr<MediaType> inType, outType;
  if (SUCCEEDED(hr)) hr = CreateAudioMediaType(wfxIn, &inType);
  if (SUCCEEDED(hr)) hr = m_pTransform->SetInputType(0, inType, 0);
  if (SUCCEEDED(hr)) hr = CreateAudioMediaType(wfxOut, &outType);
  if (SUCCEEDED(hr)) hr = m_pTransform->SetOutputType(0, outType, 0);
  if (SUCCEEDED(hr)) hr = m_pTransform->SetHalfFilterLength(60);
  // Flush, begin streaming and start of stream are sent in this order before any input arrives.
  if (SUCCEEDED(hr)) hr = m_pTransform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
  if (SUCCEEDED(hr)) hr = m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  if (SUCCEEDED(hr)) hr = m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return hr;
}

HRESULT CAudioResampler::ProcessSample(Sample *pSample, CSampleQueue *pQueue) {
  if (!m_pTransform) return MF_E_NOT_INITIALIZED;
  DWORD status = 0;
  HRESULT hr = m_pTransform->GetInputStatus(0, &status);
  if (FAILED(hr)) return hr;
  // A status of 0 means the transform takes no input now, and the call returns E_FAIL.
  if (status == 0) return E_FAIL;
  hr = m_pTransform->ProcessInput(0, pSample, 0);
  if (FAILED(hr)) return hr;
  // Output is pulled until the transform asks for more input, which ends the call with S_OK. A
  // fresh sample and buffer are made for each pull.
  for (;;) {
    ComPtr<Sample> out;
    ComPtr<MediaBuffer> buf;
    hr = CreateSample(&out);
    if (SUCCEEDED(hr)) hr = CreateMemoryBuffer(m_cbOutputBuffer, &buf);
    if (SUCCEEDED(hr)) hr = out->AddBuffer(buf);
    if (FAILED(hr)) return hr;
    MFT_OUTPUT_DATA_BUFFER odb;
    odb.dwStreamID = 0;
    odb.pSample = out;
    DWORD st = 0;
    hr = m_pTransform->ProcessOutput(0, 1, &odb, &st);
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return S_OK;
    if (FAILED(hr)) return hr;
    ComPtr<MediaBuffer> contiguous;
    DWORD len = 0;
    hr = out->ConvertToContiguousBuffer(&contiguous);
    if (SUCCEEDED(hr)) hr = contiguous->GetCurrentLength(&len);
    if (FAILED(hr)) return hr;
    // When the queue holds no partial chunk and the output is exactly one chunk, the sample is
    // queued whole. Otherwise its bytes are copied in through Write, which re-cuts them into the
    // queue's chunks.
    if (pQueue->m_cbFilled == 0 && len == pQueue->m_cbChunk) {
      pQueue->AddSample(out);  // exactly one chunk: handed on without copying
    } else {
      BYTE *data = nullptr;
      hr = contiguous->Lock(&data, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      hr = pQueue->Write(data, len);
      contiguous->Unlock();
      if (FAILED(hr)) return hr;
    }
  }
}
