// gtest entry point shared by every test executable. Before any test runs it points HOME and the
// XDG folders at a fresh temporary folder, so that no test reads or writes the real user's
// settings, autostart entries or videos. XDG_RUNTIME_DIR is kept: the test session's X server,
// PulseAudio and single-instance sockets live there.
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {
std::string g_home;
}

namespace vorlix::test {
const std::string &TestHome() { return g_home; }
}

int main(int argc, char **argv) {
  char tmpl[] = "/tmp/vorlix-test-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) {
    perror("mkdtemp");
    return 2;
  }
  g_home = dir;
  const std::string config = g_home + "/.config";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(g_home + "/.local/share");
  std::filesystem::create_directories(g_home + "/.cache");
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);

  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!getenv("VORLIX_KEEP_TEST_HOME")) {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  }
  return rc;
}
