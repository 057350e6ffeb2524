// CAudioRecorder against the real PulseAudio of ./test.sh: what comes out of the output queue is
// the sound that was played into the sink or produced by the source, converted and mixed.
#include "app/vorlixapp.h"
#include "engine/audiorecorder.h"
#include "platform/audio/audiobackend.h"
#include "platform/audio/pulsebackend.h"
#include "support/audiooptions.h"
#include "support/mediasample.h"
#include "support/postcounter.h"
#include "support/testenv.h"
#include "support/toneplayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using platform::media::Sample;
using namespace vorlix::test;

namespace {

// Fixture for tests that run CAudioRecorder against a live PulseAudio server; every test body
// picks its own sources before Init.
class AudioRecorderPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a server each test is reported as skipped, not failed.
    if (!HavePulse()) GTEST_SKIP() << "no PulseAudio (run through ./test.sh)";
    platform::audio::SetBackend(platform::audio::MakePulseBackend());
    errors.m_hWnd = reinterpret_cast<HWND>(0x1234);
    rec.m_pErrors = &errors;
    ClearAudioOptions();
  }
  void TearDown() override {
    // Stop runs before the back end is cleared, so the recorder shuts its streams down while their
    // back end is still installed.
    rec.Stop();
    platform::audio::SetBackend(nullptr);
  }

  // Drains the output queue for `seconds` of audio (generous wall-clock limit); returns the first
  // channel of the last `keep` seconds.
  std::vector<float> Record(double seconds, double keep) {
    std::vector<std::int16_t> pcm;
    // Counts interleaved 16-bit values, not frames: 3.0 s at 48000 Hz with 2 channels wants 288000
    // values.
    const std::size_t want = std::size_t(seconds * rec.m_wfx.nSamplesPerSec) * rec.m_wfx.nChannels;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends on enough audio, on the 30-s wall-clock limit, or on a recording error; the
    // expectation below then shows the error text for a short result.
    while (pcm.size() < want && std::chrono::steady_clock::now() < deadline && !errors.HasError()) {
      Sample *s = nullptr;
      // An empty queue is polled again after 10 ms rather than treated as the end of the stream.
      if (!rec.m_pOutputQueue->TakeSample(&s)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      const std::vector<std::int16_t> chunk = SamplePcm16(s);
      pcm.insert(pcm.end(), chunk.begin(), chunk.end());
      // Each sample is released once its PCM has been copied out.
      s->Release();
    }
    EXPECT_GE(pcm.size(), want) << errors.GetError().toStdString();
    const std::size_t frames = pcm.size() / rec.m_wfx.nChannels;
    // keep is clamped to what arrived: with 1.0 s at 48000 Hz the last 48000 frames are returned,
    // or fewer if the recording fell short.
    const std::size_t keepFrames = std::min(frames, std::size_t(keep * rec.m_wfx.nSamplesPerSec));
    // The offset skips the earlier frames, so with 144000 frames and 48000 kept the first channel
    // is read from frame 96000 on.
    return FirstChannel(pcm.data() + (frames - keepFrames) * rec.m_wfx.nChannels, keepFrames, rec.m_wfx.nChannels);
  }

  // Counts posted messages; only the sink-unload test reads it.
  PostCounter posts;
  CErrorHolder errors;
  CAudioRecorder rec;
};

TEST_F(AudioRecorderPulse, SystemAudioRecordsTheTonePlayedIntoTheSink) {
  TempSink sink(48000);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  ASSERT_TRUE(rec.Init()) << rec.m_strInitError.toStdString();
  EXPECT_EQ(rec.m_wfx.nSamplesPerSec, 48000u);
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  // Sink and output both run at 48000 Hz, so the system audio needs no resample thread.
  EXPECT_FALSE(rec.m_loopback.hResampleThread);
  // Three seconds are drained, but only the final second is analysed.
  const auto x = Record(3.0, 1.0);
  EXPECT_NEAR(PeakFrequency(x, 48000), 440, 5);
  EXPECT_GT(Rms(x), 0.1);
  EXPECT_FALSE(tone.Failed());
  EXPECT_FALSE(errors.HasError());
}

TEST_F(AudioRecorderPulse, SineSourceAsMicrophoneGives660Hz) {
  UseSineMicrophone();
  ASSERT_TRUE(rec.Init()) << rec.m_strInitError.toStdString();
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  const auto x = Record(1.5, 1.0);
  EXPECT_NEAR(PeakFrequency(x, rec.m_wfx.nSamplesPerSec), 660, 5);
  EXPECT_GT(Rms(x), 0.01);
}

TEST_F(AudioRecorderPulse, BothSourcesMixIntoOneStreamWithBothTones) {
  TempSink sink(44100);  // and resampled: the sine source runs at 48 kHz
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  UseSineMicrophone();
  ASSERT_TRUE(rec.Init()) << rec.m_strInitError.toStdString();
  // The output stays at 48 kHz even though the sink runs at 44.1 kHz.
  EXPECT_EQ(rec.m_wfx.nSamplesPerSec, 48000u);
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  EXPECT_TRUE(rec.m_loopback.hResampleThread);
  EXPECT_TRUE(rec.m_microphone.hResampleThread);  // the sine source is mono
  // With two sources the recorder's output is the mixer's queue, not either source queue.
  EXPECT_EQ(rec.m_pOutputQueue, rec.m_pMixedQueue.get());
  const auto x = Record(3.0, 1.0);
  // 550 Hz lies between the two tones; requiring each tone to have 100 times its power shows both
  // tones are present as distinct peaks, not as broadband noise.
  const double p440 = TonePower(x, 48000, 440), p660 = TonePower(x, 48000, 660);
  const double p550 = TonePower(x, 48000, 550);
  EXPECT_GT(p440, 100 * p550);
  EXPECT_GT(p660, 100 * p550);
}

TEST_F(AudioRecorderPulse, A44kSinkIsResampledTo48kWithoutChangingPitchOrLength) {
  TempSink sink(44100);
  TonePlayer tone(sink.name, 440);
  UseSystemAudio(sink.name);
  // The output rate is forced to 48000 Hz while the sink runs at 44100 Hz, so the loopback stream
  // has to be resampled.
  theApp.m_nAudioSampleRate = 48000;
  ASSERT_TRUE(rec.Init());
  ASSERT_EQ(rec.m_loopback.wfx.nSamplesPerSec, 44100u);
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  ASSERT_TRUE(rec.m_loopback.hResampleThread);
  const auto x = Record(3.0, 1.0);
  EXPECT_NEAR(PeakFrequency(x, 48000), 440, 5);
  EXPECT_GT(Rms(x), 0.1);
  // In steady state the output keeps pace with real time: 2 s of wall time give 2 s of audio.
  Sample *s = nullptr;
  while (rec.m_pOutputQueue->TakeSample(&s)) s->Release();
  // The queue was emptied just before, so the count starts from live output, not from a backlog.
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t chunks = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2)) {
    if (rec.m_pOutputQueue->TakeSample(&s)) {
      ++chunks;
      s->Release();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Each chunk holds 100 ms, so two seconds should yield about 20 chunks; dividing by 10 turns the
  // count into seconds.
  EXPECT_NEAR(double(chunks) / 10, 2.0, 0.3);
}

TEST_F(AudioRecorderPulse, UnloadingTheSinkEndsTheRecordingWithAnError) {
  TempSink sink(48000);
  UseSystemAudio(sink.name);
  ASSERT_TRUE(rec.Init());
  ASSERT_TRUE(rec.Start()) << errors.GetError().toStdString();
  // The sink is removed while the recording is running.
  sink.Unload();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls for up to 20 s until the error message has been posted.
  while (posts.Count(WM_RECORDING_ERROR) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(posts.Count(WM_RECORDING_ERROR), 1);
  const std::string text = errors.GetError().toStdString();
  // Only the HRESULT and the start of the method name are checked.
  EXPECT_NE(text.find("(0x88890004) in CAudioRecorder::"), std::string::npos) << text;
  rec.Stop();
}

TEST_F(AudioRecorderPulse, WithoutAServerInitFailsAndLeavesTheHolderEmpty) {
  // The server address is saved so it can be restored after Init.
  const std::string saved = std::getenv("PULSE_SERVER");
  // Points the client at a socket path where no server listens.
  setenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-server", 1);
  theApp.m_arrLoopbackDevices = {{"vorlix_sink", "Vorlix-Null-Output"}};
  // System audio is enabled with a device listed, so Init has to contact the server.
  theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
  EXPECT_FALSE(rec.Init());
  // Restored straight after Init, so later tests reach the real server.
  setenv("PULSE_SERVER", saved.c_str(), 1);
  EXPECT_EQ(rec.m_strInitError.toStdString(),
            CErrorHolder::FormatHr(AUDCLNT_E_SERVICE_NOT_RUNNING, "in CAudioRecorder::GetDeviceById, audiorecorder on line 265")
                .toStdString());
  // An Init failure is reported in m_strInitError only; the error holder stays empty.
  EXPECT_FALSE(errors.HasError());
}

}  // namespace
