// The PulseAudio backend against the private server of ./test.sh. Tests that play or unload use a
// null sink of their own, so tests running at the same time do not hear each other.
#include "platform/audio/audiobackend.h"
#include "platform/audio/coreaudio.h"
#include "platform/audio/pulsebackend.h"
#include "support/audiosignal.h"
#include "support/capturedrain.h"
#include "support/testenv.h"
#include "support/toneplayer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace platform::audio;
using platform::ComPtr;
using vorlix::test::RunCommand;
using vorlix::test::TempSink;
using vorlix::test::TonePlayer;

namespace {

// Each test skips when no PulseAudio server is reachable; otherwise it installs a fresh Pulse
// backend, and TearDown removes it.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio (run through ./test.sh)";
    SetBackend(MakePulseBackend());
  }
  void TearDown() override { SetBackend(nullptr); }
};

// Pairs an endpoint's id with its device so tests can pick a device by name.
struct Endpoint {
  std::string id;
  ComPtr<Device> device;
};

// The active endpoints of one flow, in the backend's order; false when the enumeration failed.
bool ListEndpoints(EDataFlow flow, std::vector<Endpoint> *out) {
  ComPtr<DeviceEnumerator> en;
  if (FAILED(CreateDeviceEnumerator(&en))) return false;
  ComPtr<DeviceCollection> list;
  if (FAILED(en->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &list))) return false;
  UINT n = 0;
  list->GetCount(&n);
  for (UINT i = 0; i < n; ++i) {
    Endpoint e;
    list->Item(i, &e.device);
    e.device->GetId(&e.id);
    out->push_back(std::move(e));
  }
  return true;
}

// The latency the server configured for a sink from its clients' requests, in microseconds
// (pactl's "Latency: N usec, configured M usec"); -1 when the sink is not listed.
long ConfiguredLatencyUsec(const std::string &sink) {
  const std::string all = RunCommand("pactl list sinks");
  const auto at = all.find("Name: " + sink + "\n");
  if (at == std::string::npos) return -1;
  // The search for "configured " starts at the first "Latency:" after this sink's Name line.
  const auto conf = all.find("configured ", all.find("Latency:", at));
  // Skips the 11 characters of "configured "; atol stops at the space, so "configured 10000 usec"
  // gives 10000.
  return conf == std::string::npos ? -1 : std::atol(all.c_str() + conf + 11);
}

// Returns null both when enumeration fails and when no endpoint of that flow has the id.
ComPtr<Device> FindDevice(EDataFlow flow, const std::string &id) {
  std::vector<Endpoint> all;
  if (!ListEndpoints(flow, &all)) return nullptr;
  for (auto &e : all)
    if (e.id == id) return e.device;
  return nullptr;
}

std::vector<std::string> Ids(EDataFlow flow) {
  std::vector<Endpoint> all;
  // EXPECT rather than ASSERT: a failed enumeration is recorded and an empty list is returned.
  EXPECT_TRUE(ListEndpoints(flow, &all));
  std::vector<std::string> ids;
  for (auto &e : all) ids.push_back(e.id);
  return ids;
}

// Keeps the mix rate and channel count but uses 16-bit samples; stereo at 48000 Hz gives
// nBlockAlign 4 and nAvgBytesPerSec 192000.
WAVEFORMATEX Pcm16(const WAVEFORMATEX &mix) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = mix.nChannels;
  f.nSamplesPerSec = mix.nSamplesPerSec;
  f.wBitsPerSample = 16;
  f.nBlockAlign = WORD(2 * mix.nChannels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

// The 16-bit PCM format at the endpoint's mix rate and channel count.
void GetPcm16MixFormat(AudioClient *client, WAVEFORMATEX *out) {
  WAVEFORMATEX *mix = nullptr;
  // A failing ASSERT returns from this void helper early, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  *out = Pcm16(*mix);
  FreeWaveFormat(mix);
}

// Captures about `ms` milliseconds from a client initialised for capture; returns 16-bit PCM.
std::vector<std::int16_t> CaptureFor(AudioClient *client, int ms, int channels, int rate,
                                     DWORD *flagsSeen = nullptr) {
  platform::Event ev(false, false);
  EXPECT_EQ(client->SetEventHandle(&ev), S_OK);
  ComPtr<CaptureClient> cap;
  EXPECT_EQ(client->GetCaptureClient(&cap), S_OK);
  EXPECT_EQ(client->Start(), S_OK);
  std::vector<std::int16_t> pcm;
  // Counts interleaved samples, not frames: 500 ms of stereo at 48000 Hz is 48000 * 500 / 1000 * 2
  // = 48000 samples.
  const std::size_t want = std::size_t(rate) * ms / 1000 * channels;
  // The deadline ends the loop if packets stop, leaving the caller to fail on a short result.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pcm.size() < want && std::chrono::steady_clock::now() < deadline) {
    // A timeout is not an error here; the loop simply polls the packet size again.
    platform::WaitForSingleObject(ev, 2000);
    UINT32 frames = 0;
    // A failed query or an empty packet takes nothing and waits again.
    if (FAILED(cap->GetNextPacketSize(&frames)) || frames == 0) continue;
    BYTE *data = nullptr;
    DWORD flags = 0;
    EXPECT_EQ(cap->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
    // Flags are ORed across all packets, so the caller sees any flag that appeared at least once.
    if (flagsSeen) *flagsSeen |= flags;
    const auto *s = reinterpret_cast<const std::int16_t *>(data);
    // frames * channels samples are appended, keeping the channels interleaved.
    pcm.insert(pcm.end(), s, s + std::size_t(frames) * channels);
    EXPECT_EQ(cap->ReleaseBuffer(frames), S_OK);
  }
  client->Stop();
  return pcm;
}

TEST_F(PulseTest, ListsSinksAndNonMonitorSourcesWithDefaults) {
  const auto render = Ids(eRender);
  const auto capture = Ids(eCapture);
  EXPECT_NE(std::find(render.begin(), render.end(), "vorlix_sink"), render.end());
  EXPECT_NE(std::find(render.begin(), render.end(), "vorlix_sink44"), render.end());
  EXPECT_NE(std::find(capture.begin(), capture.end(), "vorlix_source"), capture.end());
  EXPECT_NE(std::find(capture.begin(), capture.end(), "vorlix_sine"), capture.end());
  // Monitor sources must not be listed as capture endpoints.
  for (auto &id : capture) EXPECT_EQ(id.find(".monitor"), std::string::npos) << id;

  ComPtr<DeviceEnumerator> en;
  ASSERT_EQ(CreateDeviceEnumerator(&en), S_OK);
  ComPtr<Device> def;
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eRender, eConsole, &def), S_OK);
  std::string id;
  def->GetId(&id);
  EXPECT_EQ(id, "vorlix_sink");
  QString name;
  def->GetFriendlyName(&name);
  EXPECT_EQ(name, "Vorlix-Null-Output");
  ASSERT_EQ(en->GetDefaultAudioEndpoint(eCapture, eConsole, &def), S_OK);
  def->GetId(&id);
  EXPECT_EQ(id, "vorlix_source");
}

TEST_F(PulseTest, MixFormatIsFloatAtTheDeviceRate) {
  struct Case {
    EDataFlow flow;
    const char *id;
    DWORD rate;
  } cases[] = {{eRender, "vorlix_sink", 48000}, {eRender, "vorlix_sink44", 44100}, {eCapture, "vorlix_sine", 48000}};
  for (auto &c : cases) {
    auto dev = FindDevice(c.flow, c.id);
    ASSERT_TRUE(dev) << c.id;
    ComPtr<AudioClient> client;
    ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
    WAVEFORMATEX *mix = nullptr;
    ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
    EXPECT_TRUE(IsFloatFormat(*mix)) << c.id;
    EXPECT_EQ(mix->wBitsPerSample, 32);
    EXPECT_EQ(mix->nSamplesPerSec, c.rate) << c.id;
    // 32-bit float means 4 bytes per sample in each channel.
    EXPECT_EQ(mix->nBlockAlign, 4 * mix->nChannels);
    FreeWaveFormat(mix);
  }
}

TEST_F(PulseTest, SineSourceIsCapturedEventDrivenAs16BitPcm) {
  auto dev = FindDevice(eCapture, "vorlix_sine");
  ASSERT_TRUE(dev);
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  WAVEFORMATEX f;
  ASSERT_NO_FATAL_FAILURE(GetPcm16MixFormat(client.Get(), &f));
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f, nullptr), S_OK);
  const auto pcm = CaptureFor(client.Get(), 500, f.nChannels, f.nSamplesPerSec);
  // Requires at least a quarter second of frames, in samples.
  ASSERT_GE(pcm.size(), std::size_t(f.nSamplesPerSec / 4) * f.nChannels);
  const auto x = vorlix::test::FirstChannel(pcm.data(), pcm.size() / f.nChannels, f.nChannels);
  // The sine source is expected near 660 Hz, within 5 Hz.
  EXPECT_NEAR(vorlix::test::PeakFrequency(x, f.nSamplesPerSec), 660, 5);
  EXPECT_GT(vorlix::test::Rms(x), 0.01);
}

TEST_F(PulseTest, LoopbackRecordsWhatIsPlayedIntoTheSink) {
  TempSink sink(44100);
  auto dev = FindDevice(eRender, sink.name);
  ASSERT_TRUE(dev);
  // A 440 Hz tone (16-bit) played into the sink through a render client, on its own thread.
  TonePlayer tone(sink.name, 440);
  ComPtr<AudioClient> probe;
  ASSERT_EQ(dev->ActivateAudioClient(&probe), S_OK);
  WAVEFORMATEX f;
  ASSERT_NO_FATAL_FAILURE(GetPcm16MixFormat(probe.Get(), &f));
  // CaptureFor below is given 2 channels and 44100 Hz, so the mix rate must match the sink created
  // at 44100.
  ASSERT_EQ(f.nSamplesPerSec, 44100u);
  ComPtr<AudioClient> rec;
  ASSERT_EQ(dev->ActivateAudioClient(&rec), S_OK);
  ASSERT_EQ(rec->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 0, 0, &f, nullptr), S_OK);
  REFERENCE_TIME period = 0;
  ASSERT_EQ(rec->GetDevicePeriod(&period, nullptr), S_OK);
  // REFERENCE_TIME counts 100 ns units, so 100000 is a 10 ms period.
  EXPECT_EQ(period, 100000);
  // Asks for 44100 * 1500 / 1000 * 2 = 132300 samples.
  auto pcm = CaptureFor(rec.Get(), 1500, 2, 44100);
  EXPECT_FALSE(tone.Failed());
  // 44100 samples is half a second of stereo at 44100 Hz (22050 frames), the part dropped next.
  ASSERT_GE(pcm.size(), std::size_t(44100));
  // Skip the first half second, while the stream settles.
  pcm.erase(pcm.begin(), pcm.begin() + 44100);
  const auto x = vorlix::test::FirstChannel(pcm.data(), pcm.size() / 2, 2);
  EXPECT_NEAR(vorlix::test::PeakFrequency(x, 44100), 440, 5);
  EXPECT_GT(vorlix::test::Rms(x), 0.1);
}

TEST_F(PulseTest, SilentRenderKeepsItsBufferFilled) {
  TempSink sink;
  auto dev = FindDevice(eRender, sink.name);
  ASSERT_TRUE(dev);
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  WAVEFORMATEX *mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  // The mix format is used unchanged, so this render stream is float at the sink's rate.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                               AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE, 0, 0, mix,
                               nullptr),
            S_OK);
  FreeWaveFormat(mix);
  platform::Event ev(false, false);
  ASSERT_EQ(client->SetEventHandle(&ev), S_OK);
  ComPtr<RenderClient> rc;
  ASSERT_EQ(client->GetRenderClient(&rc), S_OK);
  UINT32 size = 0;
  ASSERT_EQ(client->GetBufferSize(&size), S_OK);
  // At least 10 ms of frames: 48000 / 100 = 480.
  EXPECT_GE(size, 48000u / 100);
  BYTE *data = nullptr;
  // The whole buffer is filled with silence before Start, so no free space is left.
  ASSERT_EQ(rc->GetBuffer(size, &data), S_OK);
  ASSERT_EQ(rc->ReleaseBuffer(size, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  // With the buffer full, even one frame exceeds the free space.
  EXPECT_EQ(rc->GetBuffer(1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  ASSERT_EQ(client->Start(), S_OK);
  // Events come every period; the null sink may hold its first block for up to 2 s before it
  // starts to take data.
  int refills = 0;
  // Runs until six refills have happened, or at most 600 events.
  for (int i = 0; i < 600 && refills <= 5; ++i) {
    ASSERT_EQ(platform::WaitForSingleObject(ev, 2000), platform::WAIT_OBJECT_0) << "no render event";
    UINT32 pad = 0;
    ASSERT_EQ(client->GetCurrentPadding(&pad), S_OK);
    ASSERT_LE(pad, size);
    // Only the free part, size minus padding, is refilled, keeping the buffer full.
    if (pad < size) {
      ASSERT_EQ(rc->GetBuffer(size - pad, &data), S_OK);
      ASSERT_EQ(rc->ReleaseBuffer(size - pad, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
      ++refills;
    }
  }
  EXPECT_GT(refills, 5);
  // The silent stream keeps the sink awake but must not drive it: a buffer of two periods asked
  // the server for a latency of nothing, which ran the sink (and every client's main loop with
  // it) at its smallest block, thousands of wake-ups a second for the length of a recording.
  EXPECT_GE(ConfiguredLatencyUsec(sink.name), 9000) << "sink latency forced down by the silent stream";
  EXPECT_EQ(client->Stop(), S_OK);
}

TEST_F(PulseTest, UnloadedSinkFailsTheLoopbackStreamAndWakesItsThread) {
  TempSink sink;
  auto dev = FindDevice(eRender, sink.name);
  ASSERT_TRUE(dev);
  ComPtr<AudioClient> rec;
  ASSERT_EQ(dev->ActivateAudioClient(&rec), S_OK);
  WAVEFORMATEX f;
  ASSERT_NO_FATAL_FAILURE(GetPcm16MixFormat(rec.Get(), &f));
  ASSERT_EQ(rec->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 0, 0, &f, nullptr), S_OK);
  platform::Event ev(false, false);
  rec->SetEventHandle(&ev);
  ComPtr<CaptureClient> cap;
  ASSERT_EQ(rec->GetCaptureClient(&cap), S_OK);
  ASSERT_EQ(rec->Start(), S_OK);
  sink.Unload();
  // Unloading the sink must make the loopback capture fail with AUDCLNT_E_DEVICE_INVALIDATED and
  // wake the waiting event.
  EXPECT_EQ(vorlix::test::DrainUntilFailure(cap.Get(), ev, 100, 100), AUDCLNT_E_DEVICE_INVALIDATED);
  // A client on the endpoint that is gone cannot start either.
  ComPtr<AudioClient> again;
  ASSERT_EQ(dev->ActivateAudioClient(&again), S_OK);
  // Activation still succeeds; the failure only shows at Initialize.
  EXPECT_EQ(again->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 0, 0, &f, nullptr),
            AUDCLNT_E_DEVICE_INVALIDATED);
}

TEST_F(PulseTest, FormatsOtherThanTheMixRateAreRefused) {
  auto dev = FindDevice(eRender, "vorlix_sink");
  ASSERT_TRUE(dev);
  ComPtr<AudioClient> client;
  ASSERT_EQ(dev->ActivateAudioClient(&client), S_OK);
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 4 * 44100;
  // 44100 Hz differs from this sink's 48000 Hz mix rate, so the format is refused.
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 0, 0, &f, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  auto mic = FindDevice(eCapture, "vorlix_source");
  ASSERT_TRUE(mic);
  ComPtr<AudioClient> mc;
  ASSERT_EQ(mic->ActivateAudioClient(&mc), S_OK);
  f.nSamplesPerSec = 48000;
  f.nAvgBytesPerSec = 4 * 48000;
  // Loopback asked on a capture endpoint is refused as the wrong endpoint type.
  EXPECT_EQ(mc->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 0, 0, &f, nullptr),
            AUDCLNT_E_WRONG_ENDPOINT_TYPE);
}

TEST(PulseNoServer, EnumeratorFailsWhenTheServerCannotBeReached) {
  const char *old = std::getenv("PULSE_SERVER");
  // The value is copied, since setenv may overwrite the string getenv returned.
  const std::string saved = old ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-server", 1);
  SetBackend(MakePulseBackend());
  ComPtr<DeviceEnumerator> en;
  EXPECT_EQ(CreateDeviceEnumerator(&en), AUDCLNT_E_SERVICE_NOT_RUNNING);
  // The enumerator must stay null when creation fails.
  EXPECT_FALSE(en);
  SetBackend(nullptr);
  // Restores the earlier value, or unsets the variable if it was not set, so later tests reach the
  // server again.
  if (old)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

}  // namespace
