/*
 * Sets the audio fields of the global options record theApp for recorder tests: the system-audio
 * and microphone flag bits, sample rate, channel count, device lists and the chosen index into
 * each list. Other flag bits are left as they are.
 */
#include "support/audiooptions.h"

#include "app/vorlixapp.h"

namespace vorlix::test {

void ClearAudioOptions() {
  theApp.m_nFlags = theApp.m_nFlags & ~(OPT_SYSTEMAUDIO | OPT_MICROPHONE);
  theApp.m_nAudioSampleRate = 0;
  theApp.m_nAudioChannels = 0;
  theApp.m_arrLoopbackDevices.clear();
  theApp.m_arrMicrophoneDevices.clear();
  theApp.m_nLoopbackId = theApp.m_nMicrophoneId = -1;
}

void UseSystemAudio(const std::string &sink) {
  theApp.m_arrLoopbackDevices = {{"vorlix_sink", "Vorlix-Null-Output"}, {QString::fromStdString(sink), "test"}};
  // Index 1 picks the given sink, the second entry.
  theApp.m_nLoopbackId = 1;
  theApp.m_nFlags = theApp.m_nFlags | OPT_SYSTEMAUDIO;
}

void UseSineMicrophone() {
  theApp.m_arrMicrophoneDevices = {{"vorlix_source", "null"}, {"vorlix_sine", "sine"}};
  theApp.m_nMicrophoneId = 1;
  theApp.m_nFlags = theApp.m_nFlags | OPT_MICROPHONE;
}

}  // namespace vorlix::test
