/*
 * Implements media types on the attribute store and converts audio types to and from wave-format
 * records. IsCompressedFormat answers from MF_MT_COMPRESSED or else from the subtype.
 * InitMediaTypeFromWaveFormatEx and WaveFormatFromMediaType map PCM and float audio in both
 * directions, using the extensible record to carry valid bits and the channel mask.
 */
#include "platform/media/mediatype.h"

namespace platform::media {

ComPtr<MediaType> MediaType::Create() { return ComPtr<MediaType>::Adopt(new MediaType()); }

// Answers IID_MediaType itself and leaves every other id, IID_IUnknown included, to Attributes.
HRESULT MediaType::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_MediaType) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  return Attributes::QueryInterface(riid, ppv);
}

HRESULT MediaType::GetMajorType(GUID *major) const { return GetGUID(MF_MT_MAJOR_TYPE, major); }

HRESULT MediaType::IsCompressedFormat(BOOL *compressed) const {
  if (!compressed) return E_POINTER;
  UINT32 flag = 0;
  // An explicit flag wins: 0 makes even H.264 count as uncompressed. Without the flag, a missing
  // subtype fails, and any subtype outside the raw list, such as H.264 or AAC, counts as
  // compressed.
  if (SUCCEEDED(GetUINT32(MF_MT_COMPRESSED, &flag))) {
    *compressed = flag ? TRUE : FALSE;
    return S_OK;
  }
  GUID sub;
  HRESULT hr = GetGUID(MF_MT_SUBTYPE, &sub);
  if (FAILED(hr)) return hr;
  const bool raw = sub == MFVideoFormat_RGB32 || sub == MFVideoFormat_ARGB32 || sub == MFVideoFormat_NV12 ||
                   sub == MFVideoFormat_YUY2 || sub == MFVideoFormat_YV12 || sub == MFVideoFormat_I420 ||
                   sub == MFAudioFormat_PCM || sub == MFAudioFormat_Float;
  *compressed = raw ? FALSE : TRUE;
  return S_OK;
}

HRESULT CreateMediaType(MediaType **out) {
  if (!out) return E_POINTER;
  *out = MediaType::Create().Detach();
  return S_OK;
}

HRESULT InitMediaTypeFromWaveFormatEx(MediaType *type, const WAVEFORMATEX *format, UINT32 cbSize) {
  if (!type || !format) return E_POINTER;
  if (cbSize < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->nBlockAlign == 0) return E_INVALIDARG;
  GUID subtype;
  const WAVEFORMATEXTENSIBLE *ext = nullptr;
  switch (format->wFormatTag) {
    case WAVE_FORMAT_PCM: subtype = MFAudioFormat_PCM; break;
    case WAVE_FORMAT_IEEE_FLOAT: subtype = MFAudioFormat_Float; break;
    case WAVE_FORMAT_EXTENSIBLE:
      // The extensible record must be fully present, both by the caller's size and by its own
      // cbSize of at least 22 extra bytes. Its SubFormat is compared with this layer's PCM and
      // float subtypes, so other identifiers are rejected.
      if (cbSize < sizeof(WAVEFORMATEXTENSIBLE) || format->cbSize < 22) return E_INVALIDARG;
      ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format);
      subtype = ext->SubFormat;
      if (subtype != MFAudioFormat_PCM && subtype != MFAudioFormat_Float) return MF_E_INVALIDMEDIATYPE;
      break;
    default: return MF_E_INVALIDMEDIATYPE;
  }
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, format->nChannels);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, format->nSamplesPerSec);
  type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, format->nAvgBytesPerSec);
  type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, format->nBlockAlign);
  type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, format->wBitsPerSample);
  type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  if (ext) {
    type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, ext->Samples.wValidBitsPerSample);
    type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, ext->dwChannelMask);
  }
  return S_OK;
}

HRESULT WaveFormatFromMediaType(const MediaType *type, WAVEFORMATEXTENSIBLE *format, UINT32 *cbSize) {
  if (!type || !format || !cbSize) return E_POINTER;
  GUID major, sub;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub)) || (sub != MFAudioFormat_PCM && sub != MFAudioFormat_Float))
    return MF_E_INVALIDMEDIATYPE;
  UINT32 channels = 0, rate = 0, bits = 0;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) || !channels || !rate || !bits)
    return MF_E_INVALIDMEDIATYPE;
  *format = WAVEFORMATEXTENSIBLE{};
  WAVEFORMATEX &f = format->Format;
  f.wFormatTag = sub == MFAudioFormat_PCM ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = WORD(bits);
  // Missing items are derived. For example, 2 channels of 16 bits give a block alignment of 2*16/8
  // = 4, and at 48000 Hz a byte rate of 48000*4 = 192000.
  f.nBlockAlign = WORD(GetAttributeUINT32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8));
  f.nAvgBytesPerSec = GetAttributeUINT32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, rate * f.nBlockAlign);
  const UINT32 valid = GetAttributeUINT32(type, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, bits);
  UINT32 mask = 0;
  // The extensible form needs a channel mask plus one of: more than two channels, valid bits that
  // differ from bits, or more than 16 bits. For example, 24-bit stereo with a mask becomes
  // extensible, while 16-bit stereo with a mask keeps the plain form and drops the mask.
  if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_CHANNEL_MASK, &mask)) && (channels > 2 || valid != bits || bits > 16)) {
    format->Samples.wValidBitsPerSample = WORD(valid);
    format->dwChannelMask = mask;
    format->SubFormat = sub;
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.cbSize = 22;
    *cbSize = sizeof(WAVEFORMATEXTENSIBLE);
  } else {
    *cbSize = sizeof(WAVEFORMATEX);
  }
  return S_OK;
}

}  // namespace platform::media
