// The media copier on ffmpeg-made clips, checked with ffprobe, and on a scripted reader for the
// timestamp adjustment, lengths, unseekable sources and the first-error rule.
#include "document/mediacopier.h"

#include "support/ffprobe.h"
#include "support/mediaclips.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include <unistd.h>

using namespace platform::media;
using platform::ComPtr;
using vorlix::test::Clip;
using vorlix::test::TestClip;

namespace {

// There are 10,000,000 ticks per second (100 ns ticks), so 4 * kSecond is 4 s and 500000 is 50 ms.
constexpr LONGLONG kSecond = 10000000;

// Any earlier file at the path is deleted, because the copier fails when the target already exists
// (see the source-as-target case).
std::string NewTarget(const std::string &name) {
  const std::string dir = vorlix::test::TestHome() + "/copies";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::filesystem::remove(path);
  return path;
}

struct Result {
  HRESULT hr;
  std::string error;
  LONGLONG adjustment;
  std::vector<UINT> progress;
};

// A non-zero start sets m_llStart and turns on re-encoding of both streams. A non-zero end sets
// the length to end minus start: start 2.5 s and end 6.5 s give 4 s. tweak runs last, so it can
// override these fields. The error text and the adjustment are read before Release, and Release
// must drop the last reference.
Result RunCopy(const std::string &source, const std::string &target, LONGLONG start, LONGLONG end,
               const std::function<void(CMediaCopier *)> &tweak = {}) {
  CMediaCopier *c = CMediaCopier::Create();
  EXPECT_TRUE(c);
  Result r{};
  // The lambda captures nothing, so it converts to a function pointer; the context carries the
  // address of r, which lives until RunCopy returns.
  c->m_pfnProgress = [](UINT percent, std::uintptr_t ctx) { reinterpret_cast<Result *>(ctx)->progress.push_back(percent); };
  c->m_pProgressContext = reinterpret_cast<std::uintptr_t>(&r);
  // As the document sets it up: a start re-encodes both kinds, an end limits the length.
  if (start) {
    c->m_llStart = start;
    c->m_bReencodeAudio = c->m_bReencodeVideo = TRUE;
  }
  if (end) {
    c->m_bLength = TRUE;
    c->m_llLength = end - start;
  }
  if (tweak) tweak(c);
  r.hr = c->Copy(QString::fromStdString(source), QString::fromStdString(target));
  // A null error pointer becomes an empty string.
  r.error = c->m_pszError ? c->m_pszError : "";
  r.adjustment = c->m_llAdjustment;
  EXPECT_EQ(c->Release(), 0);
  return r;
}

class CopierOnClip : public ::testing::TestWithParam<Clip> {};

// With only an end, packets are copied without decoding. The target's video hashes must equal the
// first upTo4 source hashes, and the audio stays AAC at about 4 s.
TEST_P(CopierOnClip, EndOnlyCopiesTheCompressedPacketsUpToTheEnd) {
  const std::string src = TestClip(GetParam()), dst = NewTarget("end4.mp4");
  Result r = RunCopy(src, dst, 0, 4 * kSecond);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  const auto srcHashes = vorlix::test::VideoPacketHashes(src);
  const auto dstHashes = vorlix::test::VideoPacketHashes(dst);
  // Every source frame that starts at or before 4 s: 121 for a regular file (frames 0..120); the
  // fragmented one has its frames after the first shifted by the audio priming.
  const auto srcTimes = vorlix::test::ProbePacketTimes(src, 0);
  // The 1e-6 tolerance counts a frame that starts exactly at 4.0 s. At 30 fps that is frame 120,
  // so a plain clip has 121 frames.
  const auto upTo4 = std::count_if(srcTimes.begin(), srcTimes.end(), [](double t) { return t <= 4.0 + 1e-6; });
  if (GetParam() == Clip::Plain) {
    EXPECT_EQ(upTo4, 121);
  }
  ASSERT_EQ(dstHashes.size(), size_t(upTo4));
  EXPECT_TRUE(std::equal(dstHashes.begin(), dstHashes.end(), srcHashes.begin())) << "the packets are the source's";
  auto probe = vorlix::test::Probe(dst);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  EXPECT_EQ(probe->streams[1].codecName, "aac");
  EXPECT_NEAR(probe->streams[1].duration, 4.0, 0.05);
  ASSERT_FALSE(r.progress.empty());
  EXPECT_GE(r.progress.back(), 99u);
}

// Start 2.5 s and end 6.5 s re-encode 4 s. The copy must be H.264 Main at 320x240 and 30 fps with
// about 120 frames, and its first frame must look most like the source frame nearest 2.5 s.
TEST_P(CopierOnClip, StartAndEndReencodeTheRangeFromTheNearestFrame) {
  const std::string src = TestClip(GetParam()), dst = NewTarget("range.mp4");
  Result r = RunCopy(src, dst, 25000000, 65000000);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  // The source frame nearest to 2.5 s: frame 75 in the regular file.
  const auto srcTimes = vorlix::test::ProbePacketTimes(src, 0);
  // At 30 fps, 2.5 s is exactly frame 75 (75 / 30), so ties cannot arise in the plain clip.
  const int nearest = int(std::min_element(srcTimes.begin(), srcTimes.end(), [](double a, double b) {
                            return std::abs(a - 2.5) < std::abs(b - 2.5);
                          }) - srcTimes.begin());
  if (GetParam() == Clip::Plain) {
    EXPECT_EQ(nearest, 75);
  }
  // The adjustment is the earliest of the streams' nearest samples: the video frame's, or an AAC
  // frame's (21.3 ms apart) when that is earlier.
  EXPECT_LE(double(r.adjustment) / kSecond, srcTimes[nearest] + 1e-6);
  // 0.0107 s is half the 21.3 ms AAC frame, the furthest the nearest audio frame can be from 2.5
  // s, so the adjustment cannot fall lower than that.
  EXPECT_GE(double(r.adjustment) / kSecond, std::min(srcTimes[nearest], 2.5 - 0.0107) - 1e-6);
  auto probe = vorlix::test::Probe(dst);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  const auto &v = probe->streams[0];
  EXPECT_EQ(v.codecName, "h264");
  EXPECT_EQ(v.profile, "Main");
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.rFrameRate, "30/1");
  EXPECT_EQ(probe->streams[1].codecName, "aac");
  EXPECT_EQ(probe->streams[1].sampleRate, 48000);
  EXPECT_EQ(probe->streams[1].channels, 2);
  EXPECT_NEAR(v.duration, 4.0, 1.0 / 30 + 0.001);
  EXPECT_NEAR(v.frames, 120, 1);
  const auto times = vorlix::test::ProbePacketTimes(dst, 0);
  ASSERT_FALSE(times.empty());
  EXPECT_LT(std::abs(times.front()), 1.0 / 30) << "the copy starts at 0";
  // Its first frame is that source frame, not a neighbour.
  const auto first = vorlix::test::LumaFrames(dst, 0, 0);
  const auto around = vorlix::test::LumaFrames(src, nearest - 1, nearest + 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(around.size(), 3u);
  // The PSNR against frames nearest-1, nearest and nearest+1 must peak at the middle one.
  const double p74 = vorlix::test::Psnr(first[0], around[0]), p75 = vorlix::test::Psnr(first[0], around[1]),
               p76 = vorlix::test::Psnr(first[0], around[2]);
  EXPECT_GT(p75, p74);
  EXPECT_GT(p75, p76);
}

// Both parameterised tests run on the plain and the fragmented clip; exact frame counts are
// checked only for the plain one.
INSTANTIATE_TEST_SUITE_P(Kinds, CopierOnClip, ::testing::Values(Clip::Plain, Clip::Fragmented));

// A 7 s start with no end must leave 3 s, so the clip is 10 s long. The stream count must stay the
// same, so a video-only source stays video-only.
TEST(MediaCopier, StartAloneCopiesToTheEndAndVideoOnlyStaysVideoOnly) {
  struct Case {
    Clip clip;
    size_t streams;
  };
  for (const Case &c : {Case{Clip::Plain, 2}, Case{Clip::NoAudio, 1}}) {
    const std::string dst = NewTarget("from7.mp4");
    Result r = RunCopy(TestClip(c.clip), dst, 7 * kSecond, 0);
    ASSERT_EQ(r.hr, S_OK) << r.error;
    auto probe = vorlix::test::Probe(dst);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), c.streams);
    EXPECT_EQ(probe->streams[0].codecType, "video");
    EXPECT_NEAR(probe->streams[0].duration, 3.0, 1.0 / 30 + 0.001);
    EXPECT_GE(r.progress.back(), 96u) << "the last frame starts one frame before the end";
  }
}

// Cutting a B-frame stream at 4 s must copy at least 119 packets, none starting after 4 s, and
// every packet must decode to a frame.
TEST(MediaCopier, EndOnlyWithBFramesKeepsEveryFrameDecodable) {
  const std::string src = TestClip(Clip::BFrames), dst = NewTarget("bframes.mp4");
  Result r = RunCopy(src, dst, 0, 4 * kSecond);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  auto probe = vorlix::test::Probe(dst);
  ASSERT_TRUE(probe);
  const auto packets = static_cast<long long>(vorlix::test::VideoPacketHashes(dst).size());
  EXPECT_GE(packets, 119);
  EXPECT_EQ(probe->streams[0].frames, packets) << "every packet decodes to a frame";
  const auto times = vorlix::test::ProbePacketTimes(dst, 0);
  EXPECT_LE(*std::max_element(times.begin(), times.end()), 4.0 + 1e-6);
}

TEST(MediaCopier, FailuresKeepTheirOwnTexts) {
  const std::string src = TestClip(Clip::Plain);
  const std::string roDir = vorlix::test::TestHome() + "/readonly";
  std::filesystem::create_directories(roDir);
  // The folder gets owner read and execute but no write.
  std::filesystem::permissions(roDir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A user such as root can still write there; access() detects this, and the access-denied case
  // is then left out.
  const bool rootBypasses = ::access(roDir.c_str(), W_OK) == 0;
  struct Case {
    std::string source, target;
    HRESULT hr;
    const char *text;
  };
  std::vector<Case> cases = {
      {"", NewTarget("x.mp4"), E_INVALIDARG, "Source and target filenames are required"},
      {vorlix::test::TestHome() + "/missing.mp4", NewTarget("x.mp4"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "Failed to create source reader and sink writer objects"},
      {src, src, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "Failed to create source reader and sink writer objects"},
  };
  if (!rootBypasses)
    cases.push_back({src, roDir + "/x.mp4", E_ACCESSDENIED, "Failed to create source reader and sink writer objects"});
  for (const Case &c : cases) {
    Result r = RunCopy(c.source, c.target, 0, 4 * kSecond);
    EXPECT_EQ(r.hr, c.hr) << c.source << " -> " << c.target;
    EXPECT_EQ(r.error, c.text);
  }
}

// The writer picks the container from the target's name, unless the attributes ask for MP4: then
// a name without an extension (or with another) gets an MP4 all the same.
TEST(MediaCopier, AskedForMp4TheTargetIsAnMp4WhateverItsName) {
  const std::string src = TestClip(Clip::Plain);
  // tweak runs before Copy, so the container attribute is set when the writer is created.
  auto mp4 = [](CMediaCopier *c) { c->m_pAttributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4); };
  // Without the attribute, a name with no extension gives the writer no container to pick.
  Result r = RunCopy(src, NewTarget("bare"), 0, 4 * kSecond);
  EXPECT_EQ(r.hr, MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  EXPECT_EQ(r.error, "Failed to create source reader and sink writer objects");
  for (const char *name : {"bare", "named.mkv"}) {
    SCOPED_TRACE(name);
    const std::string dst = NewTarget(name);
    r = RunCopy(src, dst, 0, 4 * kSecond, mp4);
    ASSERT_EQ(r.hr, S_OK) << r.error;
    QFile f(QString::fromStdString(dst));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Bytes 4 to 7 of an MP4 file are the type of its first box, "ftyp".
    EXPECT_EQ(f.read(8).mid(4), QByteArray("ftyp"));
    auto probe = vorlix::test::Probe(dst, false);
    ASSERT_TRUE(probe);
    EXPECT_NE(probe->formatName.find("mp4"), std::string::npos) << probe->formatName;
    EXPECT_NEAR(probe->duration, 4.0, 0.05);
  }
}

// --- a scripted reader: one raw-decodable video stream whose samples come at given times -------

class ScriptedReader final : public SourceReader {
 public:
  // Times are returned in order from the start or after any seek, whatever position was asked for.
  std::vector<LONGLONG> times;      // sample times after a seek (or from the start)
  LONGLONG duration = kSecond;
  // This value is reported for every presentation attribute other than MF_PD_DURATION. The
  // "unseekable" case keeps only 0x4.
  DWORD characteristics = 0x2 | 0x4;
  HRESULT seekResult = S_OK;
  // -1 never matches, because reads starts at 0 and only grows.
  int failReadAfter = -1;           // ReadSample fails on this call (counted from 0)
  size_t next = 0;
  int reads = 0;
  ComPtr<MediaType> native, current;

  // The native type is H.264 at 64x48 and 30 fps; the current type starts as that same object.
  ScriptedReader() {
    native = MediaType::Create();
    native->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    native->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    SetAttributeSize(native, MF_MT_FRAME_SIZE, 64, 48);
    SetAttributeRatio(native, MF_MT_FRAME_RATE, 30, 1);
    current = native;
  }
  HRESULT GetStreamSelection(DWORD s, BOOL *sel) override {
    if (s != 0) return MF_E_INVALIDSTREAMNUMBER;
    *sel = TRUE;
    return S_OK;
  }
  HRESULT SetStreamSelection(DWORD, BOOL) override { return S_OK; }
  // Only index 0 exists, so a type enumeration ends after one type.
  HRESULT GetNativeMediaType(DWORD, DWORD i, MediaType **t) override {
    if (i) return MF_E_NO_MORE_TYPES;
    *t = ComPtr<MediaType>(native).Detach();
    return S_OK;
  }
  HRESULT GetCurrentMediaType(DWORD, MediaType **t) override {
    *t = ComPtr<MediaType>(current).Detach();
    return S_OK;
  }
  // Only an NV12 request is accepted: the current type becomes a copy of the native one with the
  // subtype replaced. Any other subtype fails, so the copier must ask for NV12 to decode.
  HRESULT SetCurrentMediaType(DWORD, DWORD *, MediaType *partial) override {
    GUID sub{};
    partial->GetGUID(MF_MT_SUBTYPE, &sub);
    if (sub != MFVideoFormat_NV12) return MF_E_INVALIDMEDIATYPE;
    current = MediaType::Create();
    native->CopyAllItems(current);
    current->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    return S_OK;
  }
  // A seek only rewinds to the first scripted time and returns seekResult; the position is
  // ignored.
  HRESULT SetCurrentPosition(REFGUID, const PROPVARIANT &) override {
    next = 0;
    return seekResult;
  }
  // Every call counts toward failReadAfter, end-of-stream calls included, because reads grows
  // before the end check. Each sample holds one 4608-byte NV12 frame of 64x48 (64 * 48 * 3 / 2)
  // lasting 333333 ticks, one frame at 30 fps.
  HRESULT ReadSample(DWORD, DWORD, DWORD *stream, DWORD *flags, LONGLONG *ts, Sample **out) override {
    *stream = 0;
    *out = nullptr;
    if (reads++ == failReadAfter) return E_ACCESSDENIED;
    if (next >= times.size()) {
      *flags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    *flags = 0;
    *ts = times[next++];
    ComPtr<Sample> s = Sample::Create();
    ComPtr<MediaBuffer> b = MediaBuffer::Create(64 * 48 * 3 / 2);
    BYTE *data = nullptr;
    b->Lock(&data, nullptr, nullptr);
    std::memset(data, 0x80, 64 * 48 * 3 / 2);
    b->Unlock();
    b->SetCurrentLength(64 * 48 * 3 / 2);
    s->AddBuffer(b);
    s->SetSampleTime(*ts);
    s->SetSampleDuration(333333);
    *out = s.Detach();
    return S_OK;
  }
  // The duration is returned as VT_UI8, and every other key gets characteristics as VT_UI4.
  HRESULT GetPresentationAttribute(DWORD, REFGUID key, PROPVARIANT *v) override {
    if (key == MF_PD_DURATION) {
      v->vt = VT_UI8;
      v->uhVal = UINT64(duration);
    } else {
      v->vt = VT_UI4;
      v->ulVal = characteristics;
    }
    return S_OK;
  }
};

class ScriptedFactory final : public ReadWriteClassFactory {
 public:
  ComPtr<ScriptedReader> reader;
  // The URL is ignored; each call hands out the same reader with one more reference.
  HRESULT CreateSourceReaderFromURL(const QString &, Attributes *, SourceReader **out) override {
    *out = ComPtr<SourceReader>(reader.Get()).Detach();
    return S_OK;
  }
};

class MediaCopierScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    factory = ComPtr<ScriptedFactory>::Adopt(new ScriptedFactory());
    factory->reader = ComPtr<ScriptedReader>::Adopt(new ScriptedReader());
    // TearDown removes the factory, so tests outside this fixture use the real one.
    SetReadWriteClassFactoryForTests(factory);
  }
  void TearDown() override { SetReadWriteClassFactoryForTests(nullptr); }
  ComPtr<ScriptedFactory> factory;
};

// The samples fall at 0, 333333, 666667 and so on. From the 500000 start, both 333333 and 666667
// are 166667 away, and the expected adjustment of 333333 shows the earlier sample wins a tie. The
// 0 sample is dropped, leaving 29 of 30, rebased so the first lands at 0.
TEST_F(MediaCopierScripted, StartBetweenSamplesRebasesOnTheNearestAndDropsEarlierOnes) {
  // After a seek to 50 ms the samples come at 0, 33.3, 66.7, 100 ms ...: 33.3 ms is nearest.
  for (int i = 0; i < 30; ++i) factory->reader->times.push_back(LONGLONG(std::llround(i * 333333.3333)));
  const std::string dst = NewTarget("scripted.mp4");
  Result r = RunCopy("scripted", dst, 500000, 0);
  ASSERT_EQ(r.hr, S_OK) << r.error;
  EXPECT_EQ(r.adjustment, 333333);
  const auto times = vorlix::test::ProbePacketTimes(dst, 0);
  ASSERT_EQ(times.size(), 29u) << "the sample before the nearest one is dropped";
  EXPECT_NEAR(times.front(), 0.0, 1e-6);
}

// Asking for 10 s of 1 s content copies all 30 samples. The last sample starts at 29/30 of 1 s, or
// 96.7 %, and is reported as 96; the percentages must never fall.
TEST_F(MediaCopierScripted, LengthPastTheEndBecomesTheContentLength) {
  for (int i = 0; i < 30; ++i) factory->reader->times.push_back(LONGLONG(std::llround(i * 333333.3333)));
  factory->reader->duration = kSecond;
  const std::string dst = NewTarget("past.mp4");
  // Decoded and encoded again, so that the file holds real H.264.
  Result r = RunCopy("scripted", dst, 0, 10 * kSecond, [](CMediaCopier *c) { c->m_bReencodeVideo = TRUE; });
  ASSERT_EQ(r.hr, S_OK) << r.error;
  EXPECT_EQ(vorlix::test::ProbePacketTimes(dst, 0).size(), 30u);
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.back(), 96u) << "the last sample starts at 29/30 of the content";
  EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
}

// Each case changes one thing in an otherwise working reader. With a start, failReadAfter = 1 lets
// the first read pass and fails the second, while the adjustment is still being found. With start
// 0 there is no adjustment phase, so failReadAfter = 5 fails during the copy. Clearing the times
// gives end of stream right after the seek, so no adjustment can be found.
TEST_F(MediaCopierScripted, FirstFailureKeepsItsText) {
  struct Case {
    const char *name;
    std::function<void(ScriptedReader &)> script;
    LONGLONG start;
    HRESULT hr;
    const char *text;
  };
  const Case cases[] = {
      {"unseekable", [](ScriptedReader &r) { r.characteristics = 0x4; }, 500000, MF_E_INVALIDREQUEST,
       "Cannot set a start position since the source is not seekable"},
      {"seek fails", [](ScriptedReader &r) { r.seekResult = E_ACCESSDENIED; }, 500000, E_ACCESSDENIED,
       "Failed in call to IMFSourceReader::SetCurrentPosition"},
      {"read fails while adjusting", [](ScriptedReader &r) { r.failReadAfter = 1; }, 500000, E_ACCESSDENIED,
       "Failed in call to IMFSourceReader::ReadSample while detemining timestamp adjustment"},
      {"read fails while copying", [](ScriptedReader &r) { r.failReadAfter = 5; }, 0, E_ACCESSDENIED,
       "Failed in call to IMFSourceReader::ReadSample"},
      {"nothing after the seek", [](ScriptedReader &r) { r.times.clear(); }, 500000, E_FAIL,
       "Failed to determine the timestamp adjustment"},
  };
  for (const Case &c : cases) {
    // A fresh reader per case keeps next, reads and the scripted changes of one case out of the
    // next.
    factory->reader = ComPtr<ScriptedReader>::Adopt(new ScriptedReader());
    for (int i = 0; i < 30; ++i) factory->reader->times.push_back(i * 333333);
    c.script(*factory->reader);
    Result r = RunCopy("scripted", NewTarget("fail.mp4"), c.start, 0);
    EXPECT_EQ(r.hr, c.hr) << c.name;
    EXPECT_EQ(r.error, c.text) << c.name;
  }
}

}  // namespace
