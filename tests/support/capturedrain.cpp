/*
 * Reads a capture stream through its event until GetNextPacketSize fails, releasing each ready
 * packet so the stream keeps flowing, and returns that failure or S_OK.
 */
#include "support/capturedrain.h"

namespace vorlix::test {

HRESULT DrainUntilFailure(platform::audio::CaptureClient *cap, platform::Event &event, int tries, DWORD waitMs) {
  HRESULT hr = S_OK;
  for (int i = 0; i < tries && SUCCEEDED(hr); ++i) {
    platform::WaitForSingleObject(event, waitMs);
    UINT32 frames = 0;
    hr = cap->GetNextPacketSize(&frames);
    if (SUCCEEDED(hr) && frames) {
      BYTE *d;
      DWORD fl;
      cap->GetBuffer(&d, &frames, &fl, nullptr, nullptr);
      cap->ReleaseBuffer(frames);
    }
  }
  return hr;
}

}  // namespace vorlix::test
