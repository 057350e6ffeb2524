#include "recorder_test_util.h"

#include "support/testenv.h"

#include <cmath>
#include <filesystem>

namespace rectest {

void ScriptClock::SleepMs(std::uint32_t ms) {
  m_now += std::int64_t(ms) * 10000;
  if (!m_jumped && m_now.load() >= jumpAt) {
    m_jumped = true;
    m_now += jumpBy;
  }
  if (!m_stopped && m_now.load() >= stopAt && onStop) {
    m_stopped = true;
    onStop();
  }
}

platform::ComPtr<platform::media::Sample> SineChunk(UINT32 rate, UINT32 channels, long long firstFrame) {
  using namespace platform::media;
  const UINT32 frames = rate / 10;
  auto b = MediaBuffer::Create(frames * channels * 2);
  BYTE *p = nullptr;
  b->Lock(&p, nullptr, nullptr);
  auto *s16 = reinterpret_cast<int16_t *>(p);
  for (UINT32 i = 0; i < frames; ++i)
    for (UINT32 c = 0; c < channels; ++c)
      s16[i * channels + c] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(firstFrame + i) / rate));
  b->Unlock();
  b->SetCurrentLength(frames * channels * 2);
  auto s = Sample::Create();
  s->AddBuffer(b);
  return s;
}

std::string OutputDir(const std::string &name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(vorlix::test::TestHome()) / "Videos" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

}  // namespace rectest
