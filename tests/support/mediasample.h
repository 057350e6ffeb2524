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
}  // namespace vorlix::test
