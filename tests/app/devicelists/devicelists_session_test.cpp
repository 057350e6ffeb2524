// Monitor and endpoint lists from the test session's X server and PulseAudio.
#include "app/vorlixapp.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Runs cmd through the shell with all output discarded and returns std::system's raw status, which
// is 0 only for a zero exit.
int Shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

bool Has(const std::vector<MYAUDIO_DEVICE_DATA> &list, const char *id, const char *name = nullptr) {
  return std::any_of(list.begin(), list.end(), [&](const MYAUDIO_DEVICE_DATA &d) {
    return d.strId == QLatin1String(id) && (!name || d.strName == QLatin1String(name));
  });
}

}  // namespace

TEST(DeviceListsSessionTest, MonitorsComeFromTheScreenLayout) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  // Clears any monitors named A or B; the result is ignored, since deleting an absent monitor
  // fails.
  Shell("xrandr --delmonitor A");
  Shell("xrandr --delmonitor B");
  // The right half of the screen: no monitor's whole area with one monitor, but exactly B's once
  // the screen is split.
  theApp.m_rcRecord = RECT{960, 0, 1920, 1080};
  theApp.EnumMonitors();
  ASSERT_EQ(theApp.m_arrMonitors.size(), 1u);
  EXPECT_EQ(theApp.m_arrMonitors[0], (RECT{0, 0, 1920, 1080}));
  EXPECT_EQ(theApp.m_nMonitorIndex, -1);

  // Two 960x1080 monitors side by side, at x 0 and at x 960.
  ASSERT_EQ(Shell("xrandr --setmonitor A 960/254x1080/286+0+0 screen"), 0);
  ASSERT_EQ(Shell("xrandr --setmonitor B 960/254x1080/286+960+0 none"), 0);
  theApp.EnumMonitors();
  // Removed before the asserts, so a failing assert cannot leave the split layout behind for later
  // tests.
  Shell("xrandr --delmonitor A");
  Shell("xrandr --delmonitor B");
  ASSERT_EQ(theApp.m_arrMonitors.size(), 2u);
  EXPECT_EQ(theApp.m_arrMonitors[0], (RECT{0, 0, 960, 1080}));
  EXPECT_EQ(theApp.m_arrMonitors[1], (RECT{960, 0, 1920, 1080}));
  EXPECT_EQ(theApp.m_nMonitorIndex, 1);
}

TEST(DeviceListsSessionTest, EndpointsAreTheSinksAndTheSourcesThatAreNotMonitors) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio";
  std::vector<MYAUDIO_DEVICE_DATA> render, capture;
  ASSERT_EQ(EnumAudioDevices(render, eRender), S_OK);
  ASSERT_EQ(EnumAudioDevices(capture, eCapture), S_OK);
  EXPECT_TRUE(Has(render, "vorlix_sink", "Vorlix-Null-Output"));
  EXPECT_TRUE(Has(render, "vorlix_sink44", "Vorlix-Null-Output-44k"));
  EXPECT_TRUE(Has(capture, "vorlix_source", "Vorlix-Null-Input"));
  EXPECT_TRUE(Has(capture, "vorlix_sine"));
  EXPECT_FALSE(Has(capture, "vorlix_sink.monitor"));
  EXPECT_FALSE(Has(capture, "vorlix_sink44.monitor"));
  EXPECT_FALSE(Has(render, "vorlix_source"));
}

TEST(DeviceListsSessionTest, WithoutASoundServerTheListsAreEmptyAndTheResultFails) {
  const char *saved = getenv("PULSE_SERVER");
  const std::string keep = saved ? saved : "";
  // A socket path that does not exist makes every connection attempt fail.
  setenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-server", 1);
  // Stale entries show that a failed enumeration empties the lists.
  std::vector<MYAUDIO_DEVICE_DATA> render{{"old", "Old"}}, capture{{"old", "Old"}};
  const HRESULT hrRender = EnumAudioDevices(render, eRender);
  const HRESULT hrCapture = EnumAudioDevices(capture, eCapture);
  // Restored, or unset again, right after the calls so later tests reach the real server.
  if (saved) setenv("PULSE_SERVER", keep.c_str(), 1); else unsetenv("PULSE_SERVER");
  EXPECT_TRUE(FAILED(hrRender));
  EXPECT_TRUE(FAILED(hrCapture));
  EXPECT_TRUE(render.empty());
  EXPECT_TRUE(capture.empty());
}
