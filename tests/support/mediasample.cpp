/*
 * Reads and makes media samples for tests through the platform media wrappers. SampleBytes joins a
 * sample's buffers and copies the locked bytes out. SamplePcm16 reads those bytes as native 16-bit
 * samples. SineChunk builds a one-buffer sample of interleaved sine PCM.
 */
#include "support/mediasample.h"

#include <gtest/gtest.h>

#include <cmath>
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
  // An odd trailing byte is dropped.
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

platform::ComPtr<platform::media::Sample> SineChunk(UINT32 rate, UINT32 channels, long long firstFrame) {
  using namespace platform::media;
  // rate/10 frames is 100 ms; e.g. 48000 Hz gives 4800 frames, 19200 bytes in stereo.
  const UINT32 frames = rate / 10;
  auto b = MediaBuffer::Create(frames * channels * 2);
  BYTE *p = nullptr;
  b->Lock(&p, nullptr, nullptr);
  auto *s16 = reinterpret_cast<std::int16_t *>(p);
  for (UINT32 i = 0; i < frames; ++i)
    for (UINT32 c = 0; c < channels; ++c)
      s16[i * channels + c] = std::int16_t(10000 * std::sin(2 * M_PI * 440 * double(firstFrame + i) / rate));
  b->Unlock();
  b->SetCurrentLength(frames * channels * 2);
  auto s = Sample::Create();
  s->AddBuffer(b);
  return s;
}

}  // namespace vorlix::test
