#pragma once
// Signal helpers for audio tests: sine generation, level and the frequency of the spectral peak.
// Header-only; used by the platform audio and audio recorder tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlix::test {

// Power of one frequency in a mono signal (Goertzel), normalised by the length.
inline double TonePower(const std::vector<float> &x, double rate, double freq) {
  const double w = 2.0 * M_PI * freq / rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
  return x.empty() ? 0 : p / (double(x.size()) * x.size());
}

// The power of `freq` in each of the consecutive Hann-windowed windows of `windowFrames` frames
// that `x` holds whole.
inline std::vector<double> TonePowers(const std::vector<float> &x, int rate, std::size_t windowFrames, double freq) {
  std::vector<double> power;
  std::vector<float> w(windowFrames);
  for (std::size_t at = 0; at + windowFrames <= x.size(); at += windowFrames) {
    for (std::size_t i = 0; i < windowFrames; ++i)
      w[i] = float(x[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(windowFrames - 1))));
    power.push_back(TonePower(w, rate, freq));
  }
  return power;
}

// A tone's usual power among window powers: their 90th percentile (0 for none).
inline double UsualPower(std::vector<double> power) {
  if (power.empty()) return 0;
  std::sort(power.begin(), power.end());
  return power[power.size() * 9 / 10];
}

// The frequency (Hz, on a 5 Hz grid from 50 Hz to 4 kHz) with the most power.
inline double PeakFrequency(const std::vector<float> &x, double rate) {
  double best = 0, bestF = 0;
  for (double f = 50; f <= 4000; f += 5) {
    const double p = TonePower(x, rate, f);
    if (p > best) {
      best = p;
      bestF = f;
    }
  }
  return bestF;
}

inline double Rms(const std::vector<float> &x) {
  double s = 0;
  for (float v : x) s += double(v) * v;
  return x.empty() ? 0 : std::sqrt(s / x.size());
}

// First channel of interleaved 16-bit PCM, scaled to -1..1.
inline std::vector<float> FirstChannel(const std::int16_t *pcm, std::size_t frames, int channels) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = pcm[i * channels] / 32768.0f;
  return out;
}

// Decodes the first audio stream of a media file to mono float at `rate` with ffmpeg.
inline std::vector<float> DecodeAudio(const std::string &path, int rate) {
  const std::string cmd = "ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:0 -ac 1 -ar " +
                          std::to_string(rate) + " -f f32le - 2>/dev/null";
  std::vector<float> out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    float buf[4096];
    std::size_t n;
    while ((n = fread(buf, sizeof(float), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
  }
  return out;
}

// Runs a shell command and returns its standard output.
inline std::string RunCommand(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace vorlix::test
