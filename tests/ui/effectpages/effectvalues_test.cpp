// How the effect and watermark pages read and show numbers, colours and placements, and the
// image filter of the watermark's Browse... button.
#include "app/options.h"
#include "platform/framework/filedialog.h"
#include "ui/effectpagevalues.h"
#include "ui/pagewatermark.h"

#include <gtest/gtest.h>

namespace {

TEST(EffectValues, NumberTextIsClampedSignedOrUnsigned) {
  struct Case {
    const char *text;
    int lo, hi, empty;
    bool isSigned;
    int want;
  } cases[] = {
      {"250", 10, 200, 10, false, 200},  // highlight size
      {"5", 10, 200, 10, false, 10},
      {"", 10, 200, 10, false, 10},
      {"70", 10, 200, 10, false, 70},
      {"-3", 0, 100, 0, false, 100},  // opacity: unsigned, so a negative number is above the range
      {"-3", 1, 4, 1, true, 1},       // zoom: signed
      {"abc", 1, 4, 1, true, 1},      // text reads as 0: the lower bound
      {"abc", 10, 200, 10, false, 10},
      {"3x", 1, 4, 1, true, 3},       // reading stops at the first non-digit
      {"150", 0, 100, 0, true, 100},  // watermark opacity
      {"-5", 0, 100, 0, true, 0},
      {"", 0, 100, 0, true, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReadNumberText(QString::fromLatin1(c.text), c.lo, c.hi, c.empty, c.isSigned), c.want)
        << '"' << c.text << "\" signed " << c.isSigned;
}

TEST(EffectValues, ColorTextIsRrggbbOfTheColorref) {
  struct Case {
    const char *text;
    COLORREF color;
    const char *shown;
  } cases[] = {
      {"FF", 0xFF0000, "0000FF"},  // blue
      {"ff0000", 0x0000FF, "FF0000"},
      {"0x00FF00", 0x00FF00, "00FF00"},
      {"", 0x000000, "000000"},
      {"12345678", 0x785634, "345678"},  // higher digits dropped
      {"12G4", 0x120000, "000012"},      // reading stops at G
      {"abcdef", 0xEFCDAB, "ABCDEF"},
      {"0X0000fF", 0xFF0000, "0000FF"},
      // Neither a sign nor a blank is a hexadecimal digit: reading stops before any digit.
      {"-1", 0x000000, "000000"},
      {"+12", 0x000000, "000000"},
      {" 12", 0x000000, "000000"},
      {"12 34", 0x120000, "000012"},
  };
  for (const Case &c : cases) {
    const COLORREF got = ColorFromText(QString::fromLatin1(c.text));
    EXPECT_EQ(got, c.color) << c.text;
    EXPECT_EQ(ColorText(got).toStdString(), c.shown) << c.text;
  }
  EXPECT_EQ(ColorText(RGB(255, 255, 0)).toStdString(), "FFFF00");
}

TEST(EffectValues, PlacementIndexAndBits) {
  const DWORD bits[9] = {ST_TOP | ST_LEFT,    ST_TOP,    ST_TOP | ST_RIGHT,    ST_LEFT, 0, ST_RIGHT,
                         ST_BOTTOM | ST_LEFT, ST_BOTTOM, ST_BOTTOM | ST_RIGHT};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(PlacementBitsForIndex(i), bits[i]) << i;
    EXPECT_EQ(PlacementIndexForFlags(bits[i] | ST_TEXT), i) << i;
  }
  EXPECT_EQ(PlacementIndexForFlags(ST_TOP | ST_BOTTOM | ST_RIGHT), 2);  // top wins
  EXPECT_EQ(PlacementIndexForFlags(ST_LEFT | ST_RIGHT), 3);            // left wins
  EXPECT_EQ(PlacementBitsForIndex(-1), ST_BOTTOM | ST_RIGHT);           // none checked
}

TEST(EffectValues, WatermarkFilterOffersSevenChoicesInOrder) {
  const QStringList f = fw::ConvertFileFilter(WatermarkImageFilter());
  ASSERT_EQ(f.size(), 7) << f.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(f[0].startsWith(QStringLiteral("BMP (*.bmp"))) << f[0].toStdString();
  EXPECT_TRUE(f[4].startsWith(QStringLiteral("TIFF (*.tif"))) << f[4].toStdString();
  EXPECT_TRUE(f[5].startsWith(QStringLiteral("All Supported Formats (*.bmp"))) << f[5].toStdString();
  EXPECT_TRUE(f[5].contains(QStringLiteral("*.tiff"))) << f[5].toStdString();
  EXPECT_EQ(f[6].toStdString(), "All Files (*)");
}

}  // namespace
