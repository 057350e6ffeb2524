// A sound device that fails or stops delivering during a whole recording, on the real PulseAudio
// of ./test.sh (`pactl suspend-source` / `suspend-sink`) and on the scripted audio engine (a stalled
// endpoint): whatever fails, the file keeps one sound track from the first frame to the last, with
// what each source delivered and silence for the rest; the other source's tone is whole; a device
// that stands still for 2 s shows its error (microphone line 723, system sound line 504) and
// nothing else, a shorter stop before Stop shows none. A stall of the program's audio threads
// longer than the 2-s rule (2.5 s: the writer's own rule fails a recording whose sound is 3 s
// behind), their device waits ending by their time-out with sound waiting, is no device error.
//
// The microphone plays a 660 Hz tone, the system sink a 440 Hz tone, both from the start. Each
// row prints the sound's length against the picture's.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace vorlix::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr RECT kRegion{400, 300, 720, 540};
constexpr int kRate = 48000;
constexpr double kMicTone = 660, kSystemTone = 440;

enum class Sources { MicrophoneOnly, SystemOnly, Mixed };
enum class Failing { Microphone, SystemSink };
enum class When {
  BeforeStart,   // suspended before the recording starts (no first packet)
  Midway,        // suspended for 2.5 s during the recording: the error stops it
  BeforeStop,    // suspended 1.2 s before Stop: no error
  ProgramStall,  // no device stops; the program's device waits stand still for 2.5 s
};

struct Row {
  const char *name;
  bool pulse;
  Sources sources;
  Failing failing;
  When when;
};
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

bool HasMicrophone(Sources s) { return s != Sources::SystemOnly; }
bool HasSystem(Sources s) { return s != Sources::MicrophoneOnly; }

// The devices of one back end: a microphone with a 660 Hz tone and a system sink playing 440 Hz,
// each of which can be stopped.
class Devices {
 public:
  virtual ~Devices() = default;
  virtual void Suspend(Failing which, bool suspended) = 0;
};

class FakeDevices : public Devices {
 public:
  explicit FakeDevices(Sources s) {
    m_fake = std::make_shared<platform::audio::FakeBackend>();
    auto tone = [](double freq) {
      return [freq](std::int16_t *out, UINT32 frames, WORD ch, DWORD rate, UINT64 first) {
        for (UINT32 i = 0; i < frames; ++i) {
          const auto v = std::int16_t(8000 * std::sin(2 * M_PI * freq * double(first + i) / rate));
          for (WORD c = 0; c < ch; ++c) out[std::size_t(i) * ch + c] = v;
        }
        return DWORD(0);
      };
    };
    if (HasMicrophone(s)) {
      m_fake->AddEndpoint({"mic", "mic", platform::audio::eCapture, kRate, 2});
      m_fake->SetDefault(platform::audio::eCapture, "mic");
      m_fake->SetSignal("mic", tone(kMicTone));
      theApp.m_arrMicrophoneDevices = {{"mic", "mic"}};
      theApp.m_nMicrophoneId = 0;
      theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
    }
    if (HasSystem(s)) {
      m_fake->AddEndpoint({"spk", "spk", platform::audio::eRender, kRate, 2});
      m_fake->SetDefault(platform::audio::eRender, "spk");
      m_fake->SetSignal("spk", tone(kSystemTone));
      theApp.m_arrLoopbackDevices = {{"spk", "spk"}};
      theApp.m_nLoopbackId = 0;
      theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
    }
    platform::audio::SetBackend(m_fake);
  }
  void Suspend(Failing which, bool suspended) override {
    m_fake->SetStalled(which == Failing::Microphone ? "mic" : "spk", suspended);
  }

 private:
  std::shared_ptr<platform::audio::FakeBackend> m_fake;
};

class PulseDevices : public Devices {
 public:
  explicit PulseDevices(Sources s) {
    if (HasMicrophone(s)) {
      m_mic = std::make_unique<TempMicrophone>(kMicTone, kRate);
      m_mic->Unmute();
      theApp.m_arrMicrophoneDevices = {{QString::fromStdString(m_mic->name), "tone"}};
      theApp.m_nMicrophoneId = 0;
      theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
    }
    if (HasSystem(s)) {
      m_sink = std::make_unique<TempSink>(kRate, true);
      m_tone = std::make_unique<TonePlayer>(m_sink->name, kSystemTone);
      UseSystemAudio(m_sink->name);
    }
    platform::audio::SetBackend(platform::audio::MakePulseBackend());
  }
  ~PulseDevices() override {
    if (m_mic) m_mic->Suspend(false);
    if (m_sink) RunCommand("pactl suspend-sink " + m_sink->name + " 0");
    m_tone.reset();
    m_sink.reset();
    m_mic.reset();
  }
  bool Ok() const { return (!m_mic || m_mic->Ok()) && (!m_sink || !m_sink->module.empty()); }
  void Suspend(Failing which, bool suspended) override {
    if (which == Failing::Microphone)
      m_mic->Suspend(suspended);
    else
      RunCommand("pactl suspend-sink " + m_sink->name + (suspended ? " 1" : " 0"));
  }

 private:
  std::unique_ptr<TempMicrophone> m_mic;
  std::unique_ptr<TempSink> m_sink;
  std::unique_ptr<TonePlayer> m_tone;
};

double ProbeValue(const std::string &path, const std::string &stream, const std::string &entry) {
  const std::string out = RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                                     entry + " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
  return out.empty() || out == "N/A" ? -1 : std::atof(out.c_str());
}

// Where a tone is heard in the decoded track, in 50 ms windows: heard where its power reaches a
// tenth of its usual power (the 90th percentile of all windows).
struct ToneSpan {
  double first = -1;        // start of the first window with the tone (s, from the track's start)
  double last = -1;         // end of the last one
  double longestHole = 0;   // longest run without the tone between them (s)
};
ToneSpan FindTone(const std::vector<float> &x, double freq) {
  constexpr std::size_t kWindow = kRate / 20;
  const std::vector<double> power = TonePowers(x, kRate, kWindow, freq);
  ToneSpan span;
  const double usual = UsualPower(power);
  if (usual <= 1e-9) return span;
  const double window = double(kWindow) / kRate;
  std::size_t hole = 0;
  for (std::size_t i = 0; i < power.size(); ++i) {
    if (power[i] > usual / 10) {
      if (span.first < 0) span.first = double(i) * window;
      else span.longestHole = std::max(span.longestHole, double(hole) * window);
      span.last = double(i + 1) * window;
      hole = 0;
    } else {
      ++hole;
    }
  }
  return span;
}

class FailingSource : public ::testing::TestWithParam<Row>, protected RecordingFixture {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "needs the X display of ./test.sh";
    if (GetParam().pulse && !HavePulse()) GTEST_SKIP() << "needs the PulseAudio of ./test.sh";
    SetUpRecording(kRegion, "failing_source");
  }
  void TearDown() override {
    CAudioRecorder::StallDeviceWaitsForTests(0);
    rec.StopRecording();
    rec.m_finisher.WaitIdle();
    devices.reset();
    TearDownRecording();
  }

  // Waits until the condition holds; false on a time-out.
  static bool WaitFor(const std::function<bool()> &cond, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!cond()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Lets the picture run on for `seconds` (frames written), or until an error is posted.
  bool RunFor(double seconds) {
    const LONGLONG until = rec.m_nFramesWritten + LONGLONG(seconds * 30);
    return WaitFor([&] { return rec.m_nFramesWritten >= until || Failed(); }, seconds + 20) && !Failed();
  }
  double PictureTime() const { return double(rec.m_nFramesWritten) / 30; }

  std::unique_ptr<Devices> devices;
};

TEST_P(FailingSource, FileKeepsOneWholeSoundTrackAndTheOtherSourcesTone) {
  const Row row = GetParam();
  if (row.pulse) {
    auto p = std::make_unique<PulseDevices>(row.sources);
    ASSERT_TRUE(p->Ok()) << "could not load the test devices";
    devices = std::move(p);
  } else {
    devices = std::make_unique<FakeDevices>(row.sources);
  }
  const std::string path = dir + "/" + row.name + ".mp4";
  std::filesystem::remove(path);

  if (row.when == When::BeforeStart) devices->Suspend(row.failing, true);
  rec.m_bAudio = rec.m_audio.Init();
  ASSERT_TRUE(rec.m_bAudio) << rec.m_audio.m_strInitError.toStdString();
  ASSERT_EQ(rec.CreateVideoFile(QString::fromStdString(path)), S_OK) << errors.GetError().toStdString();
  ASSERT_TRUE(rec.BeginRecording()) << errors.GetError().toStdString();
  // A second of picture with the sound streams running (a suspended sink holds their start up to
  // its 3-s limit).
  ASSERT_TRUE(WaitFor([&] {
    return (rec.m_nFramesWritten >= 30 && rec.m_nSoundStart.load() == CScreenRecorder::kSoundRunning) || Failed();
  }, 30));

  double stoppedAt = 0;  // picture time at which the failing device stopped delivering
  switch (row.when) {
    case When::BeforeStart:
      break;
    case When::Midway:
      ASSERT_FALSE(Failed()) << errors.GetError().toStdString();
      stoppedAt = PictureTime();
      devices->Suspend(row.failing, true);
      break;
    case When::BeforeStop:
      ASSERT_TRUE(RunFor(0.5)) << errors.GetError().toStdString();
      stoppedAt = PictureTime();
      devices->Suspend(row.failing, true);
      EXPECT_TRUE(RunFor(1.2)) << errors.GetError().toStdString();
      break;
    case When::ProgramStall:
      ASSERT_FALSE(Failed()) << errors.GetError().toStdString();
      CAudioRecorder::StallDeviceWaitsForTests(2500);
      EXPECT_TRUE(RunFor(4.0)) << errors.GetError().toStdString();
      break;
  }
  const bool deviceError = row.when == When::BeforeStart || row.when == When::Midway;
  if (deviceError) {
    // 2 s of a device standing still (plus the suspended sink's 3-s start limit).
    EXPECT_TRUE(WaitFor([&] { return Failed(); }, 8)) << "no error while the device stood still";
    // The main frame stops the recording on the message a moment later.
    const LONGLONG until = rec.m_nFramesWritten + 6;
    WaitFor([&] { return rec.m_nFramesWritten >= until; }, 10);
  }
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  devices->Suspend(row.failing, false);

  if (deviceError) {
    const char *where = row.failing == Failing::Microphone
                            ? "in CAudioRecorder::DoCaptureMicrophone, audiorecorder on line 723"
                            : "in CAudioRecorder::DoPlaySilence, audiorecorder on line 504";
    EXPECT_EQ(errors.GetError().toStdString(), CErrorHolder::FormatHr(E_FAIL, where).toStdString());
  } else {
    EXPECT_FALSE(Failed()) << errors.GetError().toStdString();
  }

  const double videoStart = ProbeValue(path, "v:0", "start_time"), audioStart = ProbeValue(path, "a:0", "start_time");
  const double videoLength = ProbeValue(path, "v:0", "duration"), audioLength = ProbeValue(path, "a:0", "duration");
  ASSERT_GE(videoStart, 0) << path;
  std::printf("[ figures  ] %s: sound %.3f s against picture %.3f s (sound starts %+.3f s, ends %+.3f s)\n", row.name,
              audioLength, videoLength, audioStart - videoStart,
              audioStart + audioLength - videoStart - videoLength);
  ASSERT_GE(audioStart, 0) << "the file has no sound track";
  // One sound track from the first frame to the last (the writer pads the last packets still on
  // their way at the stop with silence).
  EXPECT_NEAR(audioStart, videoStart, 0.1);
  EXPECT_NEAR(audioStart + audioLength, videoStart + videoLength, 0.15);

  const std::vector<float> sound = DecodeAudio(path, kRate);
  const double soundEnd = double(sound.size()) / kRate;
  // What the failing source delivered before it stopped is kept.
  if (row.when == When::Midway || row.when == When::BeforeStop) {
    const ToneSpan own = FindTone(sound, row.failing == Failing::Microphone ? kMicTone : kSystemTone);
    std::printf("[ figures  ] %s: failing source's tone %.2f-%.2f s, stopped at %.2f s\n", row.name, own.first,
                own.last, stoppedAt);
    EXPECT_GE(own.first, 0);
    EXPECT_LE(own.first, 1.0);
    EXPECT_GE(own.last, stoppedAt - 0.3);
  }
  // The other source's tone is whole, up to the end of the picture.
  if (row.sources == Sources::Mixed || row.when == When::ProgramStall) {
    std::vector<double> tones;
    if (row.when == When::ProgramStall) {
      if (HasMicrophone(row.sources)) tones.push_back(kMicTone);
      if (HasSystem(row.sources)) tones.push_back(kSystemTone);
    } else {
      tones.push_back(row.failing == Failing::Microphone ? kSystemTone : kMicTone);
    }
    for (double f : tones) {
      const ToneSpan other = FindTone(sound, f);
      std::printf("[ figures  ] %s: %.0f Hz tone %.2f-%.2f s of %.2f s, longest hole %.2f s\n", row.name, f,
                  other.first, other.last, soundEnd, other.longestHole);
      EXPECT_GE(other.first, 0) << f << " Hz";
      EXPECT_LE(other.first, 1.0) << f << " Hz";
      EXPECT_GE(other.last, soundEnd - 0.3) << f << " Hz";
      // Losing the other source takes seconds; a loaded machine starves the test's tone players
      // for a moment now and then. The scripted engine keeps 2 s of packets: of a 2.5-s stall
      // half a second is lost by the device, and is silence.
      EXPECT_LE(other.longestHole, row.when == When::ProgramStall && !row.pulse ? 0.6 : 0.3) << f << " Hz";
    }
  }
}

const Row kRows[] = {
    // A device suspended before its first packet.
    {"PulseMicrophoneOnlyMicrophoneBeforeStart", true, Sources::MicrophoneOnly, Failing::Microphone, When::BeforeStart},
    {"PulseSystemOnlySinkBeforeStart", true, Sources::SystemOnly, Failing::SystemSink, When::BeforeStart},
    {"PulseMixedMicrophoneBeforeStart", true, Sources::Mixed, Failing::Microphone, When::BeforeStart},
    {"FakeMicrophoneOnlyMicrophoneBeforeStart", false, Sources::MicrophoneOnly, Failing::Microphone, When::BeforeStart},
    {"FakeSystemOnlySinkBeforeStart", false, Sources::SystemOnly, Failing::SystemSink, When::BeforeStart},
    {"FakeMixedMicrophoneBeforeStart", false, Sources::Mixed, Failing::Microphone, When::BeforeStart},
    // A device suspended for 2.5 s during the recording: its error ends it.
    {"PulseMicrophoneOnlyMicrophoneMidway", true, Sources::MicrophoneOnly, Failing::Microphone, When::Midway},
    {"PulseSystemOnlySinkMidway", true, Sources::SystemOnly, Failing::SystemSink, When::Midway},
    {"PulseMixedSinkMidway", true, Sources::Mixed, Failing::SystemSink, When::Midway},
    {"PulseMixedMicrophoneMidway", true, Sources::Mixed, Failing::Microphone, When::Midway},
    {"FakeMicrophoneOnlyMicrophoneMidway", false, Sources::MicrophoneOnly, Failing::Microphone, When::Midway},
    {"FakeSystemOnlySinkMidway", false, Sources::SystemOnly, Failing::SystemSink, When::Midway},
    {"FakeMixedSinkMidway", false, Sources::Mixed, Failing::SystemSink, When::Midway},
    {"FakeMixedMicrophoneMidway", false, Sources::Mixed, Failing::Microphone, When::Midway},
    // A device suspended 1.2 s before Stop: no error, and the sound still reaches the stop.
    {"PulseMicrophoneOnlyMicrophoneBeforeStop", true, Sources::MicrophoneOnly, Failing::Microphone, When::BeforeStop},
    {"PulseSystemOnlySinkBeforeStop", true, Sources::SystemOnly, Failing::SystemSink, When::BeforeStop},
    {"PulseMixedMicrophoneBeforeStop", true, Sources::Mixed, Failing::Microphone, When::BeforeStop},
    {"PulseMixedSinkBeforeStop", true, Sources::Mixed, Failing::SystemSink, When::BeforeStop},
    {"FakeMicrophoneOnlyMicrophoneBeforeStop", false, Sources::MicrophoneOnly, Failing::Microphone, When::BeforeStop},
    {"FakeSystemOnlySinkBeforeStop", false, Sources::SystemOnly, Failing::SystemSink, When::BeforeStop},
    {"FakeMixedMicrophoneBeforeStop", false, Sources::Mixed, Failing::Microphone, When::BeforeStop},
    {"FakeMixedSinkBeforeStop", false, Sources::Mixed, Failing::SystemSink, When::BeforeStop},
    // The program's own device waits stand still for 2.5 s while the devices deliver.
    {"PulseMixedProgramStall", true, Sources::Mixed, Failing::Microphone, When::ProgramStall},
    {"FakeMixedProgramStall", false, Sources::Mixed, Failing::Microphone, When::ProgramStall},
};

INSTANTIATE_TEST_SUITE_P(Rows, FailingSource, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

}  // namespace
