#pragma once
// Reading a capture stream until it reports a failure (the endpoint gone, the server lost).
#include "platform/audio/coreaudio.h"
#include "platform/base/sync.h"

namespace vorlix::test {
// Waits on the stream's event (waitMs each time, at most `tries` times) and reads and releases
// whatever packet is ready, until GetNextPacketSize fails; returns that failure, or S_OK when the
// tries ran out first.
HRESULT DrainUntilFailure(platform::audio::CaptureClient *cap, platform::Event &event, int tries, DWORD waitMs);
}  // namespace vorlix::test
