#include "platform/media/sinkwriter.h"

#include "support/ffprobe.h"
#include "support/mediasample.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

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
