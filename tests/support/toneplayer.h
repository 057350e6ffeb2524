#pragma once
// Test helpers on the real PulseAudio server of ./test.sh: a private null sink, a sine tone
// played into a sink through the audio layer's render client on a thread of its own, and a
// private microphone with a tone that can be switched on and a source that can be suspended.
#include "platform/audio/coreaudio.h"
#include "support/audiosignal.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace vorlix::test {

// A null sink that lives as long as the object (tests running at the same time do not hear each
// other). With noRewinds it renders in real time from the first moment, as a sound card does (an
// idle null sink with rewinds sleeps in 2-s blocks, and a tone started meanwhile waits one out).
struct TempSink {
  std::string name;
  std::string module;
  explicit TempSink(int rate = 48000, bool noRewinds = false) {
    static std::atomic<int> n{0};
    name = "vorlix_t" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    module = RunCommand("pactl load-module module-null-sink sink_name=" + name + " rate=" + std::to_string(rate) +
                        " channels=2" + (noRewinds ? " norewinds=1" : ""));
  }
  ~TempSink() { Unload(); }
  void Unload() {
    if (!module.empty()) RunCommand("pactl unload-module " + module);
    module.clear();
  }
};

// Plays a sine of `freq` Hz at about -8 dBFS into the sink until destroyed.
class TonePlayer {
 public:
  TonePlayer(const std::string &sinkId, double freq) : m_freq(freq) {
    m_thread = std::thread([this, sinkId] { Run(sinkId); });
  }
  ~TonePlayer() {
    m_stop = true;
    m_thread.join();
  }
  bool Failed() const { return m_failed; }

 private:
  void Run(const std::string &sinkId) {
    using namespace platform::audio;
    platform::ComPtr<DeviceEnumerator> en;
    platform::ComPtr<DeviceCollection> list;
    platform::ComPtr<Device> dev;
    if (FAILED(CreateDeviceEnumerator(&en)) || FAILED(en->EnumAudioEndpoints(platform::audio::eRender, DEVICE_STATE_ACTIVE, &list)))
      return Fail();
    UINT n = 0;
    list->GetCount(&n);
    for (UINT i = 0; i < n && !dev; ++i) {
      platform::ComPtr<Device> d;
      std::string id;
      list->Item(i, &d);
      d->GetId(&id);
      if (id == sinkId) dev = d;
    }
    if (!dev) return Fail();
    platform::ComPtr<AudioClient> client;
    WAVEFORMATEX *mix = nullptr;
    if (FAILED(dev->ActivateAudioClient(&client)) || FAILED(client->GetMixFormat(&mix))) return Fail();
    WAVEFORMATEX f{WAVE_FORMAT_PCM, mix->nChannels, mix->nSamplesPerSec, 0, WORD(2 * mix->nChannels), 16, 0};
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    FreeWaveFormat(mix);
    platform::Event ev(false, false);
    platform::ComPtr<RenderClient> rc;
    UINT32 size = 0;
    if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f, nullptr)) ||
        FAILED(client->SetEventHandle(&ev)) || FAILED(client->GetRenderClient(&rc)) ||
        FAILED(client->GetBufferSize(&size)) || FAILED(client->Start()))
      return Fail();
    std::uint64_t k = 0;
    while (!m_stop) {
      UINT32 pad = 0;
      if (FAILED(client->GetCurrentPadding(&pad))) break;
      BYTE *data = nullptr;
      const UINT32 frames = size - pad;
      if (frames && SUCCEEDED(rc->GetBuffer(frames, &data))) {
        auto *s = reinterpret_cast<std::int16_t *>(data);
        for (UINT32 i = 0; i < frames; ++i, ++k) {
          const auto v = std::int16_t(12000 * std::sin(2 * M_PI * m_freq * double(k) / f.nSamplesPerSec));
          for (int c = 0; c < f.nChannels; ++c) s[i * f.nChannels + c] = v;
        }
        rc->ReleaseBuffer(frames, 0);
      }
      platform::WaitForSingleObject(ev, 200);
    }
    client->Stop();
  }
  void Fail() { m_failed = true; }

  double m_freq;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
  std::thread m_thread;
};

// A private microphone: a source fed from a private null sink's monitor, into which a tone of
// `freq` Hz plays throughout; the sink is muted until Unmute. Like a sound card, the sink renders
// in real time (50 ms blocks, no rewinds), so what the source delivers lies in the past (a sine
// source hands over sound generated ahead of time, which no microphone does). Suspend stops the
// source as `pactl suspend-source` does. Lives as long as the object.
class TempMicrophone {
 public:
  explicit TempMicrophone(double freq, int rate = 48000) {
    static std::atomic<int> n{0};
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(++n);
    m_sink = "vorlix_tmicsink" + tag;
    name = "vorlix_tmic" + tag;
    m_sinkModule = RunCommand("pactl load-module module-null-sink sink_name=" + m_sink + " rate=" +
                              std::to_string(rate) + " channels=2 norewinds=1");
    RunCommand("pactl set-sink-mute " + m_sink + " 1");
    m_sourceModule =
        RunCommand("pactl load-module module-remap-source master=" + m_sink + ".monitor source_name=" + name);
    m_tone = std::make_unique<TonePlayer>(m_sink, freq);
  }
  ~TempMicrophone() {
    m_tone.reset();
    if (!m_sourceModule.empty()) RunCommand("pactl unload-module " + m_sourceModule);
    if (!m_sinkModule.empty()) RunCommand("pactl unload-module " + m_sinkModule);
  }
  TempMicrophone(const TempMicrophone &) = delete;
  TempMicrophone &operator=(const TempMicrophone &) = delete;
  bool Ok() const { return !m_sinkModule.empty() && !m_sourceModule.empty(); }
  void Unmute() { RunCommand("pactl set-sink-mute " + m_sink + " 0"); }
  void Suspend(bool suspended) { RunCommand("pactl suspend-source " + name + (suspended ? " 1" : " 0")); }
  // Its place in the microphone list of the program (the server's sources in order, monitors
  // left out), -1 when not listed.
  int ListIndex() const {
    const std::string list = RunCommand("pactl list short sources | cut -f2 | grep -v '\\.monitor$'");
    int i = 0;
    for (std::size_t at = 0; at < list.size(); ++i) {
      std::size_t end = list.find('\n', at);
      if (end == std::string::npos) end = list.size();
      if (list.compare(at, end - at, name) == 0) return i;
      at = end + 1;
    }
    return -1;
  }

  std::string name;  // the source

 private:
  std::string m_sink, m_sinkModule, m_sourceModule;
  std::unique_ptr<TonePlayer> m_tone;
};

}  // namespace vorlix::test
