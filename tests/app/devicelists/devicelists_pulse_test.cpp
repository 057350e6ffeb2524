// The endpoint lists from the test session's PulseAudio, and without a server.
#include "app/vorlixapp.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// True when an entry has exactly this id and, when name is given, exactly this name too.
bool Has(const std::vector<MYAUDIO_DEVICE_DATA> &list, const char *id, const char *name = nullptr) {
  return std::any_of(list.begin(), list.end(), [&](const MYAUDIO_DEVICE_DATA &d) {
    return d.strId == QLatin1String(id) && (!name || d.strName == QLatin1String(name));
  });
}

}  // namespace

TEST(DeviceListsPulseTest, EndpointsAreTheSinksAndTheSourcesThatAreNotMonitors) {
  // Skips instead of failing when no server is reachable.
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio";
  std::vector<MYAUDIO_DEVICE_DATA> render, capture;
  ASSERT_EQ(EnumAudioDevices(render, eRender), S_OK);
  ASSERT_EQ(EnumAudioDevices(capture, eCapture), S_OK);
  EXPECT_TRUE(Has(render, "vorlix_sink", "Vorlix-Null-Output"));
  EXPECT_TRUE(Has(render, "vorlix_sink44", "Vorlix-Null-Output-44k"));
  EXPECT_TRUE(Has(capture, "vorlix_source", "Vorlix-Null-Input"));
  EXPECT_TRUE(Has(capture, "vorlix_sine"));
  // A sink's monitor source must not count as a capture endpoint, nor a source as a render one.
  EXPECT_FALSE(Has(capture, "vorlix_sink.monitor"));
  EXPECT_FALSE(Has(capture, "vorlix_sink44.monitor"));
  EXPECT_FALSE(Has(render, "vorlix_source"));
}

TEST(DeviceListsPulseTest, WithoutASoundServerTheListsAreEmptyAndTheResultFails) {
  const char *saved = getenv("PULSE_SERVER");
  const std::string keep = saved ? saved : "";
  // A server socket path that does not exist, so connecting fails.
  setenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-server", 1);
  // Each list starts with a stale entry, to show that a failed enumeration clears it.
  std::vector<MYAUDIO_DEVICE_DATA> render{{"old", "Old"}}, capture{{"old", "Old"}};
  const HRESULT hrRender = EnumAudioDevices(render, eRender);
  const HRESULT hrCapture = EnumAudioDevices(capture, eCapture);
  // Put back at once, or unset when it was unset, so later tests in the process reach the real
  // server.
  if (saved) setenv("PULSE_SERVER", keep.c_str(), 1); else unsetenv("PULSE_SERVER");
  EXPECT_TRUE(FAILED(hrRender));
  EXPECT_TRUE(FAILED(hrCapture));
  EXPECT_TRUE(render.empty());
  EXPECT_TRUE(capture.empty());
}
