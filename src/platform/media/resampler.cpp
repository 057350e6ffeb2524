/*
 * Wraps a libswresample context behind a transform-style interface for 16-bit PCM. The type
 * setters check and parse the PCM types into WAVEFORMATEX fields. Changing either type or the
 * filter length frees the context, and EnsureContext rebuilds it lazily on a start message,
 * ProcessInput or ProcessOutput. ProcessInput only parks one sample in m_pending. ProcessOutput
 * then pushes all of that sample through swr_convert into the caller's buffer and clears it, so
 * input and output calls alternate one to one.
 */
#include "platform/media/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <vector>

namespace platform::media {

namespace {

// Only audio/PCM with 1..8 channels, 1000..384000 Hz and 16 bits passes. f is written only after
// every check succeeds, so a rejected type leaves the earlier format in place even though the have
// flag drops. Example: stereo at 48,000 Hz gives block align 4 and 192,000 bytes per second.
HRESULT ReadPcm16(MediaType *type, WAVEFORMATEX *f) {
  if (!type) return E_POINTER;
  GUID major{}, sub{};
  UINT32 ch = 0, rate = 0, bits = 0;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub)) || sub != MFAudioFormat_PCM) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &ch)) || ch < 1 || ch > 8) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) || rate < 1000 || rate > 384000)
    return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) || bits != 16) return MF_E_INVALIDMEDIATYPE;
  f->wFormatTag = WAVE_FORMAT_PCM;
  f->nChannels = WORD(ch);
  f->nSamplesPerSec = rate;
  f->wBitsPerSample = 16;
  f->nBlockAlign = WORD(2 * ch);
  f->nAvgBytesPerSec = f->nBlockAlign * rate;
  return S_OK;
}

}  // namespace

AudioResampler::~AudioResampler() { FreeContext(); }

HRESULT AudioResampler::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void AudioResampler::FreeContext() {
  if (m_swr) swr_free(&m_swr);
  m_swr = nullptr;
}

HRESULT AudioResampler::SetInputType(DWORD streamId, MediaType *type, DWORD) {
  if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  HRESULT hr = ReadPcm16(type, &m_in);
  m_haveIn = SUCCEEDED(hr);
  // The context was built for the old formats, so it is dropped here. Any waiting m_pending sample
  // is kept and will be converted with the new formats.
  FreeContext();
  return hr;
}

HRESULT AudioResampler::SetOutputType(DWORD streamId, MediaType *type, DWORD) {
  if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  HRESULT hr = ReadPcm16(type, &m_out);
  m_haveOut = SUCCEEDED(hr);
  FreeContext();
  return hr;
}

HRESULT AudioResampler::SetHalfFilterLength(LONG length) {
  if (length < 1 || length > 128) return E_INVALIDARG;
  m_halfFilter = length;
  FreeContext();
  return S_OK;
}

// This is where new types and filter lengths take effect, because every setter and every flush
// frees the context.
HRESULT AudioResampler::EnsureContext() {
  if (m_swr) return S_OK;
  if (!m_haveIn || !m_haveOut) return MF_E_TRANSFORM_TYPE_NOT_SET;
  AVChannelLayout inLayout, outLayout;
  // Channel layouts come only from the channel counts, using the library's default layout for each
  // count.
  av_channel_layout_default(&inLayout, m_in.nChannels);
  av_channel_layout_default(&outLayout, m_out.nChannels);
  int rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, int(m_out.nSamplesPerSec), &inLayout,
                               AV_SAMPLE_FMT_S16, int(m_in.nSamplesPerSec), 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (rc < 0 || !m_swr) return E_OUTOFMEMORY;
  // The full filter length is twice the half length: 120 with the default of 60.
  av_opt_set_int(m_swr, "filter_size", 2 * m_halfFilter, 0);
  av_opt_set_int(m_swr, "phase_shift", 10, 0);
  av_opt_set_double(m_swr, "cutoff", 0.97, 0);
  av_opt_set_double(m_swr, "rematrix_maxval", 1.0, 0);  // a downmix never clips
  // Pinned matrix for the everyday cases (rows: output channels, columns: input channels).
  if (m_in.nChannels == 1 && m_out.nChannels == 2) {
    const double m[2] = {1.0, 1.0};
    // Mono to stereo uses one input column and row stride 1, so both output rows take the input at
    // gain 1.0. The matrix is set before swr_init so that initialisation uses it.
    swr_set_matrix(m_swr, m, 1);
  } else if (m_in.nChannels == 2 && m_out.nChannels == 1) {
    // Stereo to mono is one row with stride 2 and each input at 0.5. Left and right at full scale
    // with the same sign average to full scale without clipping.
    const double m[2] = {0.5, 0.5};
    swr_set_matrix(m_swr, m, 2);
  }
  // A failed init leaves no half-built context, so the next call starts again from scratch.
  if (swr_init(m_swr) < 0) {
    FreeContext();
    return MF_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT AudioResampler::ProcessMessage(MFT_MESSAGE_TYPE message, std::uintptr_t) {
  switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH:
      // Flush drops the waiting input and the context together with the frames its filter holds.
      // The next call rebuilds the context from the same types.
      m_pending = nullptr;
      FreeContext();  // drops frames held in the filter
      return S_OK;
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      // Building the context here makes a missing type show up at the start of streaming rather
      // than at the first sample.
      return EnsureContext();
    case MFT_MESSAGE_NOTIFY_END_STREAMING:
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
    // These messages do nothing, so frames held back by the filter are not pushed out.
    case MFT_MESSAGE_COMMAND_DRAIN:
      return S_OK;
  }
  // Any value outside the listed messages gets E_INVALIDARG.
  return E_INVALIDARG;
}

HRESULT AudioResampler::GetInputStatus(DWORD streamId, DWORD *flags) {
  if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!flags) return E_POINTER;
  if (!m_haveIn || !m_haveOut) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = m_pending ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
  return S_OK;
}

HRESULT AudioResampler::ProcessInput(DWORD streamId, Sample *sample, DWORD) {
  if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!sample) return E_POINTER;
  // The context check comes before the busy check. A missing type therefore reports
  // MF_E_TRANSFORM_TYPE_NOT_SET even while a sample waits.
  if (HRESULT hr = EnsureContext(); FAILED(hr)) return hr;
  if (m_pending) return MF_E_NOTACCEPTING;
  // Only a reference is kept here; the data is read later in ProcessOutput.
  m_pending = sample;
  return S_OK;
}

HRESULT AudioResampler::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers, DWORD *status) {
  if (!buffers || count != 1 || !status) return E_INVALIDARG;
  *status = 0;
  buffers[0].dwStatus = 0;
  if (HRESULT hr = EnsureContext(); FAILED(hr)) return hr;
  if (!buffers[0].pSample) return E_INVALIDARG;
  ComPtr<MediaBuffer> out;
  HRESULT hr = buffers[0].pSample->GetBufferByIndex(0, &out);
  if (FAILED(hr)) return hr;
  BYTE *outData = nullptr;
  DWORD outMax = 0;
  hr = out->Lock(&outData, &outMax, nullptr);
  if (FAILED(hr)) return hr;
  // Output capacity is counted in whole frames. A 4000-byte buffer with stereo output (block align
  // 4) holds 1000 frames, and any trailing partial frame is left unused.
  const int outFrames = int(outMax / m_out.nBlockAlign);

  // The pending input (all of it goes into the converter now); without input, only what the
  // converter already holds comes out.
  ComPtr<MediaBuffer> in;
  BYTE *inData = nullptr;
  DWORD inLen = 0;
  // With no pending sample, swr_convert gets this non-null plane and zero input frames, so it
  // returns only frames it already holds.
  static const BYTE kNone[2] = {0, 0};
  const uint8_t *inPlanes[1] = {kNone};
  int inFrames = 0;
  if (m_pending) {
    hr = m_pending->ConvertToContiguousBuffer(&in);
    if (SUCCEEDED(hr)) hr = in->Lock(&inData, nullptr, &inLen);
    if (FAILED(hr)) {
      out->Unlock();
      m_pending = nullptr;
      return hr;
    }
    inPlanes[0] = inData;
    // Example: 4410 bytes of mono input (block align 2) is 2205 frames.
    inFrames = int(inLen / m_in.nBlockAlign);
  }
  uint8_t *outPlanes[1] = {outData};
  // All of the input goes in at once. Output that does not fit in outFrames stays inside the
  // converter and comes out with later calls.
  const int got = swr_convert(m_swr, outPlanes, outFrames, inPlanes, inFrames);
  if (in) in->Unlock();
  // Once conversion has been reached, the input is released whatever the result, so the transform
  // accepts new input afterwards.
  m_pending = nullptr;
  out->Unlock();
  if (got < 0) return E_FAIL;
  if (got == 0) return MF_E_TRANSFORM_NEED_MORE_INPUT;
  // The length is set in bytes: 1000 stereo frames give 4000.
  return out->SetCurrentLength(DWORD(got) * m_out.nBlockAlign);
}

HRESULT CreateAudioResampler(AudioResampler **out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) AudioResampler;
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::media
