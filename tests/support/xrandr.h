#pragma once
// Changing the test display's monitor layout. Tests that split the one Xvfb screen into monitors
// A and B (`xrandr --setmonitor`) take RESOURCE_LOCK x11input and put the layout back on every
// path.
#include <gtest/gtest.h>

#include <string>

namespace vorlix::test {
// Runs a shell command with its output discarded; returns std::system's status.
int Shell(const std::string &cmd);
// Splits the 1920 x 1080 screen into monitor A, its left half and the primary, and monitor B, its
// right half; false when xrandr refused either.
bool SplitIntoTwoMonitors();
// Removes the test monitors A and B, leaving the screen's own layout.
void RemoveTestMonitors();
// Removes the test monitors when it goes out of scope, on every path out of a test.
struct TestMonitorsRemovedAtEnd {
  ~TestMonitorsRemovedAtEnd() { RemoveTestMonitors(); }
};

// Fixture of the tests that split the screen: skipped without a display; the screen's own layout
// before and after each test.
class MonitorLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { RestoreLayout(); }
  static void RestoreLayout() { RemoveTestMonitors(); }
};
}  // namespace vorlix::test
