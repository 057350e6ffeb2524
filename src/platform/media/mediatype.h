#pragma once
// Media types: an attribute store that describes one stream's format (MF_MT_* keys).
#include "platform/media/attributes.h"
#include "platform/media/waveformat.h"

namespace platform::media {

class MediaType : public Attributes {
 public:
  static ComPtr<MediaType> Create();

  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  HRESULT GetMajorType(GUID *major) const;
  // Compressed unless MF_MT_COMPRESSED says otherwise or the subtype is a raw audio or video one.
  HRESULT IsCompressedFormat(BOOL *compressed) const;

 protected:
  MediaType() = default;
};

HRESULT CreateMediaType(MediaType **out);

// Describes PCM or float audio from a wave-format record of cbSize bytes (at least 18; 40 for the
// extensible form): major type, subtype, channels, rate, byte rate, block alignment, bits, all
// samples independent, and for the extensible form the valid bits and channel mask. Any items
// already in the type stay unless overwritten.
HRESULT InitMediaTypeFromWaveFormatEx(MediaType *type, const WAVEFORMATEX *format, UINT32 cbSize);

// The reverse, for PCM or float types: fills a plain record (or an extensible one when the type
// has a channel mask and more than two channels or more than 16 valid bits).
HRESULT WaveFormatFromMediaType(const MediaType *type, WAVEFORMATEXTENSIBLE *format, UINT32 *cbSize);

}  // namespace platform::media
