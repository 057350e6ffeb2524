// The source reader on ffmpeg-made MP4 files, regular and fragmented: what it exposes, the native
// types a sink writer can take unchanged, file order, decode times and seeking to the key frame.
#include "platform/media/sourcereader.h"

#include "support/ffprobe.h"
#include "support/mediaclips.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::media;
using platform::ComPtr;
using vorlix::test::Clip;
using vorlix::test::TestClip;

namespace {

// Opens the test clip with no attributes. A failed open is only a non-fatal expectation and
// returns an empty pointer, so callers must ASSERT_TRUE on the result before using it.
ComPtr<SourceReader> Open(Clip clip) {
  ComPtr<SourceReader> r;
  EXPECT_EQ(CreateSourceReaderFromURL(QString::fromStdString(TestClip(clip)), nullptr, &r), S_OK);
  return r;
}

// Parameterised over the clip kinds given in INSTANTIATE_TEST_SUITE_P below, so each test body
// runs once on the regular file and once on the fragmented one.
class SourceReaderOnClip : public ::testing::TestWithParam<Clip> {};

TEST_P(SourceReaderOnClip, ExposesH264AndAacWithCodecDataDurationAndSeeking) {
  ComPtr<SourceReader> r = Open(GetParam());
  ASSERT_TRUE(r);
  BOOL sel = FALSE;
  // Stream indices 0 and 1 must exist, video then audio as the subtype checks below show, and
  // index 2 must be reported as an invalid stream number. Together these fix the stream count at
  // two.
  ASSERT_EQ(r->GetStreamSelection(0, &sel), S_OK);
  ASSERT_EQ(r->GetStreamSelection(1, &sel), S_OK);
  EXPECT_EQ(r->GetStreamSelection(2, &sel), MF_E_INVALIDSTREAMNUMBER);

  ComPtr<MediaType> v, a;
  ASSERT_EQ(r->GetNativeMediaType(0, 0, &v), S_OK);
  ASSERT_EQ(r->GetNativeMediaType(1, 0, &a), S_OK);
  // Only native type index 0 exists for the video stream; index 1 returns MF_E_NO_MORE_TYPES. Type
  // 0 is fetched again afterwards so that v is known to hold it, whatever the failed call did to
  // the pointer.
  EXPECT_EQ(r->GetNativeMediaType(0, 1, &v), MF_E_NO_MORE_TYPES);
  ASSERT_EQ(r->GetNativeMediaType(0, 0, &v), S_OK);
  GUID sub{};
  v->GetGUID(MF_MT_SUBTYPE, &sub);
  EXPECT_EQ(sub, MFVideoFormat_H264);
  a->GetGUID(MF_MT_SUBTYPE, &sub);
  EXPECT_EQ(sub, MFAudioFormat_AAC);
  UINT32 w = 0, h = 0, n = 0, d = 0;
  EXPECT_EQ(GetAttributeSize(v, MF_MT_FRAME_SIZE, &w, &h), S_OK);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  EXPECT_EQ(GetAttributeRatio(v, MF_MT_FRAME_RATE, &n, &d), S_OK);
  // Compared as a quotient, so any ratio equal to 30, such as 30/1 or 60/2, passes.
  EXPECT_EQ(double(n) / d, 30.0);
  std::vector<BYTE> avcc, asc;
  // The codec data is carried raw in MF_MT_USER_DATA. For H.264 it is an avcC record, whose first
  // byte is the configuration version 1. For AAC it is an AudioSpecificConfig, which needs at
  // least two bytes for object type, rate index and channel configuration.
  ASSERT_EQ(v->GetBlob(MF_MT_USER_DATA, &avcc), S_OK);
  EXPECT_EQ(avcc.at(0), 1) << "avcC record";
  ASSERT_EQ(a->GetBlob(MF_MT_USER_DATA, &asc), S_OK);
  EXPECT_GE(asc.size(), 2u) << "AudioSpecificConfig";
  EXPECT_EQ(GetAttributeUINT32(a, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 48000u);
  EXPECT_EQ(GetAttributeUINT32(a, MF_MT_AUDIO_NUM_CHANNELS, 0), 2u);

  PropVariantHolder dur, chars;
  // The duration is in 100-nanosecond units held as VT_UI8, so dividing by 1e7 gives seconds. The
  // clip must last 10 s within 50 ms.
  ASSERT_EQ(r->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &dur), S_OK);
  ASSERT_EQ(dur.vt, VT_UI8);
  EXPECT_NEAR(double(dur.uhVal) / 1e7, 10.0, 0.05);
  ASSERT_EQ(r->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS, &chars), S_OK);
  EXPECT_TRUE(chars.ulVal & 0x2) << "can seek";

  // Compressed samples in file order with decode times; 300 video frames, audio to the end.
  int frames = 0, audio = 0, ends = 0;
  // Starts below any possible decode time, so the first video sample always passes the
  // strictly-rising check.
  LONGLONG lastDts = LLONG_MIN;
  for (;;) {
    DWORD stream = 0, flags = 0;
    LONGLONG t = 0;
    ComPtr<Sample> s;
    // Reading from any stream yields the samples of both streams interleaved as they lie in the
    // file; stream tells which one each came from.
    ASSERT_EQ(r->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &t, &s), S_OK);
    // End of stream is flagged once per stream, with no sample. The loop ends only after both
    // streams have reported it, so samples of one stream are still counted after the other has
    // finished.
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
      EXPECT_FALSE(s);
      if (++ends == 2) break;
      continue;
    }
    ASSERT_TRUE(s);
    if (stream == 0) {
      UINT64 dts = 0;
      // Order is checked on the decode timestamp attribute, not on the time returned by
      // ReadSample, and it must strictly rise from one video sample to the next.
      ASSERT_EQ(s->GetUINT64(MFSampleExtension_DecodeTimestamp, &dts), S_OK);
      EXPECT_GT(LONGLONG(dts), lastDts) << "decode order";
      lastDts = LONGLONG(dts);
      // At 30 fps with a key frame every second, every thirtieth frame counted from frame 0 must
      // be marked as a clean point. The frames in between are not checked.
      if (frames % 30 == 0) {
        EXPECT_EQ(GetAttributeUINT32(s, MFSampleExtension_CleanPoint, 0), 1u) << frames;
      }
      ++frames;
    } else {
      ++audio;
    }
  }
  // 10 s at 30 fps gives 300 video frames. AAC frames carry 1024 samples each, so 10 × 48000 /
  // 1024 = 468 audio samples are expected (468.75 truncated), give or take 3.
  EXPECT_EQ(frames, 300);
  EXPECT_NEAR(audio, 10 * 48000 / 1024, 3);

  // A seek delivers from the key frame before the position, on both streams: the key frame of
  // frame 60 (2 s in the regular file; the fragmented one shifts frames after the first).
  const double keyTime = vorlix::test::ProbePacketTimes(TestClip(GetParam()), 0).at(60);
  PROPVARIANT pos;
  pos.vt = VT_I8;
  pos.hVal = 25000000;  // 2.5 s; key frames every second
  // GUID_NULL selects 100-nanosecond units for the position.
  ASSERT_EQ(r->SetCurrentPosition(GUID_NULL, pos), S_OK);
  bool sawVideo = false, sawAudio = false;
  // Reads until the first sample of each stream after the seek has been seen. Later samples are
  // read but not checked.
  while (!sawVideo || !sawAudio) {
    DWORD stream = 0, flags = 0;
    LONGLONG t = 0;
    ComPtr<Sample> s;
    ASSERT_EQ(r->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &t, &s), S_OK);
    ASSERT_TRUE(s);
    if (stream == 0 && !sawVideo) {
      // Video must start on the key frame itself, within 10 µs. Audio, whose frames last about 21
      // ms (1024 / 48000), only needs to start within 30 ms of it.
      EXPECT_NEAR(double(t) / 1e7, keyTime, 0.0001);
      EXPECT_EQ(GetAttributeUINT32(s, MFSampleExtension_CleanPoint, 0), 1u);
      sawVideo = true;
    }
    if (stream == 1 && !sawAudio) {
      EXPECT_NEAR(double(t) / 1e7, keyTime, 0.03);
      sawAudio = true;
    }
  }
}

// Runs every SourceReaderOnClip test on both clip kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, SourceReaderOnClip, ::testing::Values(Clip::Plain, Clip::Fragmented));

TEST(SourceReader, DeliversDecodedTypesAndRefusesOthers) {
  ComPtr<SourceReader> r = Open(Clip::Plain);
  ASSERT_TRUE(r);
  // A partial type names only the major type and the subtype; the reader fills in the rest, such
  // as the sample size read back below. A video major type with an audio subtype is refused with
  // MF_E_INVALIDMEDIATYPE.
  ComPtr<MediaType> partial = MediaType::Create();
  partial->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  partial->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float);
  EXPECT_EQ(r->SetCurrentMediaType(0, nullptr, partial), MF_E_INVALIDMEDIATYPE);
  struct Case {
    GUID sub;
    DWORD bytes;
  };
  // Expected bytes per 320×240 picture. The 4:2:0 formats NV12 and YV12 take 12 bits per pixel
  // (115200 bytes), YUY2 takes 16 (153600) and RGB32 takes 32 (307200). Both the reported sample
  // size and the first decoded sample must match, with no row padding.
  for (const Case &c : {Case{MFVideoFormat_NV12, 320 * 240 * 3 / 2}, Case{MFVideoFormat_YV12, 320 * 240 * 3 / 2},
                        Case{MFVideoFormat_YUY2, 320 * 240 * 2}, Case{MFVideoFormat_RGB32, 320 * 240 * 4}}) {
    partial->SetGUID(MF_MT_SUBTYPE, c.sub);
    // The same partial object is changed and set again each round, so the reader must accept a new
    // output type after it has already delivered samples in another.
    ASSERT_EQ(r->SetCurrentMediaType(0, nullptr, partial), S_OK);
    ComPtr<MediaType> cur;
    ASSERT_EQ(r->GetCurrentMediaType(0, &cur), S_OK);
    EXPECT_EQ(GetAttributeUINT32(cur, MF_MT_SAMPLE_SIZE, 0), c.bytes);
    DWORD stream = 0, flags = 0, len = 0;
    LONGLONG t = -1;
    ComPtr<Sample> s;
    ASSERT_EQ(r->ReadSample(0, 0, &stream, &flags, &t, &s), S_OK);
    ASSERT_TRUE(s);
    s->GetTotalLength(&len);
    EXPECT_EQ(len, c.bytes);
  }
  // For the two-channel stream, float output must report 32 bits per sample and an 8-byte block,
  // and PCM output 16 bits and a 4-byte block.
  partial->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  for (GUID sub : {MFAudioFormat_Float, MFAudioFormat_PCM}) {
    partial->SetGUID(MF_MT_SUBTYPE, sub);
    ASSERT_EQ(r->SetCurrentMediaType(1, nullptr, partial), S_OK);
    ComPtr<MediaType> cur;
    ASSERT_EQ(r->GetCurrentMediaType(1, &cur), S_OK);
    EXPECT_EQ(GetAttributeUINT32(cur, MF_MT_AUDIO_BITS_PER_SAMPLE, 0), sub == MFAudioFormat_Float ? 32u : 16u);
    EXPECT_EQ(GetAttributeUINT32(cur, MF_MT_AUDIO_BLOCK_ALIGNMENT, 0), sub == MFAudioFormat_Float ? 8u : 4u);
  }
}

TEST(SourceReader, DecodesPicturesAFewPixelsWideIntoTightlyPackedSamples) {
  // The converter writes whole blocks of pixels at a row's end: into a packed sample of a picture
  // a few pixels wide that used to land past the sample (or in the next plane).
  const struct {
    GUID sub;
    const char *ffmpegFormat;  // the same layout as ffmpeg writes it
    int tolerance;             // largest difference per byte (the RGB conversions round apart)
  } formats[] = {{MFVideoFormat_NV12, "nv12", 0}, {MFVideoFormat_YV12, "yuv420p", 0},
                 {MFVideoFormat_YUY2, "yuyv422", 0}, {MFVideoFormat_RGB32, "bgr0", 3}};
  // Includes the extreme shapes 2×480 and 480×2, and widths such as 2, 6, 14 and 18 that are not
  // multiples of 4.
  const QSize sizes[] = {{2, 2}, {6, 6}, {14, 14}, {2, 480}, {480, 2}, {18, 10}};
  const QString dir = QString::fromStdString(vorlix::test::TestHome());
  for (const QSize &size : sizes) {
    const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const QString path = dir + "/narrow" + name + ".mp4";
    // ffmpeg encodes a 0.2 s test picture of each size into an MP4, with a 60 s timeout. The
    // yuv420p output needs even dimensions, which every size here has.
    vorlix::test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + name + ":rate=30:duration=0.2",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path},
                          60000);
    ASSERT_TRUE(QFile::exists(path)) << name.toStdString();
    for (const auto &f : formats) {
      SCOPED_TRACE(name.toStdString() + " " + f.ffmpegFormat);
      const QString rawPath = dir + "/narrow" + name + "." + f.ffmpegFormat;
      // A second ffmpeg run decodes one frame to raw bytes in the target layout and serves as the
      // reference. Nearest-neighbour scaling keeps the reference unsmoothed, so only the RGB case
      // needs a tolerance.
      vorlix::test::RunTool("ffmpeg", {"-v", "error", "-y", "-i", path, "-frames:v", "1", "-sws_flags", "neighbor", "-f", "rawvideo", "-pix_fmt",
                                       f.ffmpegFormat, rawPath},
                            60000);
      QFile rawFile(rawPath);
      ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
      QByteArray expected = rawFile.readAll();
      // YV12 stores the V plane before U, while ffmpeg's yuv420p stores U first, so the
      // reference's chroma planes are swapped. At 18×10 there are 180 luma bytes and two 45-byte
      // planes. The result is luma, then the last 45 bytes (V), then the 45 bytes at offset 180
      // (U).
      if (f.sub == MFVideoFormat_YV12) {  // V before U
        const int lumaBytes = size.width() * size.height(), chromaBytes = (expected.size() - lumaBytes) / 2;
        expected = expected.left(lumaBytes) + expected.right(chromaBytes) + expected.mid(lumaBytes, chromaBytes);
      }
      ComPtr<SourceReader> r;
      ASSERT_EQ(CreateSourceReaderFromURL(path, nullptr, &r), S_OK);
      ComPtr<MediaType> partial = MediaType::Create();
      partial->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      partial->SetGUID(MF_MT_SUBTYPE, f.sub);
      ASSERT_EQ(r->SetCurrentMediaType(0, nullptr, partial), S_OK);
      DWORD stream = 0, flags = 0, len = 0;
      LONGLONG t = -1;
      ComPtr<Sample> sample;
      ASSERT_EQ(r->ReadSample(0, 0, &stream, &flags, &t, &sample), S_OK);
      ASSERT_TRUE(sample);
      ComPtr<MediaBuffer> buffer;
      // A single contiguous buffer can be compared byte for byte with the reference. Its length
      // must equal the tightly packed reference size, which rules out padded rows.
      ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
      BYTE *data = nullptr;
      ASSERT_EQ(buffer->Lock(&data, nullptr, &len), S_OK);
      ASSERT_EQ(qsizetype(len), expected.size());
      int worst = 0;
      for (DWORD i = 0; i < len; ++i) {
        if (f.sub == MFVideoFormat_RGB32 && i % 4 == 3) continue;  // the fourth byte is ours to set
        // Keeps the largest per-byte difference rather than stopping at the first, so one
        // expectation reports the worst case for this size and format.
        worst = std::max(worst, std::abs(int(data[i]) - int(BYTE(expected[qsizetype(i)]))));
      }
      buffer->Unlock();
      EXPECT_LE(worst, f.tolerance);
    }
  }
}

TEST(SourceReader, RefusesWhatIsNoLocalMp4) {
  ComPtr<SourceReader> r;
  // A URL with a scheme other than a local file is refused with MF_E_UNSUPPORTED_SCHEME. A missing
  // local path gets the Win32 file-not-found code. After both failures r must still be empty.
  EXPECT_EQ(CreateSourceReaderFromURL("http://example.invalid/a.mp4", nullptr, &r), MF_E_UNSUPPORTED_SCHEME);
  EXPECT_EQ(CreateSourceReaderFromURL("/nonexistent/a.mp4", nullptr, &r), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(r);
}

}  // namespace
