#include "platform/media/sinkwriter.h"

#include "platform/media/fileplayback.h"
#include "platform/media/mp4fragments.h"
#include "support/smalldisk.h"

#include "support/ffprobe.h"
#include "support/mediasample.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace platform;
using namespace platform::media;
namespace fs = std::filesystem;

namespace {

std::string TempPath(const std::string &name) {
  fs::path dir = fs::path(vorlix::test::TestHome()) / "sinkwriter";
  fs::create_directories(dir);
  fs::path p = dir / name;
  fs::remove(p);
  return p.string();
}

ComPtr<MediaType> VideoType(const GUID &subtype, UINT32 w, UINT32 h, UINT32 fps, UINT32 bitrate) {
  auto t = MediaType::Create();
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, subtype);
  t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  t->SetUINT32(MF_MT_AVG_BITRATE, bitrate);
  SetAttributeSize(t, MF_MT_FRAME_SIZE, w, h);
  SetAttributeRatio(t, MF_MT_FRAME_RATE, fps, 1);
  if (subtype == MFVideoFormat_RGB32) t->SetUINT32(MF_MT_DEFAULT_STRIDE, w * 4);
  return t;
}

ComPtr<MediaType> AacType(UINT32 rate, UINT32 channels, UINT32 bytesPerSecond) {
  auto t = MediaType::Create();
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
  t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond);
  return t;
}

ComPtr<MediaType> PcmType(UINT32 rate, UINT32 channels) {
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, WORD(channels), rate, rate * channels * 2, WORD(channels * 2), 16, 0};
  auto t = MediaType::Create();
  InitMediaTypeFromWaveFormatEx(t, &wfx, sizeof wfx);
  return t;
}

// A frame of a bar that moves with the frame number, so every frame differs.
ComPtr<Sample> VideoFrame(int w, int h, int n, LONGLONG time, LONGLONG duration) {
  auto b = MediaBuffer::Create(DWORD(w * h * 4));
  BYTE *p = nullptr;
  b->Lock(&p, nullptr, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE *px = p + (y * w + x) * 4;
      const bool bar = ((x + n * 4) % w) < w / 8;
      px[0] = bar ? 255 : BYTE(x);
      px[1] = bar ? 255 : BYTE(y);
      px[2] = bar ? 255 : BYTE(n * 3);
      px[3] = 0;
    }
  b->Unlock();
  b->SetCurrentLength(DWORD(w * h * 4));
  auto s = Sample::Create();
  s->AddBuffer(b);
  s->SetSampleTime(time);
  s->SetSampleDuration(duration);
  return s;
}

// 100 ms of a 440 Hz sine as 16-bit PCM, starting at sample index first, stamped at time.
ComPtr<Sample> SineChunk(UINT32 rate, UINT32 channels, LONGLONG first, LONGLONG time) {
  auto s = vorlix::test::SineChunk(rate, channels, first);
  s->SetSampleTime(time);
  s->SetSampleDuration(1'000'000);
  return s;
}

}  // namespace

TEST(SinkWriterTest, WritesH264MainAndAacIntoMp4) {
  const std::string path = TempPath("av.mp4");
  ComPtr<Attributes> attrs = Attributes::Create(4);
  attrs->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1);
  ComPtr<SinkWriter> w;
  ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, attrs, &w), S_OK);
  EXPECT_TRUE(fs::exists(path));  // the file exists from creation on

  const int W = 320, H = 240;
  auto out = VideoType(MFVideoFormat_H264, W, H, 30, 2'000'000);
  out->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_Main);
  DWORD video = 9, audio = 9;
  ASSERT_EQ(w->AddStream(out, &video), S_OK);
  EXPECT_EQ(video, 0u);
  ASSERT_EQ(w->SetInputMediaType(video, VideoType(MFVideoFormat_RGB32, W, H, 30, W * H * 4), nullptr), S_OK);
  ASSERT_EQ(w->AddStream(AacType(48000, 2, 16000), &audio), S_OK);
  EXPECT_EQ(audio, 1u);
  ASSERT_EQ(w->SetInputMediaType(audio, PcmType(48000, 2), nullptr), S_OK);
  ASSERT_EQ(w->WriteSample(video, VideoFrame(W, H, 0, 0, 333333)), MF_E_INVALIDREQUEST);  // before BeginWriting
  ASSERT_EQ(w->BeginWriting(), S_OK);
  DWORD late = 0;
  EXPECT_EQ(w->AddStream(out, &late), MF_E_INVALIDREQUEST);

  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(w->WriteSample(video, VideoFrame(W, H, i, LONGLONG(i) * 333333, 333333)), S_OK) << i;
    if (i % 3 == 2) {
      const int chunk = i / 3;
      ASSERT_EQ(w->WriteSample(audio, SineChunk(48000, 2, chunk * 4800LL, chunk * 1'000'000LL)), S_OK);
    }
  }
  auto noTime = Sample::Create();
  EXPECT_EQ(w->WriteSample(video, noTime), MF_E_NO_SAMPLE_TIMESTAMP);
  EXPECT_EQ(w->WriteSample(5, noTime), MF_E_INVALIDSTREAMNUMBER);
  ASSERT_EQ(w->Finalize(), S_OK);
  EXPECT_EQ(w->Finalize(), MF_E_INVALIDREQUEST);
  SinkWriterStatistics st;
  w->GetStatistics(video, &st);
  EXPECT_EQ(st.samplesEncoded, 60);
  EXPECT_EQ(st.packetsWritten, 60);

  auto probe = vorlix::test::Probe(path);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  const auto &v = probe->streams[0];
  EXPECT_EQ(v.codecName, "h264");
  EXPECT_EQ(v.profile, "Main");
  EXPECT_EQ(v.width, W);
  EXPECT_EQ(v.height, H);
  EXPECT_EQ(v.rFrameRate, "30/1");
  EXPECT_EQ(v.frames, 60);
  EXPECT_NEAR(v.duration, 2.0, 0.05);
  EXPECT_EQ(v.pixFmt, "yuv420p");
  EXPECT_EQ(v.colorSpace, "bt709");
  const auto &a = probe->streams[1];
  EXPECT_EQ(a.codecName, "aac");
  EXPECT_EQ(a.sampleRate, 48000);
  EXPECT_EQ(a.channels, 2);
  EXPECT_NEAR(a.duration, 2.0, 0.05);
}

TEST(SinkWriterTest, UltrafastPresetStillGivesMainProfile) {
  const std::string path = TempPath("ultrafast.mp4");
  ComPtr<Attributes> attrs = Attributes::Create(1);
  attrs->SetString(VORLIX_SINK_WRITER_X264_PRESET, QStringLiteral("ultrafast"));
  ComPtr<SinkWriter> w;
  ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, attrs, &w), S_OK);
  DWORD video = 0;
  ASSERT_EQ(w->AddStream(VideoType(MFVideoFormat_H264, 64, 48, 10, 100000), &video), S_OK);
  ASSERT_EQ(w->SetInputMediaType(video, VideoType(MFVideoFormat_RGB32, 64, 48, 10, 64 * 48 * 4), nullptr), S_OK);
  ASSERT_EQ(w->BeginWriting(), S_OK);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(w->WriteSample(video, VideoFrame(64, 48, i, i * 1'000'000LL, 1'000'000)), S_OK);
  ASSERT_EQ(w->Finalize(), S_OK);
  auto probe = vorlix::test::Probe(path);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 1u);
  EXPECT_EQ(probe->streams[0].profile, "Main");
  EXPECT_EQ(probe->streams[0].frames, 5);
}

TEST(SinkWriterTest, RefusesOddSizesWhenTheInputTypeIsSet) {
  for (auto [w, h] : {std::pair{1001u, 600u}, std::pair{1000u, 601u}}) {
    const std::string path = TempPath("odd.mp4");
    ComPtr<SinkWriter> sw;
    ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, nullptr, &sw), S_OK);
    DWORD video = 0;
    ASSERT_EQ(sw->AddStream(VideoType(MFVideoFormat_H264, w, h, 30, 1000000), &video), S_OK);
    EXPECT_EQ(sw->SetInputMediaType(video, VideoType(MFVideoFormat_RGB32, w, h, 30, w * h * 4), nullptr),
              MF_E_INVALIDMEDIATYPE);
  }
}

TEST(SinkWriterTest, NeverTruncatesAnExistingFile) {
  const std::string path = TempPath("exists.mp4");
  { std::ofstream(path) << "precious"; }
  ComPtr<SinkWriter> w;
  EXPECT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, nullptr, &w), HRESULT(0x80070050));
  EXPECT_FALSE(w);
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");
  // Replacing is possible only when asked for.
  auto attrs = Attributes::Create();
  attrs->SetUINT32(VORLIX_SINK_WRITER_REPLACE_EXISTING, 1);
  EXPECT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, attrs, &w), S_OK);
}

TEST(SinkWriterTest, RefusesUnknownContainersMissingFoldersAndUrls) {
  ComPtr<SinkWriter> w;
  EXPECT_EQ(CreateSinkWriterFromURL(QString::fromStdString(TempPath("x.xyz")), nullptr, nullptr, &w),
            MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  EXPECT_FALSE(fs::exists(TempPath("x.xyz")));
  EXPECT_EQ(CreateSinkWriterFromURL(QString::fromStdString(TempPath("nodir") + "/no/such/dir/a.mp4"), nullptr, nullptr, &w),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateSinkWriterFromURL(QStringLiteral("http://example.invalid/a.mp4"), nullptr, nullptr, &w),
            MF_E_UNSUPPORTED_SCHEME);
  ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(TempPath("none.mp4")), nullptr, nullptr, &w), S_OK);
  EXPECT_EQ(w->BeginWriting(), MF_E_INVALIDREQUEST);  // no stream
  EXPECT_EQ(w->Finalize(), MF_E_INVALIDREQUEST);
}

TEST(SinkWriterTest, AudioGapsBecomeSilenceAndDuplicateFrameTimesAreDropped) {
  const std::string path = TempPath("gaps.mp4");
  ComPtr<SinkWriter> w;
  ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, nullptr, &w), S_OK);
  DWORD video = 0, audio = 0;
  ASSERT_EQ(w->AddStream(VideoType(MFVideoFormat_H264, 64, 48, 10, 100000), &video), S_OK);
  ASSERT_EQ(w->SetInputMediaType(video, VideoType(MFVideoFormat_RGB32, 64, 48, 10, 64 * 48 * 4), nullptr), S_OK);
  ASSERT_EQ(w->AddStream(AacType(44100, 1, 12000), &audio), S_OK);
  ASSERT_EQ(w->SetInputMediaType(audio, PcmType(44100, 1), nullptr), S_OK);
  ASSERT_EQ(w->BeginWriting(), S_OK);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(w->WriteSample(video, VideoFrame(64, 48, i, i * 1'000'000LL, 1'000'000)), S_OK);
  ASSERT_EQ(w->WriteSample(video, VideoFrame(64, 48, 9, 9 * 1'000'000LL + 10, 1'000'000)), S_OK);  // same frame slot
  // Audio for 0-0.1 s, then nothing until 0.5 s, then 0.5-0.6 s.
  ASSERT_EQ(w->WriteSample(audio, SineChunk(44100, 1, 0, 0)), S_OK);
  ASSERT_EQ(w->WriteSample(audio, SineChunk(44100, 1, 4410, 5'000'000)), S_OK);
  ASSERT_EQ(w->Finalize(), S_OK);
  SinkWriterStatistics vs, as;
  w->GetStatistics(video, &vs);
  w->GetStatistics(audio, &as);
  EXPECT_EQ(vs.samplesDropped, 1);
  EXPECT_NEAR(double(as.silenceInserted), 0.4 * 44100, 1100);
  auto probe = vorlix::test::Probe(path);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  EXPECT_EQ(probe->streams[0].frames, 10);
  EXPECT_EQ(probe->streams[1].channels, 1);
  EXPECT_EQ(probe->streams[1].sampleRate, 44100);
  EXPECT_NEAR(probe->streams[1].duration, 0.6, 0.05);
}

TEST(SinkWriterTest, PassThroughCopiesEncodedSamplesAndFindsKeyFramesItself) {
  // A source with key frames at least every 2 s (60 frames at 30 fps) and audio.
  const std::string src = TempPath("source.mp4");
  {
    ComPtr<SinkWriter> w;
    ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(src), nullptr, nullptr, &w), S_OK);
    DWORD video = 0, audio = 0;
    ASSERT_EQ(w->AddStream(VideoType(MFVideoFormat_H264, 64, 48, 30, 200000), &video), S_OK);
    ASSERT_EQ(w->SetInputMediaType(video, VideoType(MFVideoFormat_RGB32, 64, 48, 30, 64 * 48 * 4), nullptr), S_OK);
    ASSERT_EQ(w->AddStream(AacType(48000, 2, 16000), &audio), S_OK);
    ASSERT_EQ(w->SetInputMediaType(audio, PcmType(48000, 2), nullptr), S_OK);
    ASSERT_EQ(w->BeginWriting(), S_OK);
    for (int i = 0; i < 90; ++i) ASSERT_EQ(w->WriteSample(video, VideoFrame(64, 48, i, i * 333333LL, 333333)), S_OK);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(w->WriteSample(audio, SineChunk(48000, 2, i * 4800LL, i * 1'000'000LL)), S_OK);
    ASSERT_EQ(w->Finalize(), S_OK);
  }
  const int sourceKeys = vorlix::test::ProbeKeyPackets(src, 0);
  ASSERT_GE(sourceKeys, 2);  // at least one every 2 s
  ASSERT_LT(sourceKeys, 30);

  // Read it with the demuxer and write every packet through unchanged, each marked a clean point.
  AVFormatContext *in = nullptr;
  ASSERT_EQ(avformat_open_input(&in, src.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  const std::string dst = TempPath("copy.mp4");
  ComPtr<SinkWriter> w;
  ASSERT_EQ(CreateSinkWriterFromURL(QString::fromStdString(dst), nullptr, nullptr, &w), S_OK);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters *par = in->streams[i]->codecpar;
    auto t = par->codec_type == AVMEDIA_TYPE_VIDEO ? VideoType(MFVideoFormat_H264, par->width, par->height, 30, 0)
                                                   : AacType(par->sample_rate, par->ch_layout.nb_channels, 16000);
    t->SetBlob(MF_MT_USER_DATA, par->extradata, UINT32(par->extradata_size));
    DWORD index = 0;
    ASSERT_EQ(w->AddStream(t, &index), S_OK);
    ASSERT_EQ(index, i);
  }
  ASSERT_EQ(w->BeginWriting(), S_OK);
  AVPacket *pkt = av_packet_alloc();
  int packets[2] = {0, 0};
  while (av_read_frame(in, pkt) >= 0) {
    const AVRational tb = in->streams[pkt->stream_index]->time_base;
    auto b = MediaBuffer::Create(DWORD(pkt->size));
    BYTE *p = nullptr;
    b->Lock(&p, nullptr, nullptr);
    std::memcpy(p, pkt->data, size_t(pkt->size));
    b->Unlock();
    b->SetCurrentLength(DWORD(pkt->size));
    auto s = Sample::Create();
    s->AddBuffer(b);
    s->SetSampleTime(av_rescale_q(pkt->pts, tb, AVRational{1, 10'000'000}));
    s->SetSampleDuration(av_rescale_q(pkt->duration, tb, AVRational{1, 10'000'000}));
    s->SetUINT32(MFSampleExtension_CleanPoint, 1);
    ASSERT_EQ(w->WriteSample(DWORD(pkt->stream_index), s), S_OK);
    ++packets[pkt->stream_index];
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&in);
  ASSERT_EQ(w->Finalize(), S_OK);

  auto probe = vorlix::test::Probe(dst);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  EXPECT_EQ(probe->streams[0].codecName, "h264");
  EXPECT_EQ(probe->streams[0].profile, "Main");
  EXPECT_EQ(probe->streams[0].frames, 90);  // every frame decodes
  EXPECT_EQ(probe->streams[0].rFrameRate, "30/1");
  EXPECT_NEAR(probe->streams[0].duration, 3.0, 0.05);
  EXPECT_EQ(probe->streams[1].codecName, "aac");
  EXPECT_NEAR(probe->streams[1].duration, 3.0, 0.05);
  // The copy's key frames are the source's, not every sample although all were marked.
  EXPECT_EQ(vorlix::test::ProbeKeyPackets(dst, 0), sourceKeys);
  EXPECT_EQ(packets[0], 90);
}

// --- The file side: fragments while writing, a regular file at Finalize, a full disk ----------

namespace {

constexpr int kW = 320, kH = 240, kFps = 30;

// Frames of noise: they compress badly, so a few seconds fill a small disk.
ComPtr<Sample> NoiseFrame(int n) {
  auto b = MediaBuffer::Create(DWORD(kW * kH * 4));
  BYTE *p = nullptr;
  b->Lock(&p, nullptr, nullptr);
  uint32_t x = 2654435761u * uint32_t(n + 1);
  for (int i = 0; i < kW * kH * 4; ++i) {
    x = x * 1664525u + 1013904223u;
    p[i] = BYTE(x >> 24);
  }
  b->Unlock();
  b->SetCurrentLength(DWORD(kW * kH * 4));
  auto s = Sample::Create();
  s->AddBuffer(b);
  s->SetSampleTime(LONGLONG(n) * 10'000'000 / kFps);
  s->SetSampleDuration(10'000'000 / kFps);
  return s;
}

// A writer of 320 x 240 at 30 fps with 48 kHz stereo AAC, writing begun.
ComPtr<SinkWriter> StartAvWriter(const std::string &path, UINT32 videoBitRate = 1'000'000, bool leaveFinishing = false) {
  ComPtr<SinkWriter> w;
  ComPtr<Attributes> attrs;
  EXPECT_EQ(CreateAttributes(&attrs, 1), S_OK);
  if (leaveFinishing) attrs->SetUINT32(VORLIX_SINK_WRITER_LEAVE_FINISHING, TRUE);
  EXPECT_EQ(CreateSinkWriterFromURL(QString::fromStdString(path), nullptr, attrs, &w), S_OK);
  if (!w) return w;
  auto out = VideoType(MFVideoFormat_H264, kW, kH, kFps, videoBitRate);
  out->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_Main);
  DWORD v = 0, a = 0;
  EXPECT_EQ(w->AddStream(out, &v), S_OK);
  EXPECT_EQ(w->SetInputMediaType(v, VideoType(MFVideoFormat_RGB32, kW, kH, kFps, kW * kH * 4), nullptr), S_OK);
  EXPECT_EQ(w->AddStream(AacType(48000, 2, 16000), &a), S_OK);
  EXPECT_EQ(w->SetInputMediaType(a, PcmType(48000, 2), nullptr), S_OK);
  EXPECT_EQ(w->BeginWriting(), S_OK);
  return w;
}

// Writes frames [first, first + count) with their audio; returns the number written before the
// first refusal.
int WriteAv(SinkWriter *w, int first, int count, bool noise = false) {
  for (int i = first; i < first + count; ++i) {
    if (FAILED(w->WriteSample(0, noise ? NoiseFrame(i) : VideoFrame(kW, kH, i, LONGLONG(i) * 10'000'000 / kFps,
                                                                      10'000'000 / kFps))))
      return i - first;
    if (i % 3 == 2 && FAILED(w->WriteSample(1, SineChunk(48000, 2, (i / 3) * 4800LL, (i / 3) * 1'000'000LL))))
      return i - first;
  }
  return count;
}

double VideoSeconds(const std::string &path) {
  auto probe = vorlix::test::Probe(path);
  if (!probe || probe->streams.empty()) return -1;
  return double(probe->streams[0].frames) / kFps;
}

}  // namespace

TEST(SinkWriterFileTest, ACleanFinalizeGivesARegularFileSeekableToEveryFrame) {
  const std::string path = TempPath("regular.mp4");
  auto w = StartAvWriter(path);
  ASSERT_EQ(WriteAv(w, 0, 10 * kFps), 10 * kFps);
  // While writing, the file is fragmented and plays as far as it goes.
  EXPECT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(path)));
  ASSERT_EQ(w->Finalize(), S_OK);
  EXPECT_FALSE(IsFragmentedMp4(QByteArray::fromStdString(path)));
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(path, &errors)) << errors;
  EXPECT_FALSE(fs::exists(TempPath(".regular.mp4.finishing")));

  // moov holds the index: every video frame is found by its time through it.
  AVFormatContext *ic = nullptr;
  ASSERT_EQ(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
  ASSERT_EQ(ic->nb_streams, 2u);
  const AVStream *vs = ic->streams[0];
  EXPECT_EQ(vs->nb_frames, 10 * kFps);
  EXPECT_EQ(ic->streams[1]->codecpar->sample_rate, 48000);
  EXPECT_NEAR(double(ic->duration) / AV_TIME_BASE, 10.0, 0.1);
  AVPacket *pkt = av_packet_alloc();
  for (int f : {0, 1, 29, 61, 150, 151, 299, 7, 240}) {
    SCOPED_TRACE(f);
    const int64_t ts = av_rescale_q(f, AVRational{1, kFps}, vs->time_base);
    ASSERT_GE(av_seek_frame(ic, 0, ts, AVSEEK_FLAG_ANY), 0);
    int got = -1;
    while (av_read_frame(ic, pkt) >= 0) {
      const bool video = pkt->stream_index == 0;
      if (video) got = int(av_rescale_q(pkt->pts, vs->time_base, AVRational{1, kFps}));
      av_packet_unref(pkt);
      if (video) break;
    }
    EXPECT_EQ(got, f);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);

  auto probe = vorlix::test::Probe(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->streams[0].profile, "Main");
  EXPECT_EQ(probe->streams[0].frames, 10 * kFps);
  EXPECT_NEAR(probe->streams[1].duration, 10.0, 0.1);
}

TEST(SinkWriterFileTest, AWriterThatNeverFinalizesLeavesAFileThatPlaysAndThePlayerReads) {
  const std::string path = TempPath("abandoned.mp4");
  {
    auto w = StartAvWriter(path);
    ASSERT_EQ(WriteAv(w, 0, 5 * kFps), 5 * kFps);
    SinkWriterStatistics st;
    w->GetStatistics(0, &st);  // waits until the writer's queue is empty
  }  // gone without Finalize, as in a crash
  EXPECT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(path)));
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(path, &errors)) << errors;
  EXPECT_GE(VideoSeconds(path), 5.0 - 1.2);
  // The player describes the fragmented file as it does a regular one.
  QString local;
  FileInfo info;
  ASSERT_EQ(ProbeMediaFile(QString::fromStdString(path), &local, &info), S_OK);
  EXPECT_TRUE(info.hasVideo);
  EXPECT_TRUE(info.hasAudio);
  EXPECT_EQ(info.videoSize.cx, kW);
  EXPECT_GE(info.duration100ns, 38'000'000);
}

TEST(SinkWriterFileTest, AFullDiskKeepsWhatWasWrittenAndTheNextFileWorksOnceThereIsRoom) {
  vorlix::test::SmallDisk disk(64);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Why();
  ASSERT_TRUE(disk.Fill(1'500'000));
  const std::string path = disk.Path() + "/full.mp4";
  auto w = StartAvWriter(path, 6'000'000);
  const int written = WriteAv(w, 0, 60 * kFps, true);
  ASSERT_LT(written, 60 * kFps) << "the disk never filled";
  EXPECT_EQ(w->Finalize(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  // Everything up to about a second before the failure plays.
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(path, &errors)) << errors;
  EXPECT_GE(VideoSeconds(path), double(written) / kFps - 2.0);
  EXPECT_GT(VideoSeconds(path), 0.9);
  EXPECT_TRUE(fs::exists(disk.Path() + "/filler"));

  // Room again: the next file is whole and regular.
  disk.Free();
  const std::string next = disk.Path() + "/next.mp4";
  auto w2 = StartAvWriter(next);
  ASSERT_EQ(WriteAv(w2, 0, 2 * kFps), 2 * kFps);
  ASSERT_EQ(w2->Finalize(), S_OK);
  EXPECT_FALSE(IsFragmentedMp4(QByteArray::fromStdString(next)));
  EXPECT_TRUE(vorlix::test::DecodesCleanly(next, &errors)) << errors;
  EXPECT_EQ(VideoSeconds(next), 2.0);
}

TEST(SinkWriterFileTest, WithoutRoomForTheCopyTheFragmentedFileStaysAndPlays) {
  vorlix::test::SmallDisk disk(12);  // smaller than the copy's reserve: no copy can be made
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Why();
  const std::string path = disk.Path() + "/kept.mp4";
  auto w = StartAvWriter(path);
  ASSERT_EQ(WriteAv(w, 0, 3 * kFps), 3 * kFps);
  ASSERT_EQ(w->Finalize(), S_OK);
  EXPECT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(path)));
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(path, &errors)) << errors;
  EXPECT_EQ(VideoSeconds(path), 3.0);
  int entries = 0;
  for (const auto &e : fs::directory_iterator(disk.Path())) entries += e.path().filename() != "lost+found";
  EXPECT_EQ(entries, 1);  // no leftover of the copy
}

// A writer that leaves the finishing to its caller keeps the file open: finished later (on any
// thread) it becomes regular where it is, and when its folder was removed meanwhile, its data is
// saved again: in the folder made anew, else in a fallback folder, never over another file.
TEST(SinkWriterFileTest, AFileLeftToItsCallerIsFinishedWhereItIsOrSavedAgainWhenItsFolderWentAway) {
  enum Removal { kNone, kFolder, kFolderBecameAFile };
  struct Case {
    const char *name;
    Removal removal;
    bool fallbackUsable;
    bool fallbackHasTheName;
    const char *expected;  // relative to the case's folder; empty: nothing kept
  } cases[] = {
      {"untouched", kNone, true, false, "out/rec.mp4"},
      {"folder removed", kFolder, true, false, "out/rec.mp4"},
      {"folder cannot be made again", kFolderBecameAFile, true, false, "fallback/rec.mp4"},
      {"fallback has the name", kFolderBecameAFile, true, true, "fallback/rec (2).mp4"},
      {"nowhere to go", kFolderBecameAFile, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(vorlix::test::TestHome()) / "left" / c.name;
    fs::remove_all(root);
    fs::create_directories(root / "out");
    const std::string path = (root / "out" / "rec.mp4").string();
    auto w = StartAvWriter(path, 1'000'000, true);
    ASSERT_EQ(WriteAv(w, 0, 2 * kFps), 2 * kFps);
    ASSERT_EQ(w->Finalize(), S_OK);
    WrittenMp4 written;
    ASSERT_EQ(w->TakeWrittenFile(&written), S_OK);
    EXPECT_EQ(w->TakeWrittenFile(&written), MF_E_INVALIDREQUEST);  // once only
    w = nullptr;
    EXPECT_TRUE(written.makeRegular);
    EXPECT_EQ(written.path, QByteArray::fromStdString(path));
    EXPECT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(path)));  // not rewritten by Finalize

    if (c.removal != kNone) fs::remove_all(root / "out");
    if (c.removal == kFolderBecameAFile) std::ofstream(root / "out") << "in the way";
    if (c.fallbackUsable) fs::create_directories(root / "fallback");
    else std::ofstream(root / "fallback") << "not a folder";
    if (c.fallbackHasTheName) std::ofstream(root / "fallback" / "rec.mp4") << "another recording";

    const FinishedMp4 done = FinishWrittenMp4(written, {QByteArray::fromStdString((root / "fallback").string())});
    EXPECT_EQ(done.lostItsName, c.removal != kNone);
    if (!*c.expected) {
      EXPECT_TRUE(FAILED(done.hr));
      EXPECT_TRUE(done.path.isEmpty());
      continue;
    }
    const std::string expected = (root / c.expected).string();
    EXPECT_EQ(done.hr, S_OK);
    EXPECT_EQ(done.path.toStdString(), expected);
    EXPECT_FALSE(IsFragmentedMp4(done.path));
    std::string errors;
    EXPECT_TRUE(vorlix::test::DecodesCleanly(expected, &errors)) << errors;
    EXPECT_EQ(VideoSeconds(expected), 2.0);
    if (c.fallbackHasTheName) {
      std::ifstream other(root / "fallback" / "rec.mp4");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "another recording");
    }
    int entries = 0;  // no leftover of the copy beside it
    for (const auto &e : fs::directory_iterator(fs::path(expected).parent_path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, c.fallbackHasTheName ? 2 : 1);
  }
}

// A finish called off (the recording was discarded meanwhile) gives no name to anything: the file
// stays as it was written, and one whose folder went away is not saved again (no folder made).
TEST(SinkWriterFileTest, AFinishCalledOffLeavesTheFileAsWrittenAndSavesNothingAgain) {
  for (const bool folderRemoved : {false, true}) {
    SCOPED_TRACE(folderRemoved ? "folder removed" : "in place");
    const fs::path root = fs::path(vorlix::test::TestHome()) / "calledoff" / (folderRemoved ? "removed" : "kept");
    fs::remove_all(root);
    fs::create_directories(root / "out");
    fs::create_directories(root / "fallback");
    const std::string path = (root / "out" / "rec.mp4").string();
    auto w = StartAvWriter(path, 1'000'000, true);
    ASSERT_EQ(WriteAv(w, 0, kFps), kFps);
    ASSERT_EQ(w->Finalize(), S_OK);
    WrittenMp4 written;
    ASSERT_EQ(w->TakeWrittenFile(&written), S_OK);
    w = nullptr;
    if (folderRemoved) fs::remove_all(root / "out");
    FinishCancel cancel;
    cancel.Cancel();
    const FinishedMp4 done = FinishWrittenMp4(written, {QByteArray::fromStdString((root / "fallback").string())}, &cancel);
    EXPECT_EQ(done.hr, E_ABORT);
    EXPECT_TRUE(done.path.isEmpty());
    EXPECT_FALSE(done.lostItsName);
    EXPECT_TRUE(fs::is_empty(root / "fallback"));
    if (folderRemoved) {
      EXPECT_FALSE(fs::exists(root / "out"));
    } else {
      EXPECT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(path)));  // not rewritten
      int entries = 0;
      for ([[maybe_unused]] const auto &e : fs::directory_iterator(root / "out")) ++entries;
      EXPECT_EQ(entries, 1);  // nothing of a copy beside it
    }
  }
}

// Grid points that a stalled recorder missed leave a gap in the video, and every frame after the
// gap keeps its own time, in the fragments written while recording and in the regular file made
// at the end, wherever the gap falls against the fragments (about a second each, and one at every
// key frame, at least every 60 frames). The audio runs on through the gap, as a recorder writes it.
TEST(SinkWriterFileTest, FramesAfterAGapInTheVideoKeepTheirTimes) {
  struct Row {
    int lastBefore;  // last frame before the gap
    int missed;      // grid points missed
  } rows[] = {{45, 9}, {45, 18}, {45, 29}, {59, 18}, {60, 29}, {29, 30}, {75, 9}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "gap of " << row.missed << " frames after frame " << row.lastBefore);
    std::vector<double> times;  // seconds
    auto write = [&](SinkWriter *w) {
      for (int i = 0; i < 150; ++i) {
        const bool missed = i > row.lastBefore && i <= row.lastBefore + row.missed;
        if (!missed) {
          ASSERT_EQ(w->WriteSample(0, VideoFrame(kW, kH, i, LONGLONG(i) * 10'000'000 / kFps, 10'000'000 / kFps)), S_OK);
          times.push_back(double(LONGLONG(i) * 10'000'000 / kFps) / 1e7);
        }
        if (i % 3 == 2) {
          ASSERT_EQ(w->WriteSample(1, SineChunk(48000, 2, (i / 3) * 4800LL, (i / 3) * 1'000'000LL)), S_OK);
        }
      }
    };
    // The first `wholeFrames` written frames at least are in the file, each at its own time.
    auto expectTimes = [&](const std::string &path, int wholeFrames) {
      std::vector<double> got = vorlix::test::ProbePacketTimes(path, 0);
      std::sort(got.begin(), got.end());
      ASSERT_GE(int(got.size()), wholeFrames);
      ASSERT_LE(got.size(), times.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], times[i], 0.001) << "frame " << i;
    };
    const std::string abandoned = TempPath("gap-abandoned.mp4");
    {
      times.clear();
      auto w = StartAvWriter(abandoned);
      write(w);
      SinkWriterStatistics st;
      w->GetStatistics(0, &st);  // waits until the writer's queue is empty
    }  // gone without Finalize: the fragments as they were written while recording
    ASSERT_TRUE(IsFragmentedMp4(QByteArray::fromStdString(abandoned)));
    expectTimes(abandoned, row.lastBefore + 1 + 10);  // up to its last whole fragment
    const std::string finished = TempPath("gap-finished.mp4");
    times.clear();
    auto w = StartAvWriter(finished);
    write(w);
    ASSERT_EQ(w->Finalize(), S_OK);
    ASSERT_FALSE(IsFragmentedMp4(QByteArray::fromStdString(finished)));
    expectTimes(finished, int(times.size()));
  }
}

// The encoder's thread count follows the picture rate: four at 1080p30, growing with the square
// root of the rate, at least four, never more than libx264's own 1.5 per processor; an unknown
// processor count leaves the choice to libx264.
TEST(SinkWriterTest, EncoderThreadsFollowThePictureRate) {
  struct Case {
    int w, h;
    UINT32 num, den;
    unsigned processors;
    int threads;
  } cases[] = {
      {1920, 1080, 30, 1, 8, 4},    {1920, 1080, 60, 1, 8, 6},  {1280, 720, 30, 1, 8, 4},
      {3840, 2160, 30, 1, 8, 8},    {2560, 1440, 60, 1, 8, 8},  {3840, 2160, 60, 1, 32, 12},
      {7680, 4320, 60, 1, 8, 12},   {1920, 1080, 30000, 1001, 8, 4},
      {1920, 1080, 60, 1, 2, 3},    {320, 240, 5, 1, 1, 1},     {1920, 1080, 30, 1, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::media::EncoderThreads(c.w, c.h, c.num, c.den, c.processors), c.threads)
        << c.w << "x" << c.h << " at " << c.num << "/" << c.den << " on " << c.processors;
}
