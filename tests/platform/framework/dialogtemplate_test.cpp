// Dialog templates: dialog units to pixels, the template format and a language file's overrides.
#include "platform/framework/dialogtemplate.h"
#include "platform/framework/resources.h"

#include <gtest/gtest.h>

namespace {

using fw::ControlKind;

// Checks the conversion of dialog units to pixels, the parsing of dialog templates from resource
// XML, and the merging of a language file's dialog over the built-in one. ParseResourceXml fills a
// ResourceSet whose dialogs are keyed by id. ResolveDialog combines a built-in entry with an
// optional language entry into a DialogTemplate holding caption, size, font, style and items. The
// unit table fixes the rounding. At 96 dpi, x is dlu*6/4 and y is dlu*13/8, rounded half up. Other
// DPIs scale that 96-dpi pixel count by dpi/96 and round again, so 7 dlu at 120 dpi is
// 11*1.25=13.75, giving 14.
TEST(DialogUnits, BecomePixelsWithBaseUnitsSixByThirteenThenTheDpiRule) {
  const struct {
    int dlu, dpi, x, y;
  } cases[] = {
      {0, 96, 0, 0},       {1, 96, 2, 2},       {4, 96, 6, 7},       {7, 96, 11, 11},
      {8, 96, 12, 13},     {14, 96, 21, 23},    {56, 96, 84, 91},    {369, 96, 554, 600},
      {1, 120, 3, 3},      {4, 120, 8, 9},      {7, 120, 14, 14},    {8, 120, 15, 16},
      {14, 120, 26, 29},   {56, 120, 105, 114}, {369, 120, 693, 750}, {1, 144, 3, 3},
      {4, 144, 9, 11},     {7, 144, 17, 17},    {8, 144, 18, 20},    {14, 144, 32, 35},
      {56, 144, 126, 137}, {369, 144, 831, 900}, {7, 72, 11, 11},
  };
  // A DPI below 96 gives the 96-dpi result, as the 72 row shows: 7 dlu comes out as 11 on both
  // axes, not 11*0.75.
  for (const auto &c : cases) {
    EXPECT_EQ(fw::DluToPixelsX(c.dlu, c.dpi), c.x) << c.dlu << " dlu at " << c.dpi << " dpi";
    EXPECT_EQ(fw::DluToPixelsY(c.dlu, c.dpi), c.y) << c.dlu << " dlu at " << c.dpi << " dpi";
  }
  // Edges convert one by one: neighbours stay flush and sizes follow from the edges.
  EXPECT_EQ(fw::DluToPixels(QRect(7, 7, 56, 14), 96, 96), QRect(11, 11, 84, 23));
  // At 144 dpi the bottom edge at 21 dlu is 34 pixels at 96 dpi and 51 after scaling; minus the
  // top edge of 17 that leaves a height of 34, one less than the 35 that the 14-dlu height alone
  // would give.
  EXPECT_EQ(fw::DluToPixels(QRect(7, 7, 56, 14), 144, 144), QRect(17, 17, 126, 34));
  // Sizes convert as plain widths and heights: 226 dlu is 226*13/8=367.25, so 367.
  EXPECT_EQ(fw::DluToPixels(QSize(369, 226), 96, 96), QSize(554, 367));
}

// The static control has no id attribute, and its &amp; entity must reach the text as a single
// ampersand.
const char *const kBuiltIn = R"(<resources>
  <dialog id="50" caption="Fifty" size="100,60" font="MS Shell Dlg,9" style="child control">
    <control id="1" kind="button" rect="10,40,30,14" style="default tabstop">OK</control>
    <control kind="static" rect="2,2,50,8">&amp;Label</control>
    <control id="7" kind="combo" rect="2,12,50,80" style="dropdownlist sort vscroll"/>
  </dialog>
</resources>)";

TEST(DialogTemplate, ReadsKindsRectanglesStylesAndTexts) {
  fw::ResourceSet set;
  QString error;
  ASSERT_TRUE(fw::ParseResourceXml(kBuiltIn, &set, &error)) << error.toStdString();
  // With a null language entry the template comes out as the built-in dialog was parsed.
  const fw::DialogTemplate t = fw::ResolveDialog(50, set.dialogs[50], nullptr);
  EXPECT_EQ(t.caption, "Fifty");
  EXPECT_EQ(t.size, QSize(100, 60));
  EXPECT_EQ(t.fontPointSize, 9);
  // Space-separated style words become flags ORed together.
  EXPECT_EQ(t.style, fw::ds::Child | fw::ds::Control);
  ASSERT_EQ(t.items.size(), 3u);
  EXPECT_EQ(t.items[0].kind, ControlKind::Button);
  EXPECT_EQ(t.items[0].style, fw::cs::Default | fw::cs::TabStop);
  EXPECT_EQ(t.items[0].rect, QRect(10, 40, 30, 14));
  // A control without an id attribute gets IDC_STATIC.
  EXPECT_EQ(t.items[1].id, fw::IDC_STATIC);
  EXPECT_EQ(t.items[1].text, "&Label");
  EXPECT_EQ(t.items[2].style, fw::cs::DropDownList | fw::cs::Sort | fw::cs::VScroll);
  // The old text lookups see template texts too.
  EXPECT_EQ(set.dialogs[50].controls[1], "OK");
}

TEST(DialogTemplate, ALanguageReplacesTextsAndOptionallySizeAndRectangles) {
  fw::ResourceSet builtIn, language;
  ASSERT_TRUE(fw::ParseResourceXml(kBuiltIn, &builtIn));
  QString error;
  // Language controls are matched either by id or by zero-based index; here index 1 reaches the
  // static control, which has no id.
  ASSERT_TRUE(fw::ParseResourceXml(R"(<resources>
    <dialog id="50" caption="Fünfzig" size="140,60">
      <control id="1" rect="50,40,40,14">Gut</control>
      <control index="1">&amp;Beschriftung</control>
      <control id="99">nobody</control>
      <control id="7"></control>
    </dialog></resources>)", &language, &error)) << error.toStdString();
  const fw::DialogTemplate t = fw::ResolveDialog(50, builtIn.dialogs[50], &language.dialogs[50]);
  EXPECT_EQ(t.caption, QString::fromUtf8("Fünfzig"));
  EXPECT_EQ(t.size, QSize(140, 60));
  EXPECT_EQ(t.items[0].text, "Gut");
  EXPECT_EQ(t.items[0].rect, QRect(50, 40, 40, 14));
  EXPECT_EQ(t.items[0].kind, ControlKind::Button);  // kind and style stay built in
  EXPECT_EQ(t.items[0].style, fw::cs::Default | fw::cs::TabStop);
  EXPECT_EQ(t.items[1].text, "&Beschriftung");
  // A language control without a rect attribute keeps the built-in rectangle.
  EXPECT_EQ(t.items[1].rect, QRect(2, 2, 50, 8));
  EXPECT_EQ(t.items[2].text, "");

  // Texts only: size and rectangles stay.
  fw::ResourceSet textsOnly;
  // With no caption or size attribute, the language entry leaves both as built in.
  ASSERT_TRUE(fw::ParseResourceXml(R"(<resources><dialog id="50"><control id="1">Ja</control></dialog></resources>)", &textsOnly));
  const fw::DialogTemplate t2 = fw::ResolveDialog(50, builtIn.dialogs[50], &textsOnly.dialogs[50]);
  EXPECT_EQ(t2.caption, "Fifty");
  EXPECT_EQ(t2.size, QSize(100, 60));
  EXPECT_EQ(t2.items[0].text, "Ja");
  EXPECT_EQ(t2.items[0].rect, QRect(10, 40, 30, 14));
}

TEST(DialogTemplate, RefusesUnknownKindsStylesAndMalformedNumbers) {
  // Each document must be refused: an unknown kind, an unknown control style, a rect with three
  // numbers, a size that is not a number, a font with no point size, an unknown dialog style, a
  // control with neither id nor index, an id of 70000, and an element other than control.
  const char *const bad[] = {
      R"(<resources><dialog id="1" size="10,10"><control id="2" kind="slider" rect="0,0,1,1"/></dialog></resources>)",
      R"(<resources><dialog id="1" size="10,10"><control id="2" kind="edit" style="bold" rect="0,0,1,1"/></dialog></resources>)",
      R"(<resources><dialog id="1" size="10,10"><control id="2" kind="edit" rect="0,0,1"/></dialog></resources>)",
      R"(<resources><dialog id="1" size="10,x"/></resources>)",
      R"(<resources><dialog id="1" size="10,10" font="Arial"/></resources>)",
      R"(<resources><dialog id="1" size="10,10" style="round"/></resources>)",
      R"(<resources><dialog id="1"><control>text</control></dialog></resources>)",
      R"(<resources><dialog id="1"><control id="70000">text</control></dialog></resources>)",
      R"(<resources><dialog id="1"><item id="2"/></dialog></resources>)",
  };
  for (const char *xml : bad) {
    fw::ResourceSet set;
    QString error;
    EXPECT_FALSE(fw::ParseResourceXml(xml, &set, &error)) << xml;
    // Every failure message starts with "line ".
    EXPECT_TRUE(error.startsWith("line ")) << error.toStdString();
  }
}

}  // namespace
