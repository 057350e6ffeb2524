#include "platform/media/fileplayback.h"

#include "platform/audio/playbackstream.h"
#include "platform/base/clock.h"
#include "platform/base/logging.h"
#include "platform/media/packedscale.h"
#include "platform/media/picturefit.h"
#include "platform/media/picturepool.h"

#include <QUrl>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

VORLIX_LOGGING_CATEGORY(lcPlayback, "vorlix.playback")

namespace platform::media {
namespace {

constexpr AVRational k100ns{1, 10000000};

HRESULT FromAv(int err) {
  if (err >= 0) return S_OK;
  if (err == AVERROR(ENOENT)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (err == AVERROR(EACCES)) return E_ACCESSDENIED;
  if (err == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (err == AVERROR_INVALIDDATA) return MF_E_INVALID_FILE_FORMAT;
  return E_FAIL;
}

HRESULT Describe(AVFormatContext *fmt, FileInfo *info, int *vIdx, int *aIdx) {
  *vIdx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  *aIdx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (*vIdx < 0) *vIdx = -1;
  if (*aIdx < 0) *aIdx = -1;
  if (*vIdx < 0 && *aIdx < 0) return MF_E_INVALID_FILE_FORMAT;
  if (*vIdx >= 0 && fmt->streams[*vIdx]->codecpar->codec_id != AV_CODEC_ID_H264) return MF_E_TOPO_CODEC_NOT_FOUND;
  if (*aIdx >= 0 && fmt->streams[*aIdx]->codecpar->codec_id != AV_CODEC_ID_AAC) return MF_E_TOPO_CODEC_NOT_FOUND;
  *info = FileInfo{};
  info->hasVideo = *vIdx >= 0;
  info->hasAudio = *aIdx >= 0;
  if (fmt->duration > 0) info->duration100ns = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, k100ns);
  if (*vIdx >= 0) {
    AVStream *st = fmt->streams[*vIdx];
    info->videoSize = {st->codecpar->width, st->codecpar->height};
    AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
    info->aspectSize = info->videoSize;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
      info->aspectSize.cx = LONG(std::lround(double(info->videoSize.cx) * sar.num / sar.den));
    AVRational fr = av_guess_frame_rate(fmt, st, nullptr);
    if (fr.num > 0 && fr.den > 0) info->frameRate = av_q2d(fr);
  }
  // The nominal rate (FFmpeg's guess from the base and the average rate), not the plain average:
  // a 30 fps recording whose capture skipped grid points averages less, yet is a 30 fps file.
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    AVStream *st = fmt->streams[i];
    const AVRational fr = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? av_guess_frame_rate(fmt, st, nullptr)
                                                                         : AVRational{0, 1};
    const bool rate = fr.num > 0 && fr.den > 0;
    info->streamFrameRates.push_back(rate ? (UINT64(UINT32(fr.num)) << 32) | UINT32(fr.den) : 0);
  }
  return S_OK;
}

}  // namespace

namespace {
std::mutex g_openHookLock;
std::function<void(const QString &)> g_openHook;
}  // namespace

void SetMediaOpenHookForTests(std::function<void(const QString &path)> hook) {
  std::lock_guard<std::mutex> g(g_openHookLock);
  g_openHook = std::move(hook);
}

int InterruptWhenSet(void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; }

// Only the local file protocol and the MP4 family of containers are ever opened.
HRESULT OpenMediaContainer(const QString &path, AVFormatContext **out, const std::atomic<bool> *interrupt) {
  std::function<void(const QString &)> hook;
  {
    std::lock_guard<std::mutex> g(g_openHookLock);
    hook = g_openHook;
  }
  if (hook) hook(path);
  const AVInputFormat *mov = av_find_input_format("mov");
  if (!mov) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  const QByteArray local = path.toUtf8();
  // Opening a FIFO for reading waits for a writer, for ever when none comes; devices and sockets
  // are no containers either. A missing file is left to the open, which names the error.
  struct stat st;
  if (::stat(local.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  AVFormatContext *fmt = avformat_alloc_context();
  if (!fmt) return E_OUTOFMEMORY;
  if (interrupt) fmt->interrupt_callback = {InterruptWhenSet, const_cast<std::atomic<bool> *>(interrupt)};
  // "file:" prefix: a name that looks like another protocol is still a local file name.
  const QByteArray name = "file:" + local;
  int err = avformat_open_input(&fmt, name.constData(), mov, &opts);
  av_dict_free(&opts);
  if (err < 0) return FromAv(err) == MF_E_INVALID_FILE_FORMAT ? MF_E_UNSUPPORTED_BYTESTREAM_TYPE : FromAv(err);
  err = avformat_find_stream_info(fmt, nullptr);
  if (err < 0) {
    avformat_close_input(&fmt);
    return MF_E_INVALID_FILE_FORMAT;
  }
  *out = fmt;
  return S_OK;
}

HRESULT LocalMediaPath(const QString &url, QString *path) {
  if (url.isEmpty()) return E_INVALIDARG;
  if (url.startsWith('/')) {
    *path = url;
    return S_OK;
  }
  QUrl u(url);
  if (u.isLocalFile()) {
    *path = u.toLocalFile();
    return S_OK;
  }
  if (u.scheme().isEmpty()) {
    *path = url;  // a relative path
    return S_OK;
  }
  return MF_E_UNSUPPORTED_SCHEME;
}

HRESULT ProbeMediaFile(const QString &url, QString *path, FileInfo *info, AVFormatContext **keep,
                       const std::atomic<bool> *interrupt) {
  if (keep) *keep = nullptr;
  HRESULT hr = LocalMediaPath(url, path);
  if (FAILED(hr)) return hr;
  AVFormatContext *fmt = nullptr;
  hr = OpenMediaContainer(*path, &fmt, interrupt);
  if (FAILED(hr)) return hr;
  int v, a;
  hr = Describe(fmt, info, &v, &a);
  if (SUCCEEDED(hr) && keep) *keep = fmt;
  else avformat_close_input(&fmt);
  return hr;
}

struct FilePlayback::Impl {
  struct Packet {
    AVPacket *pkt = nullptr;  // null: end of stream
    int gen = 0;
  };

  ~Impl() {
    {
      std::lock_guard<std::mutex> g(mu);
      quit = true;
      cv.notify_all();
    }
    interrupted = true;  // a read under way on a slow file ends at its next turn
    if (audioOut) audioOut->Abort();
    for (auto *t : {&reader, &video, &audio})
      if (t->joinable()) t->join();
    ClearQueues();
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    if (sws) sws_freeContext(sws);
    av_frame_free(&shown);
    swr_free(&swr);
    avformat_close_input(&fmt);
  }

  void ClearQueues() {
    for (auto *q : {&vq, &aq}) {
      for (auto &p : *q) av_packet_free(&p.pkt);
      q->clear();
    }
  }

  // --- clock (mu held) -------------------------------------------------------------------------
  LONGLONG SysNow() { return platform::SystemClock().Now100ns(); }
  LONGLONG NowLocked() {
    if (audioClock && audioOut) return audioBase + audioOut->Played100ns();
    if (clkRunning) return clkBase + LONGLONG(double(SysNow() - clkSys) * rate);
    return clkBase;
  }
  // Continues on the system clock from the current position (audio ended, broke or is left out).
  void ToSystemClockLocked() {
    LONGLONG now = NowLocked();
    audioClock = false;
    clkBase = now;
    clkSys = SysNow();
    clkRunning = playing;
  }

  // --- reader -------------------------------------------------------------------------------------
  void ReaderMain() {
    AVPacket *pkt = av_packet_alloc();
    std::unique_lock<std::mutex> lock(mu);
    while (!quit) {
      if (seekPending) {
        seekPending = false;
        eof = false;
        const LONGLONG target = seekTarget;
        const int g = gen;
        lock.unlock();
        int64_t ts = av_rescale_q(target, k100ns, AV_TIME_BASE_Q);
        if (fmt->start_time != AV_NOPTS_VALUE) ts += fmt->start_time;
        if (av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0)
          av_seek_frame(fmt, -1, fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time, AVSEEK_FLAG_BACKWARD);
        lock.lock();
        (void)g;
        continue;
      }
      const bool wantV = vIdx >= 0 && vq.size() < 48;
      const bool wantA = aIdx >= 0 && audioOut && aq.size() < 48;
      if (eof || (!wantV && !wantA) || vq.size() + aq.size() > 600) {
        cv.wait(lock);
        continue;
      }
      const int g = gen;
      lock.unlock();
      int err = av_read_frame(fmt, pkt);
      lock.lock();
      if (g != gen || seekPending) {
        av_packet_unref(pkt);
        continue;
      }
      if (err < 0) {
        eof = true;
        if (vIdx >= 0) vq.push_back({nullptr, gen});
        if (aIdx >= 0 && audioOut) aq.push_back({nullptr, gen});
        cv.notify_all();
        continue;
      }
      if (pkt->stream_index == vIdx) {
        vq.push_back({av_packet_clone(pkt), gen});
        cv.notify_all();
      } else if (pkt->stream_index == aIdx && audioOut) {
        aq.push_back({av_packet_clone(pkt), gen});
        cv.notify_all();
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }

  // Takes the next packet of q (waits); false on quit.
  bool Pop(std::unique_lock<std::mutex> &lock, std::deque<Packet> &q, Packet *out) {
    cv.wait(lock, [&] { return quit || !q.empty(); });
    if (quit) return false;
    *out = q.front();
    q.pop_front();
    cv.notify_all();  // the reader may want to refill
    return true;
  }

  LONGLONG ToTime(int64_t ts, AVStream *st) {
    if (ts == AV_NOPTS_VALUE) return LLONG_MIN;
    if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
    return av_rescale_q(ts, st->time_base, k100ns);
  }

  void CheckEndedLocked() {
    if (endedGen == gen) return;
    if ((vIdx < 0 || videoDoneGen == gen) && (aIdx < 0 || !audioOut || audioDoneGen == gen)) {
      endedGen = gen;
      playing = false;
      clkBase = NowLocked();
      clkRunning = false;
      if (cb.ended) {
        auto f = cb.ended;
        mu.unlock();
        f();
        mu.lock();
      }
    }
  }

  // --- video --------------------------------------------------------------------------------------
  // Converts a decoded frame at the presenter's size and hands it over; keeps a reference to it,
  // so that it can be shown again at another size while nothing new comes (paused).
  void Present(AVFrame *f, LONGLONG pts) {
    std::lock_guard<std::mutex> g(presentMu);
    if (!shown) shown = av_frame_alloc();
    if (shown && shown != f) {
      av_frame_unref(shown);
      if (av_frame_ref(shown, f) < 0) av_frame_unref(shown);
      shownPts = pts;
    }
    PresentLocked(f, pts);
    std::lock_guard<std::mutex> s(statsMu);
    stats.framesPresented++;
  }

  // The presenter's area changed since the last frame was shown: that frame again, converted
  // from the decoded picture at the new size (not the old picture stretched). False when there
  // is nothing to show again.
  bool PresentAgainAtNewSize() {
    std::lock_guard<std::mutex> g(presentMu);
    if (!shown || !shown->data[0] || !presenter || presenter->TargetSize() == shownTarget) return false;
    PresentLocked(shown, shownPts);
    return true;
  }

  // presentMu held.
  void PresentLocked(AVFrame *f, LONGLONG pts) {
    const QSize target = presenter ? presenter->TargetSize() : QSize();
    shownTarget = target;
    int w = info.aspectSize.cx > 0 ? info.aspectSize.cx : f->width;
    int h = info.aspectSize.cy > 0 ? info.aspectSize.cy : f->height;
    if (target.width() > 0 && target.height() > 0) {
      // Converted at exactly the size the area shows it at (the widget fits it by the same rule):
      // a picture a pixel short of it would leave a black row or column inside the view's frame.
      // RGB output takes odd sizes.
      const QSize fit = FitPictureToArea(QSize(w, h), target);
      w = std::max(2, fit.width());
      h = std::max(2, fit.height());
    }
    // The frame's own matrix and range: the converter assumes BT.601 otherwise, which turns the
    // BT.709 colours of a recording (and of any HD file) visibly wrong. An unmarked file is taken
    // as BT.709 from 720 lines up, as players do.
    int space = f->colorspace;
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED)
      space = f->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    const int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const ConverterKey key{f->width, f->height, f->format, w, h, space, fullRange};
    // A converter is made for each new geometry and its matrix set right then. Its address says
    // nothing: a converter made anew (as sws_getCachedContext does on a size change) often lands
    // where the freed one was, and one left at the converter's BT.601 default showed every later
    // picture in the wrong colours.
    if (!sws || !(key == swsKey)) {
      sws_freeContext(sws);
      swsKey = {};
      // Full chroma interpolation: the fast scaled path's BT.709 tables turn neutral greys slightly
      // green (128,128,128 came out 128,126,129). Costs about 3 ms of CPU per 1080p frame shown at
      // 720p on this machine class.
      sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA,
                           SWS_BILINEAR | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      if (!sws) return;
      sws_setColorspaceDetails(sws, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                               1 << 16, 1 << 16);
      swsKey = key;
    }
    // Rows padded to the converter's block size: it writes past the end of narrower rows.
    const int stride = AlignedRowBytes(4 * w);
    QImage &img = pictures.Take(w, h, stride);
    if (img.isNull()) return;
    uint8_t *dst[4] = {img.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    if (presenter) presenter->Present(img, pts);
  }

  void VideoMain() {
    AVStream *st = fmt->streams[vIdx];
    AVFrame *frame = av_frame_alloc();
    const LONGLONG defaultDur = info.frameRate > 0 ? LONGLONG(10000000 / info.frameRate) : 333333;
    int myGen = -1;
    LONGLONG target = 0;
    bool firstAfterSeek = true;
    // The latest frame decoded but skipped as before the seek target, while nothing has been
    // presented since the seek: should the stream end before a frame reaches the target (a seek
    // into the last frame's last quarter, as the timeline's end, the duration less 100 ns, is),
    // that frame is the one showing at the target.
    AVFrame *skipped = av_frame_alloc();
    LONGLONG skippedPts = 0;
    std::unique_lock<std::mutex> lock(mu);
    Packet p;
    while (Pop(lock, vq, &p)) {
      if (p.gen != gen) {  // left over from before a seek
        av_packet_free(&p.pkt);
        continue;
      }
      if (p.gen != myGen) {
        myGen = p.gen;
        target = seekTarget;
        firstAfterSeek = true;
        lock.unlock();
        av_frame_unref(skipped);
        avcodec_flush_buffers(vdec);
        lock.lock();
      }
      lock.unlock();
      avcodec_send_packet(vdec, p.pkt);  // null: drain
      const bool atEnd = p.pkt == nullptr;
      av_packet_free(&p.pkt);
      LONGLONG lastEnd = LLONG_MIN;
      for (;;) {
        int err = avcodec_receive_frame(vdec, frame);
        if (err < 0) break;
        LONGLONG pts = ToTime(frame->best_effort_timestamp, st);
        LONGLONG dur = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, st->time_base, k100ns) : defaultDur;
        if (pts == LLONG_MIN) pts = lastEnd == LLONG_MIN ? 0 : lastEnd;
        lastEnd = pts + dur;
        if (pts + dur <= target + dur / 4) {  // before the seek target: decode only
          av_frame_unref(skipped);
          if (firstAfterSeek) {
            av_frame_move_ref(skipped, frame);
            skippedPts = pts;
          }
          av_frame_unref(frame);
          continue;
        }
        av_frame_unref(skipped);
        lock.lock();
        if (myGen != gen || quit) {
          lock.unlock();
          av_frame_unref(frame);
          break;
        }
        if (firstAfterSeek) {
          firstAfterSeek = false;
          lock.unlock();
          Present(frame, pts);
          av_frame_unref(frame);
          continue;
        }
        // Wait for the frame's time (and for play, while paused).
        bool drop = false;
        for (;;) {
          if (myGen != gen || quit) break;
          if (playing) {
            const LONGLONG now = NowLocked();
            if (now >= pts) {
              if (now > pts + 2 * dur && !atEnd) drop = true;
              else if (now > pts + dur) {
                std::lock_guard<std::mutex> g(statsMu);
                stats.framesLate++;
              }
              break;
            }
            const LONGLONG waitMs = std::clamp<LONGLONG>((pts - now) / 10000, 1, 10);
            cv.wait_for(lock, std::chrono::milliseconds(waitMs));
          } else {
            cv.wait(lock);
          }
        }
        const bool stale = myGen != gen || quit;
        lock.unlock();
        if (!stale) {
          if (drop) {
            std::lock_guard<std::mutex> g(statsMu);
            stats.framesDropped++;
          } else {
            Present(frame, pts);
          }
        }
        av_frame_unref(frame);
        if (stale) break;
      }
      lock.lock();
      if (atEnd && myGen == gen && !quit && firstAfterSeek && skipped->data[0]) {
        firstAfterSeek = false;
        lock.unlock();
        Present(skipped, skippedPts);
        lock.lock();
      }
      if (atEnd) av_frame_unref(skipped);
      if (atEnd && myGen == gen) {
        // The last frame shows for its duration before the stream counts as ended.
        const LONGLONG end = lastEnd == LLONG_MIN ? 0 : lastEnd;
        while (!quit && myGen == gen && !(playing && NowLocked() >= end)) cv.wait_for(lock, std::chrono::milliseconds(10));
        if (!quit && myGen == gen) {
          videoDoneGen = gen;
          CheckEndedLocked();
        }
      }
    }
    av_frame_free(&skipped);
    av_frame_free(&frame);
  }

  // --- audio --------------------------------------------------------------------------------------
  void AudioMain() {
    AVStream *st = fmt->streams[aIdx];
    AVFrame *frame = av_frame_alloc();
    const int outRate = adec->sample_rate;
    const int outCh = adec->ch_layout.nb_channels >= 2 ? 2 : 1;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outCh);
    swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &adec->ch_layout, adec->sample_fmt,
                        adec->sample_rate, 0, nullptr);
    if (!swr || swr_init(swr) < 0) {
      std::lock_guard<std::mutex> g(mu);
      audioBroken = true;
    }
    std::vector<int16_t> pcm;
    int myGen = -1;
    LONGLONG target = 0;
    std::unique_lock<std::mutex> lock(mu);
    Packet p;
    while (Pop(lock, aq, &p)) {
      if (p.gen != gen) {
        av_packet_free(&p.pkt);
        continue;
      }
      if (p.gen != myGen) {
        myGen = p.gen;
        target = seekTarget;
        lock.unlock();
        avcodec_flush_buffers(adec);
        if (swr) swr_init(swr);
        audioOut->Flush();
        audioOut->ClearAbort();
        lock.lock();
        if (myGen != gen) {
          av_packet_free(&p.pkt);
          continue;
        }
        // The first sample written is the one at the target: the clock follows the audio from
        // there (it may step back by the few milliseconds the system clock ran meanwhile).
        audioBase = target;
        if (!audioBroken && rate == 1.0f) audioClock = true;
      }
      const bool write = audioClock && !audioBroken;
      lock.unlock();
      avcodec_send_packet(adec, p.pkt);
      const bool atEnd = p.pkt == nullptr;
      av_packet_free(&p.pkt);
      bool aborted = false;
      while (!aborted && avcodec_receive_frame(adec, frame) >= 0) {
        LONGLONG pts = ToTime(frame->best_effort_timestamp, st);
        if (pts == LLONG_MIN) pts = target;
        const LONGLONG dur = LONGLONG(frame->nb_samples) * 10000000 / std::max(1, frame->sample_rate);
        if (!write || pts + dur <= target || !swr) {
          av_frame_unref(frame);
          continue;
        }
        int n = swr_get_out_samples(swr, frame->nb_samples);
        pcm.resize(size_t(n) * outCh);
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(pcm.data())};
        n = swr_convert(swr, out, n, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (n <= 0) continue;
        int skip = 0;
        if (pts < target) skip = int(std::min<LONGLONG>(n, (target - pts) * outRate / 10000000));
        float vol;
        bool mute;
        {
          std::lock_guard<std::mutex> g(mu);
          vol = volume;
          mute = muted;
        }
        int16_t *s = pcm.data() + size_t(skip) * outCh;
        const size_t count = size_t(n - skip) * outCh;
        if (mute || vol < 1.0f) {
          const float k = mute ? 0.0f : vol;
          for (size_t i = 0; i < count; ++i) s[i] = int16_t(std::lround(s[i] * k));
        }
        HRESULT hr = audioOut->Write(s, count * sizeof(int16_t));
        if (hr == S_FALSE) aborted = true;
        else if (FAILED(hr)) {
          std::lock_guard<std::mutex> g(mu);
          audioBroken = true;
          ToSystemClockLocked();
          aborted = true;
        }
      }
      lock.lock();
      if (atEnd && myGen == gen) {
        // Wait until what was written has been heard, then let the system clock go on. The rest
        // may be shorter than what the server waits for before it plays: start it. The wait is
        // bounded by the time the rest takes to play (plus a second), should the server stall.
        if (audioClock) audioOut->Trigger();
        LONGLONG left = audioOut->Written100ns() - audioOut->Played100ns();
        LONGLONG deadline = SysNow() + std::max<LONGLONG>(left, 0) + 10000000;
        while (!quit && myGen == gen && audioClock && audioOut->Played100ns() + 200000 < audioOut->Written100ns()) {
          if (!playing) deadline = SysNow() + std::max<LONGLONG>(left, 0) + 10000000;  // paused: no progress due
          else if (SysNow() > deadline) break;
          left = audioOut->Written100ns() - audioOut->Played100ns();
          cv.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (!quit && myGen == gen) {
          if (audioClock) ToSystemClockLocked();
          audioDoneGen = gen;
          CheckEndedLocked();
        }
      }
    }
    av_channel_layout_uninit(&outLayout);
    av_frame_free(&frame);
  }

  // --- state ----------------------------------------------------------------------------------
  AVFormatContext *fmt = nullptr;
  AVCodecContext *vdec = nullptr;
  AVCodecContext *adec = nullptr;
  // The converter and the last frame shown: the video thread presents, the player's thread may
  // present the last frame again (Redraw); both under presentMu.
  std::mutex presentMu;
  SwsContext *sws = nullptr;
  PicturePool pictures;  // presentMu
  // What the converter was made and set for: source size and format, output size, the source's
  // colour matrix and range (presentMu).
  struct ConverterKey {
    int srcWidth = 0, srcHeight = 0, srcFormat = -1, dstWidth = 0, dstHeight = 0, space = -1, fullRange = -1;
    bool operator==(const ConverterKey &) const = default;
  };
  ConverterKey swsKey;
  AVFrame *shown = nullptr;  // a reference to the last frame presented
  LONGLONG shownPts = 0;
  QSize shownTarget;  // the presenter's area it was converted for
  SwrContext *swr = nullptr;
  int vIdx = -1, aIdx = -1;
  FileInfo info;
  std::shared_ptr<VideoPresenter> presenter;
  Callbacks cb;
  std::unique_ptr<platform::audio::PlaybackStream> audioOut;

  std::atomic<bool> interrupted{false};  // the container's interrupt flag; set once, when closing
  std::mutex mu;
  std::condition_variable_any cv;
  bool quit = false;
  bool playing = false;
  bool eof = false;
  bool seekPending = false;
  int gen = 0;
  LONGLONG seekTarget = 0;
  std::deque<Packet> vq, aq;
  int videoDoneGen = -1, audioDoneGen = -1, endedGen = -1;
  // Clock: system part (base position at base system time, running or not, rate) and audio part.
  LONGLONG clkBase = 0;
  LONGLONG clkSys = 0;
  bool clkRunning = false;
  float rate = 1.0f;
  bool audioClock = false;
  bool audioBroken = false;
  LONGLONG audioBase = 0;
  float volume = 1.0f;
  bool muted = false;

  std::mutex statsMu;
  Stats stats;

  std::thread reader, video, audio;
};

FilePlayback::FilePlayback(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}

FilePlayback::~FilePlayback() {
  Stats s = GetStats();
  if (s.framesLate || s.framesDropped)
    qCDebug(lcPlayback, "playback: %ld frames presented, %ld late, %ld dropped", s.framesPresented, s.framesLate,
            s.framesDropped);
}

HRESULT FilePlayback::Open(const QString &path, std::shared_ptr<VideoPresenter> presenter, Callbacks cb,
                           std::unique_ptr<FilePlayback> *out, AVFormatContext *opened) {
  auto impl = std::make_unique<Impl>();
  HRESULT hr = S_OK;
  if (opened) impl->fmt = opened;
  else if (FAILED(hr = OpenMediaContainer(path, &impl->fmt))) return hr;
  impl->fmt->interrupt_callback = {InterruptWhenSet, &impl->interrupted};
  hr = Describe(impl->fmt, &impl->info, &impl->vIdx, &impl->aIdx);
  if (FAILED(hr)) return hr;
  auto openDecoder = [&](int idx, AVCodecContext **ctx) -> HRESULT {
    AVStream *st = impl->fmt->streams[idx];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return MF_E_TOPO_CODEC_NOT_FOUND;
    *ctx = avcodec_alloc_context3(codec);
    if (!*ctx) return E_OUTOFMEMORY;
    avcodec_parameters_to_context(*ctx, st->codecpar);
    (*ctx)->thread_count = 0;
    (*ctx)->pkt_timebase = st->time_base;
    return avcodec_open2(*ctx, codec, nullptr) < 0 ? MF_E_TOPO_CODEC_NOT_FOUND : S_OK;
  };
  if (impl->vIdx >= 0 && FAILED(hr = openDecoder(impl->vIdx, &impl->vdec))) return hr;
  if (impl->aIdx >= 0) {
    if (FAILED(hr = openDecoder(impl->aIdx, &impl->adec))) return hr;
    const int ch = impl->adec->ch_layout.nb_channels >= 2 ? 2 : 1;
    // No audio server: the item plays silently on the system clock.
    if (FAILED(platform::audio::PlaybackStream::Create(impl->adec->sample_rate, ch, &impl->audioOut)))
      impl->audioOut.reset();
    else
      impl->audioOut->Cork(true);
  }
  impl->presenter = std::move(presenter);
  impl->cb = std::move(cb);
  Impl *p = impl.get();
  p->reader = std::thread([p] { p->ReaderMain(); });
  if (p->vIdx >= 0) p->video = std::thread([p] { p->VideoMain(); });
  if (p->aIdx >= 0 && p->audioOut) p->audio = std::thread([p] { p->AudioMain(); });
  out->reset(new FilePlayback(std::move(impl)));
  return S_OK;
}

void FilePlayback::Play() {
  bool restart = false;
  {
    std::lock_guard<std::mutex> g(m->mu);
    restart = m->endedGen == m->gen;
  }
  if (restart) Seek(0);
  std::lock_guard<std::mutex> g(m->mu);
  if (m->playing) return;
  m->playing = true;
  m->clkSys = m->SysNow();
  m->clkRunning = true;
  if (m->audioOut) m->audioOut->Cork(false);
  m->cv.notify_all();
}

void FilePlayback::Pause() {
  std::lock_guard<std::mutex> g(m->mu);
  if (!m->playing) return;
  m->clkBase = m->NowLocked();
  m->playing = false;
  m->clkRunning = false;
  if (m->audioOut) m->audioOut->Cork(true);
  m->cv.notify_all();
}

void FilePlayback::Seek(LONGLONG pos) {
  if (pos < 0) pos = 0;
  std::lock_guard<std::mutex> g(m->mu);
  m->gen++;
  m->seekTarget = pos;
  m->seekPending = true;
  m->eof = false;
  m->ClearQueues();
  m->audioClock = false;
  m->clkBase = pos;
  m->clkSys = m->SysNow();
  m->clkRunning = m->playing;
  if (m->audioOut) m->audioOut->Abort();
  m->cv.notify_all();
}

void FilePlayback::SetRate(float rate) {
  LONGLONG pos;
  {
    std::lock_guard<std::mutex> g(m->mu);
    if (rate == m->rate) return;
    pos = m->NowLocked();
    m->rate = rate;
    if (!m->audioClock || rate != 1.0f) {
      m->audioClock = false;
      m->clkBase = pos;
      m->clkSys = m->SysNow();
      m->clkRunning = m->playing;
      m->cv.notify_all();
      if (!m->audioOut) return;
    }
  }
  // Audio joins or leaves the clock: restart the streams at the current position.
  if (m->audioOut) Seek(pos);
}

void FilePlayback::SetVolume(float volume, bool mute) {
  std::lock_guard<std::mutex> g(m->mu);
  m->volume = volume;
  m->muted = mute;
}

LONGLONG FilePlayback::Position() {
  std::lock_guard<std::mutex> g(m->mu);
  LONGLONG t = m->NowLocked();
  if (m->info.duration100ns > 0) t = std::min(t, m->info.duration100ns);
  return std::max<LONGLONG>(0, t);
}

void FilePlayback::Redraw() {
  bool playing;
  {
    std::lock_guard<std::mutex> g(m->mu);
    playing = m->playing;
  }
  // While playing, the next frame comes at the new size anyway.
  if (!playing && m->PresentAgainAtNewSize()) return;
  if (m->presenter) m->presenter->Update();
}

FilePlayback::Stats FilePlayback::GetStats() {
  std::lock_guard<std::mutex> g(m->statsMu);
  return m->stats;
}

}  // namespace platform::media
