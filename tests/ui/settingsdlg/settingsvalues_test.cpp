// The value tables of the Preferences pages: list items <-> option values, option bits and
// hotkey words.
#include "app/vorlixapp.h"
#include "ui/pageexport.h"
#include "ui/pagehotkeys.h"
#include "ui/pagerecord.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsValues, OutputFrameRateQualityAndSaveAs) {
  // Offered rates: m_nFpsList of the options record.
  struct {
    UINT stored;
    int item;
    UINT collected;
  } fps[] = {{12, 2, 15}, {15, 2, 15}, {30, 5, 30}, {60, 8, 60}, {75, 8, 60}, {0, 0, UINT(theApp.m_nFpsList[0])}};
  for (const auto &c : fps) {
    EXPECT_EQ(FpsIndexForRate(c.stored), c.item) << c.stored;
    EXPECT_EQ(FpsRateForIndex(FpsIndexForRate(c.stored)), c.collected) << c.stored;
  }
  // An index of -1, or 9 past the last item, collects 30.
  EXPECT_EQ(FpsRateForIndex(-1), 30u);  // no selection
  EXPECT_EQ(FpsRateForIndex(9), 30u);

  EXPECT_EQ(QualityForIndex(0), REC_QUALITY_LOW);
  EXPECT_EQ(QualityForIndex(2), REC_QUALITY_HIGH);
  EXPECT_EQ(QualityForIndex(-1), REC_QUALITY_MEDIUM);  // never an out-of-range quality

  // Unrelated bits that the save-as mapping must carry through unchanged both ways.
  const DWORD other = 0x40000004;
  struct {
    DWORD bits;
    int item;
    DWORD collected;
  } saveAs[] = {{OPT_SAVEAS_ALWAYS, 0, OPT_SAVEAS_ALWAYS},
                {OPT_SAVEAS_NEVER, 2, OPT_SAVEAS_NEVER},
                {0, 1, 0},
                {OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER, 0, OPT_SAVEAS_ALWAYS}};
  // When both save-as bits are set, the word reads as item 0 and collects OPT_SAVEAS_ALWAYS alone;
  // with neither bit set it reads as item 1.
  for (const auto &c : saveAs) {
    EXPECT_EQ(SaveAsIndexForFlags(other | c.bits), c.item);
    EXPECT_EQ(FlagsForSaveAsIndex(other | c.bits, c.item), other | c.collected);
  }
  // No selection clears both save-as bits and keeps the rest.
  EXPECT_EQ(FlagsForSaveAsIndex(other | OPT_SAVEAS_NEVER, -1), other);
}

TEST(SettingsValues, RecordAudioFormat) {
  struct {
    UINT stored;
    int item;
    UINT collected;
  } channels[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 3, 6}, {6, 3, 6}},
    rates[] = {{0, 0, 0}, {44100, 1, 44100}, {48000, 2, 48000}, {22050, 0, 0}},
    bitrates[] = {{0, 0, 0}, {12000, 1, 12000}, {24000, 4, 24000}, {18000, 0, 0}};
  // A channel count of 4 has no item: it reads as item 3, which collects 6; rates and bitrates
  // missing from their lists read as item 0 and collect 0.
  for (const auto &c : channels) {
    EXPECT_EQ(ChannelsIndexForValue(c.stored), c.item);
    EXPECT_EQ(ChannelsValueForIndex(c.item), c.collected);
  }
  for (const auto &c : rates) {
    EXPECT_EQ(SampleRateIndexForValue(c.stored), c.item);
    EXPECT_EQ(SampleRateValueForIndex(c.item), c.collected);
  }
  for (const auto &c : bitrates) {
    EXPECT_EQ(BitRateIndexForValue(c.stored), c.item);
    EXPECT_EQ(BitRateValueForIndex(c.item), c.collected);
  }
  // No selection collects 0 in all three lists.
  EXPECT_EQ(ChannelsValueForIndex(-1), 0u);
  EXPECT_EQ(SampleRateValueForIndex(-1), 0u);
  EXPECT_EQ(BitRateValueForIndex(-1), 0u);
}

TEST(SettingsValues, EndpointsAreCollectedByIdNeverAnotherDevice) {
  const std::vector<QString> shown = {"a", "b", "c"};  // the list when the page was made
  const std::vector<MYAUDIO_DEVICE_DATA> now = {{"c", "C"}, {"a", "A"}};  // "b" went, order changed
  // Item 0 of the shown list is "Default"; every later item i is the id shown[i-1], looked up by
  // id in the current list.
  EXPECT_EQ(EndpointIndexForSelection(0, shown, now), -1);   // "Default"
  EXPECT_EQ(EndpointIndexForSelection(-1, shown, now), -2);  // no selection
  EXPECT_EQ(EndpointIndexForSelection(1, shown, now), 1);    // "a" is now second
  EXPECT_EQ(EndpointIndexForSelection(2, shown, now), -1);   // "b" has gone: the default
  // Item 3 is "c", which is now first in the current list.
  EXPECT_EQ(EndpointIndexForSelection(3, shown, now), 0);
}

TEST(SettingsValues, HotkeyWordsKeepTheirRunTimeMarks) {
  // The old word's key and modifiers are dropped and replaced by the new key in the low byte and
  // the new modifiers above it.
  EXPECT_EQ(PackHotkeyWord(0x087B, 0x78, 0x06), 0x0678u);
  // Bits above the low 16 survive, so 0xC000 stays in the top half.
  EXPECT_EQ(PackHotkeyWord(0xC000087B, 0x78, 0x06), 0xC0000678u);
  EXPECT_EQ(PackHotkeyWord(0x4000087B, 0, 0), 0x40000000u);  // "None": key 0, not registered
  // Each argument is cut to one byte: key 0x1FF becomes 0xFF and modifiers 0x1F land in the second
  // byte, giving 0x1FFF.
  EXPECT_EQ(PackHotkeyWord(0, 0x1FF, 0x1F), 0x1FFFu);         // one byte each
}

}  // namespace
