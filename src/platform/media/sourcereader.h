#pragma once
// The source reader: reads the samples of a media file, stream by stream, either as they are
// stored (H.264 video, AAC audio; every other stream of the file is not exposed) or decoded into
// a raw format that the caller chose with SetCurrentMediaType. Files are opened through the
// player's opener (local files, MP4/MOV container only), regular and fragmented MP4 alike.
//
// Native types carry the codec-private data (avcC for H.264, AudioSpecificConfig for AAC) in
// MF_MT_USER_DATA, exactly as the sink writer's pass-through takes it, so a native type can be
// given to SinkWriter::AddStream unchanged.
//
// Decoded types: video MFVideoFormat_NV12, _YV12, _YUY2, _RGB32 (rows top-down, stride = the
// packed row size); audio MFAudioFormat_Float (32-bit) and MFAudioFormat_PCM (16-bit), interleaved,
// at the stream's own rate and channel count. Only the subtype of the partial type counts.
//
// ReadSample is synchronous and delivers samples in file order (decoded streams as their frames
// come out of the decoder). Times are 100 ns; compressed samples also carry their decode time
// (MFSampleExtension_DecodeTimestamp) and key frames MFSampleExtension_CleanPoint. After the last
// sample each selected stream reports MF_SOURCE_READERF_ENDOFSTREAM once. SetCurrentPosition
// delivers from the key frame at or before the position, on every stream.
//
// Thread rules: every method may be called from any thread; calls are serialised.
#include "platform/media/attributes.h"
#include "platform/media/mediatype.h"
#include "platform/media/propvariant.h"
#include "platform/media/sample.h"

#include <QString>

namespace platform::media {

// Stream selectors of the reader's calls.
constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
constexpr DWORD MF_SOURCE_READER_ANY_STREAM = 0xFFFFFFFE;
constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;

// Flags that ReadSample reports.
constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr DWORD MF_SOURCE_READERF_NEWSTREAM = 0x4;
constexpr DWORD MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED = 0x10;
constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
constexpr DWORD MF_SOURCE_READERF_STREAMTICK = 0x100;

// An interface so that tests can script a reader (see readwritefactory.h).
class SourceReader : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  // MF_E_INVALIDSTREAMNUMBER past the last stream.
  virtual HRESULT GetStreamSelection(DWORD stream, BOOL *selected) = 0;
  // MF_SOURCE_READER_ANY_STREAM (all streams) is accepted as well.
  virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
  // index 0 is the stream's one native type; MF_E_NO_MORE_TYPES after it.
  virtual HRESULT GetNativeMediaType(DWORD stream, DWORD index, MediaType **type) = 0;
  virtual HRESULT GetCurrentMediaType(DWORD stream, MediaType **type) = 0;
  // MF_E_INVALIDMEDIATYPE for a subtype the reader cannot deliver.
  virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD *reserved, MediaType *partialType) = 0;
  // timeFormat GUID_NULL (100 ns) with a VT_I8 position; MF_E_UNSUPPORTED_TIME_FORMAT otherwise.
  virtual HRESULT SetCurrentPosition(REFGUID timeFormat, const PROPVARIANT &position) = 0;
  // One sample (or an event in *flags) of `stream` or of any stream. *sample may be null (end of
  // stream, tick). controlFlags must be 0.
  virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD *actualStream, DWORD *flags,
                             LONGLONG *timestamp, Sample **sample) = 0;
  // With MF_SOURCE_READER_MEDIASOURCE: MF_PD_DURATION (VT_UI8, 100 ns) and
  // MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS (VT_UI4). MF_E_ATTRIBUTENOTFOUND otherwise.
  virtual HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT *value) = 0;

 protected:
  SourceReader() = default;
};

inline constexpr IID IID_SourceReader = MediaGuid(6, kGroupInterface);

// The FFmpeg-backed reader of a local MP4/MOV file. `attributes` may be null (hardware transforms
// are accepted and ignored). MF_E_UNSUPPORTED_SCHEME for a URL other than a local file, the
// opener's errors otherwise, MF_E_INVALID_FILE_FORMAT for a file without an H.264 or AAC stream.
HRESULT CreateSourceReaderFromURL(const QString &url, Attributes *attributes, SourceReader **out);

}  // namespace platform::media
