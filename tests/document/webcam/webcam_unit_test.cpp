// Webcam preview placement inside the record rectangle, and the device list the fake webcams make.
#include "app/options.h"
#include "document/videodevicelist.h"
#include "document/webcampreview.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WebcamPlacement, ClientRectangleFromRecordRectangleAndFlags) {
  struct Case {
    RECT record;
    DWORD flags;
    RECT expected;
  } cases[] = {
      // Medium at the top right of a full-HD rectangle: 320 x 240, margin min(1600, 840) / 25 = 33.
      {{0, 0, 1920, 1080}, WEBCAM_TOP | WEBCAM_RIGHT, {1567, 33, 1887, 273}},
      // Small: 1280 / 12 = 106 wide, 106 * 480 / 640 = 79 high, margin min(1174, 641) / 25 = 25.
      {{0, 0, 1280, 720}, WEBCAM_SMALL | WEBCAM_BOTTOM | WEBCAM_LEFT, {25, 616, 131, 695}},
      // No position bits: centred both ways.
      {{0, 0, 1920, 1080}, 0, {800, 420, 1120, 660}},
      // Large at the bottom right of an offset rectangle: 480 x 360, margin min(1440, 720) / 25 = 28.
      {{100, 50, 2020, 1130}, WEBCAM_LARGE | WEBCAM_BOTTOM | WEBCAM_RIGHT, {1512, 742, 1992, 1102}},
      // A rectangle lower than the preview: margin 0.
      {{0, 0, 1200, 100}, WEBCAM_TOP | WEBCAM_LEFT, {0, 0, 200, 150}},
  };
  for (const Case &c : cases) {
    const RECT r = WebcamPreviewClientRect(c.record, c.flags);
    EXPECT_EQ(r, c.expected) << "flags 0x" << std::hex << c.flags;
  }
  const RECT small = WebcamPreviewClientRect({0, 0, 1280, 720}, WEBCAM_SMALL);
  EXPECT_EQ(small.right - small.left, 106);
  EXPECT_EQ(small.bottom - small.top, 79);
}

TEST(WebcamList, FakeWebcamsAreNamedInOrderAndFakeAloneIsEmpty) {
  CVideoDeviceList list;
  setenv("VORLIX_TEST_WEBCAM", "fake:Test Camera;Second Cam", 1);
  ASSERT_EQ(list.Enumerate(), S_OK);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Name(0), QStringLiteral("Test Camera"));
  EXPECT_EQ(list.Name(1), QStringLiteral("Second Cam"));
  EXPECT_TRUE(list.Name(2).isEmpty());

  setenv("VORLIX_TEST_WEBCAM", "fake", 1);
  ASSERT_EQ(list.Enumerate(), S_OK);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.m_ppDevices, nullptr);
  unsetenv("VORLIX_TEST_WEBCAM");
}

}  // namespace
