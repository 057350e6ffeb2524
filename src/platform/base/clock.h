#pragma once
// The one clock that all pacing uses. Real time is CLOCK_MONOTONIC; tests install a VirtualClock
// whose SleepMs advances time at once, which makes pacing deterministic.
// Thread-safe: any thread may read the time or sleep.
#include "platform/base/wintypes.h"

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a 32-bit counter that wraps, like a multimedia timer.
  virtual std::uint32_t TimeMs() = 0;
  // Monotonic time in 100 ns units.
  virtual std::int64_t Now100ns() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

class MonotonicClock final : public Clock {
 public:
  std::uint32_t TimeMs() override;
  std::int64_t Now100ns() override;
  void SleepMs(std::uint32_t ms) override;
};

// Time stands still until a thread sleeps or the test advances it.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t start100ns = 0) : m_now100ns(start100ns) {}
  std::uint32_t TimeMs() override { return std::uint32_t(m_now100ns.load() / 10000); }
  std::int64_t Now100ns() override { return m_now100ns.load(); }
  void SleepMs(std::uint32_t ms) override { Advance100ns(std::int64_t(ms) * 10000); }
  void Advance100ns(std::int64_t d) { m_now100ns += d; }
  void AdvanceMs(std::int64_t ms) { m_now100ns += ms * 10000; }

 private:
  std::atomic<std::int64_t> m_now100ns;
};

// The process-wide clock: the monotonic one unless a test installs another (nullptr restores it).
Clock &SystemClock();
void SetSystemClock(Clock *clock);

// Sleep on the process-wide clock.
void Sleep(std::uint32_t ms);

// Calendar time (wall clock), for texts such as file names; never used for pacing.
struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;  // 1..12
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;    // 1..31
  WORD wHour = 0;   // 0..23
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};
// The current local time, or the time a test pinned. Thread-safe.
SYSTEMTIME GetLocalTime();
// Tests: every GetLocalTime returns this time until called with nullptr. Not owned.
void SetLocalTimeForTest(const SYSTEMTIME *pinned);

}  // namespace platform
