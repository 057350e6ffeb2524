#pragma once
// A scripted audio engine for tests: endpoints with chosen ids, names, mix formats and device
// periods, a default per flow, failures injected into chosen operations, and capture streams
// whose content a test supplies. Each started stream runs a small clock thread that produces (or,
// for render streams, consumes) one device period of frames per period in real time and sets the
// client's event, the way the real engine does.
//
// Thread-safe: tests script it from their own thread while recorder threads use its clients.
#include "platform/audio/audiobackend.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audio {

struct FakeEndpoint {
  std::string id;
  QString name;
  EDataFlow flow = eRender;
  // Mix format: float unless formatTag says otherwise (WAVE_FORMAT_PCM with 16 bits, for example).
  DWORD rate = 48000;
  WORD channels = 2;
  WORD formatTag = WAVE_FORMAT_EXTENSIBLE;  // extensible float; WAVE_FORMAT_IEEE_FLOAT plain float
  WORD bitsPerSample = 32;
  REFERENCE_TIME period100ns = 100000;
};

// Operations that can be made to fail.
enum class FakeOp {
  CreateEnumerator,
  EnumEndpoints,
  DefaultEndpoint,
  Activate,
  GetMixFormat,
  Initialize,
  GetDevicePeriod,
  GetService,
  Start,
  GetNextPacketSize,
  GetBuffer,
  ReleaseBuffer,
  GetCurrentPadding,
};

// Fills `frames` frames of 16-bit samples (interleaved, `channels` per frame) of a capture
// stream; `firstFrame` is the device position of the first (frames of the stream's time before it,
// stalls included). Returns the packet flags
// (AUDCLNT_BUFFERFLAGS_*).
using FakeSignal = std::function<DWORD(std::int16_t *out, UINT32 frames, WORD channels, DWORD rate,
                                       UINT64 firstFrame)>;

class FakeBackend : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  void AddEndpoint(const FakeEndpoint &endpoint);
  // Removes the endpoint; its running streams fail from then on (AUDCLNT_E_DEVICE_INVALIDATED).
  void RemoveEndpoint(const std::string &id);
  void SetDefault(EDataFlow flow, const std::string &id);  // empty: no default
  // The next `count` calls of the operation fail with hr (count -1: every call).
  void FailOperation(FakeOp op, HRESULT hr, int count = -1);
  // The content of capture streams on this endpoint (loopback of a render endpoint included).
  // Without one, streams deliver silent packets (flag AUDCLNT_BUFFERFLAGS_SILENT, zeros).
  void SetSignal(const std::string &id, FakeSignal signal);
  // Stops delivering events to running streams of the endpoint (a stalled device). Their clock
  // runs on: what falls in the stall is lost, and capture packets after it carry a device
  // position that far ahead.
  void SetStalled(const std::string &id, bool stalled);

  // What tests inspect.
  int StreamsStarted(const std::string &id) const;
  UINT64 FramesRendered(const std::string &id) const;
  DWORD LastInitializeFlags(const std::string &id) const;
  WAVEFORMATEX LastInitializeFormat(const std::string &id) const;

  HRESULT CreateEnumerator(DeviceEnumerator **enumerator) override;
  // AddEndpoint and RemoveEndpoint report to every watcher (on the caller's thread).
  std::shared_ptr<void> WatchDevices(std::function<void()> onChange) override;

  // Internal: used by the fake's objects.
  struct State;
  std::shared_ptr<State> GetState() const { return m_state; }

 private:
  std::shared_ptr<State> m_state;
};

// Adds endpoints from a text such as "render=spk@48000/2,capture=mic@44100/1~660": entries
// separated by ',' or ';', each <render|capture>=<id>[@rate][/channels][~sine Hz]. The first
// endpoint of each flow is its default. Capture streams of an entry with a frequency deliver a
// sine at about -12 dBFS, others silence. Malformed entries are skipped.
void ScriptFakeBackend(FakeBackend &fake, const std::string &script);

}  // namespace platform::audio
