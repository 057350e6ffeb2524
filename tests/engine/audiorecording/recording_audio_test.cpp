// Whole recordings with sound: the screen recorder with its audio recorder on the real X server and
// the real PulseAudio of ./test.sh; the MP4 files are checked with ffprobe and decoded with ffmpeg.
#include "app/vorlixapp.h"
#include "engine/screenrecorder.h"
#include "platform/audio/audiobackend.h"
#include "platform/audio/pulsebackend.h"
#include "support/audiooptions.h"
#include "support/audiosignal.h"
#include "support/recordingfixture.h"
#include "support/testenv.h"
#include "support/toneplayer.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace vorlix::test;

namespace {

double Probe(const std::string &path, const std::string &entries, const std::string &stream = "") {
  const std::string sel = stream.empty() ? "" : " -select_streams " + stream;
  const std::string out = RunCommand("ffprobe -v error" + sel + " -show_entries " + entries +
                                     " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
  return out.empty() ? -1 : std::atof(out.c_str());
}

std::string ProbeText(const std::string &path, const std::string &entries, const std::string &stream) {
  return RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                    " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
}

class RecordingAudio : public ::testing::Test, protected RecordingFixture {
 protected:
  void SetUp() override {
    if (!HaveDisplay() || !HavePulse()) GTEST_SKIP() << "needs the X display and PulseAudio of ./test.sh";
    platform::audio::SetBackend(platform::audio::MakePulseBackend());
    SetUpRecording(RECT{0, 0, 320, 240}, "recording_audio");
  }
  void TearDown() override { TearDownRecording(); }

  // Records for `seconds` of wall time (the length of the recording is what is being tested)
  // in the order of the main frame; returns the file path.
  std::string Record(const std::string &name, double seconds) {
    const std::string path = dir + "/" + name + ".mp4";
    std::filesystem::remove(path);
    errors.SetError(nullptr);
    rec.m_bAudio = (theApp.m_nFlags & (OPT_SYSTEMAUDIO | OPT_MICROPHONE)) ? rec.m_audio.Init() : FALSE;
    EXPECT_EQ(rec.CreateVideoFile(QString::fromStdString(path)), S_OK) << errors.GetError().toStdString();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(rec.BeginRecording()) << errors.GetError().toStdString();
    beginSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end && posts.Count(WM_RECORDING_ERROR) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    return path;
  }

  // The video's clock starts at the first captured frame; the audio track starts only when the
  // audio recorder's streams run, which BeginRecording does after that frame (on a loaded machine
  // this takes a while, measured in `beginSeconds`). A stop then drops what the sound server has
  // not handed over yet and the partly filled 100 ms chunk of each of the `queues` PCM queues.
  // So the audio may fall short of the video by that much (plus 0.1 s of server latency), but it
  // never runs past the video by more than its last chunk.
  void ExpectAudioMatchesVideo(double audio, double video, int queues) const {
    EXPECT_LE(audio, video + 0.1);
    EXPECT_GE(audio, video - beginSeconds - 0.1 * queues - 0.1)
        << "BeginRecording took " << beginSeconds << " s";
  }

  // The decoded audio track (mono, 48 kHz), without its first half second.
  static std::vector<float> Audio(const std::string &path) {
    auto x = DecodeAudio(path, 48000);
    if (x.size() > 24000) x.erase(x.begin(), x.begin() + 24000);
    return x;
  }

  double beginSeconds = 0;
};

TEST_F(RecordingAudio, SystemAudioToneGivesAnAacTrackPeakingAt440Hz) {
  TempSink sink(48000);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  const std::string path = Record("system440", 3.0);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  EXPECT_EQ(ProbeText(path, "stream=codec_name", "a:0"), "aac");
  EXPECT_EQ(Probe(path, "stream=sample_rate", "a:0"), 48000);
  EXPECT_EQ(Probe(path, "stream=channels", "a:0"), 2);
  const double video = Probe(path, "stream=duration", "v:0"), audio = Probe(path, "stream=duration", "a:0");
  EXPECT_NEAR(video, 3.0, 0.5);
  ExpectAudioMatchesVideo(audio, video, 1);
  const auto x = Audio(path);
  ASSERT_GT(x.size(), 48000u);
  EXPECT_NEAR(PeakFrequency(x, 48000), 440, 5);
  EXPECT_GT(Rms(x), 0.05);
}

TEST_F(RecordingAudio, SineMicrophoneGives660HzAndBothTogetherMixIntoOneTrack) {
  UseSineMicrophone();
  std::string path = Record("mic660", 3.0);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  auto x = Audio(path);
  ASSERT_GT(x.size(), 48000u);
  EXPECT_NEAR(PeakFrequency(x, 48000), 660, 5);

  TempSink sink(48000);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  path = Record("mixed", 3.0);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 '" + path + "' | wc -l"),
            "1");
  x = Audio(path);
  ASSERT_GT(x.size(), 48000u);
  const double p440 = TonePower(x, 48000, 440), p660 = TonePower(x, 48000, 660), p550 = TonePower(x, 48000, 550);
  EXPECT_GT(p440, 100 * p550);
  EXPECT_GT(p660, 100 * p550);
}

// System sound and microphone together (the mixer's path): the audio track starts with the
// video, whatever the sound server's stream start took, and lasts as long as the video.
TEST_F(RecordingAudio, SystemSoundAndMicrophoneStartWithTheVideoAndCoverItsLength) {
  TempSink sink(48000);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  UseSineMicrophone();
  const std::string path = Record("startstogether", 3.0);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  const double frame = 1.0 / 30;
  const double videoStart = Probe(path, "stream=start_time", "v:0"), audioStart = Probe(path, "stream=start_time", "a:0");
  EXPECT_NEAR(audioStart, videoStart, frame);
  const double video = Probe(path, "stream=duration", "v:0"), audio = Probe(path, "stream=duration", "a:0");
  EXPECT_NEAR(video, 3.0, 0.5);
  EXPECT_NEAR(audio, video, 0.1);
  const auto x = Audio(path);
  EXPECT_GT(Rms(x), 0.05);
}

TEST_F(RecordingAudio, A44kSourceIsResampledInto48kOutput) {
  TempSink sink(44100);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  theApp.m_nAudioSampleRate = 48000;
  const std::string path = Record("resampled", 3.0);
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  EXPECT_EQ(Probe(path, "stream=sample_rate", "a:0"), 48000);
  const double video = Probe(path, "stream=duration", "v:0"), audio = Probe(path, "stream=duration", "a:0");
  // Resampled, so a stop drops a partly filled chunk of the raw and of the resampled queue. A rate
  // mix-up that stretches the sound by 9 % (0.26 s) runs past the video; one that shrinks it is
  // caught by the pitch below.
  EXPECT_NEAR(video, 3.0, 0.5);
  ExpectAudioMatchesVideo(audio, video, 2);
  const auto x = Audio(path);
  EXPECT_NEAR(PeakFrequency(x, 48000), 440, 5);
}

TEST_F(RecordingAudio, UnloadingTheSinkEndsTheRecordingWithItsErrorAndAPlayableFile) {
  TempSink sink(48000);
  UseSystemAudio(sink.name);
  const std::string path = dir + "/unloaded.mp4";
  std::filesystem::remove(path);
  rec.m_bAudio = rec.m_audio.Init();
  ASSERT_TRUE(rec.m_bAudio);
  ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(path)), S_OK);
  ASSERT_TRUE(rec.BeginRecording()) << errors.GetError().toStdString();
  // Some of the recording first: frames written, whatever time that took.
  const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rec.m_nFramesWritten < 24 && std::chrono::steady_clock::now() < started)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(rec.m_nFramesWritten, 24);
  sink.Unload();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (posts.Count(WM_RECORDING_ERROR) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(posts.Count(WM_RECORDING_ERROR), 1);
  rec.StopRecording();  // what the main frame does on WM_RECORDING_ERROR
  rec.m_finisher.WaitIdle();
  const std::string text = errors.GetError().toStdString();
  EXPECT_NE(text.find("in CAudioRecorder::"), std::string::npos) << text;
  EXPECT_GT(Probe(path, "format=duration"), 0.3);
  EXPECT_EQ(RunCommand("ffmpeg -v error -nostdin -i '" + path + "' -f null - 2>&1 | wc -l"), "0");
}

TEST_F(RecordingAudio, WithoutAServerTheRecordingGoesOnWithoutSound) {
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-server", 1);
  theApp.m_arrLoopbackDevices = {{"vorlix_sink", "Vorlix-Null-Output"}};
  theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
  const std::string path = Record("noserver", 1.0);
  setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(rec.m_bAudio);
  EXPECT_EQ(rec.m_audio.m_strInitError.toStdString(),
            CErrorHolder::FormatHr(AUDCLNT_E_SERVICE_NOT_RUNNING, "in CAudioRecorder::GetDeviceById, audiorecorder on line 265")
                .toStdString());
  EXPECT_FALSE(errors.HasError()) << errors.GetError().toStdString();
  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "'"), "video");
}

}  // namespace
