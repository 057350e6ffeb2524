// X connections opened by several threads at once, as a recording's threads open theirs together.
#include "platform/base/xconnect.h"
#include "support/testenv.h"

#include <xcb/xcb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The X authority's file name is made from $HOME when XAUTHORITY is not set; a longer home each
// round makes the library allocate its name buffer again while the threads connect.
TEST(ConnectX, ThreadsConnectingAtOnceAllConnect) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  const char *home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  const char *auth = std::getenv("XAUTHORITY");
  const std::string savedAuth = auth ? auth : "";
  unsetenv("XAUTHORITY");
  constexpr int kThreads = 8, kRounds = 150;
  std::atomic<int> failed{0};
  std::string longer = "/tmp/h";
  for (int round = 0; round < kRounds; ++round) {
    longer += "x";
    setenv("HOME", longer.c_str(), 1);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();  // all connect in the same instant
        xcb_connection_t *c = platform::ConnectX(nullptr, nullptr);
        if (xcb_connection_has_error(c)) ++failed;
        xcb_disconnect(c);
      });
    for (auto &t : threads) t.join();
  }
  setenv("HOME", savedHome.c_str(), 1);
  if (!savedAuth.empty()) setenv("XAUTHORITY", savedAuth.c_str(), 1);
  EXPECT_EQ(failed, 0);
}

}  // namespace
