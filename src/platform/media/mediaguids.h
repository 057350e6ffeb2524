#pragma once
// Identifiers of the media layer: major types, subtypes, attribute keys and the interface ids of
// its objects. The values are this program's own; only their identity matters (nothing stores or
// shows them), except that subtypes built from a four-character code keep that code in Data1 so a
// V4L2 or FFmpeg fourcc maps onto a subtype without a table.
#include "platform/base/guid.h"

#include <cstdint>

namespace platform::media {

// Every key and type of the layer: Data1 = a serial number, fixed tail.
constexpr GUID MediaGuid(std::uint32_t serial, std::uint16_t group) {
  return MakeGuid(serial, group, 0x564C, 0x8A, 0x1E, 0x56, 0x4F, 0x52, 0x4C, 0x49, 0x58);
}

// A subtype named by a four-character code (e.g. 'H264', 'NV12').
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
         (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}
constexpr GUID SubtypeFromFourCC(std::uint32_t fourcc) {
  return MakeGuid(fourcc, 0x0000, 0x0010, 0x8A, 0x1E, 0x56, 0x4F, 0x52, 0x4C, 0x49, 0x58);
}
constexpr bool IsFourCCSubtype(const GUID &g) {
  return g.Data2 == 0 && g.Data3 == 0x0010 && g.Data4[0] == 0x8A && g.Data4[1] == 0x1E;
}

// Groups of MediaGuid values.
constexpr std::uint16_t kGroupMajorType = 1;
constexpr std::uint16_t kGroupMediaTypeKey = 2;
constexpr std::uint16_t kGroupSampleKey = 3;
constexpr std::uint16_t kGroupWriterKey = 4;
constexpr std::uint16_t kGroupInterface = 5;
constexpr std::uint16_t kGroupMisc = 6;

}  // namespace platform::media

// Major types.
inline constexpr GUID MFMediaType_Video = platform::media::MediaGuid(1, platform::media::kGroupMajorType);
inline constexpr GUID MFMediaType_Audio = platform::media::MediaGuid(2, platform::media::kGroupMajorType);

// Video subtypes. RGB32 and ARGB32 are 32-bit pixels in the byte order blue, green, red, fourth byte.
inline constexpr GUID MFVideoFormat_RGB32 = platform::media::SubtypeFromFourCC(22);   // not a fourcc
inline constexpr GUID MFVideoFormat_ARGB32 = platform::media::SubtypeFromFourCC(21);  // not a fourcc
inline constexpr GUID MFVideoFormat_H264 = platform::media::SubtypeFromFourCC(platform::media::FourCC('H', '2', '6', '4'));
inline constexpr GUID MFVideoFormat_NV12 = platform::media::SubtypeFromFourCC(platform::media::FourCC('N', 'V', '1', '2'));
inline constexpr GUID MFVideoFormat_YUY2 = platform::media::SubtypeFromFourCC(platform::media::FourCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MFVideoFormat_YV12 = platform::media::SubtypeFromFourCC(platform::media::FourCC('Y', 'V', '1', '2'));
inline constexpr GUID MFVideoFormat_I420 = platform::media::SubtypeFromFourCC(platform::media::FourCC('I', '4', '2', '0'));
inline constexpr GUID MFVideoFormat_MJPG = platform::media::SubtypeFromFourCC(platform::media::FourCC('M', 'J', 'P', 'G'));

// Audio subtypes; the numbers are the wave-format tags.
inline constexpr GUID MFAudioFormat_PCM = platform::media::SubtypeFromFourCC(0x0001);
inline constexpr GUID MFAudioFormat_Float = platform::media::SubtypeFromFourCC(0x0003);
inline constexpr GUID MFAudioFormat_AAC = platform::media::SubtypeFromFourCC(0x1610);
inline constexpr GUID MFAudioFormat_WMAudio_Lossless = platform::media::SubtypeFromFourCC(0x0163);

// Media-type attribute keys.
#define VORLIX_MT_KEY(name, n) inline constexpr GUID name = platform::media::MediaGuid(n, platform::media::kGroupMediaTypeKey)
VORLIX_MT_KEY(MF_MT_MAJOR_TYPE, 1);                      // GUID
VORLIX_MT_KEY(MF_MT_SUBTYPE, 2);                         // GUID
VORLIX_MT_KEY(MF_MT_ALL_SAMPLES_INDEPENDENT, 3);         // UINT32 (BOOL)
VORLIX_MT_KEY(MF_MT_FIXED_SIZE_SAMPLES, 4);              // UINT32 (BOOL)
VORLIX_MT_KEY(MF_MT_COMPRESSED, 5);                      // UINT32 (BOOL)
VORLIX_MT_KEY(MF_MT_SAMPLE_SIZE, 6);                     // UINT32 bytes
VORLIX_MT_KEY(MF_MT_USER_DATA, 7);                       // blob: codec-private data
VORLIX_MT_KEY(MF_MT_FRAME_SIZE, 20);                     // UINT64: width << 32 | height
VORLIX_MT_KEY(MF_MT_FRAME_RATE, 21);                     // UINT64: numerator << 32 | denominator
VORLIX_MT_KEY(MF_MT_PIXEL_ASPECT_RATIO, 22);             // UINT64: numerator << 32 | denominator
VORLIX_MT_KEY(MF_MT_INTERLACE_MODE, 23);                 // UINT32: 2 = progressive
VORLIX_MT_KEY(MF_MT_AVG_BITRATE, 24);                    // UINT32 bits per second
VORLIX_MT_KEY(MF_MT_DEFAULT_STRIDE, 25);                 // UINT32 (as INT32) bytes, negative = bottom-up
VORLIX_MT_KEY(MF_MT_MPEG2_PROFILE, 26);                  // UINT32: H.264 profile_idc (66, 77, 100)
VORLIX_MT_KEY(MF_MT_MPEG2_LEVEL, 27);                    // UINT32: H.264 level_idc
VORLIX_MT_KEY(MF_MT_MPEG_SEQUENCE_HEADER, 28);           // blob: H.264 avcC / SPS+PPS
VORLIX_MT_KEY(MF_MT_VIDEO_ROTATION, 29);                 // UINT32 degrees
VORLIX_MT_KEY(MF_MT_AUDIO_NUM_CHANNELS, 40);             // UINT32
VORLIX_MT_KEY(MF_MT_AUDIO_SAMPLES_PER_SECOND, 41);       // UINT32 Hz
VORLIX_MT_KEY(MF_MT_AUDIO_FLOAT_SAMPLES_PER_SECOND, 42); // double Hz
VORLIX_MT_KEY(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 43);     // UINT32
VORLIX_MT_KEY(MF_MT_AUDIO_BLOCK_ALIGNMENT, 44);          // UINT32 bytes per frame of all channels
VORLIX_MT_KEY(MF_MT_AUDIO_BITS_PER_SAMPLE, 45);          // UINT32
VORLIX_MT_KEY(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, 46);    // UINT32
VORLIX_MT_KEY(MF_MT_AUDIO_CHANNEL_MASK, 47);             // UINT32 speaker bits
VORLIX_MT_KEY(MF_MT_AAC_PAYLOAD_TYPE, 48);               // UINT32: 0 raw
VORLIX_MT_KEY(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 49);  // UINT32
VORLIX_MT_KEY(MF_MT_AUDIO_PREFER_WAVEFORMATEX, 50);      // UINT32 (BOOL)
#undef VORLIX_MT_KEY

// Sample attribute keys.
inline constexpr GUID MFSampleExtension_CleanPoint = platform::media::MediaGuid(1, platform::media::kGroupSampleKey);    // UINT32 (BOOL): a key frame
inline constexpr GUID MFSampleExtension_Discontinuity = platform::media::MediaGuid(2, platform::media::kGroupSampleKey); // UINT32 (BOOL): a gap precedes it
inline constexpr GUID MFSampleExtension_Token = platform::media::MediaGuid(3, platform::media::kGroupSampleKey);         // object: the request token
inline constexpr GUID MFSampleExtension_DecodeTimestamp = platform::media::MediaGuid(4, platform::media::kGroupSampleKey); // UINT64 (as LONGLONG) 100 ns: decode time of an encoded sample

// Sink-writer, source-reader and device attribute keys.
#define VORLIX_MISC_KEY(name, n) inline constexpr GUID name = platform::media::MediaGuid(n, platform::media::kGroupWriterKey)
VORLIX_MISC_KEY(MF_SINK_WRITER_DISABLE_THROTTLING, 1);        // UINT32 (BOOL)
VORLIX_MISC_KEY(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 2);  // UINT32 (BOOL); no effect here
VORLIX_MISC_KEY(MF_LOW_LATENCY, 3);                           // UINT32 (BOOL)
VORLIX_MISC_KEY(MF_TRANSCODE_CONTAINERTYPE, 4);               // GUID
VORLIX_MISC_KEY(MF_PD_DURATION, 5);                           // UINT64 100 ns
VORLIX_MISC_KEY(MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS, 6);  // UINT32
VORLIX_MISC_KEY(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, 7);     // string
VORLIX_MISC_KEY(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, 8);       // GUID
VORLIX_MISC_KEY(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID, 9);
VORLIX_MISC_KEY(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, 10);  // string: device path
#undef VORLIX_MISC_KEY
inline constexpr GUID MFTranscodeContainerType_MPEG4 = platform::media::MediaGuid(1, platform::media::kGroupMisc);

// Transform registration (accepted and remembered; the sink writer converts pixels itself).
inline constexpr GUID CLSID_CColorConvertDMO = platform::media::MediaGuid(2, platform::media::kGroupMisc);
inline constexpr GUID CLSID_CResamplerMediaObject = platform::media::MediaGuid(3, platform::media::kGroupMisc);
inline constexpr GUID MFT_CATEGORY_VIDEO_PROCESSOR = platform::media::MediaGuid(4, platform::media::kGroupMisc);
inline constexpr GUID MFT_CATEGORY_AUDIO_EFFECT = platform::media::MediaGuid(5, platform::media::kGroupMisc);
constexpr std::uint32_t MFT_ENUM_FLAG_SYNCMFT = 0x00000001;

// Interface ids of the layer's objects, for QueryInterface and object attributes.
inline constexpr IID IID_MediaAttributes = platform::media::MediaGuid(1, platform::media::kGroupInterface);
inline constexpr IID IID_MediaType = platform::media::MediaGuid(2, platform::media::kGroupInterface);
inline constexpr IID IID_MediaBuffer = platform::media::MediaGuid(3, platform::media::kGroupInterface);
inline constexpr IID IID_MediaSample = platform::media::MediaGuid(4, platform::media::kGroupInterface);
inline constexpr IID IID_SinkWriter = platform::media::MediaGuid(5, platform::media::kGroupInterface);

// Interlace modes (MF_MT_INTERLACE_MODE).
constexpr std::uint32_t MFVideoInterlace_Progressive = 2;
// H.264 profiles (MF_MT_MPEG2_PROFILE).
constexpr std::uint32_t eAVEncH264VProfile_Base = 66;
constexpr std::uint32_t eAVEncH264VProfile_Main = 77;
constexpr std::uint32_t eAVEncH264VProfile_High = 100;
