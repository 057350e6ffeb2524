// The sound half of the stall rows' measure: where the flash-and-beep source's 1 kHz beeps rise
// in a recording's sound, on made-up sound whose answer is known (no display, no sound server,
// no waiting).
#include "support/flashbeep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

struct Beep {
  double at;       // seconds from the first sample
  double seconds;  // how long it sounds
};

struct BeepCase {
  const char *name;
  double seconds;                // length of the sound
  std::vector<Beep> beeps;
  double noiseDbfs;              // white noise under everything (0: none, digital silence)
  std::vector<double> expected;  // where the beeps rise
};

void PrintTo(const BeepCase &c, std::ostream *os) { *os << c.name; }

// The beeps as the flash-and-beep source writes them (1 kHz, 12000 of 32767), over silence or
// a fixed white noise.
std::vector<float> Sound(const BeepCase &c) {
  std::vector<float> x(std::size_t(std::llround(c.seconds * kRate)), 0.0f);
  if (c.noiseDbfs != 0) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, float(std::pow(10.0, c.noiseDbfs / 20)));
    for (float &v : x) v = noise(random);
  }
  for (const Beep &b : c.beeps) {
    const long long from = std::llround(b.at * kRate), to = std::llround((b.at + b.seconds) * kRate);
    for (long long k = from; k < to && k < (long long)x.size(); ++k)
      x[std::size_t(k)] += float(12000.0 / 32768 * std::sin(2 * M_PI * 1000 * double(k) / kRate));
  }
  return x;
}

std::string List(const std::vector<double> &v) {
  std::ostringstream s;
  for (double t : v) s << ' ' << t;
  return s.str();
}

// Six beeps 4 s apart from 2 s in 23 s, as the 3-s stall rows record them.
std::vector<Beep> StallRowBeeps() {
  std::vector<Beep> b;
  for (int i = 0; i < 6; ++i) b.push_back({2.0 + 4.0 * i, 0.2});
  return b;
}

const BeepCase kCases[] = {
    // A starved player lost the second half of one beep and the first half of another: the beeps
    // fill some 4 % of the sound.
    {"SixBeepsTwoCutShortInASilentRecording",
     23.0,
     {{2.0, 0.2}, {6.0, 0.1}, {10.0, 0.2}, {14.1, 0.1}, {18.0, 0.2}, {22.0, 0.2}},
     0,
     {2.0, 6.0, 10.0, 14.1, 18.0, 22.0}},
    {"SixWholeBeepsInASilentRecording", 23.0, StallRowBeeps(), 0, {2.0, 6.0, 10.0, 14.0, 18.0, 22.0}},
    {"OneBeepInALongRecording", 20.0, {{7.5, 0.2}}, 0, {7.5}},
    // 1.8-s beeps with 0.2 s between them: nine tenths of the sound.
    {"BeepsFillingMostOfTheRecording",
     12.5,
     {{0.5, 1.8}, {2.5, 1.8}, {4.5, 1.8}, {6.5, 1.8}, {8.5, 1.8}, {10.5, 1.8}},
     0,
     {0.5, 2.5, 4.5, 6.5, 8.5, 10.5}},
    // Beeps that begin inside a 5-ms window, over a noise 40 dB under them.
    {"BeepsOffTheWindowGridInLowNoise",
     13.0,
     {{1.0023, 0.2}, {3.0041, 0.2}, {5.0, 0.2}, {7.0012, 0.2}, {9.0049, 0.2}, {11.0, 0.2}},
     -50,
     {1.0023, 3.0041, 5.0, 7.0012, 9.0049, 11.0}},
    // Nothing to find: no beep is made up out of silence or a faint hiss.
    {"Silence", 5.0, {}, 0, {}},
    {"LowNoiseWithoutBeeps", 5.0, {}, -50, {}},
    {"NoSound", 0.0, {}, 0, {}},
};

class BeepRises : public ::testing::TestWithParam<BeepCase> {};

TEST_P(BeepRises, FindsEachBeepWhateverShareOfTheSoundTheBeepsFill) {
  const BeepCase &c = GetParam();
  const std::vector<double> rises = vorlix::test::BeepRises(Sound(c), kRate);
  ASSERT_EQ(rises.size(), c.expected.size()) << "rises:" << List(rises);
  // The start of the first 5-ms window the beep holds at least half of: up to one window early
  // or late.
  for (std::size_t i = 0; i < rises.size(); ++i) EXPECT_NEAR(rises[i], c.expected[i], 0.005) << "beep " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Sounds, BeepRises, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BeepCase> &i) { return std::string(i.param.name); });

}  // namespace
