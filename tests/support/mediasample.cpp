#include "support/mediasample.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorlix::test {

std::vector<BYTE> SampleBytes(platform::media::Sample *s) {
  platform::ComPtr<platform::media::MediaBuffer> b;
  EXPECT_EQ(s->ConvertToContiguousBuffer(&b), S_OK);
  if (!b) return {};
  BYTE *p = nullptr;
  DWORD len = 0;
  b->Lock(&p, nullptr, &len);
  std::vector<BYTE> v(p, p + len);
  b->Unlock();
  return v;
}

std::vector<std::int16_t> SamplePcm16(platform::media::Sample *s) {
  const std::vector<BYTE> bytes = SampleBytes(s);
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

}  // namespace vorlix::test
