#pragma once
// Events, waitable timers and a wait on several of them, as the capture and audio threads use
// them. Thread-safe: any thread may set, reset or wait.
//
// All waitables share one process-wide mutex and condition variable. Waits are few (a handful of
// worker threads at up to a few hundred wake-ups a second), so one lock is simpler than per-object
// waiter lists and cannot deadlock.
#include "platform/base/wintypes.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {

constexpr DWORD INFINITE_WAIT = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

class Waitable {
 public:
  virtual ~Waitable() = default;

 protected:
  friend DWORD WaitForMultipleObjects(const std::vector<Waitable *> &, bool, DWORD);
  // Called with the shared lock held. Consume takes the signal of an auto-reset object.
  virtual bool IsSignalledLocked(std::chrono::steady_clock::time_point now) const = 0;
  virtual void ConsumeLocked(std::chrono::steady_clock::time_point now) = 0;
  // Earliest moment this object becomes signalled by itself (timers), or max() for none.
  virtual std::chrono::steady_clock::time_point NextDueLocked() const {
    return std::chrono::steady_clock::time_point::max();
  }
  static void NotifyAllLocked();
};

class Event : public Waitable {
 public:
  Event(bool manualReset, bool initialState);
  void Set();
  void Reset();
  bool IsSet() const;

 protected:
  bool IsSignalledLocked(std::chrono::steady_clock::time_point now) const override;
  void ConsumeLocked(std::chrono::steady_clock::time_point now) override;

 private:
  const bool m_manualReset;
  bool m_signalled;
};

// A timer that becomes signalled at its due time and then, with a period, every period after it.
// Auto-reset: one wait consumes one signal; missed periods collapse into one.
class WaitableTimer : public Waitable {
 public:
  WaitableTimer();
  // dueIn100ns: negative = relative to now (as the audio threads pass it), positive = relative too
  // (we have no wall-clock absolute times here). periodMs 0 = one shot.
  void Set(std::int64_t dueIn100ns, LONG periodMs);
  void Cancel();

 protected:
  bool IsSignalledLocked(std::chrono::steady_clock::time_point now) const override;
  void ConsumeLocked(std::chrono::steady_clock::time_point now) override;
  std::chrono::steady_clock::time_point NextDueLocked() const override;

 private:
  bool m_armed = false;
  std::chrono::steady_clock::time_point m_due;
  std::chrono::milliseconds m_period{0};
};

// Waits until one object (waitAll false: the lowest-index signalled one) or all of them are
// signalled. Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED for an empty list.
DWORD WaitForMultipleObjects(const std::vector<Waitable *> &objects, bool waitAll, DWORD timeoutMs);
inline DWORD WaitForSingleObject(Waitable &object, DWORD timeoutMs) {
  return WaitForMultipleObjects({&object}, false, timeoutMs);
}

// Names the calling thread (at most 15 characters are kept), as `top -H`, a debugger and the
// tests' per-thread stalls (tests/support/threadstall.h) see it. Any thread, for itself.
void NameThisThread(const char *name);

}  // namespace platform
