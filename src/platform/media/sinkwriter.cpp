#include "platform/media/sinkwriter.h"

#include "platform/base/clock.h"
#include "platform/base/largebuffer.h"
#include "platform/media/averror.h"
#include "platform/base/memory.h"
#include "platform/base/sync.h"
#include "platform/media/mp4fragments.h"
#include "platform/media/rgbtoyuv.h"

#include <QFile>
#include "platform/base/logging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

VORLIX_LOGGING_CATEGORY(lcSinkWriter, "vorlix.media.sinkwriter")

namespace platform::media {

namespace {

constexpr LONGLONG k100nsPerSecond = 10'000'000;
constexpr AVRational kMediaTimeBase{1, 10'000'000};
constexpr int kAacFrame = 1024;

LONGLONG Now100ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() / 100;
}

struct ScopedTimer {
  LONGLONG *sink;
  LONGLONG start = Now100ns();
  ~ScopedTimer() { *sink += Now100ns() - start; }
};

// A sample's data as one contiguous block, locked until Unlock() or the end of the scope.
struct LockedSample {
  ComPtr<MediaBuffer> buf;
  BYTE *data = nullptr;
  DWORD size = 0;
  bool locked = false;
  HRESULT Lock(Sample *sample) {
    HRESULT hr = sample->ConvertToContiguousBuffer(&buf);
    if (SUCCEEDED(hr)) hr = buf->Lock(&data, nullptr, &size);
    locked = SUCCEEDED(hr);
    return hr;
  }
  void Unlock() {
    if (locked) buf->Unlock();
    locked = false;
  }
  ~LockedSample() { Unlock(); }
};

struct PixelLayout {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool swapChroma = false;  // YV12: V plane before U
};

PixelLayout PixelLayoutOf(const GUID &subtype) {
  if (subtype == MFVideoFormat_RGB32) return {AV_PIX_FMT_BGR0};
  if (subtype == MFVideoFormat_ARGB32) return {AV_PIX_FMT_BGRA};
  if (subtype == MFVideoFormat_NV12) return {AV_PIX_FMT_NV12};
  if (subtype == MFVideoFormat_I420) return {AV_PIX_FMT_YUV420P};
  if (subtype == MFVideoFormat_YV12) return {AV_PIX_FMT_YUV420P, true};
  if (subtype == MFVideoFormat_YUY2) return {AV_PIX_FMT_YUYV422};
  return {};
}

}  // namespace

int EncoderThreads(int width, int height, UINT32 fpsNum, UINT32 fpsDen, unsigned processors) {
  // libx264's own choice is 1.5 threads per processor; more threads than the picture rate needs cost
  // CPU (each thread waits on its references and keeps frames of its own) and kernel time (their
  // memory is cleared when first touched, their hand-overs switch tasks): at 1920x1080, 30 fps, 12
  // threads took a tenth more CPU and twice the kernel time of 4, and kept up no better. Four
  // threads at 1080p30 leave ample room (its work is about one processor's); at higher picture
  // rates the work grows with the rate but the room need not, so the count grows with its square
  // root: 8 at 3840x2160x30 and 2560x1440x60, where 8 threads took no more CPU than 12, and made
  // 20 000 page faults against 22 000 to 40 000 (every frame a thread holds at 4K is tens of MB).
  if (processors == 0) return 0;  // unknown: libx264 counts them itself
  const int automatic = std::max(1, int(processors * 3 / 2));
  if (!fpsDen || width <= 0 || height <= 0) return automatic;
  const double pixelsPerSecond = double(width) * double(height) * fpsNum / fpsDen;
  const int wanted = int(std::ceil(std::sqrt(pixelsPerSecond / (1920.0 * 1080.0 * 30.0)) * 4.0 - 1e-9));
  return std::min(automatic, std::max(4, wanted));
}

namespace {

AVCodecID CodecOf(const GUID &subtype) {
  if (subtype == MFVideoFormat_H264) return AV_CODEC_ID_H264;
  if (subtype == MFAudioFormat_AAC) return AV_CODEC_ID_AAC;
  return AV_CODEC_ID_NONE;
}

}  // namespace

struct Stream {
  ComPtr<MediaType> target;
  ComPtr<MediaType> input;
  bool video = false;
  bool encode = false;  // input type set and different from the target: encoder open
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVStream *st = nullptr;
  AVCodecContext *enc = nullptr;
  AVPacket *pkt = nullptr;
  bool drained = false;
  SinkWriterStatistics stats;

  // Video encoding.
  SwsContext *sws = nullptr;
  AVFrame *frame = nullptr;
  PixelLayout in;
  int width = 0, height = 0;
  int inStride = 0;  // bytes of one packed row, negative for bottom-up rows
  UINT32 fpsNum = 0, fpsDen = 1;
  int64_t lastPts = INT64_MIN;           // the caller's side: last frame position accepted
  std::map<int64_t, int64_t> durations;  // encoder pts -> duration, both in the encoder's time base
  // Converted pictures waiting for the encoder come from this pool (guarded by Impl::qlock): a
  // frame goes back when the encoder has taken its picture. Made when the encoder opens, as many
  // as the bounded queue lets be on their way (Impl::queueLimit + 2), in large buffers whose pages
  // are all present (largebuffer.h), so that no frame meets fresh memory; freed when the stream
  // closes.
  std::vector<AVFrame *> freeFrames;
  // Frames (or frame buffers) the pool has made so far; any thread reads it.
  std::shared_ptr<std::atomic<LONGLONG>> framesAllocated = std::make_shared<std::atomic<LONGLONG>>(0);

  // Audio encoding.
  SwrContext *swr = nullptr;
  AVAudioFifo *fifo = nullptr;
  int inRate = 0, inChannels = 0, inBlockAlign = 0;
  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  int64_t fifoPts = AV_NOPTS_VALUE;  // pts (in samples at the output rate) of the fifo's first sample

  // Pass-through.
  int nalLengthSize = 0;  // H.264 in avcC form: bytes of each NAL length prefix

  void Close() {
    sws_freeContext(sws);
    sws = nullptr;
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_frame_free(&frame);
    for (AVFrame *f : freeFrames) av_frame_free(&f);
    freeFrames.clear();
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
  }
};

struct SinkWriter::Impl {
  // First, so that it goes last: the muxer's fragment buffers are freed before the limits return.
  FreedMemoryHold memoryHold;
  // `lock` guards the writer's state and what the callers' side of the streams uses (times,
  // received/dropped counts, video conversion time, `drained`); `encodeLock` guards the encoders,
  // the muxer and the file. The worker takes only `encodeLock`, so a caller never waits for an
  // encoder call (x264 may block a call for several frames' time while its threads are busy).
  // Order: `lock` before `encodeLock`; neither is taken while `qlock` is held.
  mutable std::mutex lock;
  mutable std::mutex encodeLock;
  enum class State { Configuring, Writing, Finalized, Failed } state = State::Configuring;
  FragmentedFile file;
  bool fragmented = false;  // MP4 written in fragments, made regular by Finalize
  bool leaveFinishing = false;  // Finalize leaves the file open and unfinished for TakeWrittenFile
  WrittenMp4 written;           // what Finalize left there (fd -1 once taken)
  AVFormatContext *fmt = nullptr;
  std::vector<Stream> streams;
  bool lowLatency = false;
  QString preset = QStringLiteral("veryfast");

  // Samples are encoded and written on the writer's own thread, so that WriteSample returns at once
  // and the caller's pacing never waits for the encoder. The queue is bounded: a caller that runs
  // ahead of the encoder by more than queueLimit samples waits for room. 16 pictures (about a
  // quarter of a second at 60 fps, 50 MB at 1080p) ride out the moments when other programs take
  // the encoder's processors; larger pictures get as many as kQueueBytes holds, at least
  // kMinQueued (5 at 3840x2160, 12 at 2560x1440): their pool is written through at the start, and
  // libx264 holds a dozen pictures of its own in its lookahead at those sizes.
  static constexpr size_t kMaxQueued = 16, kMinQueued = 4;
  static constexpr size_t kQueueBytes = size_t(64) << 20;
  size_t queueLimit = kMaxQueued;  // set when a video encoder opens, before the worker starts
  // A sample to write, or for an encoded video stream the picture already converted from it.
  struct Job {
    DWORD stream;
    ComPtr<Sample> sample;
    AVFrame *frame = nullptr;  // from the stream's pool; goes back after encoding
    int64_t pts = 0, duration = 0;  // the frame's, in the encoder's time base
  };
  std::mutex convertLock;  // one video conversion at a time (swscale contexts are not shared)
  std::mutex qlock;  // guards the members below and the frame pools; never held while `lock` is taken
  std::condition_variable qcv;
  std::deque<Job> queue;
  bool busy = false;          // the worker is processing a job taken from the queue
  bool stopWorker = false;
  HRESULT asyncError = S_OK;  // first failure of a queued sample; reported by later calls
  std::thread worker;

  void WorkerLoop() {
    std::unique_lock q(qlock);
    for (;;) {
      qcv.wait(q, [this] { return stopWorker || !queue.empty(); });
      if (queue.empty()) return;  // stopping, nothing left
      Job job = std::move(queue.front());
      queue.pop_front();
      busy = true;
      const bool failed = FAILED(asyncError);
      q.unlock();
      HRESULT hr = S_OK;
      if (!failed) {
        std::lock_guard l(encodeLock);
        Stream &s = streams[job.stream];
        hr = job.frame ? EncodeVideo(s, job) : !s.encode ? WritePassThrough(s, job.sample) : WriteAudio(s, job.sample);
        if (FAILED(hr)) qCWarning(lcSinkWriter) << "writing a sample failed" << Qt::hex << unsigned(hr);
      }
      job.sample = nullptr;
      q.lock();
      if (job.frame) streams[job.stream].freeFrames.push_back(job.frame);
      busy = false;
      if (FAILED(hr) && SUCCEEDED(asyncError)) asyncError = hr;
      qcv.notify_all();
    }
  }
  // Waits until every queued sample is written; returns the first failure among them.
  HRESULT WaitIdle() {
    std::unique_lock q(qlock);
    qcv.wait(q, [this] { return queue.empty() && !busy; });
    return asyncError;
  }
  void StopWorker() {
    if (!worker.joinable()) return;
    {
      std::lock_guard q(qlock);
      stopWorker = true;
    }
    qcv.notify_all();
    worker.join();
  }

  ~Impl() {
    StopWorker();
    if (written.fd >= 0) ::close(written.fd);
    for (auto &s : streams) s.Close();
    if (fmt) avformat_free_context(fmt);
  }

  HRESULT WriteError(int averr) const {
    if (file.LastErrno()) return HresultFromErrno(file.LastErrno());
    return HresultFromAvError(averr);
  }

  HRESULT OpenVideoEncoder(Stream &s, MediaType *input);
  HRESULT OpenAudioEncoder(Stream &s, MediaType *input);
  // The caller's side of a video sample: its picture converted into a frame of the pool.
  HRESULT ConvertVideo(Stream &s, Sample *sample, AVFrame *frame);
  // A pool frame for stream s: a free one, else a new one (counted). Caller holds qlock.
  AVFrame *TakeFrame(Stream &s);
  AVFrame *NewFrame(Stream &s);  // a new picture of the stream's size, counted
  HRESULT EncodeVideo(Stream &s, const Job &job);
  HRESULT WriteAudio(Stream &s, Sample *sample);
  HRESULT WritePassThrough(Stream &s, Sample *sample);
  HRESULT SendFrame(Stream &s, AVFrame *frame);
  HRESULT EncodeFifo(Stream &s, bool flushAll);
  HRESULT Drain(Stream &s);
};

HRESULT SinkWriter::Impl::OpenVideoEncoder(Stream &s, MediaType *input) {
  GUID sub{};
  input->GetGUID(MF_MT_SUBTYPE, &sub);
  s.in = PixelLayoutOf(sub);
  if (s.in.format == AV_PIX_FMT_NONE) return MF_E_INVALIDMEDIATYPE;
  UINT32 w = 0, h = 0, tw = 0, th = 0;
  if (FAILED(GetAttributeSize(input, MF_MT_FRAME_SIZE, &w, &h)) ||
      FAILED(GetAttributeSize(s.target, MF_MT_FRAME_SIZE, &tw, &th)) || w != tw || h != th || !w || !h)
    return MF_E_INVALIDMEDIATYPE;
  // 4:2:0 needs even sizes: the H.264 encoder refuses anything else.
  if ((w & 1) || (h & 1) || w > 16384 || h > 16384) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(GetAttributeRatio(s.target, MF_MT_FRAME_RATE, &s.fpsNum, &s.fpsDen)) &&
      FAILED(GetAttributeRatio(input, MF_MT_FRAME_RATE, &s.fpsNum, &s.fpsDen)))
    return MF_E_INVALIDMEDIATYPE;
  if (!s.fpsNum || !s.fpsDen || s.fpsNum > 1000 * s.fpsDen) return MF_E_INVALIDMEDIATYPE;
  s.width = int(w);
  s.height = int(h);
  const int packed = av_image_get_linesize(s.in.format, s.width, 0);
  UINT32 strideBits = 0;
  s.inStride = SUCCEEDED(input->GetUINT32(MF_MT_DEFAULT_STRIDE, &strideBits)) ? int(INT32(strideBits)) : packed;
  if (std::abs(s.inStride) < packed) return MF_E_INVALIDMEDIATYPE;
  if (s.in.format != AV_PIX_FMT_BGR0 && s.in.format != AV_PIX_FMT_BGRA && s.inStride < 0)
    return MF_E_INVALIDMEDIATYPE;  // bottom-up rows exist only for RGB

  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return MF_E_TOPO_CODEC_NOT_FOUND;
  s.enc = avcodec_alloc_context3(codec);
  if (!s.enc) return E_OUTOFMEMORY;
  AVCodecContext *c = s.enc;
  c->width = s.width;
  c->height = s.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // 1/(1000 fps): frames whose 100 ns times lie 1/fps apart get exactly 1000 ticks each, and
  // rounding never makes two grid frames collide.
  c->time_base = AVRational{int(s.fpsDen), int(s.fpsNum) * 1000};
  c->framerate = AVRational{int(s.fpsNum), int(s.fpsDen)};
  c->sample_aspect_ratio = AVRational{1, 1};
  UINT32 bitrate = 0;
  s.target->GetUINT32(MF_MT_AVG_BITRATE, &bitrate);
  if (bitrate) {
    // libx264 counts whole kbit/s and refuses 0: a small region at a low frame rate (50 x 50 at
    // 5 fps asks for 875 bit/s) gets the smallest rate it takes. The type keeps the asked rate.
    const int64_t encoderRate = std::max<int64_t>(bitrate, 1000);
    c->bit_rate = encoderRate;
    c->rc_max_rate = encoderRate * 3 / 2;
    c->rc_buffer_size = int(std::min<int64_t>(encoderRate * 2, INT_MAX));
  }
  c->max_b_frames = 0;
  c->gop_size = int(std::max<UINT32>(1, 2 * s.fpsNum / s.fpsDen));
  c->thread_count = EncoderThreads(s.width, s.height, s.fpsNum, s.fpsDen, std::thread::hardware_concurrency());
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const UINT32 profile = GetAttributeUINT32(s.target, MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_Main);
  const char *profileName = profile == eAVEncH264VProfile_Base ? "baseline"
                            : profile == eAVEncH264VProfile_High ? "high"
                                                                 : "main";
  av_opt_set(c->priv_data, "profile", profileName, 0);
  av_opt_set(c->priv_data, "preset", preset.toUtf8().constData(), 0);
  // Main means CABAC; without it libx264 writes Constrained Baseline under the fast presets.
  if (profile != eAVEncH264VProfile_Base) av_opt_set(c->priv_data, "x264-params", "cabac=1", 0);
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    qCWarning(lcSinkWriter) << "H.264 encoder refused" << s.width << "x" << s.height << AvErrorText(err).c_str();
    return err == AVERROR(EINVAL) || err == AVERROR_EXTERNAL ? MF_E_INVALIDMEDIATYPE : HresultFromAvError(err);
  }

  s.pkt = av_packet_alloc();
  if (!s.pkt) return E_OUTOFMEMORY;
  // As many pictures as can be on their way at once: the queue's, the one being encoded and the
  // one being converted. Made now, so that no frame allocates or faults.
  const int pictureBytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, s.width, s.height, 64);
  if (pictureBytes > 0)
    queueLimit = std::min(queueLimit, std::clamp(kQueueBytes / size_t(pictureBytes), kMinQueued, kMaxQueued));
  for (size_t i = 0; i < queueLimit + 2; ++i) {
    AVFrame *f = NewFrame(s);
    if (!f) return E_OUTOFMEMORY;
    s.freeFrames.push_back(f);
  }

  // RGB input has its own converter (rgbtoyuv.h); the other raw formats go through swscale.
  if (s.in.format == AV_PIX_FMT_BGR0 || s.in.format == AV_PIX_FMT_BGRA) return S_OK;
  s.sws = sws_alloc_context();
  if (!s.sws) return E_OUTOFMEMORY;
  av_opt_set_int(s.sws, "srcw", s.width, 0);
  av_opt_set_int(s.sws, "srch", s.height, 0);
  av_opt_set_int(s.sws, "src_format", s.in.format, 0);
  av_opt_set_int(s.sws, "dstw", s.width, 0);
  av_opt_set_int(s.sws, "dsth", s.height, 0);
  av_opt_set_int(s.sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(s.sws, "sws_flags", SWS_POINT, 0);
  av_opt_set_int(s.sws, "threads", 0, 0);
  if ((err = sws_init_context(s.sws, nullptr, nullptr)) < 0) return HresultFromAvError(err);
  // BT.709 coefficients into limited range, matching the stream's tags.
  const int *coeffs = sws_getCoefficients(SWS_CS_ITU709);
  const bool srcYuv = s.in.format != AV_PIX_FMT_BGR0 && s.in.format != AV_PIX_FMT_BGRA;
  sws_setColorspaceDetails(s.sws, coeffs, srcYuv ? 0 : 1, coeffs, 0, 0, 1 << 16, 1 << 16);
  return S_OK;
}

HRESULT SinkWriter::Impl::OpenAudioEncoder(Stream &s, MediaType *input) {
  GUID sub{};
  input->GetGUID(MF_MT_SUBTYPE, &sub);
  const UINT32 bits = GetAttributeUINT32(input, MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
  if (sub == MFAudioFormat_PCM && bits == 16)
    s.inFormat = AV_SAMPLE_FMT_S16;
  else if (sub == MFAudioFormat_PCM && bits == 32)
    s.inFormat = AV_SAMPLE_FMT_S32;
  else if (sub == MFAudioFormat_Float && bits == 32)
    s.inFormat = AV_SAMPLE_FMT_FLT;
  else
    return MF_E_INVALIDMEDIATYPE;
  s.inRate = int(GetAttributeUINT32(input, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0));
  s.inChannels = int(GetAttributeUINT32(input, MF_MT_AUDIO_NUM_CHANNELS, 0));
  s.inBlockAlign = int(GetAttributeUINT32(input, MF_MT_AUDIO_BLOCK_ALIGNMENT, UINT32(s.inChannels) * bits / 8));
  const int rate = int(GetAttributeUINT32(s.target, MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(s.inRate)));
  const int channels = int(GetAttributeUINT32(s.target, MF_MT_AUDIO_NUM_CHANNELS, UINT32(s.inChannels)));
  const UINT32 bytesPerSecond = GetAttributeUINT32(s.target, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 16000);
  if (s.inRate <= 0 || s.inRate > 384000 || rate <= 0 || rate > 96000 || s.inChannels <= 0 || s.inChannels > 8 ||
      s.inBlockAlign != s.inChannels * int(bits / 8))
    return MF_E_INVALIDMEDIATYPE;
  if (channels != 1 && channels != 2 && channels != 6) return MF_E_INVALIDMEDIATYPE;
  if (s.inChannels != channels) return MF_E_INVALIDMEDIATYPE;  // no remixing here: the mixer does that

  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return MF_E_TOPO_CODEC_NOT_FOUND;
  s.enc = avcodec_alloc_context3(codec);
  if (!s.enc) return E_OUTOFMEMORY;
  AVCodecContext *c = s.enc;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = int64_t(bytesPerSecond) * 8;
  c->time_base = AVRational{1, rate};
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) return err == AVERROR(EINVAL) ? MF_E_INVALIDMEDIATYPE : HresultFromAvError(err);

  AVChannelLayout inLayout{};
  av_channel_layout_default(&inLayout, s.inChannels);
  err = swr_alloc_set_opts2(&s.swr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &inLayout, s.inFormat, s.inRate, 0,
                            nullptr);
  av_channel_layout_uninit(&inLayout);
  if (err < 0 || (err = swr_init(s.swr)) < 0) return HresultFromAvError(err);
  s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, kAacFrame * 8);
  s.frame = av_frame_alloc();
  s.pkt = av_packet_alloc();
  if (!s.fifo || !s.frame || !s.pkt) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT SinkWriter::Impl::SendFrame(Stream &s, AVFrame *frame) {
  int err;
  {
    ScopedTimer t{&s.stats.encodeTime100ns};
    err = avcodec_send_frame(s.enc, frame);
  }
  if (err < 0 && err != AVERROR_EOF) return HresultFromAvError(err);
  for (;;) {
    {
      ScopedTimer t{&s.stats.encodeTime100ns};
      err = avcodec_receive_packet(s.enc, s.pkt);
    }
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
    if (err < 0) return HresultFromAvError(err);
    if (s.video) {
      auto it = s.durations.find(s.pkt->pts);
      if (it != s.durations.end()) {
        s.pkt->duration = it->second;
        s.durations.erase(s.durations.begin(), std::next(it));
      }
    }
    av_packet_rescale_ts(s.pkt, s.enc->time_base, s.st->time_base);
    s.pkt->stream_index = s.st->index;
    err = av_interleaved_write_frame(fmt, s.pkt);  // takes the packet's data
    file.AfterMuxerWrote();
    if (err < 0) return WriteError(err);
    ++s.stats.packetsWritten;
  }
}

AVFrame *SinkWriter::Impl::TakeFrame(Stream &s) {
  if (!s.freeFrames.empty()) {
    AVFrame *f = s.freeFrames.back();
    s.freeFrames.pop_back();
    return f;
  }
  return NewFrame(s);
}

AVFrame *SinkWriter::Impl::NewFrame(Stream &s) {
  AVFrame *f = av_frame_alloc();
  if (!f) return nullptr;
  f->format = s.enc->pix_fmt;
  f->width = s.enc->width;
  f->height = s.enc->height;
  f->color_primaries = s.enc->color_primaries;
  f->color_trc = s.enc->color_trc;
  f->colorspace = s.enc->colorspace;
  f->color_range = s.enc->color_range;
  // One large buffer for the three planes, present from the start (largebuffer.h), with room past
  // the end for the encoder's wide reads.
  const int bytes = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 64);
  const size_t size = bytes > 0 ? size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE : 0;
  auto *data = static_cast<uint8_t *>(size ? platform::AllocateLargeBuffer(size) : nullptr);
  f->buf[0] = data ? av_buffer_create(
                         data, size, [](void *opaque, uint8_t *p) { platform::FreeLargeBuffer(p, size_t(uintptr_t(opaque))); },
                         reinterpret_cast<void *>(uintptr_t(size)), 0)
                   : nullptr;
  if (!f->buf[0] ||
      av_image_fill_arrays(f->data, f->linesize, data, AVPixelFormat(f->format), f->width, f->height, 64) < 0) {
    if (!f->buf[0]) platform::FreeLargeBuffer(data, size);
    av_frame_free(&f);
    return nullptr;
  }
  ++*s.framesAllocated;
  return f;
}

HRESULT SinkWriter::Impl::ConvertVideo(Stream &s, Sample *sample, AVFrame *frame) {
  LockedSample input;
  HRESULT hr = input.Lock(sample);
  if (FAILED(hr)) return hr;
  const BYTE *const data = input.data;
  const DWORD cur = input.size;

  const uint8_t *planes[4] = {};
  int strides[4] = {};
  size_t need = 0;
  const int64_t absStride = std::abs(s.inStride);
  switch (s.in.format) {
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_YUYV422:
      need = size_t(absStride) * s.height;
      planes[0] = s.inStride < 0 ? data + absStride * (s.height - 1) : data;
      strides[0] = s.inStride;
      break;
    case AV_PIX_FMT_NV12:
      need = size_t(absStride) * s.height + size_t(absStride) * (s.height / 2);
      planes[0] = data;
      planes[1] = data + absStride * s.height;
      strides[0] = strides[1] = s.inStride;
      break;
    case AV_PIX_FMT_YUV420P: {
      const int64_t cs = absStride / 2;
      need = size_t(absStride) * s.height + size_t(cs) * s.height;
      const uint8_t *u = data + absStride * s.height;
      const uint8_t *v = u + cs * (s.height / 2);
      planes[0] = data;
      planes[1] = s.in.swapChroma ? v : u;
      planes[2] = s.in.swapChroma ? u : v;
      strides[0] = s.inStride;
      strides[1] = strides[2] = int(cs);
      break;
    }
    default: return MF_E_INVALIDMEDIATYPE;
  }
  if (cur < need) return E_INVALIDARG;

  // The frame is ours alone again once the encoder has taken its picture; should the encoder still
  // hold a reference, it gets a fresh buffer (counted as an allocation).
  if (!av_frame_is_writable(frame)) {
    ++*s.framesAllocated;
    const int err = av_frame_make_writable(frame);
    if (err < 0) return HresultFromAvError(err);
  }
  if (s.in.format == AV_PIX_FMT_BGR0 || s.in.format == AV_PIX_FMT_BGRA) {
    // The recorder's path: our own BT.709 converter, several times faster than the generic one.
    ConvertBgrxToI420(planes[0], strides[0], s.width, 0, s.height, frame->data[0], frame->linesize[0],
                      frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2]);
    return S_OK;
  }
  const int err = sws_scale(s.sws, planes, strides, 0, s.height, frame->data, frame->linesize);
  return err < 0 ? HresultFromAvError(err) : S_OK;
}

HRESULT SinkWriter::Impl::EncodeVideo(Stream &s, const Job &job) {
  job.frame->pts = job.pts;
  job.frame->pict_type = AV_PICTURE_TYPE_NONE;
  s.durations[job.pts] = job.duration;
  ++s.stats.samplesEncoded;
  return SendFrame(s, job.frame);
}

HRESULT SinkWriter::Impl::EncodeFifo(Stream &s, bool flushAll) {
  const bool smallLast = s.enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
  while (av_audio_fifo_size(s.fifo) >= kAacFrame || (flushAll && av_audio_fifo_size(s.fifo) > 0)) {
    const int avail = av_audio_fifo_size(s.fifo);
    const int n = std::min(avail, kAacFrame);
    av_frame_unref(s.frame);
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->sample_rate = s.enc->sample_rate;
    av_channel_layout_copy(&s.frame->ch_layout, &s.enc->ch_layout);
    s.frame->nb_samples = (n < kAacFrame && !smallLast) ? kAacFrame : n;
    int err = av_frame_get_buffer(s.frame, 0);
    if (err < 0) return HresultFromAvError(err);
    if (s.frame->nb_samples > n)
      av_samples_set_silence(s.frame->extended_data, n, s.frame->nb_samples - n, s.enc->ch_layout.nb_channels,
                             AV_SAMPLE_FMT_FLTP);
    if (av_audio_fifo_read(s.fifo, reinterpret_cast<void **>(s.frame->extended_data), n) != n) return E_UNEXPECTED;
    s.frame->pts = s.fifoPts;
    s.fifoPts += n;
    HRESULT hr = SendFrame(s, s.frame);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SinkWriter::Impl::WriteAudio(Stream &s, Sample *sample) {
  LONGLONG t = 0;
  HRESULT hr = sample->GetSampleTime(&t);
  if (FAILED(hr)) return hr;
  LockedSample input;
  hr = input.Lock(sample);
  if (FAILED(hr)) return hr;
  const BYTE *const data = input.data;
  const DWORD cur = input.size;
  const int inSamples = int(cur / DWORD(s.inBlockAlign));
  const int rate = s.enc->sample_rate;
  const int64_t at = av_rescale_rnd(t, rate, k100nsPerSecond, AV_ROUND_NEAR_INF);
  if (s.fifoPts == AV_NOPTS_VALUE) s.fifoPts = at;
  // Where the next converted sample will land: behind the fifo and what the resampler holds.
  const int64_t end = s.fifoPts + av_audio_fifo_size(s.fifo) + swr_get_delay(s.swr, rate);
  if (at > end + kAacFrame) {
    // A gap in the input: fill it with silence so later audio keeps its place in time.
    int64_t gap = at - end;
    std::vector<float> zeros(size_t(kAacFrame), 0.0f);
    std::vector<void *> planes(size_t(s.enc->ch_layout.nb_channels), zeros.data());
    while (gap > 0) {
      const int n = int(std::min<int64_t>(gap, kAacFrame));
      if (av_audio_fifo_write(s.fifo, planes.data(), n) != n) return E_OUTOFMEMORY;
      gap -= n;
      s.stats.silenceInserted += n;
    }
  }
  if (inSamples > 0) {
    ScopedTimer timer{&s.stats.convertTime100ns};
    const int outMax = swr_get_out_samples(s.swr, inSamples);
    uint8_t **out = nullptr;
    int err = av_samples_alloc_array_and_samples(&out, nullptr, s.enc->ch_layout.nb_channels, std::max(outMax, 1),
                                                 AV_SAMPLE_FMT_FLTP, 0);
    if (err < 0) return HresultFromAvError(err);
    const uint8_t *in[1] = {data};
    const int got = swr_convert(s.swr, out, outMax, in, inSamples);
    if (got > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(out), got) != got) err = AVERROR(ENOMEM);
    av_freep(&out[0]);
    av_freep(&out);
    if (got < 0) return HresultFromAvError(got);
    if (err < 0) return HresultFromAvError(err);
  }
  s.stats.samplesEncoded += inSamples;
  return EncodeFifo(s, false);
}

HRESULT SinkWriter::Impl::WritePassThrough(Stream &s, Sample *sample) {
  LONGLONG t = 0;
  HRESULT hr = sample->GetSampleTime(&t);
  if (FAILED(hr)) return hr;
  LockedSample input;
  hr = input.Lock(sample);
  if (FAILED(hr)) return hr;
  AVPacket *pkt = av_packet_alloc();
  int err = pkt ? av_new_packet(pkt, int(input.size)) : AVERROR(ENOMEM);
  if (err >= 0) std::memcpy(pkt->data, input.data, input.size);
  input.Unlock();
  if (err < 0) {
    av_packet_free(&pkt);
    return HresultFromAvError(err);
  }
  UINT64 dts = 0;
  pkt->pts = av_rescale_q(t, kMediaTimeBase, s.st->time_base);
  pkt->dts = SUCCEEDED(sample->GetUINT64(MFSampleExtension_DecodeTimestamp, &dts))
                 ? av_rescale_q(LONGLONG(dts), kMediaTimeBase, s.st->time_base)
                 : pkt->pts;
  LONGLONG dur = 0;
  if (SUCCEEDED(sample->GetSampleDuration(&dur)) && dur > 0) pkt->duration = av_rescale_q(dur, kMediaTimeBase, s.st->time_base);
  // Key frames: an H.264 access unit is one when it holds an IDR slice, whatever the sample's flags
  // say (a copier may mark every sample as a clean point); audio packets all are.
  bool key = true;
  if (s.codec == AV_CODEC_ID_H264) {
    key = false;
    const uint8_t *p = pkt->data, *e = pkt->data + pkt->size;
    if (s.nalLengthSize > 0) {
      while (e - p > s.nalLengthSize) {
        uint32_t len = 0;
        for (int i = 0; i < s.nalLengthSize; ++i) len = (len << 8) | p[i];
        p += s.nalLengthSize;
        if (len == 0 || len > uint32_t(e - p)) break;
        if ((p[0] & 0x1F) == 5) key = true;
        p += len;
      }
    } else {
      for (; e - p > 3; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1F) == 5) key = true;
    }
  }
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  pkt->stream_index = s.st->index;
  err = av_interleaved_write_frame(fmt, pkt);
  av_packet_free(&pkt);
  file.AfterMuxerWrote();
  if (err < 0) return WriteError(err);
  ++s.stats.packetsWritten;
  return S_OK;
}

HRESULT SinkWriter::Impl::Drain(Stream &s) {
  if (!s.encode || s.drained) return S_OK;
  s.drained = true;
  HRESULT hr = S_OK;
  if (!s.video) {
    // What the resampler still holds, then the last partial frame.
    const int rate = s.enc->sample_rate;
    const int64_t held = swr_get_delay(s.swr, rate);
    if (held > 0) {
      uint8_t **out = nullptr;
      if (av_samples_alloc_array_and_samples(&out, nullptr, s.enc->ch_layout.nb_channels, int(held) + 16,
                                             AV_SAMPLE_FMT_FLTP, 0) >= 0) {
        const int got = swr_convert(s.swr, out, int(held) + 16, nullptr, 0);
        if (got > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void **>(out), got);
        av_freep(&out[0]);
        av_freep(&out);
      }
    }
    if (s.fifoPts != AV_NOPTS_VALUE) hr = EncodeFifo(s, true);
  }
  HRESULT flushed = SendFrame(s, nullptr);
  return FAILED(hr) ? hr : flushed;
}

SinkWriter::SinkWriter() : d(std::make_unique<Impl>()) {}
SinkWriter::~SinkWriter() = default;

HRESULT SinkWriter::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_SinkWriter) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT SinkWriter::AddStream(MediaType *targetType, DWORD *streamIndex) {
  if (!targetType || !streamIndex) return E_POINTER;
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Configuring) return MF_E_INVALIDREQUEST;
  GUID major{}, sub{};
  if (FAILED(targetType->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(targetType->GetGUID(MF_MT_SUBTYPE, &sub)))
    return MF_E_INVALIDMEDIATYPE;
  if (major != MFMediaType_Video && major != MFMediaType_Audio) return MF_E_INVALIDMEDIATYPE;
  const AVCodecID codec = CodecOf(sub);
  if (codec == AV_CODEC_ID_NONE) return MF_E_INVALIDMEDIATYPE;
  if ((major == MFMediaType_Video) != (codec == AV_CODEC_ID_H264)) return MF_E_INVALIDMEDIATYPE;
  if (avformat_query_codec(d->fmt->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) return MF_E_INVALIDMEDIATYPE;
  AVStream *st = avformat_new_stream(d->fmt, nullptr);
  if (!st) return E_OUTOFMEMORY;
  Stream s;
  s.target = ComPtr<MediaType>::Adopt(MediaType::Create().Detach());
  targetType->CopyAllItems(s.target);
  s.video = major == MFMediaType_Video;
  s.codec = codec;
  s.st = st;
  *streamIndex = DWORD(d->streams.size());
  d->streams.push_back(std::move(s));
  return S_OK;
}

HRESULT SinkWriter::SetInputMediaType(DWORD streamIndex, MediaType *inputType, Attributes *) {
  if (!inputType) return E_POINTER;
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Configuring) return MF_E_INVALIDREQUEST;
  if (streamIndex >= d->streams.size()) return MF_E_INVALIDSTREAMNUMBER;
  Stream &s = d->streams[streamIndex];
  GUID major{}, sub{}, targetSub{};
  if (FAILED(inputType->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(inputType->GetGUID(MF_MT_SUBTYPE, &sub)))
    return MF_E_INVALIDMEDIATYPE;
  if ((major == MFMediaType_Video) != s.video) return MF_E_INVALIDMEDIATYPE;
  s.target->GetGUID(MF_MT_SUBTYPE, &targetSub);
  s.Close();
  s.encode = false;
  s.input = nullptr;
  if (sub == targetSub) {
    s.input = ComPtr<MediaType>(inputType);  // already encoded: written as it comes
    return S_OK;
  }
  HRESULT hr = s.video ? d->OpenVideoEncoder(s, inputType) : d->OpenAudioEncoder(s, inputType);
  if (FAILED(hr)) {
    s.Close();
    return hr;
  }
  s.encode = true;
  s.input = ComPtr<MediaType>(inputType);
  return S_OK;
}

HRESULT SinkWriter::BeginWriting() {
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Configuring || d->streams.empty()) return MF_E_INVALIDREQUEST;
  for (auto &s : d->streams) {
    AVCodecParameters *par = s.st->codecpar;
    int err = 0;
    if (s.encode) {
      err = avcodec_parameters_from_context(par, s.enc);
      s.st->time_base = s.enc->time_base;
      if (s.video) s.st->avg_frame_rate = s.enc->framerate;
    } else {
      // Pass-through: everything the container needs comes from the target type.
      par->codec_type = s.video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
      par->codec_id = s.codec;
      std::vector<BYTE> extra;
      if (FAILED(s.target->GetBlob(MF_MT_USER_DATA, &extra))) s.target->GetBlob(MF_MT_MPEG_SEQUENCE_HEADER, &extra);
      if (!extra.empty()) {
        par->extradata = static_cast<uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return E_OUTOFMEMORY;
        std::memcpy(par->extradata, extra.data(), extra.size());
        par->extradata_size = int(extra.size());
        if (s.codec == AV_CODEC_ID_H264 && extra.size() > 5 && extra[0] == 1) s.nalLengthSize = (extra[4] & 3) + 1;
      }
      par->bit_rate = GetAttributeUINT32(s.target, MF_MT_AVG_BITRATE, 0);
      if (s.video) {
        UINT32 w = 0, h = 0, n = 0, dn = 1;
        GetAttributeSize(s.target, MF_MT_FRAME_SIZE, &w, &h);
        par->width = int(w);
        par->height = int(h);
        if (SUCCEEDED(GetAttributeRatio(s.target, MF_MT_FRAME_RATE, &n, &dn)) && n && dn) {
          s.st->avg_frame_rate = AVRational{int(n), int(dn)};
          s.st->time_base = AVRational{int(dn), int(n) * 1000};
        } else {
          s.st->time_base = AVRational{1, 90000};
        }
      } else {
        par->sample_rate = int(GetAttributeUINT32(s.target, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000));
        av_channel_layout_default(&par->ch_layout, int(GetAttributeUINT32(s.target, MF_MT_AUDIO_NUM_CHANNELS, 2)));
        par->frame_size = kAacFrame;
        par->bit_rate = int64_t(GetAttributeUINT32(s.target, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0)) * 8;
        s.st->time_base = AVRational{1, par->sample_rate};
      }
      s.pkt = av_packet_alloc();
      if (!s.pkt) return E_OUTOFMEMORY;
    }
    if (err < 0) return HresultFromAvError(err);
  }
  AVDictionary *options = nullptr;
  d->fragmented = FragmentedFile::AddFragmentOptions(d->fmt->oformat->name, &options);
  int err = avformat_write_header(d->fmt, &options);
  av_dict_free(&options);
  d->file.AfterMuxerWrote();
  if (err < 0) {
    d->state = Impl::State::Failed;
    return d->WriteError(err);
  }
  d->state = Impl::State::Writing;
  d->worker = std::thread([impl = d.get()] {
    platform::NameThisThread("vx-encode");
    impl->WorkerLoop();
  });
  return S_OK;
}

HRESULT SinkWriter::WriteSample(DWORD streamIndex, Sample *sample) {
  if (!sample) return E_POINTER;
  Impl::Job job{streamIndex, ComPtr<Sample>(sample)};
  Stream *video = nullptr;  // an encoded video stream: its picture is converted here
  {
    std::lock_guard lock(d->lock);
    if (d->state != Impl::State::Writing) return MF_E_INVALIDREQUEST;
    if (streamIndex >= d->streams.size()) return MF_E_INVALIDSTREAMNUMBER;
    Stream &s = d->streams[streamIndex];
    if (s.drained) return MF_E_INVALIDREQUEST;
    LONGLONG t = 0;
    HRESULT hr = sample->GetSampleTime(&t);
    if (FAILED(hr)) return hr;
    ++s.stats.samplesReceived;
    if (s.encode && s.video) {
      const int64_t tick = int64_t(s.fpsNum) * 1000;  // encoder ticks per second / fpsDen
      job.pts = av_rescale_rnd(t, tick, int64_t(s.fpsDen) * k100nsPerSecond, AV_ROUND_NEAR_INF);
      if (job.pts <= s.lastPts) {
        // Two samples for the same frame position: keep the first; the encoder needs rising times.
        ++s.stats.samplesDropped;
        return S_OK;
      }
      LONGLONG dur = 0;
      job.duration = 1000;
      if (SUCCEEDED(sample->GetSampleDuration(&dur)) && dur > 0)
        job.duration =
            std::max<int64_t>(1, av_rescale_rnd(dur, tick, int64_t(s.fpsDen) * k100nsPerSecond, AV_ROUND_NEAR_INF));
      video = &s;
    }
  }
  std::unique_lock q(d->qlock);
  if (FAILED(d->asyncError)) return d->asyncError;
  d->qcv.wait(q, [this] { return d->queue.size() < d->queueLimit || FAILED(d->asyncError); });
  if (FAILED(d->asyncError)) return d->asyncError;
  if (video) {
    // Converted on the caller's thread into a pooled frame, so that the caller may reuse its
    // picture as soon as this returns and no picture is copied on the way to the encoder.
    job.frame = d->TakeFrame(*video);
    if (!job.frame) return E_OUTOFMEMORY;
    job.sample = nullptr;
    q.unlock();
    HRESULT hr;
    LONGLONG spent = 0;
    {
      std::lock_guard c(d->convertLock);
      ScopedTimer timer{&spent};
      hr = d->ConvertVideo(*video, sample, job.frame);
    }
    {
      std::lock_guard lock(d->lock);
      video->stats.convertTime100ns += spent;
      if (SUCCEEDED(hr)) video->lastPts = std::max(video->lastPts, job.pts);
    }
    q.lock();
    if (FAILED(hr)) {
      video->freeFrames.push_back(job.frame);
      return hr;
    }
  }
  d->queue.push_back(std::move(job));
  q.unlock();
  d->qcv.notify_all();
  return S_OK;
}

HRESULT SinkWriter::SendStreamTick(DWORD streamIndex, LONGLONG) {
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Writing) return MF_E_INVALIDREQUEST;
  return streamIndex < d->streams.size() ? S_OK : MF_E_INVALIDSTREAMNUMBER;
}

HRESULT SinkWriter::NotifyEndOfSegment(DWORD streamIndex) {
  HRESULT queued = d->WaitIdle();
  if (FAILED(queued)) return queued;
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Writing) return MF_E_INVALIDREQUEST;
  if (streamIndex >= d->streams.size()) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard encode(d->encodeLock);
  return d->Drain(d->streams[streamIndex]);
}

HRESULT SinkWriter::Finalize() {
  {
    std::lock_guard lock(d->lock);
    if (d->state != Impl::State::Writing) return MF_E_INVALIDREQUEST;
  }
  HRESULT first = d->WaitIdle();
  d->StopWorker();
  std::lock_guard lock(d->lock);
  std::lock_guard encode(d->encodeLock);
  if (d->state != Impl::State::Writing) return MF_E_INVALIDREQUEST;
  d->state = Impl::State::Finalized;
  for (auto &s : d->streams) {
    HRESULT hr = d->Drain(s);
    if (SUCCEEDED(first)) first = hr;
  }
  // After a failed write (a full disk) the muxer writes nothing more: the file is cut back to its
  // last whole fragment and stays fragmented, so that everything before the failure plays.
  if (!d->file.LastErrno()) {
    int err = av_write_trailer(d->fmt);
    d->file.AfterMuxerWrote();
    if (err < 0 && SUCCEEDED(first)) first = d->WriteError(err);
  }
  const bool writeFailed = d->file.LastErrno() != 0;
  if (writeFailed) {
    if (SUCCEEDED(first)) first = HresultFromErrno(d->file.LastErrno());
    if (d->fragmented) d->file.TruncateToLastFragment();
  }
  if (d->leaveFinishing) {
    // The caller finishes the file (TakeWrittenFile): it stays open, so that its data outlives a
    // removal of its folder until the caller has saved it again.
    d->written.path = d->file.Path();
    d->written.makeRegular = d->fragmented && !writeFailed && SUCCEEDED(first);
    d->written.formatName = d->fmt->oformat->name;
    if (const int e = d->file.Release(&d->written.fd); e != 0 && SUCCEEDED(first)) first = HresultFromErrno(e);
  } else if (const int e = d->file.Close(); e != 0 && SUCCEEDED(first)) {
    first = HresultFromErrno(e);
  }
  if (!d->leaveFinishing && d->fragmented && !writeFailed && SUCCEEDED(first)) {
    // A clean stop: the file becomes a regular MP4 when the disk has room for the copy.
    int64_t tookMs = 0;
    const HRESULT hr = FinishFragmentedMp4(d->file.Path(), &tookMs, d->fmt->oformat->name);
    qCInfo(lcSinkWriter).nospace() << "regular MP4 " << (hr == S_OK ? "written" : "not written, kept fragmented")
                                   << " in " << tookMs << " ms (" << Qt::hex << unsigned(hr) << ")";
  }
  for (auto &s : d->streams) {
    const auto &st = s.stats;
    qCInfo(lcSinkWriter).nospace() << "stream " << s.st->index << (s.video ? " video" : " audio") << ": "
                                   << st.samplesReceived << " samples, " << st.packetsWritten << " packets, "
                                   << st.samplesDropped << " dropped, " << st.silenceInserted << " silent frames";
  }
  return first;
}

HRESULT SinkWriter::GetStatistics(DWORD streamIndex, SinkWriterStatistics *stats) const {
  if (!stats) return E_POINTER;
  d->WaitIdle();
  std::lock_guard lock(d->lock);
  std::lock_guard encode(d->encodeLock);
  if (streamIndex >= d->streams.size()) return MF_E_INVALIDSTREAMNUMBER;
  *stats = d->streams[streamIndex].stats;
  stats->framesAllocated = d->streams[streamIndex].framesAllocated->load();
  return S_OK;
}

HRESULT SinkWriter::TakeWrittenFile(WrittenMp4 *file) {
  if (!file) return E_POINTER;
  std::lock_guard lock(d->lock);
  if (d->state != Impl::State::Finalized || !d->leaveFinishing || d->written.fd < 0) return MF_E_INVALIDREQUEST;
  *file = d->written;
  d->written.fd = -1;
  return S_OK;
}

HRESULT CreateSinkWriterFromURL(const QString &url, IUnknown *byteStream, Attributes *attributes, SinkWriter **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (byteStream) return E_NOTIMPL;
  if (url.isEmpty()) return E_INVALIDARG;
  // Plain local paths only: no protocol prefix can turn the name into a network or pipe target.
  if (url.contains(QStringLiteral("://"))) return MF_E_UNSUPPORTED_SCHEME;
  const QByteArray path = QFile::encodeName(url);
  // The container: the one MF_TRANSCODE_CONTAINERTYPE asks for, else the file name's.
  const AVOutputFormat *ofmt = nullptr;
  GUID container{};
  if (attributes && SUCCEEDED(attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &container))) {
    if (container != MFTranscodeContainerType_MPEG4) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    ofmt = av_guess_format("mp4", nullptr, nullptr);
  } else {
    ofmt = av_guess_format(nullptr, path.constData(), nullptr);
  }
  if (!ofmt || !(ofmt->name == std::string_view("mp4") || ofmt->name == std::string_view("mov") ||
                 ofmt->name == std::string_view("ipod") || ofmt->name == std::string_view("matroska")))
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;

  // FFmpeg's encoders talk a lot at their default level; keep warnings and errors.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_WARNING);
  });
  ComPtr<SinkWriter> w = ComPtr<SinkWriter>::Adopt(new SinkWriter());
  SinkWriter::Impl &d = *w->d;
  if (attributes) {
    d.lowLatency = GetAttributeUINT32(attributes, MF_LOW_LATENCY, 0) != 0;
    QString preset;
    if (SUCCEEDED(attributes->GetString(VORLIX_SINK_WRITER_X264_PRESET, &preset)) && !preset.isEmpty())
      d.preset = preset;
    d.leaveFinishing = GetAttributeUINT32(attributes, VORLIX_SINK_WRITER_LEAVE_FINISHING, 0) != 0;
  }
  const bool replace = GetAttributeUINT32(attributes, VORLIX_SINK_WRITER_REPLACE_EXISTING, 0) != 0;
  // Readable too: a file left to the caller is read back through this descriptor.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.constData(), flags, 0666);
  if (fd < 0) return HresultFromErrno(errno);
  d.file.Adopt(fd, path);

  int err = avformat_alloc_output_context2(&d.fmt, ofmt, nullptr, path.constData());
  if (err < 0) return HresultFromAvError(err);
  AVIOContext *io = d.file.Io();
  if (!io) return E_OUTOFMEMORY;
  d.fmt->pb = io;
  d.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  *out = w.Detach();
  return S_OK;
}

namespace {
std::mutex g_transformLock;
std::map<GUID, int> g_transforms;
}  // namespace

HRESULT RegisterLocalTransformByCLSID(REFGUID clsid, REFGUID, const QString &, UINT32, UINT32, const void *, UINT32,
                                      const void *) {
  std::lock_guard lock(g_transformLock);
  ++g_transforms[clsid];
  return S_OK;
}

int LocalTransformRegistrations(REFGUID clsid) {
  std::lock_guard lock(g_transformLock);
  auto it = g_transforms.find(clsid);
  return it == g_transforms.end() ? 0 : it->second;
}

}  // namespace platform::media
