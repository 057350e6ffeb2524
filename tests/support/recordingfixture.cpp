/*
 * Sets up and tears down the recorder state that recording tests share. SetUpRecording comes
 * before a recording starts; TearDownRecording stops it and waits for the finisher.
 */
#include "support/recordingfixture.h"

#include "app/vorlixapp.h"
#include "platform/audio/audiobackend.h"
#include "support/audiooptions.h"
#include "support/testenv.h"

#include <filesystem>

namespace vorlix::test {

void RecordingFixture::SetUpRecording(const RECT &region, const std::string &name) {
  // A non-null handle, so the recorder has a window to post to; PostCounter counts posts whatever
  // the handle is.
  errors.m_hWnd = reinterpret_cast<HWND>(0x1234);
  rec.m_pErrors = &errors;
  rec.m_audio.m_pErrors = &errors;
  theApp.m_rcRecord = region;
  theApp.m_nRecFPS = 30;
  theApp.m_nRecQuality = 1;
  ClearAudioOptions();
  dir = ArtifactDir() + "/" + name;
  std::filesystem::create_directories(dir);
}

void RecordingFixture::TearDownRecording() {
  rec.StopRecording();
  rec.m_finisher.WaitIdle();
  platform::audio::SetBackend(nullptr);
  ClearAudioOptions();
}

}  // namespace vorlix::test
