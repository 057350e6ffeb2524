// The monitor list from the test session's X server.
#include "app/vorlixapp.h"
#include "support/testenv.h"
#include "support/xrandr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Splits the screen into monitors with xrandr; the one-monitor layout is put back on every path.
using DeviceListsX11Test = vorlix::test::MonitorLayoutTest;

}  // namespace

TEST_F(DeviceListsX11Test, MonitorsComeFromTheScreenLayout) {
  theApp.m_rcRecord = RECT{960, 0, 1920, 1080};
  theApp.EnumMonitors();
  ASSERT_EQ(theApp.m_arrMonitors.size(), 1u);
  EXPECT_EQ(theApp.m_arrMonitors[0], (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(theApp.m_nMonitorIndex, -1);

  ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
  theApp.EnumMonitors();
  ASSERT_EQ(theApp.m_arrMonitors.size(), 2u);
  EXPECT_EQ(theApp.m_arrMonitors[0], (RECT{0, 0, 960, 1080}));
  EXPECT_EQ(theApp.m_arrMonitors[1], (RECT{960, 0, 1920, 1080}));
  EXPECT_EQ(theApp.m_nMonitorIndex, 1);
}
