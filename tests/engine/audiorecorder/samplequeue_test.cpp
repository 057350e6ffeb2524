// The 100 ms chunk queue and the resampler that feeds it.
#include "engine/audioresampler.h"
#include "engine/samplequeue.h"
#include "support/audiosignal.h"
#include "support/mediasample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using platform::ComPtr;
using platform::media::MediaBuffer;
using platform::media::Sample;
using vorlix::test::SampleBytes;

namespace {

WAVEFORMATEX Pcm(DWORD rate, WORD ch) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = ch;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = WORD(2 * ch);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

TEST(SampleQueue, CutsWritesIntoWholeChunksInOrder) {
  CSampleQueue q(17640);  // 44100 Hz stereo
  std::vector<BYTE> data(2 * 17640 + 100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7);
  ASSERT_EQ(q.Write(data.data(), UINT32(data.size())), S_OK);
  EXPECT_EQ(q.m_list.size(), 2u);
  EXPECT_EQ(q.m_cbFilled, 100u);
  ASSERT_NE(q.m_pData, nullptr);
  Sample *s = nullptr;
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(q.TakeSample(&s));
    const auto v = SampleBytes(s);
    ASSERT_EQ(v.size(), 17640u);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), data.begin() + k * 17640));
    s->Release();
  }
  EXPECT_FALSE(q.TakeSample(&s));
  EXPECT_EQ(s, nullptr);
  // The next write completes the partial chunk with the rest; null writes zeros.
  ASSERT_EQ(q.Write(nullptr, 17540), S_OK);
  ASSERT_TRUE(q.TakeSample(&s));
  const auto v = SampleBytes(s);
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 100, data.begin() + 2 * 17640));
  EXPECT_TRUE(std::all_of(v.begin() + 100, v.end(), [](BYTE b) { return b == 0; }));
  s->Release();
  EXPECT_EQ(q.m_pSample, nullptr);
  EXPECT_EQ(q.m_cbFilled, 0u);
}

// A running recording makes no new chunk once the first ones came back; a chunk a taker still
// holds is never filled again under it.
TEST(SampleQueue, RecyclesChunksOnlyOnceEveryTakerReleasedThem) {
  CSampleQueue q(4800);
  std::vector<BYTE> a(4800, 0xA5), b(4800, 0x3C);
  Sample *held = nullptr;
  ASSERT_EQ(q.Write(a.data(), 4800), S_OK);
  ASSERT_TRUE(q.TakeSample(&held));
  for (int k = 0; k < 50; ++k) {  // five seconds of chunks, each taken and released at once
    ASSERT_EQ(q.Write(b.data(), 4800), S_OK);
    Sample *s = nullptr;
    ASSERT_TRUE(q.TakeSample(&s));
    const auto v = SampleBytes(s);
    ASSERT_EQ(v.size(), 4800u);
    EXPECT_EQ(v.front(), 0x3C);
    s->Release();
  }
  EXPECT_EQ(q.m_nChunksMade, 2u);  // the held one and one that went round
  const auto kept = SampleBytes(held);
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](BYTE x) { return x == 0xA5; }));
  held->Release();
  // Released, the first chunk goes round too; a queued (not yet taken) chunk is never reused.
  ASSERT_EQ(q.Write(b.data(), 4800), S_OK);
  ASSERT_EQ(q.Write(a.data(), 4800), S_OK);
  ASSERT_EQ(q.Write(b.data(), 4800), S_OK);
  EXPECT_EQ(q.m_nChunksMade, 3u);
  for (BYTE expect : {BYTE(0x3C), BYTE(0xA5), BYTE(0x3C)}) {
    Sample *s = nullptr;
    ASSERT_TRUE(q.TakeSample(&s));
    EXPECT_EQ(SampleBytes(s).front(), expect);
    s->Release();
  }
}

TEST(SampleQueue, EdgeCases) {
  {
    CSampleQueue q(19200);
    ASSERT_EQ(q.Write(nullptr, 0), S_OK);  // opens an empty chunk, queues nothing
    EXPECT_TRUE(q.m_list.empty());
    EXPECT_NE(q.m_pSample, nullptr);
    ASSERT_EQ(q.Write(nullptr, 19200 + 10), S_OK);
    // Deleting with a queued and a partly filled chunk releases both (checked by sanitizers and
    // by the sample's reference staying ours below).
  }
  CSampleQueue whole(0);
  EXPECT_EQ(whole.Write(nullptr, 10), E_INVALIDARG);
  ComPtr<Sample> s;
  ASSERT_EQ(platform::media::CreateSample(&s), S_OK);
  whole.AddSample(s);
  Sample *taken = nullptr;
  ASSERT_TRUE(whole.TakeSample(&taken));
  EXPECT_EQ(taken, s.Get());
  taken->Release();
}

TEST(AudioResampler, OutputBufferSizes) {
  EXPECT_EQ(CAudioResampler::OutputBufferSize(Pcm(48000, 2), Pcm(44100, 2), 19200), 17704u);
  EXPECT_EQ(CAudioResampler::OutputBufferSize(Pcm(44100, 1), Pcm(48000, 2), 8820), 19264u);
}

// Feeds `seconds` of a tone through the resampler in 100 ms chunks; returns the output queue's
// bytes.
std::vector<std::int16_t> Convert(const WAVEFORMATEX &in, const WAVEFORMATEX &out, double freq, int chunks) {
  CAudioResampler r;
  const UINT32 cbIn = in.nBlockAlign * in.nSamplesPerSec / 10;
  EXPECT_EQ(r.Init(in, out, cbIn), S_OK);
  CSampleQueue q(out.nBlockAlign * out.nSamplesPerSec / 10);
  CSampleQueue src(cbIn);
  std::vector<std::int16_t> pcm(std::size_t(in.nSamplesPerSec) / 10 * in.nChannels);
  std::uint64_t n = 0;
  for (int c = 0; c < chunks; ++c) {
    for (std::size_t i = 0; i < pcm.size() / in.nChannels; ++i, ++n)
      for (int ch = 0; ch < in.nChannels; ++ch)
        pcm[i * in.nChannels + ch] = std::int16_t(10000 * std::sin(2 * M_PI * freq * double(n) / in.nSamplesPerSec));
    EXPECT_EQ(src.Write(reinterpret_cast<BYTE *>(pcm.data()), cbIn), S_OK);
    Sample *chunk = nullptr;
    EXPECT_TRUE(src.TakeSample(&chunk));
    EXPECT_EQ(r.ProcessSample(chunk, &q), S_OK);
    chunk->Release();
  }
  std::vector<std::int16_t> result;
  Sample *s = nullptr;
  while (q.TakeSample(&s)) {
    const auto v = SampleBytes(s);
    EXPECT_EQ(v.size(), q.m_cbChunk);
    const auto *p = reinterpret_cast<const std::int16_t *>(v.data());
    result.insert(result.end(), p, p + v.size() / 2);
    s->Release();
  }
  return result;
}

TEST(AudioResampler, ConvertsRateAndChannelsKeepingPitchAndLength) {
  struct Case {
    DWORD inRate;
    WORD inCh;
    DWORD outRate;
    WORD outCh;
  } cases[] = {{48000, 2, 44100, 2}, {44100, 2, 48000, 2}, {44100, 1, 48000, 2}, {48000, 2, 48000, 1},
               {96000, 2, 44100, 2}, {48000, 6, 48000, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << "x" << c.inCh << " -> " << c.outRate << "x" << c.outCh);
    const auto out = Convert(Pcm(c.inRate, c.inCh), Pcm(c.outRate, c.outCh), 440, 30);
    // 3 s in; at most the filter's delay (a few ms) is held back, so 29 or 30 whole chunks out.
    const std::size_t frames = out.size() / c.outCh;
    EXPECT_GE(frames, std::size_t(c.outRate) * 29 / 10);
    EXPECT_LE(frames, std::size_t(c.outRate) * 3);
    const auto x = vorlix::test::FirstChannel(out.data(), frames, c.outCh);
    EXPECT_NEAR(vorlix::test::PeakFrequency(x, c.outRate), 440, 5);
    EXPECT_GT(vorlix::test::Rms(x), 0.1);  // mono copied at full level, not -3 dB or worse
    if (c.outCh == 2) {
      std::size_t differ = 0;
      for (std::size_t i = 0; i < frames; ++i) differ += out[2 * i] != out[2 * i + 1];
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(AudioResampler, NeedsMoreInputOnceDrained) {
  platform::ComPtr<platform::media::AudioResampler> t;
  ASSERT_EQ(platform::media::CreateAudioResampler(&t), S_OK);
  ComPtr<platform::media::MediaType> in, out;
  ASSERT_EQ(CreateAudioMediaType(Pcm(48000, 2), &in), S_OK);
  ASSERT_EQ(CreateAudioMediaType(Pcm(44100, 2), &out), S_OK);
  ASSERT_EQ(t->SetInputType(0, in, 0), S_OK);
  ASSERT_EQ(t->SetOutputType(0, out, 0), S_OK);
  ComPtr<Sample> o;
  ComPtr<MediaBuffer> ob;
  ASSERT_EQ(platform::media::CreateSample(&o), S_OK);
  ASSERT_EQ(platform::media::CreateMemoryBuffer(20000, &ob), S_OK);
  o->AddBuffer(ob);
  platform::media::MFT_OUTPUT_DATA_BUFFER odb;
  odb.pSample = o;
  DWORD st = 0;
  EXPECT_EQ(t->ProcessOutput(0, 1, &odb, &st), MF_E_TRANSFORM_NEED_MORE_INPUT);
  // A float type is refused: the transform works on 16-bit PCM only.
  WAVEFORMATEX f = Pcm(48000, 2);
  f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  f.wBitsPerSample = 32;
  ComPtr<platform::media::MediaType> ft;
  ASSERT_EQ(CreateAudioMediaType(f, &ft), S_OK);
  EXPECT_EQ(t->SetInputType(0, ft, 0), MF_E_INVALIDMEDIATYPE);
}

}  // namespace
