#pragma once
// Which audio engine the layer talks to. The program uses PulseAudio; tests install a FakeBackend
// (fakebackend.h). VORLIX_TEST_AUDIO=fake makes the program start with an empty fake, for
// end-to-end tests that script devices. Never falls back to a fake silently.
#include "platform/audio/coreaudio.h"

#include <functional>
#include <memory>

namespace platform::audio {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual HRESULT CreateEnumerator(DeviceEnumerator **enumerator) = 0;
  // Calls onChange (from a backend thread) whenever an endpoint appears or goes away, until the
  // returned handle is dropped; a change of an endpoint's state alone is not reported. Null when
  // the backend cannot watch (no server).
  virtual std::shared_ptr<void> WatchDevices(std::function<void()> onChange) {
    (void)onChange;
    return nullptr;
  }
};

// The backend in use. Thread-safe; the returned pointer stays valid until replaced.
std::shared_ptr<Backend> CurrentBackend();
// Installs a backend (nullptr restores the default). Call while no audio work runs.
void SetBackend(std::shared_ptr<Backend> backend);

}  // namespace platform::audio
