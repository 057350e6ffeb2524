#pragma once
// PCM and float sample-format descriptions as the audio and media layers exchange them. The layout
// matches the classic packed wave-format records (18 and 40 bytes), because code that hands a
// format on passes its size along with it ("a format size of 18 bytes").
#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag = 0;
  WORD nChannels = 0;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;  // nBlockAlign * nSamplesPerSec
  WORD nBlockAlign = 0;       // bytes of one frame (all channels of one sample instant)
  WORD wBitsPerSample = 0;
  WORD cbSize = 0;            // bytes of extension that follow (22 for the extensible form)
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples{};
  DWORD dwChannelMask = 0;
  GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

// Sub-formats of the extensible form.
constexpr GUID KSDATAFORMAT_SUBTYPE_PCM =
    MakeGuid(0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT =
    MakeGuid(0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// Speaker positions of the channel mask.
constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_FRONT_CENTER = 0x4;
constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;
constexpr DWORD SPEAKER_BACK_LEFT = 0x10;
constexpr DWORD SPEAKER_BACK_RIGHT = 0x20;
