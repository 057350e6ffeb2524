#include "platform/base/clock.h"

#include <ctime>
#include <thread>

namespace platform {

namespace {
std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
MonotonicClock g_monotonic;
std::atomic<Clock *> g_clock{nullptr};
}  // namespace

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

}  // namespace platform
