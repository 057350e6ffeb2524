/*
 * Drives the scripted test clock forward on each sleep, and gives each test an emptied output
 * folder.
 */
#include "recorder_test_util.h"

#include "support/testenv.h"

#include <cmath>
#include <filesystem>

namespace rectest {

// Milliseconds become 100 ns ticks, so 15 ms adds 150,000; the jump and onStop each fire once,
// checked after the advance.
void ScriptClock::SleepMs(std::uint32_t ms) {
  m_now += std::int64_t(ms) * 10000;
  if (!m_jumped && m_now.load() >= jumpAt) {
    m_jumped = true;
    m_now += jumpBy;
  }
  if (!m_stopped && m_now.load() >= stopAt && onStop) {
    m_stopped = true;
    onStop();
  }
  if (onSleep) onSleep(m_now.load());
}

std::string OutputDir(const std::string &name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(vorlix::test::TestHome()) / "Videos" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

}  // namespace rectest
