// The mixer thread: one output chunk per pair of source chunks, paired strictly in order, with
// half the microphone added to the system audio and the sum saturated.
#include "engine/audiorecorder.h"
#include "support/mediasample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::media::Sample;

namespace {

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec.m_pErrors = &errors;
    rec.m_wfx = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    rec.m_phLoopbackReady = &loopbackReady;
    rec.m_phMicrophoneReady = &micReady;
    rec.m_pLoopbackQueue = &loopbackQueue;
    rec.m_pMicrophoneQueue = &micQueue;
    rec.m_hMixStopEvent = std::make_unique<platform::Event>(false, false);
    rec.m_pMixedQueue = std::make_unique<CSampleQueue>(0);
    rec.m_hMixThread = CAudioThread::Start([this] { CAudioRecorder::MixAudioThreadProc(&rec); });
  }
  void TearDown() override { rec.Stop(); }

  // A chunk of 4410 mono samples whose first samples are `head` and the rest `fill`.
  static void Push(CSampleQueue &q, platform::Event &ev, std::vector<std::int16_t> head, std::int16_t fill) {
    std::vector<std::int16_t> pcm(4410, fill);
    std::copy(head.begin(), head.end(), pcm.begin());
    ASSERT_EQ(q.Write(reinterpret_cast<BYTE *>(pcm.data()), 8820), S_OK);
    ev.Set();
  }

  // Waits (generously) for the mixed queue to hold n chunks; returns their samples.
  std::vector<std::vector<std::int16_t>> Mixed(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(rec.m_pMixedQueue->m_cs);
        if (rec.m_pMixedQueue->m_list.size() >= n) break;
      }
      std::this_thread::yield();
    }
    std::vector<std::vector<std::int16_t>> out;
    Sample *s = nullptr;
    while (rec.m_pMixedQueue->TakeSample(&s)) {
      out.push_back(vorlix::test::SamplePcm16(s));
      s->Release();
    }
    return out;
  }

  CErrorHolder errors;
  CAudioRecorder rec;
  platform::Event loopbackReady{false, false}, micReady{false, false};
  CSampleQueue loopbackQueue{8820}, micQueue{8820};
};

TEST_F(MixerTest, AddsHalfTheMicrophoneAndSaturates) {
  Push(loopbackQueue, loopbackReady, {30000, -30000, 100, 100, 100, 32767}, 0);
  Push(micQueue, micReady, {10000, -10000, -3, 3, -32768, 32767}, 7);
  const auto out = Mixed(1);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 4410u);
  EXPECT_EQ(out[0][0], 32767);    // 35000 saturates instead of wrapping to -30536
  EXPECT_EQ(out[0][1], -32768);
  EXPECT_EQ(out[0][2], 99);       // -3 / 2 truncates toward zero: -1
  EXPECT_EQ(out[0][3], 101);
  EXPECT_EQ(out[0][4], 100 - 16384);
  EXPECT_EQ(out[0][5], 32767);
  EXPECT_EQ(out[0][6], 3);        // 0 + 7 / 2
  EXPECT_FALSE(errors.HasError());
}

TEST_F(MixerTest, PairsChunksStrictlyInOrderAndWaitsForBothSources) {
  // The system audio runs three chunks ahead; nothing is mixed until the microphone delivers.
  for (std::int16_t k = 1; k <= 3; ++k) Push(loopbackQueue, loopbackReady, {}, std::int16_t(k * 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // give a wrong mixer time to act
  EXPECT_TRUE(Mixed(0).empty());
  for (std::int16_t k = 1; k <= 3; ++k) Push(micQueue, micReady, {}, std::int16_t(k * 20));
  const auto out = Mixed(3);
  ASSERT_EQ(out.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k][100], (k + 1) * 1000 + (k + 1) * 10) << k;
  // A lone microphone chunk is held until its partner arrives.
  Push(micQueue, micReady, {}, 2);
  EXPECT_TRUE(Mixed(0).empty());
  Push(loopbackQueue, loopbackReady, {}, 5);
  const auto last = Mixed(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0][0], 6);
}

}  // namespace
