// A microphone that stops delivering for a while, in whole recordings on the real X server, on the
// scripted audio engine and on the real PulseAudio of ./test.sh. A gap shorter than 2 s is silence
// on the recording's clock: a tone that starts after it is heard with the picture that shows its
// start, and the sound lasts as long as the picture. A gap of 2 s or more ends the microphone's
// thread with E_FAIL at line 723, and the recording stops with that error.
//
// Each row records a 320x240 region covered by a black window; at the tone's onset the window
// turns white and the microphone's 660 Hz tone starts (before it the microphone is silent; with
// system sound a 440 Hz tone plays throughout). The file is read with ffmpeg: the first white
// frame's time against the time the 660 Hz tone rises, and the ends of both tracks.
#include "app/vorlixapp.h"
#include "engine/screenrecorder.h"
#include "platform/audio/audiobackend.h"
#include "platform/audio/fakebackend.h"
#include "platform/audio/pulsebackend.h"
#include "support/audiooptions.h"
#include "support/audiosignal.h"
#include "support/recordingfixture.h"
#include "support/testenv.h"
#include "support/toneplayer.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

using namespace vorlix::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr RECT kRegion{400, 300, 720, 540};
constexpr int kRate = 48000;

// An override-redirect window over the recorded region: black until Flash, then white.
class Marker {
 public:
  Marker() {
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c)) return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    m_w = xcb_generate_id(m_c);
    const uint32_t values[] = {0x000000, 1};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_w, screen->root, int16_t(kRegion.left), int16_t(kRegion.top),
                      uint16_t(kRegion.right - kRegion.left), uint16_t(kRegion.bottom - kRegion.top), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_c, m_w);
    Sync();
  }
  ~Marker() {
    if (m_w) xcb_destroy_window(m_c, m_w);
    if (m_c) {
      xcb_flush(m_c);
      xcb_disconnect(m_c);
    }
  }
  bool Ok() const { return m_c && !xcb_connection_has_error(m_c) && m_w; }
  // Turns the window white; returns once the server has drawn it.
  void Flash() {
    const uint32_t white = 0xFFFFFF;
    xcb_change_window_attributes(m_c, m_w, XCB_CW_BACK_PIXEL, &white);
    xcb_clear_area(m_c, 0, m_w, 0, 0, 0, 0);
    Sync();
  }

 private:
  void Sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
  xcb_connection_t *m_c = nullptr;
  xcb_window_t m_w = 0;
};

// The microphone (and system sound) of one back end: a silent microphone whose 660 Hz tone starts
// on Onset, and a gap in which it delivers nothing.
class Sources {
 public:
  virtual ~Sources() = default;
  virtual void Onset() = 0;
  virtual void Pause(bool paused) = 0;
};

class FakeSources : public Sources {
 public:
  explicit FakeSources(bool systemSound) {
    m_fake = std::make_shared<platform::audio::FakeBackend>();
    m_fake->AddEndpoint({"mic", "mic", platform::audio::eCapture, kRate, 2});
    m_fake->SetDefault(platform::audio::eCapture, "mic");
    auto on = m_on;
    m_fake->SetSignal("mic", [on](std::int16_t *out, UINT32 frames, WORD ch, DWORD rate, UINT64 first) {
      for (UINT32 i = 0; i < frames; ++i) {
        const auto v = *on ? std::int16_t(8000 * std::sin(2 * M_PI * 660 * double(first + i) / rate)) : 0;
        for (WORD c = 0; c < ch; ++c) out[std::size_t(i) * ch + c] = v;
      }
      return DWORD(0);
    });
    theApp.m_arrMicrophoneDevices = {{"mic", "mic"}};
    theApp.m_nMicrophoneId = 0;
    theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
    if (systemSound) {
      m_fake->AddEndpoint({"spk", "spk", platform::audio::eRender, kRate, 2});
      m_fake->SetDefault(platform::audio::eRender, "spk");
      m_fake->SetSignal("spk", [](std::int16_t *out, UINT32 frames, WORD ch, DWORD rate, UINT64 first) {
        for (UINT32 i = 0; i < frames; ++i) {
          const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(first + i) / rate));
          for (WORD c = 0; c < ch; ++c) out[std::size_t(i) * ch + c] = v;
        }
        return DWORD(0);
      });
      theApp.m_arrLoopbackDevices = {{"spk", "spk"}};
      theApp.m_nLoopbackId = 0;
      theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
    }
    platform::audio::SetBackend(m_fake);
  }
  void Onset() override { *m_on = true; }
  void Pause(bool paused) override { m_fake->SetStalled("mic", paused); }

 private:
  std::shared_ptr<platform::audio::FakeBackend> m_fake;
  std::shared_ptr<std::atomic<bool>> m_on = std::make_shared<std::atomic<bool>>(false);
};

// A private microphone (see TempMicrophone), with system sound from a private null sink.
class PulseSources : public Sources {
 public:
  explicit PulseSources(bool systemSound) {
    theApp.m_arrMicrophoneDevices = {{QString::fromStdString(m_mic.name), "tone"}};
    theApp.m_nMicrophoneId = 0;
    theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
    if (systemSound) {
      m_system = std::make_unique<TempSink>(kRate);
      m_systemTone = std::make_unique<TonePlayer>(m_system->name, 440);
      UseSystemAudio(m_system->name);
    }
    platform::audio::SetBackend(platform::audio::MakePulseBackend());
  }
  ~PulseSources() override {
    m_systemTone.reset();
    m_system.reset();
  }
  bool Ok() const { return m_mic.Ok(); }
  void Onset() override { m_mic.Unmute(); }
  void Pause(bool paused) override { m_mic.Suspend(paused); }

 private:
  TempMicrophone m_mic{660, kRate};
  std::unique_ptr<TempSink> m_system;
  std::unique_ptr<TonePlayer> m_systemTone;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProbeValue(const std::string &path, const std::string &stream, const std::string &entry) {
  const std::string out = RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                                     entry + " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
  return out.empty() || out == "N/A" ? -1 : std::atof(out.c_str());
}

// Time (seconds, the file's clock) of the first frame whose mean brightness is above half.
double FirstWhiteFrame(const std::string &path) {
  const std::string out = RunCommand("ffmpeg -v error -nostdin -copyts -i '" + path +
                                     "' -map 0:v:0 -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- "
                                     "-f null - 2>/dev/null");
  std::istringstream in(out);
  std::string line;
  double t = -1;
  while (std::getline(in, line)) {
    if (auto at = line.find("pts_time:"); at != std::string::npos) t = std::atof(line.c_str() + at + 9);
    if (auto at = line.find("YAVG="); at != std::string::npos && std::atof(line.c_str() + at + 5) > 128) return t;
  }
  return -1;
}

// Seconds from the start of the decoded track to the first 20 ms window in which the 660 Hz tone
// has reached a quarter of its usual power (the 90th percentile of all windows); -1 when none.
double ToneOnset(const std::vector<float> &x) {
  constexpr std::size_t kWindow = kRate / 50;
  const std::vector<double> power = TonePowers(x, kRate, kWindow, 660);
  const double usual = UsualPower(power);
  if (usual <= 0) return -1;
  for (std::size_t i = 0; i < power.size(); ++i)
    if (power[i] > usual / 4) return double(i * kWindow) / kRate;
  return -1;
}

struct GapRow {
  const char *name;
  bool pulse;        // the real PulseAudio server, else the scripted engine
  bool systemSound;  // mixed with system sound
  double gapSeconds; // 0: no gap
};
void PrintTo(const GapRow &row, std::ostream *os) { *os << row.name; }

class MicrophoneGap : public ::testing::TestWithParam<GapRow>, protected RecordingFixture {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "needs the X display of ./test.sh";
    if (GetParam().pulse && !HavePulse()) GTEST_SKIP() << "needs the PulseAudio of ./test.sh";
    SetUpRecording(kRegion, "microphone_gap");
  }
  void TearDown() override { TearDownRecording(); }

  // Waits until the condition holds or the recording failed; false on a time-out.
  bool WaitFor(const std::function<bool()> &cond, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!cond() && !Failed()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }
  void Hold(double seconds) {
    WaitFor([] { return false; }, seconds);
  }

};

TEST_P(MicrophoneGap, SoundStaysOnThePicturesTimeOrTheRecordingEndsWithTheMicrophonesError) {
  const GapRow row = GetParam();
  std::unique_ptr<Sources> sources;
  if (row.pulse) {
    auto p = std::make_unique<PulseSources>(row.systemSound);
    ASSERT_TRUE(p->Ok()) << "could not load the microphone's modules";
    sources = std::move(p);
  } else {
    sources = std::make_unique<FakeSources>(row.systemSound);
  }
  Marker marker;
  ASSERT_TRUE(marker.Ok());
  const std::string path = dir + "/" + row.name + ".mp4";
  std::filesystem::remove(path);

  rec.m_bAudio = rec.m_audio.Init();
  ASSERT_TRUE(rec.m_bAudio) << rec.m_audio.m_strInitError.toStdString();
  ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(path)), S_OK) << errors.GetError().toStdString();
  ASSERT_TRUE(rec.BeginRecording()) << errors.GetError().toStdString();
  // Half a second of picture with the sound streams running, then a second more.
  ASSERT_TRUE(WaitFor([&] {
    return rec.m_nFramesWritten >= 15 && rec.m_nSoundStart.load() == CScreenRecorder::kSoundRunning;
  }, 30)) << errors.GetError().toStdString();
  Hold(1.0);
  ASSERT_EQ(posts.Count(WM_RECORDING_ERROR), 0) << errors.GetError().toStdString();

  bool ended = false;  // by the microphone's error
  if (row.gapSeconds > 0) {
    const auto paused = Clock::now();
    sources->Pause(true);
    Hold(row.gapSeconds);
    ended = posts.Count(WM_RECORDING_ERROR) != 0;
    const double stood = Seconds(Clock::now() - paused);
    sources->Pause(false);
    if (row.gapSeconds >= 2.0) {
      ASSERT_TRUE(ended) << "no error after " << stood << " s without the microphone";
      // 2 s from the last event before the pause, a period or so before it.
      EXPECT_GE(stood, 1.9);
    } else {
      ASSERT_FALSE(ended) << errors.GetError().toStdString();
    }
  }
  double onsetTakes = 0;
  if (!ended) {
    Hold(0.5);
    const auto before = Clock::now();
    sources->Onset();
    onsetTakes = Seconds(Clock::now() - before);
    marker.Flash();
    Hold(1.5);
  }
  ended = posts.Count(WM_RECORDING_ERROR) != 0;
  rec.StopRecording();  // what the main frame does, also on WM_RECORDING_ERROR
  rec.m_finisher.WaitIdle();

  const double videoStart = ProbeValue(path, "v:0", "start_time"), audioStart = ProbeValue(path, "a:0", "start_time");
  const double videoEnd = videoStart + ProbeValue(path, "v:0", "duration");
  const double audioEnd = audioStart + ProbeValue(path, "a:0", "duration");
  ASSERT_GE(videoStart, 0) << path;
  ASSERT_GE(audioStart, 0) << path;
  std::printf("[ figures  ] %s: sound ends %+.3f s against the picture (picture %.3f s, sound %.3f s)\n", row.name,
              audioEnd - videoEnd, videoEnd - videoStart, audioEnd - audioStart);

  if (row.gapSeconds >= 2.0) {
    // What the user is shown: the microphone's thread and line.
    EXPECT_TRUE(ended);
    EXPECT_EQ(errors.GetError().toStdString(),
              CErrorHolder::FormatHr(E_FAIL, "in CAudioRecorder::DoCaptureMicrophone, audiorecorder on line 723")
                  .toStdString());
    // The 2 s without the microphone are silence: the sound, system sound included, reaches the
    // stop.
    EXPECT_NEAR(audioEnd, videoEnd, 0.15);
    return;
  }
  EXPECT_FALSE(ended) << errors.GetError().toStdString();
  const double white = FirstWhiteFrame(path);
  const double tone = ToneOnset(DecodeAudio(path, kRate));
  ASSERT_GE(white, 0);
  ASSERT_GE(tone, 0);
  const double offset = audioStart + tone - white;
  std::printf("[ figures  ] %s: tone starts %+.3f s against the picture (unmuting took %.3f s)\n", row.name, offset,
              onsetTakes);
  // A frame (33 ms) of the picture's grid, the sound's 10-20 ms packets and the time it took to
  // start the tone; a gap that is not filled moves the tone by its whole length.
  EXPECT_NEAR(offset, 0.0, 0.1 + onsetTakes);
  // The sound covers the picture: the last packets still on their way at the stop are silence.
  EXPECT_NEAR(audioEnd, videoEnd, 0.1);
}

const GapRow kRows[] = {
    {"FakeMicrophoneNoGap", false, false, 0},     {"FakeMicrophoneGap1500ms", false, false, 1.5},
    {"FakeMicrophoneGap2500ms", false, false, 2.5}, {"FakeMixedNoGap", false, true, 0},
    {"FakeMixedGap1500ms", false, true, 1.5},     {"FakeMixedGap2500ms", false, true, 2.5},
    {"PulseMicrophoneNoGap", true, false, 0},     {"PulseMicrophoneGap1500ms", true, false, 1.5},
    {"PulseMicrophoneGap2500ms", true, false, 2.5}, {"PulseMixedNoGap", true, true, 0},
    {"PulseMixedGap1500ms", true, true, 1.5},     {"PulseMixedGap2500ms", true, true, 2.5},
};

INSTANTIATE_TEST_SUITE_P(Rows, MicrophoneGap, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<GapRow> &i) { return std::string(i.param.name); });

}  // namespace
