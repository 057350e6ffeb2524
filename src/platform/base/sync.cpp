/*
 * Implements events and waitable timers on one process-wide mutex and condition variable. Set
 * changes state under the lock and wakes every waiter, while Cancel and Reset only change state.
 * WaitForMultipleObjects checks all its objects again after each wake and consumes what it takes
 * while still holding the lock. Between checks it sleeps until the nearest timer due time or its
 * own deadline.
 */
#include "platform/base/sync.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace platform {

namespace {
std::mutex &Lock() {
  static std::mutex m;
  return m;
}
std::condition_variable &Cond() {
  static std::condition_variable c;
  return c;
}
using Clock = std::chrono::steady_clock;
}  // namespace

void Waitable::NotifyAllLocked() { Cond().notify_all(); }

Event::Event(bool manualReset, bool initialState)
    : m_manualReset(manualReset), m_signalled(initialState) {}

void Event::Set() {
  std::lock_guard lock(Lock());
  m_signalled = true;
  NotifyAllLocked();
}

void Event::Reset() {
  std::lock_guard lock(Lock());
  // No notification is sent, because clearing a signal can never end a wait.
  m_signalled = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(Lock());
  return m_signalled;
}

bool Event::IsSignalledLocked(Clock::time_point) const { return m_signalled; }

void Event::ConsumeLocked(Clock::time_point) {
  if (!m_manualReset) m_signalled = false;
}

WaitableTimer::WaitableTimer() = default;

void WaitableTimer::Set(std::int64_t dueIn100ns, LONG periodMs) {
  std::lock_guard lock(Lock());
  // The sign is ignored, so both signs mean relative to now. For example, -10000 (1 ms) becomes
  // 1000 microseconds.
  const std::int64_t rel = dueIn100ns < 0 ? -dueIn100ns : dueIn100ns;
  m_due = Clock::now() + std::chrono::microseconds(rel / 10);
  // A negative period counts as a one shot.
  m_period = std::chrono::milliseconds(periodMs > 0 ? periodMs : 0);
  m_armed = true;
  NotifyAllLocked();
}

void WaitableTimer::Cancel() {
  std::lock_guard lock(Lock());
  m_armed = false;
}

bool WaitableTimer::IsSignalledLocked(Clock::time_point now) const { return m_armed && now >= m_due; }

void WaitableTimer::ConsumeLocked(Clock::time_point now) {
  if (m_period.count() == 0) {
    m_armed = false;
    return;
  }
  // Missed periods collapse into the one signal just taken.
  while (m_due <= now) m_due += m_period;
}

Clock::time_point WaitableTimer::NextDueLocked() const {
  return m_armed ? m_due : Clock::time_point::max();
}

DWORD WaitForMultipleObjects(const std::vector<Waitable *> &objects, bool waitAll, DWORD timeoutMs) {
  if (objects.empty()) return WAIT_FAILED;
  const auto start = Clock::now();
  const auto deadline = timeoutMs == INFINITE_WAIT ? Clock::time_point::max()
                                                   : start + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(Lock());
  for (;;) {
    const auto now = Clock::now();
    if (waitAll) {
      bool all = true;
      // With waitAll, nothing is consumed unless every object is signalled at the same instant, so
      // a partial match takes no auto-reset signal.
      for (auto *o : objects) all = all && o->IsSignalledLocked(now);
      if (all) {
        for (auto *o : objects) o->ConsumeLocked(now);
        return WAIT_OBJECT_0;
      }
    } else {
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalledLocked(now)) {
          objects[i]->ConsumeLocked(now);
          return WAIT_OBJECT_0 + DWORD(i);
        }
      }
    }
    // The deadline is checked after the signal scan, so a zero time-out still polls once.
    if (now >= deadline) return WAIT_TIMEOUT;
    auto wake = deadline;
    for (auto *o : objects) wake = std::min(wake, o->NextDueLocked());
    // With no timers and no deadline, the wait lasts until some Set. Any wake-up, spurious or not,
    // loops back to check again.
    if (wake == Clock::time_point::max())
      Cond().wait(lock);
    else
      Cond().wait_until(lock, wake);
  }
}

void NameThisThread(const char *name) {
  // The buffer is zeroed and at most 15 bytes are copied, so a terminator always remains. Linux
  // rejects thread names of 16 bytes or more.
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}

}  // namespace platform
