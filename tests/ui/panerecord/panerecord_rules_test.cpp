// The record pane's rules as tables: the rectangle clipped to the monitor it overlaps most, the
// icon and toolbar sizes per DPI, the frame-rate combo index, and which size presets fit.
#include "app/vorlixapp.h"
#include "platform/framework/dpi.h"
#include "ui/panerecord.h"

#include <gtest/gtest.h>

namespace {

const std::vector<RECT> kTwo = {{0, 0, 960, 1080}, {960, 0, 1920, 1080}};
// B primary: A lies left of it, at negative x.
const std::vector<RECT> kLeftOfPrimary = {{0, 0, 960, 1080}, {-960, 0, 0, 1080}};

TEST(PaneRules, ClipToLargestOverlap) {
  const struct {
    const char *name;
    RECT in;
    const std::vector<RECT> *monitors;
    RECT out;
  } cases[] = {
      {"inside", {100, 120, 740, 480}, &kTwo, {100, 120, 740, 480}},
      {"sticks out at the bottom", {100, 900, 500, 1300}, &kTwo, {100, 900, 500, 1080}},
      {"straddling, more on B", {900, 0, 1100, 100}, &kTwo, {960, 0, 1100, 100}},
      {"straddling, more on A", {800, 0, 1000, 100}, &kTwo, {800, 0, 960, 100}},
      {"tie goes to the first", {860, 0, 1060, 100}, &kTwo, {860, 0, 960, 100}},
      {"meets no monitor", {2000, 0, 2100, 100}, &kTwo, {0, 0, 0, 0}},
      {"empty", {10, 10, 10, 50}, &kTwo, {0, 0, 0, 0}},
      {"negative x on the left monitor", {-900, 10, -100, 400}, &kLeftOfPrimary, {-900, 10, -100, 400}},
      {"band across both, more on the left one", {-900, 10, 100, 400}, &kLeftOfPrimary, {-900, 10, 0, 400}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClipToLargestOverlap(c.in, *c.monitors), c.out);
  }
}

TEST(PaneRules, IconAndToolbarSizesPerDpi) {
  // dpi, S(16) icon (Record), S(24) icon (Save, Discard), source toolbar icon.
  const struct {
    int dpi, icon16, icon24, toolbar;
  } cases[] = {{96, 16, 24, 20}, {120, 24, 32, 30}, {144, 24, 48, 30}, {192, 32, 48, 40}, {240, 48, 48, 60}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(PaneIconSize(fw::ScaleDpi(16, c.dpi)), c.icon16);
    EXPECT_EQ(PaneIconSize(fw::ScaleDpi(24, c.dpi)), c.icon24);
    EXPECT_EQ(SourceToolbarIconSize(fw::ScaleDpi(28, c.dpi), fw::ScaleDpi(4, c.dpi)), c.toolbar);
  }
  // Halves round up; 40 becomes 48.
  EXPECT_EQ(PaneIconSize(20), 24);
  EXPECT_EQ(PaneIconSize(36), 48);
  EXPECT_EQ(PaneIconSize(27), 24);
}

TEST(PaneRules, FrameRateIndex) {
  const int(&list)[9] = theApp.m_nFpsList;
  const struct {
    UINT fps;
    int index;
  } cases[] = {{5, 0}, {25, 4}, {30, 5}, {33, 6}, {40, 6}, {50, 7}, {51, 8}, {60, 8}, {61, 8}, {1, 0}};
  for (const auto &c : cases) EXPECT_EQ(FpsComboIndex(c.fps, list), c.index) << c.fps;
  EXPECT_EQ(list[FpsComboIndex(33, list)], 40);
  // A combo or command index outside 0..8 records at 30 fps.
  for (int i : {-1, 9, 100}) EXPECT_EQ(list[FpsListIndex(i)], 30) << i;
  EXPECT_EQ(list[FpsListIndex(4)], 25);
}

TEST(PaneRules, SizePresetsByWidestMonitor) {
  const UINT k2160 = 32979, k1440 = 32978, k1080 = 32802, k720 = 32803, k480 = 32804, k360 = 32805, k240 = 32806,
             kCustom = 32807;
  const struct {
    UINT id;
    int below, at;  // the widest width just too narrow, and the first that offers it
  } bounds[] = {{k480, 853, 854}, {k720, 1279, 1280}, {k1080, 1919, 1920}, {k1440, 2559, 2560}, {k2160, 3839, 3840}};
  for (const auto &b : bounds) {
    EXPECT_FALSE(RegionPresetFits(b.id, b.below)) << b.id;
    EXPECT_TRUE(RegionPresetFits(b.id, b.at)) << b.id;
  }
  for (UINT id : {k360, k240, kCustom}) EXPECT_TRUE(RegionPresetFits(id, 100)) << id;
  // The widest width: the primary's, or a wider secondary monitor's.
  EXPECT_EQ(WidestMonitorWidth(1920, {{0, 0, 1920, 1080}}), 1920);
  EXPECT_EQ(WidestMonitorWidth(1280, {{0, 0, 1280, 1024}, {1280, 0, 3840, 1440}}), 2560);
  EXPECT_TRUE(RegionPresetFits(k1440, WidestMonitorWidth(1280, {{0, 0, 1280, 1024}, {1280, 0, 3840, 1440}})));
  EXPECT_EQ(RegionPresetSize(k720), (SIZE{1280, 720}));
  EXPECT_EQ(RegionPresetSize(k240), (SIZE{426, 240}));
  EXPECT_EQ(RegionPresetSize(kCustom), (SIZE{0, 0}));
}

}  // namespace
