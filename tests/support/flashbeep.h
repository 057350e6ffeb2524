#pragma once
// A flash-and-beep source for measuring a recording's sound against its picture, on the real X
// server and PulseAudio of ./test.sh, and the measurement of a recorded file.
//
// FlashBeep plays a 1 kHz beep of 200 ms every period into a sink, and a window over a rectangle
// of the screen turns white for exactly the time the beep is heard: the flash follows the beep
// stream's own clock (what the server says has been played), so both start together whatever the
// scheduling of the test. Between beeps the sink gets silence and the window is black.
//
// FlashBeepOffsets reads a recording with ffmpeg: the time of each frame that turns white against
// the time each beep rises in the sound, paired in order.
#include <QRect>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vorlix::test {

class FlashBeep {
 public:
  // The beep goes to the PulseAudio sink `sink` (a TempSink's name); the window covers `rect`
  // (root coordinates). The first beep begins `leadSeconds` after the stream started to play.
  FlashBeep(const std::string &sink, const QRect &rect, double periodSeconds = 2.0, double leadSeconds = 0.5);
  ~FlashBeep();
  FlashBeep(const FlashBeep &) = delete;
  FlashBeep &operator=(const FlashBeep &) = delete;

  bool Ok() const { return !m_failed; }
  // Flashes begun so far.
  int Flashes() const { return m_flashes; }
  // Seconds since the last flash began, by the beep stream's clock (negative before the first).
  double SinceFlash() const;
  double Period() const { return m_period; }

 private:
  void Run();

  std::string m_sink;
  QRect m_rect;
  double m_period;
  double m_lead;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
  std::atomic<int> m_flashes{0};
  std::atomic<long long> m_played100ns{-1};  // the beep stream's clock, -1 before it plays
  std::thread m_thread;
};

// One flash of a recording, in the file's times (seconds).
struct FlashBeepPair {
  double flash;  // first white frame
  double beep;   // first 5-ms window of the beep
  double Offset() const { return beep - flash; }
  // The frame before the first white one is more than 1.5 frames older: the flash began somewhere
  // in that gap (a writer held up on a loaded machine), so its frame says little about when.
  bool afterGap = false;
};

struct FlashBeepTimes {
  std::vector<double> flashes;  // first white frame of each flash, in order
  std::vector<double> before;   // the frame before each of them (-1 for none)
  std::vector<double> beeps;    // rise of each beep, in order
  double frameSeconds = 0;
  // Flash i with beep i; empty when the counts differ.
  std::vector<FlashBeepPair> Pairs() const;
  // Leaves out the flashes and beeps that begin at `seconds` or later.
  void KeepBefore(double seconds);
};

// Where 1 kHz beeps rise in mono sound of `rate` Hz, in seconds from its first sample (to the
// start of a beep's first 5-ms window): the 1 kHz power reaches a quarter of the loudest window's
// after at least 100 ms below that, however few or many windows the beeps fill.
std::vector<double> BeepRises(const std::vector<float> &sound, int rate);

// Reads the recording at `path` (the first video and audio streams; the window covers the whole
// picture, so a frame is white when its mean brightness is above half). `frameSeconds` is the
// recording's frame duration.
FlashBeepTimes FlashBeepOffsets(const std::string &path, double frameSeconds);

}  // namespace vorlix::test
