// Visual styles of the main frame on the X server: each style chosen from the View menu moves the
// radio mark, paints the frame and the panes in its background and the view's text in its colour
// (where that reads on the view's work area), and comes back after a restart; the style byte
// limits; the System background follows desktop composition; a desktop theme change refreshes the
// colours.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/panetimeline.h"
#include "document/vorlixview.h"
#include "platform/framework/contrast.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/visualstyle.h"
#include "platform/framework/workspace.h"
#include "platform/screen/screen.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/customtheme.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;


class StylesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    savedMain = theApp.m_nMainFlags;
  }
  void TearDown() override {
    vorlix::test::CloseMainFrame();
    fw::ApplyApplicationLook(nullptr);
    fw::SetPaintManager(nullptr);
    fw::SetSystemPaletteForTesting(nullptr);
    theApp.m_nMainFlags = savedMain;
  }
  void Open(UINT styleByte) {
    theApp.m_nMainFlags = (theApp.m_nMainFlags & ~MAINFLAGS_STYLE_MASK) | styleByte;
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->InitLayout();
    frame->show();
    ASSERT_TRUE(SpinUntil([&] { return frame->isVisible() && frame->GetRecordPaneWindow(); }));
  }
  CVorlixView *View() const { return dynamic_cast<CVorlixView *>(frame->GetActiveView()); }
  // The View menu's Style submenu of the menu bar.
  QMenu *StyleMenu() const {
    for (QAction *top : frame->menuBar()->actions())
      if (QMenu *m = top->menu())
        for (QAction *a : m->actions())
          if (QMenu *sub = a->menu())
            for (QAction *item : sub->actions())
              if (item->property("fw_id").toUInt() == ID_STYLE_BLACK) return sub;
    return nullptr;
  }
  QAction *Item(QMenu *menu, UINT id) const {
    for (QAction *a : menu->actions())
      if (a->property("fw_id").toUInt() == id) return a;
    return nullptr;
  }
  // The frame's own background (what it erases to, children left out).
  QColor FrameBackground() const {
    QImage img(frame->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    frame->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    p.end();
    return img.pixelColor(img.width() / 2, img.height() / 2);
  }
  UINT savedMain = 0;
  CMainFrame *frame = nullptr;
};

TEST_F(StylesTest, EachStyleFromTheMenuMarksPaintsAndIsKeptAfterRestart) {
  struct Case {
    UINT id;
    const char *name;
  };
  for (const Case &c : {Case{ID_STYLE_BLACK, "black"}, Case{ID_STYLE_SYSTEM, "system"}, Case{ID_STYLE_BLUE, "blue"},
                        Case{ID_STYLE_SILVER, "silver"}}) {
    SCOPED_TRACE(c.name);
    Open(0);
    QMenu *menu = StyleMenu();
    ASSERT_NE(menu, nullptr);
    Item(menu, c.id)->trigger();
    const int style = int(c.id - ID_STYLE_BLACK);
    EXPECT_EQ(frame->m_nStyle, style);
    fw::UpdateMenuItems(menu, frame);
    for (UINT id = ID_STYLE_BLACK; id <= ID_STYLE_SYSTEM; ++id)
      EXPECT_EQ(Item(menu, id)->isChecked(), id == c.id) << id;

    const COLORREF bg = frame->GetBackgroundColor();
    ASSERT_NE(bg, fw::PaintManager::kNoColor);
    EXPECT_EQ(FrameBackground(), fw::ToQColor(bg));
    const fw::PaintManager *pm = fw::GetPaintManager();
    COLORREF text = 0;
    switch (style) {
      case 0: text = 0xC8C8C8; break;
      case 1:
      case 2: text = pm->GetThemeColor("DatePicker", "DayText"); break;
      default: text = pm->GetColor(fw::COLOR_WINDOW); break;
    }
    // The view's hint and status stand on the dark work area: the style's colour where it reads
    // there, else the view's light grey.
    const COLORREF viewText = fw::ContrastRatio(fw::ToQColor(text), fw::GetWorkspaceColor()) >= fw::kMinTextContrast
                                  ? text
                                  : CVorlixView::kLightText;
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->m_crText, viewText);
    ASSERT_NE(frame->GetPaneTimeline(), nullptr);
    // The Timeline pane follows; in the System style its labels keep the window colour only where
    // that reads on the workspace colour behind them.
    COLORREF timelineText = text;
    if (style == 3) {
      const COLORREF back = pm->GetColor(fw::COLOR_APPWORKSPACE);
      if (fw::ContrastRatio(fw::ToQColor(text), fw::ToQColor(back)) < fw::kMinTextContrast) {
        const QColor alt =
            fw::ReadableOn(fw::ToQColor(text), fw::ToQColor(back), fw::ToQColor(pm->GetColor(fw::COLOR_WINDOWTEXT)));
        timelineText = fw::ToColorRef(alt);
      }
    }
    EXPECT_EQ(frame->GetPaneTimeline()->m_wndTimeline.m_crText, timelineText) << "the Timeline pane follows";
    if (style < 3) {
      EXPECT_EQ(bg, pm->GetThemeColor("DockingPane", "WordPaneBackground"));
      // The Record pane's area takes the background.
      QWidget *pane = frame->GetRecordPaneWindow();
      ASSERT_TRUE(SpinUntil([&] { return pane->isVisible(); }));
      const QImage img = pane->grab().toImage();
      EXPECT_EQ(img.pixelColor(2, 2), fw::ToQColor(bg));
      EXPECT_EQ(QApplication::palette().color(QPalette::Button), pm->GetQColor(fw::COLOR_BTNFACE));
    } else {
      EXPECT_FALSE(fw::IsColorSetLookApplied());
    }
    frame->grab().save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/style-" + c.name + ".png");

    // Restart: the style byte goes to the settings and the next frame starts with it.
    frame->SaveWindowState();
    ASSERT_TRUE(theApp.SaveSettings());
    vorlix::test::CloseMainFrame();
    frame = nullptr;
    theApp.m_nMainFlags = 0x3F00;
    ASSERT_TRUE(theApp.LoadSettings());
    EXPECT_EQ(theApp.m_nMainFlags & MAINFLAGS_STYLE_MASK, UINT(style));
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_nStyle, style);
    EXPECT_EQ(frame->GetBackgroundColor(), bg);
    ASSERT_TRUE(SpinUntil([&] { return View() && View()->m_crText == viewText; })) << "view text after restart";
    vorlix::test::CloseMainFrame();
    frame = nullptr;
  }
}

TEST_F(StylesTest, StyleByteSevenStartsAsSystemAndSetStyleSevenAppliesBlack) {
  Open(7);
  EXPECT_EQ(frame->m_nStyle, 3);
  EXPECT_FALSE(fw::IsColorSetLookApplied());
  frame->SetStyle(7);
  EXPECT_EQ(frame->m_nStyle, 0);
  EXPECT_TRUE(fw::IsColorSetLookApplied());
  // The bar theme of a set style fills bars with the background.
  auto theme = frame->CreateCustomTheme();
  auto *custom = dynamic_cast<CCustomTheme *>(theme.get());
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->GetThemeId(), 6);
  EXPECT_EQ(custom->m_crBackground, frame->GetBackgroundColor());
  frame->SetStyle(3);
  EXPECT_EQ(dynamic_cast<CCustomTheme *>(frame->CreateCustomTheme().get())->GetThemeId(), 0);
}

TEST(StyleBackground, ByBarThemeAndComposition) {
  fw::PaintManager pm;
  pm.SetThemeColor("DockingPane", "WordPaneBackground", RGB(1, 2, 3));
  pm.SetThemeColor("DockingPane", "Background", RGB(4, 5, 6));
  pm.SetColor(fw::COLOR_WINDOW, RGB(7, 8, 9));
  pm.SetColor(fw::COLOR_BTNFACE, RGB(10, 11, 12));
  fw::PaintManager empty;
  const struct {
    int theme;
    const fw::PaintManager *pm;
    int composition;
    COLORREF expected;
  } cases[] = {
      {6, &pm, 1, RGB(1, 2, 3)},     {5, &pm, 0, RGB(1, 2, 3)},       {6, &empty, 1, 0xFFFFFFFF},
      {12, &pm, 1, RGB(4, 5, 6)},    {16, &pm, 0, RGB(4, 5, 6)},      {3, &pm, 1, RGB(7, 8, 9)},
      {3, &pm, 0, RGB(10, 11, 12)},  {3, &pm, -1, RGB(10, 11, 12)},   {0, &pm, 0, RGB(10, 11, 12)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StyleBackgroundColor(c.theme, *c.pm, c.composition), c.expected) << c.theme << " " << c.composition;
}

TEST_F(StylesTest, SystemBackgroundFollowsTheDisplaysComposition) {
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Base, QColor(250, 240, 230));
  pal.setColor(QPalette::Button, QColor(200, 190, 180));
  fw::SetSystemPaletteForTesting(&pal);
  Open(3);
  const bool composited = platform::screen::IsCompositingManagerRunning();
  EXPECT_EQ(frame->GetBackgroundColor(), composited ? RGB(250, 240, 230) : RGB(200, 190, 180));
}

TEST_F(StylesTest, ADesktopThemeChangeRefreshesTheViewText) {
  Open(3);
  ASSERT_NE(View(), nullptr);
  // The window colour where it reads on the view's dark work area; the view's light grey where a
  // dark desktop's window colour would not.
  QPalette pal = QApplication::palette();
  for (auto [window, text] : {std::pair{RGB(230, 240, 250), RGB(230, 240, 250)},
                              std::pair{RGB(12, 34, 56), CVorlixView::kLightText}}) {
    pal.setColor(QPalette::Base, fw::ToQColor(window));
    fw::SetSystemPaletteForTesting(&pal);
    EXPECT_TRUE(SpinUntil([&] { return View()->m_crText == text; })) << std::hex << window;
  }
  // A set style keeps its own colours through a desktop change.
  frame->SetStyle(0);
  pal.setColor(QPalette::Base, QColor(99, 88, 77));
  fw::SetSystemPaletteForTesting(&pal);
  QCoreApplication::processEvents();
  EXPECT_EQ(View()->m_crText, 0xC8C8C8u);
  EXPECT_EQ(frame->m_nStyle, 0);
}

}  // namespace
