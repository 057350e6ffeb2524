#pragma once
// Test helpers on the real PulseAudio server of ./test.sh: a private null sink, and a sine tone
// played into a sink through the audio layer's render client on a thread of its own.
#include "platform/audio/coreaudio.h"
#include "support/audiosignal.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace vorlix::test {

// A null sink that lives as long as the object (tests running at the same time do not hear each
// other).
struct TempSink {
  std::string name;
  std::string module;
  explicit TempSink(int rate = 48000) {
    static std::atomic<int> n{0};
    name = "vorlix_t" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    module = RunCommand("pactl load-module module-null-sink sink_name=" + name + " rate=" + std::to_string(rate) +
                        " channels=2");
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

}  // namespace vorlix::test
