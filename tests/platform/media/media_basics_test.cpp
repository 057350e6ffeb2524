/*
 * Unit tests for the media building blocks: the attribute store and its size/ratio helpers, media
 * types built from wave-format records, memory buffers, samples and their buffer joining, the
 * FFmpeg-to-HRESULT error mapping, fitting a picture into an area, and BGRX-to-I420 conversion,
 * including the AVX2 path checked against the portable one. Every object is built in memory, with
 * no display or files.
 */
#include "platform/media/attributes.h"
#include "platform/media/averror.h"
#include "platform/media/mediabuffer.h"
#include "platform/media/mediatype.h"
#include "platform/media/picturefit.h"
#include "platform/media/rgbtoyuv.h"
#include "platform/media/sample.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>
#include <random>
#include <vector>
#include <thread>

using namespace platform;
using namespace platform::media;

// Items keep insertion order, and replacing a value keeps its index. A getter of the wrong type
// gives MF_E_INVALIDTYPE, and an absent key gives MF_E_ATTRIBUTENOTFOUND.
TEST(MediaAttributesTest, ValuesKeepTheirTypeAndOrder) {
  ComPtr<Attributes> a;
  ASSERT_EQ(CreateAttributes(&a, 4), S_OK);
  EXPECT_EQ(a->SetUINT32(MF_LOW_LATENCY, 1), S_OK);
  EXPECT_EQ(a->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264), S_OK);
  EXPECT_EQ(a->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, QStringLiteral("Cam é")), S_OK);
  const BYTE blob[] = {1, 2, 3};
  EXPECT_EQ(a->SetBlob(MF_MT_USER_DATA, blob, 3), S_OK);
  EXPECT_EQ(a->SetUINT32(MF_LOW_LATENCY, 7), S_OK);  // replaces, keeps its place

  UINT32 u = 0;
  EXPECT_EQ(a->GetUINT32(MF_LOW_LATENCY, &u), S_OK);
  EXPECT_EQ(u, 7u);
  UINT64 big = 0;
  EXPECT_EQ(a->GetUINT64(MF_LOW_LATENCY, &big), MF_E_INVALIDTYPE);
  EXPECT_EQ(a->GetUINT32(MF_MT_AVG_BITRATE, &u), MF_E_ATTRIBUTENOTFOUND);
  QString s;
  EXPECT_EQ(a->GetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &s), S_OK);
  EXPECT_EQ(s, QStringLiteral("Cam é"));
  std::vector<BYTE> b;
  EXPECT_EQ(a->GetBlob(MF_MT_USER_DATA, &b), S_OK);
  EXPECT_EQ(b, std::vector<BYTE>({1, 2, 3}));

  // Four, not five: the second SetUINT32 of MF_LOW_LATENCY replaced the first.
  UINT32 n = 0;
  a->GetCount(&n);
  ASSERT_EQ(n, 4u);
  GUID k;
  a->GetItemByIndex(0, &k);
  EXPECT_EQ(k, MF_LOW_LATENCY);
  a->GetItemByIndex(3, &k);
  EXPECT_EQ(k, MF_MT_USER_DATA);
  // An index equal to the count is out of range.
  EXPECT_EQ(a->GetItemByIndex(4, &k), E_INVALIDARG);

  // Equals compares values as well as keys: a copy is equal until one value changes.
  auto c = Attributes::Create();
  a->CopyAllItems(c);
  EXPECT_TRUE(a->Equals(*c));
  c->SetUINT32(MF_LOW_LATENCY, 8);
  EXPECT_FALSE(a->Equals(*c));
  a->DeleteItem(MF_LOW_LATENCY);
  EXPECT_FALSE(a->HasItem(MF_LOW_LATENCY));
}

// A size or ratio packs its first value in the high 32 bits and its second in the low 32. For
// example, 1920 x 1080 becomes (1920 << 32) | 1080.
TEST(MediaAttributesTest, SizesAndRatiosPackHighAndLowHalves) {
  auto t = MediaType::Create();
  ASSERT_EQ(SetAttributeSize(t, MF_MT_FRAME_SIZE, 1920, 1080), S_OK);
  UINT64 packed = 0;
  t->GetUINT64(MF_MT_FRAME_SIZE, &packed);
  EXPECT_EQ(packed, (UINT64(1920) << 32) | 1080);
  SetAttributeRatio(t, MF_MT_FRAME_RATE, 30, 1);
  UINT32 num = 0, den = 0;
  EXPECT_EQ(GetAttributeRatio(t, MF_MT_FRAME_RATE, &num, &den), S_OK);
  EXPECT_EQ(num, 30u);
  EXPECT_EQ(den, 1u);
  EXPECT_EQ(GetAttributeSize(t, MF_MT_PIXEL_ASPECT_RATIO, &num, &den), MF_E_ATTRIBUTENOTFOUND);
  // The helper returns its default, here 99, when the key is absent.
  EXPECT_EQ(GetAttributeUINT32(t, MF_MT_SAMPLE_SIZE, 99), 99u);
}

// SetUnknown keeps a reference to the object. GetUnknown hands it back only under an interface it
// supports, and a wrong IID gives E_NOINTERFACE.
TEST(MediaAttributesTest, ObjectValuesHoldAReference) {
  auto inner = Sample::Create();
  {
    auto a = Attributes::Create();
    a->SetUnknown(MFSampleExtension_Token, inner.Get());
    ComPtr<Sample> back;
    ASSERT_EQ(a->GetUnknown(MFSampleExtension_Token, IID_MediaSample, reinterpret_cast<void **>(&back)), S_OK);
    EXPECT_EQ(back.Get(), inner.Get());
    ComPtr<MediaType> wrong;
    EXPECT_EQ(a->GetUnknown(MFSampleExtension_Token, IID_MediaType, reinterpret_cast<void **>(&wrong)), E_NOINTERFACE);
  }
  // Only our reference is left.
  EXPECT_EQ(inner->AddRef(), 2u);
  inner->Release();
}

// Stereo 16-bit PCM: block align 4 = 2 channels x 2 bytes, and 176400 = 44100 x 4 bytes per
// second. The record needs its full 18 bytes, cbSize included, to be accepted, and it must
// round-trip byte for byte.
TEST(MediaTypeTest, WaveFormatRoundTripsAndRefusesShortOrUnknownRecords) {
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  auto t = MediaType::Create();
  ASSERT_EQ(InitMediaTypeFromWaveFormatEx(t, &wfx, 18), S_OK);
  GUID g;
  t->GetMajorType(&g);
  EXPECT_EQ(g, MFMediaType_Audio);
  t->GetGUID(MF_MT_SUBTYPE, &g);
  EXPECT_EQ(g, MFAudioFormat_PCM);
  EXPECT_EQ(GetAttributeUINT32(t, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 44100u);
  EXPECT_EQ(GetAttributeUINT32(t, MF_MT_AUDIO_NUM_CHANNELS, 0), 2u);
  EXPECT_EQ(GetAttributeUINT32(t, MF_MT_AUDIO_BLOCK_ALIGNMENT, 0), 4u);
  EXPECT_EQ(GetAttributeUINT32(t, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0), 176400u);
  BOOL compressed = TRUE;
  t->IsCompressedFormat(&compressed);
  EXPECT_FALSE(compressed);
  WAVEFORMATEXTENSIBLE back;
  UINT32 cb = 0;
  ASSERT_EQ(WaveFormatFromMediaType(t, &back, &cb), S_OK);
  EXPECT_EQ(cb, 18u);
  EXPECT_EQ(std::memcmp(&back.Format, &wfx, 18), 0);

  EXPECT_EQ(InitMediaTypeFromWaveFormatEx(t, &wfx, 16), E_INVALIDARG);
  WAVEFORMATEX odd = wfx;
  // A format tag the converter does not handle is refused as a media type, not as an argument.
  odd.wFormatTag = 0x55;
  EXPECT_EQ(InitMediaTypeFromWaveFormatEx(t, &odd, 18), MF_E_INVALIDMEDIATYPE);

  // cbSize 22 makes the extensible record 18 + 22 = 40 bytes, so giving only 18 is refused. The
  // float subtype comes from SubFormat, and the channel mask is kept.
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 48000 * 24, 24, 32, 22};
  ext.Samples.wValidBitsPerSample = 32;
  ext.dwChannelMask = KSAUDIO_SPEAKER_5POINT1;
  ext.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  EXPECT_EQ(InitMediaTypeFromWaveFormatEx(t, &ext.Format, 18), E_INVALIDARG);
  auto f = MediaType::Create();
  ASSERT_EQ(InitMediaTypeFromWaveFormatEx(f, &ext.Format, 40), S_OK);
  f->GetGUID(MF_MT_SUBTYPE, &g);
  EXPECT_EQ(g, MFAudioFormat_Float);
  EXPECT_EQ(GetAttributeUINT32(f, MF_MT_AUDIO_CHANNEL_MASK, 0), KSAUDIO_SPEAKER_5POINT1);
}

// The capacity is fixed at creation and the current length starts at 0, with 1000 as the highest
// length it accepts. Lock returns a 16-byte aligned block, and an Unlock without a matching Lock
// is refused.
TEST(MediaBufferTest, LengthsLocksAndLimits) {
  ComPtr<MediaBuffer> b;
  ASSERT_EQ(CreateMemoryBuffer(1000, &b), S_OK);
  DWORD n = 1;
  b->GetCurrentLength(&n);
  EXPECT_EQ(n, 0u);
  b->GetMaxLength(&n);
  EXPECT_EQ(n, 1000u);
  EXPECT_EQ(b->SetCurrentLength(1001), E_INVALIDARG);
  EXPECT_EQ(b->SetCurrentLength(1000), S_OK);
  BYTE *p = nullptr;
  DWORD max = 0, cur = 0;
  ASSERT_EQ(b->Lock(&p, &max, &cur), S_OK);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(max, 1000u);
  EXPECT_EQ(cur, 1000u);
  std::memset(p, 0xAB, 1000);  // the whole block is writable
  EXPECT_EQ(b->Unlock(), S_OK);
  EXPECT_EQ(b->Unlock(), MF_E_INVALIDREQUEST);
}

// Time and duration report their own errors until they are set. A duration of -1 is stored and
// returned as given.
TEST(MediaSampleTest, TimesBuffersAndContiguousCopy) {
  ComPtr<Sample> s;
  ASSERT_EQ(CreateSample(&s), S_OK);
  LONGLONG t = 0;
  EXPECT_EQ(s->GetSampleTime(&t), MF_E_NO_SAMPLE_TIMESTAMP);
  EXPECT_EQ(s->GetSampleDuration(&t), MF_E_NO_SAMPLE_DURATION);
  s->SetSampleTime(333333);
  s->SetSampleDuration(-1);
  EXPECT_EQ(s->GetSampleTime(&t), S_OK);
  EXPECT_EQ(t, 333333);
  s->GetSampleDuration(&t);
  EXPECT_EQ(t, -1);
  s->SetUINT32(MFSampleExtension_CleanPoint, 1);
  EXPECT_EQ(GetAttributeUINT32(s, MFSampleExtension_CleanPoint, 0), 1u);

  // A sample with no buffers cannot be joined, and adding a null buffer is refused.
  ComPtr<MediaBuffer> none;
  EXPECT_EQ(s->ConvertToContiguousBuffer(&none), E_UNEXPECTED);
  EXPECT_EQ(s->AddBuffer(nullptr), E_POINTER);

  // Two buffers of 3 and 2 bytes (with more room than data) join into one of 5.
  for (auto bytes : {std::string("abc"), std::string("de")}) {
    auto b = MediaBuffer::Create(10);
    BYTE *p = nullptr;
    b->Lock(&p, nullptr, nullptr);
    std::memcpy(p, bytes.data(), bytes.size());
    b->Unlock();
    // The length is set after writing, so the total counts data (3 + 2), not capacity (10 + 10).
    b->SetCurrentLength(DWORD(bytes.size()));
    s->AddBuffer(b);
  }
  DWORD n = 0;
  s->GetTotalLength(&n);
  EXPECT_EQ(n, 5u);
  auto small = MediaBuffer::Create(4);
  // A 4-byte target cannot take 5 bytes, so the copy is refused.
  EXPECT_EQ(s->CopyToBuffer(small), E_INVALIDARG);
  ComPtr<MediaBuffer> joined;
  // Joining replaces the two buffers with one. A second call returns that same buffer.
  ASSERT_EQ(s->ConvertToContiguousBuffer(&joined), S_OK);
  s->GetBufferCount(&n);
  EXPECT_EQ(n, 1u);
  BYTE *p = nullptr;
  DWORD cur = 0;
  joined->Lock(&p, nullptr, &cur);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(p), cur), "abcde");
  joined->Unlock();
  ComPtr<MediaBuffer> again;
  s->ConvertToContiguousBuffer(&again);
  EXPECT_EQ(again.Get(), joined.Get());
  ComPtr<MediaBuffer> missing;
  EXPECT_EQ(s->GetBufferByIndex(1, &missing), E_INVALIDARG);
}

// The keys 1000 to 1799 are disjoint across the 4 threads. Any write lost to a race would leave
// fewer than 4 x 200 = 800 items.
TEST(MediaSampleTest, ConcurrentAttributeWritersDoNotLoseItems) {
  auto s = Sample::Create();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (UINT32 i = 0; i < 200; ++i) s->SetUINT32(MediaGuid(1000 + t * 200 + i, 99), i);
    });
  for (auto &th : threads) th.join();
  UINT32 n = 0;
  s->GetCount(&n);
  EXPECT_EQ(n, 800u);
}

// Named FFmpeg errors map to matching HRESULTs, and 0 maps to S_OK. AVERROR_BUG is expected to
// fall through to E_FAIL.
TEST(AvErrorTest, MapsFfmpegErrorsToHresults) {
  struct Case { int av; HRESULT hr; } cases[] = {
      {0, S_OK}, {AVERROR(ENOMEM), E_OUTOFMEMORY}, {AVERROR(EINVAL), E_INVALIDARG},
      {AVERROR(ENOENT), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}, {AVERROR(EEXIST), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
      {AVERROR(ENOSPC), HRESULT_FROM_WIN32(ERROR_DISK_FULL)}, {AVERROR_EOF, MF_E_END_OF_STREAM},
      {AVERROR_INVALIDDATA, MF_E_INVALID_STREAM_DATA}, {AVERROR_ENCODER_NOT_FOUND, MF_E_TOPO_CODEC_NOT_FOUND},
      {AVERROR_BUG, E_FAIL},
  };
  for (const auto &c : cases) EXPECT_EQ(HresultFromAvError(c.av), c.hr) << c.av;
}

// An area within a pixel of the picture's shape is used whole. For example, 931 x 1080 / 1920 =
// 523.7, so 931 x 523 is filled. Otherwise the picture is scaled to fit and truncated: 320 x 240
// in 1000 x 700 gives 700 x 320 / 240 = 933.3, so 933. A zero area returns the picture's own size.
TEST(PictureFitTest, AnAreaOfThePicturesShapeIsFilledAnyOtherLetterboxed) {
  struct Case {
    QSize picture, area, shown;
  } cases[] = {
      {{1920, 1080}, {931, 523}, {931, 523}},    // the view's truncation: Qt's own fit is 929 x 523
      {{2560, 1080}, {931, 392}, {931, 392}},    // 21:9, a pixel short either way
      {{3440, 1440}, {1895, 793}, {1895, 793}},  // 21:9 where the height truncated
      {{1920, 1080}, {976, 549}, {976, 549}},    // exact
      {{1920, 1080}, {976, 551}, {976, 549}},    // two rows too high: bars
      {{320, 240}, {1000, 700}, {933, 700}},     // another shape: fitted, bars left and right
      {{1920, 1080}, {1000, 1000}, {1000, 562}},
      {{0, 0}, {100, 100}, {0, 0}},              // nothing to show
      {{640, 480}, {0, 0}, {640, 480}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::media::FitPictureToArea(c.picture, c.area), c.shown)
        << c.picture.width() << "x" << c.picture.height() << " in " << c.area.width() << "x" << c.area.height();
}

// BT.709 limited range maps black to Y 16 and white to Y 235, and neutral chroma is 128. Chroma is
// one value per 2 x 2 block, so a uniform block gives the colour's own U and V, and the black
// block gives 128.
TEST(RgbToYuvTest, Bt709LimitedRangeValuesAndChromaAverages) {
  struct Case { BYTE r, g, b, y, u, v; } cases[] = {
      {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {255, 0, 0, 63, 102, 240},
      {0, 255, 0, 173, 42, 26},    {0, 0, 255, 32, 240, 118},      {128, 128, 128, 126, 128, 128},
  };
  for (const auto &c : cases) {
    // A 4 x 2 picture: the left 2 x 2 block is the colour, the right one black.
    BYTE src[2][16] = {};
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 2; ++x) {
        src[row][4 * x] = c.b;
        src[row][4 * x + 1] = c.g;
        src[row][4 * x + 2] = c.r;
        src[row][4 * x + 3] = 0x5A;  // ignored
      }
    BYTE y[2][4], u[2], v[2];
    // The arguments are the source, its 16-byte stride, width 4, rows 0 to 2, then each plane with
    // its stride.
    ConvertBgrxToI420(&src[0][0], 16, 4, 0, 2, &y[0][0], 4, u, 2, v, 2);
    EXPECT_EQ(y[0][0], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(y[1][1], c.y);
    EXPECT_EQ(y[0][3], 16);
    EXPECT_EQ(u[0], c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(v[0], c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(u[1], 128);
  }
  // Bottom-up rows (negative stride) give the same planes.
  BYTE rows[2][8] = {{255, 255, 255, 0, 255, 255, 255, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
  BYTE y[2][2], u[1], v[1];
  ConvertBgrxToI420(&rows[1][0], -8, 2, 0, 2, &y[0][0], 2, u, 1, v, 1);
  EXPECT_EQ(y[0][0], 16);
  EXPECT_EQ(y[1][0], 235);
  EXPECT_EQ(u[0], 128);
}

// The AVX2 path against the portable one on random pictures: widths around its 32-pixel steps
// (tails take the portable rows), padded and bottom-up strides, a range of rows in the middle.
TEST(RgbToYuvTest, Avx2PathMatchesPortablePathBitForBit) {
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // A fixed seed makes every run use the same pictures.
  std::mt19937 rng(20);
  // 1282 = 40 x 32 + 2 and 66 = 2 x 32 + 2 leave tails; 30 is below one step. The last case
  // converts only rows 4 to 10 of 12.
  struct Case { int width, height, padBytes; bool bottomUp; int rowBegin, rowEnd; } cases[] = {
      {1920, 64, 0, false, 0, 64}, {1282, 10, 8, false, 0, 10}, {66, 6, 0, true, 0, 6},
      {32, 2, 0, false, 0, 2},     {30, 4, 4, false, 0, 4},     {2, 2, 0, false, 0, 2},
      {96, 12, 0, false, 4, 10},
  };
  for (const auto &c : cases) {
    const std::ptrdiff_t stride = std::ptrdiff_t(c.width) * 4 + c.padBytes;
    std::vector<std::uint8_t> src(size_t(stride) * c.height);
    for (auto &b : src) b = std::uint8_t(rng());
    // Extremes too: every channel at 0 and 255 somewhere.
    for (int i = 0; i < 8 && i < c.width; ++i) std::memset(&src[size_t(i) * 4], (i & 1) ? 0xFF : 0, 4);
    // For bottom-up pictures the start is the last row in memory and the stride is negative.
    const std::uint8_t *row0 = c.bottomUp ? src.data() + stride * (c.height - 1) : src.data();
    const std::ptrdiff_t s = c.bottomUp ? -stride : stride;
    const int cw = c.width / 2, ch = c.height / 2;
    std::vector<std::uint8_t> y[2], u[2], v[2];
    for (int p = 0; p < 2; ++p) {
      // Both paths start from 0xEE planes, so a byte written by only one of them, even outside the
      // row range, shows up as a difference.
      y[p].assign(size_t(c.width) * c.height, 0xEE);
      u[p].assign(size_t(cw) * ch, 0xEE);
      v[p].assign(size_t(cw) * ch, 0xEE);
      ASSERT_TRUE(ConvertBgrxToI420Path(p ? ConvertPath::Avx2 : ConvertPath::Portable, row0, s, c.width,
                                        c.rowBegin, c.rowEnd, y[p].data(), c.width, u[p].data(), cw,
                                        v[p].data(), cw));
    }
    // Whole planes are compared, including rows outside the converted range.
    EXPECT_EQ(y[0], y[1]) << c.width << "x" << c.height;
    EXPECT_EQ(u[0], u[1]) << c.width << "x" << c.height;
    EXPECT_EQ(v[0], v[1]) << c.width << "x" << c.height;
  }
}
