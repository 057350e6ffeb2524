/*
 * Reads the H.264 video and AAC audio tracks of a local media file with libavformat and hands them
 * out as samples, either compressed as stored or decoded into a raw format.
 * CreateSourceReaderFromURL opens a FileSourceReader, which keeps one Stream per usable track.
 * When SetCurrentMediaType picks a raw subtype, the stream gets a decoder plus a swscale or
 * swresample converter. ReadSample answers from the m_pending queue; when nothing there fits, it
 * calls ReadNext, which reads one packet and queues its samples, or at the end of the file drains
 * the decoders and queues end-of-stream markers. The reader's interface methods other than
 * QueryInterface lock m_lock, which guards the streams, the queue and the demuxer.
 */
#include "platform/media/sourcereader.h"

#include "platform/media/averror.h"
#include "platform/media/fileplayback.h"
#include "platform/media/packedscale.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::media {

// Gives out this object for IUnknown and IID_SourceReader, adding a reference. Any other interface
// leaves *ppv null and returns E_NOINTERFACE.
HRESULT SourceReader::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_SourceReader) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

namespace {

// Time base of every sample time and duration handed out (100 ns ticks).
constexpr AVRational k100ns{1, 10000000};

// A missing timestamp maps to 0 rather than failing. For example, ts 90000 in a 1/90000 base gives
// 10000000 (one second).
LONGLONG ToMediaTime(int64_t ts, AVRational tb) {
  return ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, tb, k100ns);
}

// What a decoded stream is converted to.
enum class RawFormat { None, NV12, YV12, YUY2, RGB32, Float, PCM16 };

// Maps a requested subtype onto the raw format that decoder output is converted to. A subtype of
// the other major type gives None, which SetCurrentMediaType refuses.
RawFormat RawFormatOf(const GUID &sub, bool video) {
  if (video) {
    if (sub == MFVideoFormat_NV12) return RawFormat::NV12;
    if (sub == MFVideoFormat_YV12) return RawFormat::YV12;
    if (sub == MFVideoFormat_YUY2) return RawFormat::YUY2;
    if (sub == MFVideoFormat_RGB32) return RawFormat::RGB32;
  } else {
    if (sub == MFAudioFormat_Float) return RawFormat::Float;
    if (sub == MFAudioFormat_PCM) return RawFormat::PCM16;
  }
  return RawFormat::None;
}

// The FFmpeg layout of a raw video format (YV12's planes are given to it in Y, U, V order).
AVPixelFormat PixelFormatOf(RawFormat raw) {
  // RGB32 maps to BGR0, whose fourth byte QueueVideoFrame later sets to 0xFF.
  return raw == RawFormat::NV12   ? AV_PIX_FMT_NV12
         : raw == RawFormat::YV12 ? AV_PIX_FMT_YUV420P
         : raw == RawFormat::YUY2 ? AV_PIX_FMT_YUYV422
                                  : AV_PIX_FMT_BGR0;
}

class FileSourceReader final : public SourceReader {
 public:
  // One entry per kept track. native is the compressed type read from the container; current is
  // what ReadSample delivers, either native or the raw type built by OpenDecoder. dec, sws and swr
  // are only set while a raw format is chosen.
  struct Stream {
    AVStream *st = nullptr;
    bool video = false;
    bool selected = true;
    bool ended = false;       // its end of stream was delivered
    ComPtr<MediaType> native;
    ComPtr<MediaType> current;
    RawFormat raw = RawFormat::None;
    AVCodecContext *dec = nullptr;
    SwsContext *sws = nullptr;
    SwrContext *swr = nullptr;
    int rowBytes = 0;         // video: packed bytes of one row of the raw format's first plane
    DWORD frameBytes = 0;     // video: bytes of one raw frame
    // Video only: duration of one frame in 100 ns, given to every decoded frame.
    LONGLONG frameDuration = 0;

    // Safe to call repeatedly. avcodec_free_context and swr_free null their pointers themselves,
    // but sws_freeContext does not, so sws is reset here.
    void CloseDecoder() {
      avcodec_free_context(&dec);
      sws_freeContext(sws);
      sws = nullptr;
      swr_free(&swr);
    }
  };
  // One queued answer for ReadSample: the index into m_streams, flags (0 or end of stream), the
  // time in 100 ns, and the sample, which is null for an end marker.
  struct Pending {
    DWORD stream;
    DWORD flags;
    LONGLONG time;
    ComPtr<Sample> sample;
  };

  // Decoders are freed before the format context, because each Stream points into its streams.
  ~FileSourceReader() override {
    for (auto &s : m_streams) s.CloseDecoder();
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
    avformat_close_input(&m_fmt);
  }

  // Stream indexes count only the kept tracks. For example, a file with a data track, then video,
  // then audio gives reader streams 0 (video) and 1 (audio).
  HRESULT Open(const QString &path) {
    HRESULT hr = OpenMediaContainer(path, &m_fmt);
    if (FAILED(hr)) return hr;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
      AVStream *st = m_fmt->streams[i];
      const AVCodecParameters *par = st->codecpar;
      // Cover art stored as an attached picture is not treated as a video stream.
      const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_H264 &&
                         !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
      const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_AAC;
      if (!video && !audio) {
        // Discarded tracks make av_read_frame skip their packets.
        st->discard = AVDISCARD_ALL;
        continue;
      }
      Stream s;
      s.st = st;
      s.video = video;
      s.native = MakeNativeType(st, video);
      if (!s.native) return E_OUTOFMEMORY;
      s.current = s.native;
      if (video) {
        AVRational fr = av_guess_frame_rate(m_fmt, st, nullptr);
        // For example, 30000/1001 fps gives 10000000 × 1001 / 30000 = 333667. Without a usable
        // rate the fallback is 333333 (30 fps).
        s.frameDuration = fr.num > 0 && fr.den > 0 ? av_rescale(10000000, fr.den, fr.num) : 333333;
      }
      m_streams.push_back(std::move(s));
    }
    // A file with neither H.264 video nor AAC audio is refused.
    if (m_streams.empty()) return MF_E_INVALID_FILE_FORMAT;
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_pkt || !m_frame) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT GetStreamSelection(DWORD stream, BOOL *selected) override {
    if (!selected) return E_POINTER;
    std::lock_guard g(m_lock);
    Stream *s = Find(stream);
    if (!s) return MF_E_INVALIDSTREAMNUMBER;
    *selected = s->selected;
    return S_OK;
  }
  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    std::lock_guard g(m_lock);
    // MF_SOURCE_READER_ANY_STREAM selects or deselects every stream at once.
    if (stream == MF_SOURCE_READER_ANY_STREAM) {
      for (auto &s : m_streams) s.selected = selected;
      return S_OK;
    }
    Stream *s = Find(stream);
    if (!s) return MF_E_INVALIDSTREAMNUMBER;
    s->selected = selected;
    return S_OK;
  }
  HRESULT GetNativeMediaType(DWORD stream, DWORD index, MediaType **type) override {
    if (!type) return E_POINTER;
    std::lock_guard g(m_lock);
    Stream *s = Find(stream);
    if (!s) return MF_E_INVALIDSTREAMNUMBER;
    // Each stream has exactly one native type, the compressed one.
    if (index != 0) return MF_E_NO_MORE_TYPES;
    return Copy(s->native, type);
  }
  HRESULT GetCurrentMediaType(DWORD stream, MediaType **type) override {
    if (!type) return E_POINTER;
    std::lock_guard g(m_lock);
    Stream *s = Find(stream);
    if (!s) return MF_E_INVALIDSTREAMNUMBER;
    return Copy(s->current, type);
  }
  // The major type is optional but must match the stream when given; the subtype is required.
  // Asking for the native subtype drops the decoder and returns to compressed delivery.
  HRESULT SetCurrentMediaType(DWORD stream, DWORD *, MediaType *partial) override {
    if (!partial) return E_POINTER;
    std::lock_guard g(m_lock);
    Stream *s = Find(stream);
    if (!s) return MF_E_INVALIDSTREAMNUMBER;
    GUID major{}, sub{}, nativeSub{};
    if (SUCCEEDED(partial->GetGUID(MF_MT_MAJOR_TYPE, &major)) &&
        major != (s->video ? MFMediaType_Video : MFMediaType_Audio))
      return MF_E_INVALIDMEDIATYPE;
    if (FAILED(partial->GetGUID(MF_MT_SUBTYPE, &sub))) return MF_E_INVALIDMEDIATYPE;
    s->native->GetGUID(MF_MT_SUBTYPE, &nativeSub);
    if (sub == nativeSub) {
      s->CloseDecoder();
      s->raw = RawFormat::None;
      s->current = s->native;
      return S_OK;
    }
    const RawFormat raw = RawFormatOf(sub, s->video);
    if (raw == RawFormat::None) return MF_E_INVALIDMEDIATYPE;
    return OpenDecoder(*s, raw, sub);
  }
  // Only 100 ns positions given as VT_I8 are accepted. They count from the file's start time,
  // which is added after rescaling.
  HRESULT SetCurrentPosition(REFGUID timeFormat, const PROPVARIANT &position) override {
    if (timeFormat != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
    if (position.vt != VT_I8) return E_INVALIDARG;
    std::lock_guard g(m_lock);
    // For example, 5 s (50000000) becomes 5000000 in AV_TIME_BASE microseconds.
    int64_t ts = av_rescale_q(position.hVal, k100ns, AV_TIME_BASE_Q);
    if (m_fmt->start_time != AV_NOPTS_VALUE) ts += m_fmt->start_time;
    // Backward: the video stream lands on the key frame at or before the position, and the
    // demuxer puts the other streams at that frame's time.
    int err = av_seek_frame(m_fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
    // When a backward seek fails, a seek without the flag is tried.
    if (err < 0) err = av_seek_frame(m_fmt, -1, ts, 0);
    if (err < 0) return HresultFromAvError(err);
    // Queued samples from before the seek are dropped. The end flags are reset so end markers are
    // queued again. Decoders are flushed so no frame from the old position comes out, and swr_init
    // clears samples held in the converter.
    m_pending.clear();
    m_eof = false;
    for (auto &s : m_streams) {
      s.ended = false;
      if (s.dec) avcodec_flush_buffers(s.dec);
      if (s.swr) swr_init(s.swr);
    }
    return S_OK;
  }
  // Each pass returns the first queued answer for the requested stream, otherwise repeats the end
  // of stream once the file is done, otherwise reads one more packet. Samples of other selected
  // streams read meanwhile stay queued until asked for.
  HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD *actualStream, DWORD *flags, LONGLONG *timestamp,
                     Sample **sample) override {
    if (controlFlags != 0) return E_INVALIDARG;
    std::lock_guard g(m_lock);
    if (sample) *sample = nullptr;
    DWORD want = MF_SOURCE_READER_ANY_STREAM;
    if (stream != MF_SOURCE_READER_ANY_STREAM) {
      Stream *s = Find(stream);
      if (!s) return MF_E_INVALIDSTREAMNUMBER;
      if (!s->selected) return MF_E_INVALIDREQUEST;
      // Turns FIRST_VIDEO/FIRST_AUDIO into the m_streams index that Pending entries carry.
      want = DWORD(s - m_streams.data());
    }
    for (;;) {
      for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (want != MF_SOURCE_READER_ANY_STREAM && it->stream != want) continue;
        // The entry is moved out before erase, because erase invalidates it.
        Pending p = std::move(*it);
        m_pending.erase(it);
        if (actualStream) *actualStream = p.stream;
        if (flags) *flags = p.flags;
        if (timestamp) *timestamp = p.time;
        if (sample) *sample = p.sample.Detach();
        return S_OK;
      }
      // End markers are queued only once, so after they are taken each further call answers end of
      // stream with S_OK, no sample and time 0.
      if (m_eof) {
        // Everything delivered: answer with the end of the stream asked for.
        DWORD idx = want;
        // For any stream, the first selected stream is reported, or 0 when none is selected.
        if (idx == MF_SOURCE_READER_ANY_STREAM) {
          idx = 0;
          for (DWORD i = 0; i < m_streams.size(); ++i)
            if (m_streams[i].selected) {
              idx = i;
              break;
            }
        }
        if (actualStream) *actualStream = idx;
        if (flags) *flags = MF_SOURCE_READERF_ENDOFSTREAM;
        if (timestamp) *timestamp = 0;
        return S_OK;
      }
      HRESULT hr = ReadNext();
      if (FAILED(hr)) {
        // The error is reported both as the flag and as the return value.
        if (flags) *flags = MF_SOURCE_READERF_ERROR;
        return hr;
      }
    }
  }
  HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT *value) override {
    if (!value) return E_POINTER;
    std::lock_guard g(m_lock);
    // Only media-source attributes are known; for a valid stream every key is not found.
    if (stream != MF_SOURCE_READER_MEDIASOURCE) {
      if (!Find(stream)) return MF_E_INVALIDSTREAMNUMBER;
      return MF_E_ATTRIBUTENOTFOUND;
    }
    if (key == MF_PD_DURATION) {
      value->vt = VT_UI8;
      // The file duration is rescaled from microseconds to 100 ns; it is 0 when unknown.
      value->uhVal = m_fmt->duration > 0 ? UINT64(av_rescale_q(m_fmt->duration, AV_TIME_BASE_Q, k100ns)) : 0;
      return S_OK;
    }
    if (key == MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS) {
      value->vt = VT_UI4;
      const bool seekable = m_fmt->pb && (m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
      // Pausing is always reported; seeking only when the underlying I/O can seek.
      value->ulVal = 0x4 /* can pause */ | (seekable ? 0x2 /* can seek */ : 0);
      return S_OK;
    }
    return MF_E_ATTRIBUTENOTFOUND;
  }

 private:
  // FIRST_VIDEO/FIRST_AUDIO pick the first stream of that kind. Other values index m_streams; out
  // of range gives null.
  Stream *Find(DWORD stream) {
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM || stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM) {
      for (auto &s : m_streams)
        if (s.video == (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM)) return &s;
      return nullptr;
    }
    return stream < m_streams.size() ? &m_streams[stream] : nullptr;
  }
  // Gives the caller a new type holding copies of all items, so changes to it do not reach the
  // reader's type.
  static HRESULT Copy(MediaType *from, MediaType **to) {
    ComPtr<MediaType> t = MediaType::Create();
    if (!t) return E_OUTOFMEMORY;
    from->CopyAllItems(t);
    *to = t.Detach();
    return S_OK;
  }

  ComPtr<MediaType> MakeNativeType(AVStream *st, bool video) {
    ComPtr<MediaType> t = MediaType::Create();
    if (!t) return nullptr;
    const AVCodecParameters *par = st->codecpar;
    if (video) {
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
      SetAttributeSize(t, MF_MT_FRAME_SIZE, UINT32(par->width), UINT32(par->height));
      AVRational fr = av_guess_frame_rate(m_fmt, st, nullptr);
      if (fr.num > 0 && fr.den > 0) SetAttributeRatio(t, MF_MT_FRAME_RATE, UINT32(fr.num), UINT32(fr.den));
      AVRational sar = av_guess_sample_aspect_ratio(m_fmt, st, nullptr);
      if (sar.num > 0 && sar.den > 0) SetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, UINT32(sar.num), UINT32(sar.den));
      else SetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
      t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
      // The low byte drops FFmpeg's constraint flags. For example, Constrained Baseline 66 | (1 <<
      // 9) = 578 becomes 66.
      if (par->profile > 0) t->SetUINT32(MF_MT_MPEG2_PROFILE, UINT32(par->profile & 0xFF));
      if (par->level > 0) t->SetUINT32(MF_MT_MPEG2_LEVEL, UINT32(par->level));
      if (par->bit_rate > 0) t->SetUINT32(MF_MT_AVG_BITRATE, UINT32(std::min<int64_t>(par->bit_rate, UINT32_MAX)));
    } else {
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
      t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
      t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(par->ch_layout.nb_channels));
      t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(par->sample_rate));
      if (par->bit_rate > 0) t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, UINT32(par->bit_rate / 8));
      t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
      // Payload type 0 is raw AAC; the decoder configuration comes from extradata in
      // MF_MT_USER_DATA below.
      t->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
      t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    }
    t->SetUINT32(MF_MT_COMPRESSED, 1);
    if (par->extradata && par->extradata_size > 0) t->SetBlob(MF_MT_USER_DATA, par->extradata, UINT32(par->extradata_size));
    return t;
  }

  // Opens the decoder and converter for a stream and builds its raw type. Nothing of the old
  // decoder survives, because CloseDecoder runs first. current and raw change only on success.
  HRESULT OpenDecoder(Stream &s, RawFormat raw, const GUID &sub) {
    s.CloseDecoder();
    const AVCodec *codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    if (!codec) return MF_E_TOPO_CODEC_NOT_FOUND;
    s.dec = avcodec_alloc_context3(codec);
    if (!s.dec) return E_OUTOFMEMORY;
    int err = avcodec_parameters_to_context(s.dec, s.st->codecpar);
    if (err >= 0) {
      s.dec->pkt_timebase = s.st->time_base;
      // Zero lets FFmpeg pick the number of decoding threads.
      s.dec->thread_count = 0;
      err = avcodec_open2(s.dec, codec, nullptr);
    }
    if (err < 0) {
      s.CloseDecoder();
      return HresultFromAvError(err);
    }
    ComPtr<MediaType> t = MediaType::Create();
    if (!t) return E_OUTOFMEMORY;
    const AVCodecParameters *par = s.st->codecpar;
    if (s.video) {
      const int w = par->width, h = par->height;
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      t->SetGUID(MF_MT_SUBTYPE, sub);
      SetAttributeSize(t, MF_MT_FRAME_SIZE, UINT32(w), UINT32(h));
      UINT32 n = 0, d = 0;
      if (SUCCEEDED(GetAttributeRatio(s.native, MF_MT_FRAME_RATE, &n, &d))) SetAttributeRatio(t, MF_MT_FRAME_RATE, n, d);
      if (SUCCEEDED(GetAttributeRatio(s.native, MF_MT_PIXEL_ASPECT_RATIO, &n, &d)))
        SetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, n, d);
      t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
      // Chroma sizes round up for odd dimensions. For example, 1920x1080 NV12 gives 2073600 + 2 ×
      // 960 × 540 = 3110400 bytes; YUY2 at width 1921 gives rows of 4 × 961 = 3844 bytes.
      const int cw = (w + 1) / 2, ch = (h + 1) / 2;
      switch (raw) {
        case RawFormat::NV12: s.rowBytes = w; s.frameBytes = DWORD(w * h + 2 * cw * ch); break;
        case RawFormat::YV12: s.rowBytes = w; s.frameBytes = DWORD(w * h + 2 * cw * ch); break;
        case RawFormat::YUY2: s.rowBytes = 4 * cw; s.frameBytes = DWORD(4 * cw * h); break;  // whole pixel pairs
        default: s.rowBytes = 4 * w; s.frameBytes = DWORD(4 * w * h); break;
      }
      // The writer and the copier read NV12/YV12 chroma at stride/2 (YV12) or stride (NV12),
      // which is what a packed layout gives for even widths.
      t->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(s.rowBytes));
      t->SetUINT32(MF_MT_SAMPLE_SIZE, s.frameBytes);
      t->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
      t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
      t->SetUINT32(MF_MT_COMPRESSED, 0);
      const AVPixelFormat dst = PixelFormatOf(raw);
      // Same size on both sides, so point sampling only changes the pixel layout. An unknown
      // container format is assumed to be YUV 4:2:0.
      s.sws = sws_getContext(w, h, AVPixelFormat(par->format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : par->format), w, h,
                             dst, SWS_POINT, nullptr, nullptr, nullptr);
      if (!s.sws) {
        s.CloseDecoder();
        return MF_E_INVALIDMEDIATYPE;
      }
    } else {
      const int channels = par->ch_layout.nb_channels;
      const int rate = par->sample_rate;
      const int bits = raw == RawFormat::Float ? 32 : 16;
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
      t->SetGUID(MF_MT_SUBTYPE, sub);
      t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels));
      t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate));
      t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, UINT32(bits));
      // For example, stereo float at 48000 Hz gives a block of 8 bytes and 384000 bytes per
      // second.
      t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, UINT32(channels * bits / 8));
      t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, UINT32(rate * channels * bits / 8));
      t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
      t->SetUINT32(MF_MT_COMPRESSED, 0);
      AVChannelLayout layout{};
      av_channel_layout_default(&layout, channels);
      // Converts the decoder's sample format to interleaved FLT or S16 with the same rate and
      // default layout, so no resampling happens.
      err = swr_alloc_set_opts2(&s.swr, &layout, raw == RawFormat::Float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16, rate,
                                &layout, s.dec->sample_fmt, rate, 0, nullptr);
      av_channel_layout_uninit(&layout);
      // Covers both an allocation failure and an init failure; err keeps whichever failed.
      if (err < 0 || (err = swr_init(s.swr)) < 0) {
        s.CloseDecoder();
        return HresultFromAvError(err);
      }
    }
    s.raw = raw;
    s.current = t;
    return S_OK;
  }

  // Reads one packet and turns it into pending samples (or, at the end of the file, drains the
  // decoders and queues every selected stream's end).
  HRESULT ReadNext() {
    // EOF, EIO, or any error once the I/O reports end of file all count as the end. Each selected
    // stream not yet ended is drained (a null packet flushes its decoder) and gets exactly one end
    // marker.
    int err = av_read_frame(m_fmt, m_pkt);
    if (err == AVERROR_EOF || err == AVERROR(EIO) || (err < 0 && avio_feof(m_fmt->pb))) {
      for (DWORD i = 0; i < m_streams.size(); ++i) {
        Stream &s = m_streams[i];
        if (!s.selected || s.ended) continue;
        if (s.dec) {
          avcodec_send_packet(s.dec, nullptr);
          HRESULT hr = ReceiveFrames(i);
          if (FAILED(hr)) return hr;
        }
        s.ended = true;
        m_pending.push_back({i, MF_SOURCE_READERF_ENDOFSTREAM, 0, nullptr});
      }
      m_eof = true;
      return S_OK;
    }
    if (err < 0) return HresultFromAvError(err);
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < m_streams.size(); ++i) {
      Stream &s = m_streams[i];
      // A packet of an unselected stream matches but is dropped by the break.
      if (s.st->index != m_pkt->stream_index) continue;
      if (!s.selected) break;
      if (s.dec) {
        err = avcodec_send_packet(s.dec, m_pkt);
        // A damaged packet is skipped, as a player would; the stream goes on.
        if (err < 0 && err != AVERROR_INVALIDDATA && err != AVERROR(EAGAIN)) hr = HresultFromAvError(err);
        // Frames already decoded are still collected after a skipped packet.
        if (SUCCEEDED(hr)) hr = ReceiveFrames(i);
      } else {
        hr = QueueCompressed(i);
      }
      break;
    }
    // The packet is released every time so m_pkt can be reused. QueueCompressed has already copied
    // its bytes.
    av_packet_unref(m_pkt);
    return hr;
  }

  // Copies the packet into a new buffer. The time is the pts, or the dts when pts is missing.
  // Duration is set only when known, the decode time only when present, and the key flag becomes
  // CleanPoint.
  HRESULT QueueCompressed(DWORD i) {
    Stream &s = m_streams[i];
    ComPtr<Sample> smp = Sample::Create();
    ComPtr<MediaBuffer> buf = MediaBuffer::Create(DWORD(m_pkt->size));
    if (!smp || !buf) return E_OUTOFMEMORY;
    BYTE *data = nullptr;
    buf->Lock(&data, nullptr, nullptr);
    if (m_pkt->size > 0) std::memcpy(data, m_pkt->data, size_t(m_pkt->size));
    buf->Unlock();
    buf->SetCurrentLength(DWORD(m_pkt->size));
    smp->AddBuffer(buf);
    const int64_t pts = m_pkt->pts != AV_NOPTS_VALUE ? m_pkt->pts : m_pkt->dts;
    const LONGLONG t = ToMediaTime(pts, s.st->time_base);
    smp->SetSampleTime(t);
    if (m_pkt->duration > 0) smp->SetSampleDuration(ToMediaTime(m_pkt->duration, s.st->time_base));
    if (m_pkt->dts != AV_NOPTS_VALUE)
      smp->SetUINT64(MFSampleExtension_DecodeTimestamp, UINT64(ToMediaTime(m_pkt->dts, s.st->time_base)));
    if (m_pkt->flags & AV_PKT_FLAG_KEY) smp->SetUINT32(MFSampleExtension_CleanPoint, 1);
    m_pending.push_back({i, 0, t, smp});
    return S_OK;
  }

  // Pulls every frame the decoder has ready. EAGAIN (needs more input) and EOF (fully drained)
  // both end normally.
  HRESULT ReceiveFrames(DWORD i) {
    Stream &s = m_streams[i];
    for (;;) {
      int err = avcodec_receive_frame(s.dec, m_frame);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
      if (err < 0) return HresultFromAvError(err);
      HRESULT hr = s.video ? QueueVideoFrame(i) : QueueAudioFrame(i);
      av_frame_unref(m_frame);
      if (FAILED(hr)) return hr;
    }
  }

  HRESULT QueueVideoFrame(DWORD i) {
    Stream &s = m_streams[i];
    ComPtr<Sample> smp = Sample::Create();
    ComPtr<MediaBuffer> buf = MediaBuffer::Create(s.frameBytes);
    if (!smp || !buf) return E_OUTOFMEMORY;
    const int w = s.st->codecpar->width, h = s.st->codecpar->height;
    // The decoder's frame is converted from its own size and format to the container's size.
    // Storing the format in codecpar lets later frames of that format reuse this context.
    if (m_frame->width != w || m_frame->height != h || m_frame->format != s.st->codecpar->format) {
      // The decoder's output differs from what the container said: convert from what came.
      sws_freeContext(s.sws);
      const AVPixelFormat dst = PixelFormatOf(s.raw);
      s.sws = sws_getCachedContext(nullptr, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format), w, h, dst,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
      s.st->codecpar->format = m_frame->format;
      if (!s.sws) return MF_E_INVALIDMEDIATYPE;
    }
    BYTE *data = nullptr;
    buf->Lock(&data, nullptr, nullptr);
    uint8_t *planes[4] = {};
    int strides[4] = {};
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (s.raw) {
      case RawFormat::NV12:
        planes[0] = data;
        // NV12 chroma lies right after the luma as interleaved U,V pairs, 2 × cw bytes per row.
        planes[1] = data + w * h;
        strides[0] = w;
        strides[1] = 2 * cw;
        break;
      case RawFormat::YV12:  // Y, then V, then U
        planes[0] = data;
        planes[2] = data + w * h;
        // U follows V, cw × ch bytes after it.
        planes[1] = data + w * h + cw * ch;
        strides[0] = w;
        strides[1] = strides[2] = cw;
        break;
      default:
        planes[0] = data;
        strides[0] = s.rowBytes;
        break;
    }
    m_scaler.Scale(s.sws, m_frame, PixelFormatOf(s.raw), w, h, planes, strides);
    // The fourth byte of each pixel is set to 0xFF so RGB32 pixels read as opaque.
    if (s.raw == RawFormat::RGB32)
      for (DWORD k = 3; k < s.frameBytes; k += 4) data[k] = 0xFF;
    buf->Unlock();
    buf->SetCurrentLength(s.frameBytes);
    smp->AddBuffer(buf);
    // best_effort_timestamp corrects missing or disordered pts; plain pts is the fallback.
    const int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp : m_frame->pts;
    const LONGLONG t = ToMediaTime(pts, s.st->time_base);
    smp->SetSampleTime(t);
    smp->SetSampleDuration(s.frameDuration);
    // Decoded raw frames stand alone, so each one is a clean point.
    smp->SetUINT32(MFSampleExtension_CleanPoint, 1);
    m_pending.push_back({i, 0, t, smp});
    return S_OK;
  }

  HRESULT QueueAudioFrame(DWORD i) {
    Stream &s = m_streams[i];
    const int channels = s.st->codecpar->ch_layout.nb_channels;
    const int bytesPer = s.raw == RawFormat::Float ? 4 : 2;
    // Upper bound on the output samples. The interleaved buffer is sized for it, and got may come
    // out smaller.
    const int maxOut = swr_get_out_samples(s.swr, m_frame->nb_samples);
    if (maxOut <= 0) return S_OK;
    ComPtr<Sample> smp = Sample::Create();
    ComPtr<MediaBuffer> buf = MediaBuffer::Create(DWORD(maxOut * channels * bytesPer));
    if (!smp || !buf) return E_OUTOFMEMORY;
    BYTE *data = nullptr;
    buf->Lock(&data, nullptr, nullptr);
    uint8_t *out[1] = {data};
    const int got = swr_convert(s.swr, out, maxOut, const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
    buf->Unlock();
    if (got < 0) return HresultFromAvError(got);
    if (got == 0) return S_OK;
    buf->SetCurrentLength(DWORD(got * channels * bytesPer));
    smp->AddBuffer(buf);
    const int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp : m_frame->pts;
    const LONGLONG t = ToMediaTime(pts, s.st->time_base);
    smp->SetSampleTime(t);
    // Duration follows the samples actually converted. For example, 1024 samples at 48000 Hz give
    // 213333.
    smp->SetSampleDuration(av_rescale(got, 10000000, s.st->codecpar->sample_rate));
    smp->SetUINT32(MFSampleExtension_CleanPoint, 1);
    m_pending.push_back({i, 0, t, smp});
    return S_OK;
  }

  // Guards every member below.
  std::mutex m_lock;
  AVFormatContext *m_fmt = nullptr;
  AVPacket *m_pkt = nullptr;
  AVFrame *m_frame = nullptr;
  PackedScaler m_scaler;  // decoded video into the packed layout of the raw types
  std::vector<Stream> m_streams;
  std::deque<Pending> m_pending;
  // Set once the end markers are queued; cleared by SetCurrentPosition.
  bool m_eof = false;
};

}  // namespace

// The attributes are ignored. On any failure *out stays null and the ComPtr releases the
// half-opened reader.
HRESULT CreateSourceReaderFromURL(const QString &url, Attributes *, SourceReader **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  QString path;
  HRESULT hr = LocalMediaPath(url, &path);
  if (FAILED(hr)) return hr;
  ComPtr<FileSourceReader> r = ComPtr<FileSourceReader>::Adopt(new FileSourceReader());
  hr = r->Open(path);
  if (FAILED(hr)) return hr;
  *out = r.Detach();
  return S_OK;
}

}  // namespace platform::media
