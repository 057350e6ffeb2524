/*
 * Thin wrappers over the xrandr command line. The fixed monitor names A and B pair
 * SplitIntoTwoMonitors with RemoveTestMonitors, and the fixture clears any leftover split before
 * each test.
 */
#include "support/xrandr.h"

#include "support/testenv.h"

#include <cstdlib>

namespace vorlix::test {

int Shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

bool SplitIntoTwoMonitors() {
  const bool a = Shell("xrandr --setmonitor A 960/254x1080/286+0+0 screen") == 0;
  const bool b = Shell("xrandr --setmonitor B 960/254x1080/286+960+0 none") == 0;
  return a && b;
}

void RemoveTestMonitors() {
  Shell("xrandr --delmonitor A");
  Shell("xrandr --delmonitor B");
}

void MonitorLayoutTest::SetUp() {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  RestoreLayout();
}

}  // namespace vorlix::test
