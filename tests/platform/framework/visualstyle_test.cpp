// Built-in colour sets (every set answers the lookups the styles make, and has the character its
// name promises), colour-set text parsing, and the application look they give: the palette and
// style change, the system colours stay the desktop's, and the desktop look comes back.
#include "platform/framework/contrast.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/sliderctrl.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/visualstyle.h"
#include "support/testenv.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

struct Rgb {
  int r, g, b;
};
Rgb Split(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

TEST(ColorSets, EveryBuiltInSetAnswersTheStylesLookups) {
  const QStringList names = fw::ColorSetNames();
  ASSERT_EQ(names, QStringList({"OFFICE2010BLACK_INI", "OFFICE2010SILVER_INI", "OFFICE2010BLUE_INI"}));
  for (const QString &name : names) {
    SCOPED_TRACE(name.toStdString());
    fw::PaintManager pm;
    ASSERT_TRUE(fw::LoadColorSet(pm, name));
    for (auto [section, entry] : {std::pair{"DockingPane", "WordPaneBackground"}, std::pair{"DatePicker", "DayText"},
                                  std::pair{"DatePicker", "ControlBack"}})
      EXPECT_NE(pm.GetThemeColor(section, entry), fw::PaintManager::kNoColor) << section << "/" << entry;
  }
  // Black is dark, Silver a light grey, Blue blue.
  auto background = [](const char *name) {
    fw::PaintManager pm;
    fw::LoadColorSet(pm, name);
    return Split(pm.GetThemeColor("DockingPane", "WordPaneBackground"));
  };
  const Rgb black = background("OFFICE2010BLACK_INI"), silver = background("OFFICE2010SILVER_INI"),
            blue = background("OFFICE2010BLUE_INI");
  EXPECT_LT(black.r + black.g + black.b, 3 * 100);
  EXPECT_GT(silver.r + silver.g + silver.b, 3 * 200);
  EXPECT_LE(std::max({silver.r, silver.g, silver.b}) - std::min({silver.r, silver.g, silver.b}), 12);
  EXPECT_GT(blue.b, blue.r + 20);
  EXPECT_FALSE(fw::LoadColorSet(*std::make_unique<fw::PaintManager>(), "NO_SUCH_SET"));
}

TEST(ColorSets, TextParsingTakesRgbTriplesAndSkipsTheRest) {
  fw::PaintManager pm;
  pm.SetThemeColor("Old", "Entry", 1);
  ASSERT_TRUE(fw::LoadColorSetText(pm, "; comment\n[DockingPane]\nWordPaneBackground = 1 2 3\nBad=1 2\n"
                                       "Over=256 0 0\nWords=a b c\n[SystemColors]\nBtnFace=10 20 30\nNoSuch=1 1 1\n"
                                       "Orphan=4 5 6\n"));
  EXPECT_EQ(pm.GetThemeColor("DockingPane", "WordPaneBackground"), RGB(1, 2, 3));
  for (const char *bad : {"Bad", "Over", "Words"}) EXPECT_EQ(pm.GetThemeColor("DockingPane", bad), fw::PaintManager::kNoColor);
  EXPECT_EQ(pm.GetThemeColor("Old", "Entry"), fw::PaintManager::kNoColor) << "a load replaces the previous set";
  EXPECT_EQ(pm.GetColor(fw::COLOR_BTNFACE), RGB(10, 20, 30));
  // Nothing usable: the manager keeps what it had.
  EXPECT_FALSE(fw::LoadColorSetText(pm, "[DockingPane]\nx=1\n"));
  EXPECT_EQ(pm.GetThemeColor("DockingPane", "WordPaneBackground"), RGB(1, 2, 3));
}

class LookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override { fw::ApplyApplicationLook(nullptr); }
};

TEST_F(LookTest, ASetPaintsTheApplicationButSystemColoursStayTheDesktops) {
  const QColor desktopBase = QApplication::palette().color(QPalette::Base);
  const QString desktopStyle = QApplication::style()->metaObject()->className();
  const COLORREF window = fw::GetSysColor(fw::COLOR_WINDOW), face = fw::GetSysColor(fw::COLOR_BTNFACE);

  fw::PaintManager pm;
  ASSERT_TRUE(fw::LoadColorSet(pm, "OFFICE2010BLACK_INI"));
  fw::ApplyApplicationLook(&pm, RGB(68, 68, 68));
  EXPECT_TRUE(fw::IsColorSetLookApplied());
  EXPECT_EQ(QApplication::palette().color(QPalette::Base), pm.GetQColor(fw::COLOR_WINDOW));
  EXPECT_EQ(QApplication::palette().color(QPalette::Button), pm.GetQColor(fw::COLOR_BTNFACE));
  EXPECT_TRUE(qApp->styleSheet().contains("rgb(68, 68, 68)"));
  {
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
    qApp->setStyleSheet(sheet);
  }
  EXPECT_EQ(fw::GetSysColor(fw::COLOR_WINDOW), window);
  EXPECT_EQ(fw::GetSysColor(fw::COLOR_BTNFACE), face);
  // A desktop theme change while the set is on is read from the desktop, not from the set.
  fw::RefreshSystemColors();
  EXPECT_EQ(fw::GetSysColor(fw::COLOR_WINDOW), window);

  fw::ApplyApplicationLook(nullptr);
  EXPECT_FALSE(fw::IsColorSetLookApplied());
  EXPECT_EQ(QString(QApplication::style()->metaObject()->className()), desktopStyle);
  EXPECT_EQ(QApplication::palette().color(QPalette::Base), desktopBase);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// A disabled slider (the player's volume while the live preview shows) must look disabled in every
// style: its picture differs from the enabled one and the filled groove turns grey. Pictures of
// both, enabled above disabled, are kept as slider-enabled-disabled-<set>.png.
TEST_F(LookTest, ADisabledSliderLooksDisabledInEverySet) {
  for (const char *set : {"OFFICE2010BLACK_INI", "OFFICE2010SILVER_INI", "OFFICE2010BLUE_INI", ""}) {
    SCOPED_TRACE(set);
    fw::PaintManager pm;
    if (*set) {
      ASSERT_TRUE(fw::LoadColorSet(pm, set));
      fw::ApplyApplicationLook(&pm, pm.GetThemeColor("DockingPane", "WordPaneBackground"));
    } else {
      fw::ApplyApplicationLook(nullptr);
    }
    fw::SliderCtrl slider;
    slider.setTickPosition(QSlider::NoTicks);
    slider.SetRange(0, 100);
    slider.SetPos(60);
    slider.resize(100, slider.sizeHint().height());
    const QImage enabled = slider.grab().toImage();
    slider.setEnabled(false);
    const QImage disabled = slider.grab().toImage();
    ASSERT_EQ(enabled.size(), disabled.size());
    {
      QImage both(enabled.width(), enabled.height() * 2, QImage::Format_RGB32);
      QPainter p(&both);
      p.drawImage(0, 0, enabled);
      p.drawImage(0, enabled.height(), disabled);
      p.end();
      both.scaled(both.size() * 4).save(QString::fromStdString(vorlix::test::ArtifactDir() + "/slider-enabled-disabled-" +
                                                              (*set ? set : "SYSTEM") + ".png"));
    }
    int differ = 0;
    for (int y = 0; y < enabled.height(); ++y)
      for (int x = 0; x < enabled.width(); ++x) differ += enabled.pixel(x, y) != disabled.pixel(x, y);
    const int all = enabled.width() * enabled.height();
    EXPECT_GE(differ * 10, all) << differ << " of " << all << " pixels differ";
    // The filled part of the groove (left of the handle) loses its highlight colour.
    const QPoint fill(enabled.width() / 4, enabled.height() / 2);
    EXPECT_GT(QColor(enabled.pixel(fill)).hslSaturation(), 60);
    EXPECT_LT(QColor(disabled.pixel(fill)).hslSaturation(), 20);
  }
}

}  // namespace
