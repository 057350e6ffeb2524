// System colours by index from the desktop palette, the message font, the capture on a theme
// change (which reaches the main window as WM_THEMECHANGED), and the paint manager's overrides.
#include "platform/framework/framewnd.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

// A palette where every role has its own colour, so a lookup can only match through its role.
QPalette DistinctPalette() {
  QPalette pal;
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r)
      pal.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r), QColor(10 + r * 7, 20 + g * 60, 200 - r * 5));
  return pal;
}

// A COLORREF keeps red in its low byte (0x00BBGGRR), written out here as numbers. Lopsided colours
// (pure red, pure blue) show a red/blue swap that a grey hides; every test that works out an
// expected colour with fw::ToQColor leans on this pair.
TEST(ColorRefAndQColor, RedIsTheLowByteEitherWay) {
  const struct {
    COLORREF ref;
    QColor color;
  } cases[] = {
      {0x000000FF, QColor(255, 0, 0)},
      {0x00FF0000, QColor(0, 0, 255)},
      {0x0000FF00, QColor(0, 255, 0)},
      {0x00123456, QColor(0x56, 0x34, 0x12)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fw::ToQColor(c.ref).name().toStdString(), c.color.name().toStdString())
        << "COLORREF 0x" << std::hex << c.ref;
    EXPECT_EQ(fw::ToColorRef(c.color), c.ref) << c.color.name().toStdString();
  }
  // The QColor is opaque; going back drops the alpha.
  EXPECT_EQ(fw::ToQColor(0x000000FF).alpha(), 255);
  EXPECT_EQ(fw::ToColorRef(QColor(255, 0, 0, 40)), COLORREF(0x000000FF));
}

class SysColors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  void TearDown() override { fw::SetSystemPaletteForTesting(nullptr); }
};

TEST_F(SysColors, EachIndexReadsItsPaletteRole) {
  const QPalette pal = DistinctPalette();
  fw::SetSystemPaletteForTesting(&pal);
  const struct {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
  } cases[] = {
      {fw::COLOR_WINDOW, QPalette::Active, QPalette::Base},
      {fw::COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
      {fw::COLOR_BTNFACE, QPalette::Active, QPalette::Button},
      {fw::COLOR_3DFACE, QPalette::Active, QPalette::Button},
      {fw::COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
      {fw::COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
      {fw::COLOR_APPWORKSPACE, QPalette::Active, QPalette::Dark},
      {fw::COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
      {fw::COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
      {fw::COLOR_MENU, QPalette::Active, QPalette::Window},
      {fw::COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
      {fw::COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
      {fw::COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
      {fw::COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
      {fw::COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
      {fw::COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
      {fw::COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
      {fw::COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
  };
  for (const auto &c : cases) {
    const QColor want = pal.color(c.group, c.role);
    EXPECT_EQ(fw::GetSysColor(c.index), RGB(BYTE(want.red()), BYTE(want.green()), BYTE(want.blue()))) << c.index;
    EXPECT_EQ(fw::SysColor(c.index), want) << c.index;
  }
  // The index numbers are the system's.
  EXPECT_EQ(fw::COLOR_WINDOW, 5);
  EXPECT_EQ(fw::COLOR_APPWORKSPACE, 12);
  EXPECT_EQ(fw::COLOR_BTNFACE, 15);
  EXPECT_EQ(fw::COLOR_GRAYTEXT, 17);
  EXPECT_EQ(fw::COLOR_BTNTEXT, 18);
  // Every defined index answers; gaps and out-of-range indices give black.
  for (int i = 0; i <= fw::COLOR_MENUBAR; ++i) EXPECT_EQ(fw::IsSysColorIndex(i), i != 25) << i;
  for (int i : {-1, 25, 31, 1000}) EXPECT_EQ(fw::GetSysColor(i), 0u) << i;
}

class ThemeFrame : public fw::FrameWnd {
 public:
  int themeChanges = 0;
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == fw::WM_THEMECHANGED) ++themeChanges;
    return fw::FrameWnd::OnMessage(msg, w, l);
  }
};

TEST_F(SysColors, AThemeChangeCapturesAgainAndTellsTheMainWindow) {
  static fw::WinApp *app = new fw::WinApp;
  auto *frame = new ThemeFrame;
  app->m_pMainWnd = frame;
  fw::RefreshSystemColors();  // what the application does at start
  const QPalette original = QApplication::palette();
  QPalette pal = original;
  pal.setColor(QPalette::Base, QColor(1, 2, 3));
  QApplication::setPalette(pal);  // what the desktop does on a theme change
  EXPECT_TRUE(SpinUntil([&] { return frame->themeChanges > 0; }, 10000));
  EXPECT_EQ(fw::GetSysColor(fw::COLOR_WINDOW), RGB(1, 2, 3));
  QApplication::setPalette(original);
  EXPECT_TRUE(SpinUntil([&] { return fw::GetSysColor(fw::COLOR_WINDOW) != RGB(1, 2, 3); }, 10000));
  app->m_pMainWnd = nullptr;
  delete frame;
}

TEST_F(SysColors, TheMessageFontIsTheDesktopsGeneralFont) {
  const QFont f = fw::GetMessageFont();
  EXPECT_EQ(f.family(), QApplication::font().family());
  // Its pixel height at this screen's DPI: what a font record's height holds.
  const int h = fw::GetMessageFontHeight();
  EXPECT_GT(h, 6);
  EXPECT_NEAR(h, QFontInfo(f).pixelSize(), 1);
}

TEST_F(SysColors, ThePaintManagerDefaultsToSystemColoursAndTakesAStylesColours) {
  fw::SetPaintManager(nullptr);
  fw::PaintManager *pm = fw::GetPaintManager();
  EXPECT_EQ(pm->GetColor(fw::COLOR_APPWORKSPACE), fw::GetSysColor(fw::COLOR_APPWORKSPACE));
  pm->SetColor(fw::COLOR_APPWORKSPACE, RGB(0x56, 0x56, 0x56));
  EXPECT_EQ(pm->GetColor(fw::COLOR_APPWORKSPACE), RGB(0x56, 0x56, 0x56));
  EXPECT_EQ(pm->GetColor(fw::COLOR_WINDOW), fw::GetSysColor(fw::COLOR_WINDOW));
  EXPECT_EQ(pm->GetThemeColor("DatePicker", "DayText"), fw::PaintManager::kNoColor);
  pm->SetThemeColor("DatePicker", "DayText", RGB(1, 2, 3));
  EXPECT_EQ(pm->GetThemeColor("DatePicker", "DayText"), RGB(1, 2, 3));
  pm->ResetColors();
  EXPECT_EQ(pm->GetColor(fw::COLOR_APPWORKSPACE), fw::GetSysColor(fw::COLOR_APPWORKSPACE));

  // A style's manager that fills bars with its background colour.
  QWidget bar;
  bar.resize(40, 20);
  fw::SolidBarPaintManager solid(RGB(0x20, 0x40, 0x60));
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  EXPECT_TRUE(solid.FillBarBackground(p, &bar));
  EXPECT_FALSE(fw::GetPaintManager()->FillBarBackground(p, &bar));  // the default leaves it to the style
  p.end();
  EXPECT_EQ(img.pixelColor(39, 19), QColor(0x20, 0x40, 0x60));
}

}  // namespace
