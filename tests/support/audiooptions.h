#pragma once
// The audio choices of the options record (theApp), set the way the recorder tests need them.
#include <string>

namespace vorlix::test {
// Neither system audio nor the microphone, the endpoints' own rate and channels, empty device
// lists and no device chosen.
void ClearAudioOptions();
// System audio from the PulseAudio sink `sink`, listed after the session's null sink.
void UseSystemAudio(const std::string &sink);
// The microphone is the session's sine source (vorlix_sine), listed after its null source.
void UseSineMicrophone();
}  // namespace vorlix::test
