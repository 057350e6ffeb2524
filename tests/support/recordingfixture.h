#pragma once
// The screen recorder of the audio-recording tests, its error boxes held and its posts counted
// (no window gets them), recording a region at 30 fps and medium quality with the stored audio
// options cleared. Test thread only.
#include "engine/screenrecorder.h"
#include "support/postcounter.h"
#include "util/errorholder.h"

#include <string>

namespace vorlix::test {

class RecordingFixture {
 protected:
  // Wires the recorder to `errors`, sets the record settings and makes `dir`, the artifact folder
  // named `name`.
  void SetUpRecording(const RECT &region, const std::string &name);
  // Stops a recording still under way, waits until it is finished, drops the audio back end the
  // test chose and clears the audio options.
  void TearDownRecording();
  // The recorder posted its error.
  bool Failed() { return posts.Count(WM_RECORDING_ERROR) != 0; }

  PostCounter posts;
  CErrorHolder errors;
  CScreenRecorder rec;
  std::string dir;
};

}  // namespace vorlix::test
