#pragma once
// A message sink for tests of worker threads: installed for its lifetime, it counts the messages
// posted to any window and answers message boxes with OK. Thread-safe.
#include "platform/base/messaging.h"

#include <map>
#include <mutex>

namespace vorlix::test {

class PostCounter : public platform::MessageSink {
 public:
  PostCounter() { platform::SetMessageSink(this); }
  ~PostCounter() override { platform::SetMessageSink(nullptr); }
  PostCounter(const PostCounter &) = delete;
  PostCounter &operator=(const PostCounter &) = delete;

  bool PostMessage(HWND, UINT msg, WPARAM, LPARAM) override {
    std::lock_guard lock(m_lock);
    ++m_counts[msg];
    return true;
  }
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return platform::IDOK; }
  // Messages of this number posted so far.
  int Count(UINT msg) {
    std::lock_guard lock(m_lock);
    auto it = m_counts.find(msg);
    return it == m_counts.end() ? 0 : it->second;
  }

 private:
  std::mutex m_lock;
  std::map<UINT, int> m_counts;
};

}  // namespace vorlix::test
