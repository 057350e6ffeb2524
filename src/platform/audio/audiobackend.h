#pragma once
// Which audio engine the layer talks to. The program uses PulseAudio; tests install a FakeBackend
// (fakebackend.h). VORLIX_TEST_AUDIO=fake makes the program start with an empty fake, for
// end-to-end tests that script devices. Never falls back to a fake silently.
#include "platform/audio/coreaudio.h"

#include <memory>

namespace platform::audio {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual HRESULT CreateEnumerator(DeviceEnumerator **enumerator) = 0;
};

// The backend in use. Thread-safe; the returned pointer stays valid until replaced.
std::shared_ptr<Backend> CurrentBackend();
// Installs a backend (nullptr restores the default). Call while no audio work runs.
void SetBackend(std::shared_ptr<Backend> backend);

}  // namespace platform::audio
