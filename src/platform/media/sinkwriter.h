#pragma once
// The sink writer: writes streams of samples into a media file. The container is MP4 when the
// attribute MF_TRANSCODE_CONTAINERTYPE is MFTranscodeContainerType_MPEG4 (whatever the name),
// else it follows the file's extension (".mp4" gives MP4). Streams are added with the type the file is to hold; a stream whose
// input type differs (raw video or PCM/float audio) is encoded, a stream without an input type (or
// with the target type itself) is written as it comes (pass-through, the samples already encoded;
// codec-private data comes from MF_MT_USER_DATA of the target type).
//
// Video is encoded to H.264 with libx264: the profile from MF_MT_MPEG2_PROFILE (77 Main by default;
// CABAC is forced on so Main never degrades to Constrained Baseline), average bit rate from
// MF_MT_AVG_BITRATE with a VBV cap of 1.5x over 2 s, no B-frames, a key frame at least every 2 s,
// BT.709 tags and limited range, encoder threads from EncoderThreads. Raw input is converted to YUV 4:2:0:
// RGB32 and ARGB32 by our own BT.709 converter (rgbtoyuv.h), NV12, YV12, I420 and YUY2 by swscale. The encoder opens when the input
// type is set, so a size it refuses (odd width or height) fails there with MF_E_INVALIDMEDIATYPE.
// Audio is encoded to AAC with FFmpeg's own encoder (planar float, 1024-sample frames) from 16-bit
// PCM or float input at the target's rate and channel count (1, 2 or 6), at
// MF_MT_AUDIO_AVG_BYTES_PER_SECOND x 8 bits per second.
//
// Sample times and durations are 100 ns units; they are rescaled to the container's time base.
// Video times map onto a 1/(1000 x fps) grid, so frames 1/fps apart keep uniform durations.
// Audio is written contiguously from the first sample's time; a later sample that starts more than
// one AAC frame past the running end is preceded by silence so audio stays in step with its times.
//
// MP4 files are written in fragments while samples come, so that a process that ends without
// Finalize (killed, display lost) or a full disk leaves a file that plays up to about a second
// before the end; Finalize makes it a regular MP4 when the disk has room for one copy of it
// (mp4fragments.h). Other containers are written as they are. With the attribute
// VORLIX_SINK_WRITER_LEAVE_FINISHING = 1, Finalize leaves that rewrite to the caller: the file
// stays open and TakeWrittenFile hands it over (FinishWrittenMp4 then finishes it on any thread).
//
// Files are created exclusively: an existing file is never truncated; creation fails with
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) (0x80070050) unless the attribute
// VORLIX_SINK_WRITER_REPLACE_EXISTING is 1. Only local paths are accepted (no URL protocols).
//
// Raw video is converted on the thread that calls WriteSample, into a frame of a pool that the
// encoder's input takes: when WriteSample returns, the writer holds nothing of the caller's
// picture, so the caller may reuse its memory at once. Other samples are kept (referenced) until
// written.
//
// Thread rules: all methods may be called from any thread; calls are serialised internally.
#include "platform/media/attributes.h"
#include "platform/media/mediatype.h"
#include "platform/media/mp4fragments.h"
#include "platform/media/sample.h"

#include <QString>

#include <memory>

// UINT32 (BOOL): replace an existing file instead of failing.
inline constexpr GUID VORLIX_SINK_WRITER_REPLACE_EXISTING = platform::media::MediaGuid(20, platform::media::kGroupWriterKey);
// UINT32 (BOOL): Finalize leaves the file open and unfinished for TakeWrittenFile.
inline constexpr GUID VORLIX_SINK_WRITER_LEAVE_FINISHING = platform::media::MediaGuid(22, platform::media::kGroupWriterKey);
// string: the libx264 preset ("ultrafast" ... "medium"); veryfast when absent.
inline constexpr GUID VORLIX_SINK_WRITER_X264_PRESET = platform::media::MediaGuid(21, platform::media::kGroupWriterKey);

namespace platform::media {

struct SinkWriterStatistics {
  LONGLONG samplesReceived = 0;   // WriteSample calls accepted
  LONGLONG samplesEncoded = 0;    // frames given to the encoder (video) or samples converted (audio)
  LONGLONG packetsWritten = 0;    // packets handed to the container
  LONGLONG samplesDropped = 0;    // video samples whose time fell on an already written frame
  LONGLONG silenceInserted = 0;   // audio frames (per channel) of silence inserted for gaps
  LONGLONG convertTime100ns = 0;  // time spent converting pixels or samples
  LONGLONG encodeTime100ns = 0;   // time spent in the encoder calls
  LONGLONG framesAllocated = 0;   // video: pictures made for the encoder's input pool (all when
                                  // the encoder opens; later only if the encoder kept one)
};

class SinkWriter : public RefCounted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void **ppv) override;

  // Adds a stream that the file will hold; the index counts from 0 in the order of the calls.
  // MF_E_INVALIDREQUEST after BeginWriting; MF_E_INVALIDMEDIATYPE for a type the container or this
  // writer cannot hold.
  HRESULT AddStream(MediaType *targetType, DWORD *streamIndex);
  // Sets what WriteSample will deliver for the stream; opens the encoder when it has to encode.
  HRESULT SetInputMediaType(DWORD streamIndex, MediaType *inputType, Attributes *encodingParameters);
  // Writes the container's header. MF_E_INVALIDREQUEST when there is no stream or it was called.
  HRESULT BeginWriting();
  // Encodes (or passes through) and writes one sample. MF_E_INVALIDREQUEST before BeginWriting or
  // after Finalize, MF_E_INVALIDSTREAMNUMBER for an unknown stream, MF_E_NO_SAMPLE_TIMESTAMP without
  // a time, E_INVALIDARG for a video sample smaller than one frame.
  HRESULT WriteSample(DWORD streamIndex, Sample *sample);
  // A gap in a stream; nothing to do for the containers written here.
  HRESULT SendStreamTick(DWORD streamIndex, LONGLONG timestamp);
  // The stream has ended: its encoder is drained.
  HRESULT NotifyEndOfSegment(DWORD streamIndex);
  // Drains every encoder, writes the container's index and closes the file. MF_E_INVALIDREQUEST
  // before BeginWriting or when already finalised.
  HRESULT Finalize();
  HRESULT GetStatistics(DWORD streamIndex, SinkWriterStatistics *stats) const;
  // After Finalize with VORLIX_SINK_WRITER_LEAVE_FINISHING: the written file, its descriptor now
  // the caller's (makeRegular set for a fragmented MP4 written to its end). MF_E_INVALIDREQUEST
  // before Finalize, without the attribute, or when it was taken.
  HRESULT TakeWrittenFile(WrittenMp4 *file);

  // Implementation detail shared with the factory function.
  struct Impl;

 protected:
  SinkWriter();
  ~SinkWriter() override;

 private:
  friend HRESULT CreateSinkWriterFromURL(const QString &, IUnknown *, Attributes *, SinkWriter **);
  std::unique_ptr<Impl> d;
};

// Creates the writer and its file (see the header comment for the exclusive creation). byteStream
// must be null. MF_E_UNSUPPORTED_BYTESTREAM_TYPE when no container belongs to the extension (and
// none is asked for) or another container than MP4 is asked for.
HRESULT CreateSinkWriterFromURL(const QString &url, IUnknown *byteStream, Attributes *attributes, SinkWriter **out);

// libx264 threads for a picture of width x height at fpsNum/fpsDen frames per second on a machine
// with the given processors: four at 1920x1080x30, growing with the square root of the pixel rate
// (8 at 3840x2160x30), at least four, never more than libx264's automatic count (1.5 per
// processor, at least one); 0 (libx264 decides) when the number of processors is unknown (0).
int EncoderThreads(int width, int height, UINT32 fpsNum, UINT32 fpsDen, unsigned processors);

// Local registration of a transform class (the colour converter, the resampler): remembered for the
// process; the writer and the resampler convert formats themselves, so nothing more is needed.
HRESULT RegisterLocalTransformByCLSID(REFGUID clsid, REFGUID category, const QString &name, UINT32 flags,
                                      UINT32 inputTypeCount, const void *inputTypes, UINT32 outputTypeCount,
                                      const void *outputTypes);
// How often a class was registered in this process (for tests).
int LocalTransformRegistrations(REFGUID clsid);

}  // namespace platform::media
