#pragma once
// The PulseAudio backend of the audio layer. Render endpoints are sinks, capture endpoints are
// sources that are not monitors; loopback capture of a render endpoint records the sink's monitor
// source. Each enumerator (and the devices and clients made from it) shares one connection with
// its own threaded main loop; the connection goes when the last of them is released.
//
// Streams ask for ~10 ms fragments (PA_STREAM_ADJUST_LATENCY): null sinks and sources otherwise
// work with seconds of latency. Streams never move: when their device goes away they fail, and
// every later call returns AUDCLNT_E_DEVICE_INVALIDATED; a client's event is set at that moment so
// that a thread waiting on it learns at once.
#include "platform/audio/audiobackend.h"

#include <memory>

namespace platform::audio {

std::shared_ptr<Backend> MakePulseBackend();
// The backend the program starts with: PulseAudio, or a FakeBackend when the environment variable
// VORLIX_TEST_AUDIO is "fake" (no endpoints) or "fake:<endpoints>" (see ScriptFakeBackend).
std::shared_ptr<Backend> MakeDefaultBackend();

}  // namespace platform::audio
