#pragma once
// Reading what a media sample carries.
#include "platform/media/sample.h"

#include <cstdint>
#include <vector>

namespace vorlix::test {
// The sample's bytes, its buffers joined into one (a failing join fails the test).
std::vector<BYTE> SampleBytes(platform::media::Sample *s);
// The same bytes read as 16-bit PCM samples.
std::vector<std::int16_t> SamplePcm16(platform::media::Sample *s);
// 100 ms of a 440 Hz sine as 16-bit PCM on every channel, starting at frame index firstFrame;
// no time or duration set.
platform::ComPtr<platform::media::Sample> SineChunk(UINT32 rate, UINT32 channels, long long firstFrame);
}  // namespace vorlix::test
