#pragma once
// A worker thread whose end can be waited on together with events (the "thread handle" of the
// audio recorder): Ended() is a manual-reset event set when the procedure returns.
#include "platform/base/sync.h"

#include <functional>
#include <memory>
#include <thread>

class CAudioThread {
 public:
  // Starts proc on a new thread; null when the system cannot start one.
  static std::unique_ptr<CAudioThread> Start(std::function<void()> proc) {
    auto t = std::unique_ptr<CAudioThread>(new CAudioThread);
    try {
      CAudioThread *self = t.get();
      t->m_thread = std::thread([self, proc = std::move(proc)] {
        proc();
        self->m_ended.Set();
      });
    } catch (...) {
      return nullptr;
    }
    return t;
  }
  // Joins the thread (waits without a time-out).
  ~CAudioThread() {
    if (m_thread.joinable()) m_thread.join();
  }
  platform::Event &Ended() { return m_ended; }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  CAudioThread() = default;
  std::thread m_thread;
  platform::Event m_ended{true, false};
};
