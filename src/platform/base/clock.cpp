/*
 * Implements the real monotonic clock, a process-wide clock pointer that falls back to it, and
 * local calendar time that tests can pin. SystemClock and Sleep load the pointer on every call, so
 * a clock set with SetSystemClock applies to all later calls.
 */
#include "platform/base/clock.h"

#include <ctime>
#include <thread>

namespace platform {

namespace {
std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 2 s and 5 ns give 2000000005.
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
MonotonicClock g_monotonic;
std::atomic<Clock *> g_clock{nullptr};
}  // namespace

// Truncating to 32 bits wraps the count about every 49.7 days (2^32 ms).
std::uint32_t MonotonicClock::TimeMs() { return std::uint32_t(MonotonicNs() / 1000000); }
std::int64_t MonotonicClock::Now100ns() { return MonotonicNs() / 100; }
void MonotonicClock::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock &SystemClock() {
  Clock *c = g_clock.load();
  return c ? *c : g_monotonic;
}

void SetSystemClock(Clock *clock) { g_clock.store(clock); }

void Sleep(std::uint32_t ms) { SystemClock().SleepMs(ms); }

namespace {
std::atomic<const SYSTEMTIME *> g_pinnedLocalTime{nullptr};
}

SYSTEMTIME GetLocalTime() {
  // The pinned record is copied, so it must stay alive until unpinned.
  if (const SYSTEMTIME *pinned = g_pinnedLocalTime.load()) return *pinned;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  SYSTEMTIME st;
  st.wYear = WORD(local.tm_year + 1900);
  st.wMonth = WORD(local.tm_mon + 1);
  st.wDayOfWeek = WORD(local.tm_wday);
  st.wDay = WORD(local.tm_mday);
  st.wHour = WORD(local.tm_hour);
  st.wMinute = WORD(local.tm_min);
  st.wSecond = WORD(local.tm_sec);
  // Milliseconds come from the same reading as the seconds above, so the fields agree.
  st.wMilliseconds = WORD(ts.tv_nsec / 1000000);
  return st;
}

void SetLocalTimeForTest(const SYSTEMTIME *pinned) { g_pinnedLocalTime.store(pinned); }

}  // namespace platform
