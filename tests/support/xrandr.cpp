#include "support/xrandr.h"

#include "support/testenv.h"

#include <cstdlib>

namespace vorlix::test {

int Shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

void RemoveTestMonitors() {
  Shell("xrandr --delmonitor A");
  Shell("xrandr --delmonitor B");
}

void MonitorLayoutTest::SetUp() {
  if (!HaveDisplay()) GTEST_SKIP() << "no display";
  RestoreLayout();
}

}  // namespace vorlix::test
