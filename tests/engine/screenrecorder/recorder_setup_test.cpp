// Recorder set-up: the bit-rate, AAC-rate and ".mp4" rules, the refusals before and at file
// creation, and the texts the user sees.
#include "app/vorlixapp.h"
#include "engine/screenrecorder.h"
#include "recorder_test_util.h"
#include "support/ffprobe.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test gets a recorder reporting into its own holder and a folder named after the test;
// TearDown stops and waits on the finisher even if the test already did, then restores the three
// app settings.
class RecorderSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved.rc = theApp.m_rcRecord;
    saved.fps = theApp.m_nRecFPS;
    saved.quality = theApp.m_nRecQuality;
    rec.m_pErrors = &errors;
    // OutputDir empties the folder first, so a file left by an earlier run cannot satisfy or break
    // the exists checks below.
    dir = rectest::OutputDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    theApp.m_rcRecord = saved.rc;
    theApp.m_nRecFPS = saved.fps;
    theApp.m_nRecQuality = saved.quality;
  }
  struct {
    RECT rc;
    UINT fps, quality;
  } saved;
  CErrorHolder errors;
  CScreenRecorder rec;
  std::string dir;
};

}  // namespace

// Expected rates are width × height × fps × 0.07, 0.14 or 0.28 for quality 0, 1, 2; for example
// 1920 × 1080 × 30 = 62,208,000, and × 0.07 = 4,354,560.
TEST(RecorderRulesTest, VideoBitRateTable) {
  struct Case {
    UINT32 w, h, fps;
    UINT quality;
    UINT32 want;
  } cases[] = {
      {1920, 1080, 30, 0, 4354560},  {1920, 1080, 30, 1, 8709120},   {1920, 1080, 30, 2, 17418240},
      {1920, 1080, 30, 5, 17418240},  // out of range: like High
      {640, 480, 5, 0, 107520},       {100, 100, 1, 1, 1400},
      // 5120 x 2880 x 60 x 7 needs more than 32 bits: the rate must not wrap (37,963,694 if it did).
      {5120, 2880, 60, 1, 123863040}, {7680, 4320, 60, 2, 557383680},
      {65535, 65535, 60, 2, 0xFFFFFFFFu},  // capped, never wrapped
  };
  for (const auto &c : cases)
    EXPECT_EQ(CScreenRecorder::VideoBitRate(c.w, c.h, c.fps, c.quality), c.want) << c.w << "x" << c.h << "@" << c.fps
                                                                                 << " q" << c.quality;
}

// Rates 12000, 16000, 20000 and 24000 win over quality; any other option, 0 or 18000 alike, picks
// by quality 0, 1, 2 and falls back to 12000 for quality 5, unlike video, where 5 counts as High.
TEST(RecorderRulesTest, AacRateTable) {
  struct Case {
    UINT option, quality;
    UINT32 want;
  } cases[] = {
      {12000, 2, 12000}, {16000, 0, 16000}, {20000, 0, 20000}, {24000, 1, 24000},  // named rates win
      {0, 0, 12000},     {0, 1, 16000},     {0, 2, 20000},     {0, 5, 12000},      // automatic
      {18000, 2, 20000}, {18000, 0, 12000},                                        // not one of the four
  };
  for (const auto &c : cases)
    EXPECT_EQ(CScreenRecorder::AacBytesPerSecond(c.option, c.quality), c.want) << c.option << " q" << c.quality;
}

// The path is kept when it already ends in .mp4 in any letter case; otherwise .mp4 is appended and
// no existing extension is replaced, so an empty path becomes just .mp4.
TEST(RecorderRulesTest, Mp4ExtensionRule) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"/v/a.mp4", "/v/a.mp4"}, {"/v/a.MP4", "/v/a.MP4"},        {"/v/a.Mp4", "/v/a.Mp4"},
      {"/v/a.mp", "/v/a.mp.mp4"}, {"/v/a.avi", "/v/a.avi.mp4"}, {".mp4", ".mp4"},
      {"a.m", "a.m.mp4"},       {"", ".mp4"},                    {"/v/a", "/v/a.mp4"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CScreenRecorder::WithMp4Extension(QString::fromUtf8(c.in)).toStdString(), c.want) << c.in;
}

TEST_F(RecorderSetupTest, CreatesTheFileWithOneVideoStreamAndAppendsMp4) {
  // 320 × 240 at 4 bytes is 307,200 bytes per frame; at 60 fps a frame lasts 10,000,000 / 60 =
  // 166,666 units of 100 ns, truncated.
  theApp.m_rcRecord = RECT{100, 50, 420, 290};
  theApp.m_nRecFPS = 60;
  const QString base = QString::fromStdString(dir + "/clip.avi");
  ASSERT_EQ(rec.CreateVideoFile(base), S_OK) << errors.GetError().toStdString();
  EXPECT_EQ(rec.m_strPath, base + ".mp4");
  EXPECT_EQ(rec.m_nWidth, 320);
  EXPECT_EQ(rec.m_nHeight, 240);
  EXPECT_EQ(rec.m_cbFrame, 320u * 240 * 4);
  EXPECT_EQ(rec.m_llFrameDuration, 166666);
  // Right after creation the buffer index is expected at -1 and every frame slot to hold memory.
  EXPECT_EQ(rec.m_nBufferIndex.load(), -1);
  for (const auto &f : rec.m_frames) EXPECT_NE(f.pBits, nullptr);
  EXPECT_TRUE(fs::exists((base + ".mp4").toStdString()));
  EXPECT_GE(platform::media::LocalTransformRegistrations(CLSID_CColorConvertDMO), 1);
  // One frame, as the writer thread writes it, from a published slot.
  rec.m_nLatest = 0 | CScreenRecorder::kFresh;
  ASSERT_EQ(rec.AddFrame(0, 0), S_OK);
  // The path is copied before StopRecording because stopping clears m_strPath, as checked below.
  const std::string path = rec.m_strPath.toStdString();
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  // Once the finisher is idle, the path, the frame size and every slot buffer are expected to be
  // reset.
  EXPECT_TRUE(rec.m_strPath.isEmpty());
  EXPECT_EQ(rec.m_cbFrame, 0u);
  for (const auto &f : rec.m_frames) EXPECT_EQ(f.pBits, nullptr);
  // Exactly the video stream, H.264 Main at the region's size and rate.
  auto probe = vorlix::test::Probe(path, false);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 1u);
  EXPECT_EQ(probe->streams[0].codecName, "h264");
  EXPECT_EQ(probe->streams[0].profile, "Main");
  EXPECT_EQ(probe->streams[0].width, 320);
  EXPECT_EQ(probe->streams[0].height, 240);
  EXPECT_EQ(probe->streams[0].rFrameRate, "60/1");
  EXPECT_FALSE(errors.HasError());
}

// Worked rates at 5 fps: 50 × 50 × 5 × 0.07 = 875, 36 × 38 × 5 × 0.14 ≈ 958, 2 × 2 × 5 × 0.07 =
// 1.4.
TEST_F(RecorderSetupTest, SmallEvenRegionsAtLowFrameRatesRecord) {
  // Each of these computes a bit rate under 1000 bit/s; the encoder still takes the size.
  struct Case {
    LONG w, h;
    UINT quality;
  } cases[] = {{50, 50, 0}, {36, 38, 1}, {2, 2, 0}, {16, 16, 2}, {40, 28, 0}};
  theApp.m_nRecFPS = 5;
  // One recorder serves every case, so each pass stops and waits on the finisher before the next
  // CreateVideoFile.
  for (const auto &c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "q" + std::to_string(c.quality);
    SCOPED_TRACE(name);
    // Checks the premise first, so a changed rate rule fails here instead of quietly testing a
    // larger rate.
    ASSERT_LT(CScreenRecorder::VideoBitRate(UINT32(c.w), UINT32(c.h), 5, c.quality), 1000u);
    theApp.m_rcRecord = RECT{10, 20, 10 + c.w, 20 + c.h};
    theApp.m_nRecQuality = c.quality;
    // The name already ends in .mp4, so the recorder keeps it and the probe below can open path as
    // is.
    const QString path = QString::fromStdString(dir + "/" + name + ".mp4");
    ASSERT_EQ(rec.CreateVideoFile(path), S_OK) << errors.GetError().toStdString();
    rec.m_nLatest = 0 | CScreenRecorder::kFresh;
    ASSERT_EQ(rec.AddFrame(0, 0), S_OK);
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    auto probe = vorlix::test::Probe(path.toStdString(), false);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    EXPECT_EQ(probe->streams[0].codecName, "h264");
    EXPECT_EQ(probe->streams[0].profile, "Main");
    EXPECT_EQ(probe->streams[0].width, c.w);
    EXPECT_EQ(probe->streams[0].height, c.h);
    EXPECT_EQ(probe->streams[0].rFrameRate, "5/1");
  }
  EXPECT_FALSE(errors.HasError());
}

TEST_F(RecorderSetupTest, OddSizeGivesTheBareRegionSizeTextAndLeavesNoFile) {
  theApp.m_rcRecord = RECT{0, 0, 1001, 600};
  const QString path = QString::fromStdString(dir + "/odd.mp4");
  // The refusal comes after the file is made, and the user gets the region-size text instead of
  // the code, function and line text of the other failures.
  EXPECT_EQ(rec.CreateVideoFile(path), MF_E_INVALIDMEDIATYPE);
  EXPECT_EQ(errors.GetError(), QStringLiteral("Unsupported region size. Try to set the source region width and "
                                              "height to even numbers (divisible by 2)."));
  for (const auto &f : rec.m_frames) EXPECT_EQ(f.pBits, nullptr);
  // The file check waits until StopRecording and WaitIdle have run, since the file was made before
  // the refusal.
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  EXPECT_FALSE(fs::exists(path.toStdString()));  // the empty file made for it is gone
}

// A zero frame rate gives E_INVALIDARG with an error held, before the output file or the sink
// writer exists.
TEST_F(RecorderSetupTest, ZeroFrameRateIsRefusedBeforeAnyFileIsMade) {
  theApp.m_rcRecord = RECT{0, 0, 320, 240};
  theApp.m_nRecFPS = 0;
  const QString path = QString::fromStdString(dir + "/nofps.mp4");
  EXPECT_EQ(rec.CreateVideoFile(path), E_INVALIDARG);
  EXPECT_TRUE(errors.HasError());
  EXPECT_FALSE(fs::exists(path.toStdString()));
  EXPECT_FALSE(rec.m_pSinkWriter);
}

TEST_F(RecorderSetupTest, AnExistingFileIsNeverTruncated) {
  theApp.m_rcRecord = RECT{0, 0, 320, 240};
  const std::string path = dir + "/taken.mp4";
  { std::ofstream(path) << "earlier recording"; }
  // The text shows HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) as 0x80070050: facility 7 with the Win32
  // code 80, which is 0x50.
  EXPECT_EQ(rec.CreateVideoFile(QString::fromStdString(path)), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(errors.GetError().toStdString(),
            "The file exists. (0x80070050) in CScreenRecorder::CreateVideoFile, screenrecorder on line 129.");
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "earlier recording");
}

TEST_F(RecorderSetupTest, MissingFolderIsReportedAtTheWriterStep) {
  theApp.m_rcRecord = RECT{0, 0, 320, 240};
  // ERROR_FILE_NOT_FOUND, code 2, becomes 0x80070002, and the text names the same place as the
  // existing-file refusal.
  EXPECT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/none/x.mp4")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(errors.GetError().toStdString(),
            "The system cannot find the file specified. (0x80070002) in CScreenRecorder::CreateVideoFile, "
            "screenrecorder on line 129.");
}

TEST_F(RecorderSetupTest, AudioStreamFollowsTheAudioFormat) {
  theApp.m_rcRecord = RECT{0, 0, 320, 240};
  rec.m_bAudio = TRUE;
  // Six channels of 16-bit PCM: block align 6 × 2 = 12 bytes, and 44100 × 12 = 529,200 bytes per
  // second.
  rec.m_audio.m_wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 6, 44100, 44100 * 12, 12, 16, 0};
  ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/surround.mp4")), S_OK)
      << errors.GetError().toStdString();
  rec.m_nLatest = 0 | CScreenRecorder::kFresh;
  ASSERT_EQ(rec.AddFrame(0, 0), S_OK);
  LONGLONG audioTime = 0;
  // audioTime comes back in 100 ns units, so 1,000,000 is the 100 ms of the chunk.
  ASSERT_EQ(rec.AddAudioSample(rectest::SineChunk(44100, 6, 0), &audioTime), S_OK);
  EXPECT_EQ(audioTime, 1'000'000);  // 4410 frames of 12 bytes at 44100 Hz
  const std::string path = rec.m_strPath.toStdString();
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  auto probe = vorlix::test::Probe(path, false);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->streams.size(), 2u);
  EXPECT_EQ(probe->streams[1].codecName, "aac");
  EXPECT_EQ(probe->streams[1].sampleRate, 44100);
  EXPECT_EQ(probe->streams[1].channels, 6);

  // A format the encoder cannot take (3 channels) fails at the audio input type, line 212.
  rec.m_audio.m_wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 3, 48000, 48000 * 6, 6, 16, 0};
  // Clearing the held error lets the check below see only the second failure.
  errors.SetError(nullptr);
  // The recorder is reused for a second file; three channels are refused at a different place than
  // the file errors above.
  EXPECT_EQ(rec.CreateVideoFile(QString::fromStdString(dir + "/three.mp4")), MF_E_INVALIDMEDIATYPE);
  EXPECT_TRUE(errors.GetError().endsWith(QStringLiteral("in CScreenRecorder::CreateVideoFile, screenrecorder on line 212.")))
      << errors.GetError().toStdString();
}
