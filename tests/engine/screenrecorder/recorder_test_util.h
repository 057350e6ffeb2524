#pragma once
// Shared pieces of the recorder tests: a message sink that records posts, a scripted clock, sine
// audio chunks, and a private output folder.
#include "platform/base/clock.h"
#include "platform/base/messaging.h"
#include "platform/media/sample.h"
#include "support/mediasample.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rectest {

struct Post {
  HWND hwnd;
  UINT msg;
};

class PostRecorder : public platform::MessageSink {
 public:
  PostRecorder() { platform::SetMessageSink(this); }
  ~PostRecorder() override { platform::SetMessageSink(nullptr); }
  bool PostMessage(HWND hwnd, UINT msg, WPARAM, LPARAM) override {
    std::lock_guard lock(m);
    posts.push_back({hwnd, msg});
    return true;
  }
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return platform::IDOK; }
  std::vector<Post> Posts() {
    std::lock_guard lock(m);
    return posts;
  }

 private:
  std::mutex m;
  std::vector<Post> posts;
};

// Time moves only when a thread sleeps. Once, when time first reaches jumpAt, it leaps ahead by
// jumpBy (a stall); when it reaches stopAt, onStop runs once (on the sleeping thread). Before each
// read of the time, onRead may move it on by what it returns (a thread held up between two reads).
class ScriptClock : public platform::Clock {
 public:
  std::uint32_t TimeMs() override {
    if (onRead) m_now += onRead();
    return std::uint32_t(m_now.load() / 10000);
  }
  std::int64_t Now100ns() override { return m_now.load(); }
  void SleepMs(std::uint32_t ms) override;

  std::int64_t jumpAt = INT64_MAX, jumpBy = 0, stopAt = INT64_MAX;  // 100 ns
  std::function<void()> onStop;
  std::function<void(std::int64_t now)> onSleep;  // after every sleep, on the sleeping thread
  std::function<std::int64_t()> onRead;  // 100 ns to move on before a read, on the reading thread

 private:
  std::atomic<std::int64_t> m_now{10'000'000};  // the origin is not 0
  bool m_jumped = false, m_stopped = false;
};

// Installs the clock for the scope.
struct ClockScope {
  explicit ClockScope(platform::Clock *c) { platform::SetSystemClock(c); }
  ~ClockScope() { platform::SetSystemClock(nullptr); }
};

using vorlix::test::SineChunk;  // 100 ms of a 440 Hz sine, 16-bit PCM

// A fresh folder for output files.
std::string OutputDir(const std::string &name);

}  // namespace rectest
