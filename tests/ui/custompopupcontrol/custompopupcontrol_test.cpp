// The pop-up controls' glyph and the colour control's swatch, read back from their pictures.
#include "platform/framework/dpi.h"
#include "platform/framework/icons.h"
#include "platform/framework/toolbar.h"
#include "support/testenv.h"
#include "ui/custompopupcontrol.h"

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Grabbing widgets needs a GUI application and a display, so each test is skipped without one.
class CustomPopupControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
};

// 16 px wide, 17 px from the right and the bottom, scaled. At 144 dpi, 17 × 1.5 = 25.5 shows as
// 26.
TEST_F(CustomPopupControl, GlyphSitsInTheCorner) {
  const QRect glyph = fw::DropDownGlyphRect(QRect(0, 0, 100, 80));
  EXPECT_EQ(glyph.width(), fw::ScaleX(16));
  EXPECT_EQ(100 - glyph.left(), fw::ScaleX(17));
  EXPECT_EQ(80 - glyph.top(), fw::ScaleY(17));
  if (fw::SystemDpiX() == 144) {
    EXPECT_EQ(glyph.width(), 24);
    EXPECT_EQ(100 - glyph.left(), 26);
  }
  // Enabled and disabled controls show icons 144 and 145.
  CCustomPopupControl c;
  c.resize(fw::ScaleX(40), fw::ScaleY(40));
  const QRect r = fw::DropDownGlyphRect(c.rect());
  for (bool enabled : {true, false}) {
    c.setEnabled(enabled);
    // Cropped to the glyph rectangle, so icon pixel (x, y) lines up with shot pixel (x, y).
    const QImage shot = c.grab().toImage().copy(r);
    QImage expected(r.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    const QImage icon =
        fw::IconPixmap(enabled ? fw::IDI_DROPDOWN : fw::IDI_DROPDOWN_DISABLED, r.width()).toImage();
    // Every opaque pixel of the icon shows as it is.
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x)
        if (qAlpha(icon.pixel(x, y)) == 255) {
          ++opaque;
          // Only RGB is compared. Partly transparent icon pixels blend with the background, so
          // they are left out.
          EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, icon.pixel(x, y) & 0xFFFFFF) << enabled << " " << x << "," << y;
        }
    // Makes sure an empty or transparent icon cannot pass without checking anything.
    EXPECT_GT(opaque, 5);
  }
}

TEST_F(CustomPopupControl, ColourSwatchNoColourAndDisabled) {
  CCustomColorControl c;
  c.setIconSize(QSize(20, 20));
  c.resize(30, 30);
  const QRect s = c.SwatchRect();
  EXPECT_EQ(s, QRect(8, 8, 14, 14));
  // Each call grabs again, so a change to m_clrColor shows without an explicit update.
  auto pixel = [&](QPoint p) { return c.grab().toImage().pixel(p) & 0xFFFFFF; };
  c.m_clrColor = RGB(0x12, 0x34, 0x56);
  EXPECT_EQ(pixel(s.center()), 0x123456u);
  EXPECT_EQ(pixel(s.topLeft()), 0x000000u);
  // The no-colour value: the frame turns grey and a red line crosses the white swatch.
  c.m_clrColor = 0xFFFFFFFF;
  EXPECT_EQ(pixel(s.topLeft()), 0xA0A0A0u);
  // The red line runs through the middle; the corner away from it stays white.
  EXPECT_EQ(qRed(pixel(s.center())), 255);
  EXPECT_LT(qGreen(pixel(s.center())), 80);
  EXPECT_EQ(pixel(s.topLeft() + QPoint(2, 2)), 0xFFFFFFu);
  c.setEnabled(false);
  // Disabled, the whole inside turns flat grey, the red line included.
  EXPECT_EQ(pixel(s.center()), 0xB4B4B4u);
  EXPECT_EQ(pixel(s.topLeft()), 0xA0A0A0u);
}

TEST_F(CustomPopupControl, CloneKeepsTheControlButNotTheColour) {
  CCustomColorControl c;
  c.SetID(32801);
  c.setToolTip("Region");
  QMenu menu;
  menu.addAction("Custom");
  c.setMenu(&menu);
  c.m_clrColor = RGB(1, 2, 3);
  // TRUE copies the id, tooltip and menu but resets the colour to 0; FALSE leaves the copy without
  // a menu.
  std::unique_ptr<CCustomPopupControl> copy(c.Clone(TRUE));
  auto *colour = dynamic_cast<CCustomColorControl *>(copy.get());
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->m_clrColor, 0u);
  EXPECT_EQ(colour->GetID(), 32801u);
  EXPECT_EQ(colour->toolTip(), "Region");
  ASSERT_NE(colour->menu(), nullptr);
  EXPECT_EQ(colour->menu()->actions().size(), 1);
  std::unique_ptr<CCustomPopupControl> shallow(c.Clone(FALSE));
  EXPECT_EQ(shallow->menu(), nullptr);
}

}  // namespace
