// The effect and watermark pages on a bare parent that has only the Apply button (1002): what
// typing, leaving an edit, trackbar moves, the colour and font dialogs and the eyedropper do to
// the controls and to Apply, and what the pages collect. Also the font dialog's conversions, a
// pixel the eyedropper cannot read, effects prepared while Apply rewrites the options, and a
// colour button in a process of its own against Qt's shared settings file.
#include "app/vorlixapp.h"
#include "engine/videoeffects.h"
#include "platform/framework/button.h"
#include "platform/framework/colordialog.h"
#include "platform/framework/edit.h"
#include "platform/framework/fontdialog.h"
#include "platform/framework/icons.h"
#include "platform/base/mathutil.h"
#include "platform/framework/sliderctrl.h"
#include "platform/screen/screen.h"
#include "support/confighome.h"
#include "support/dialogcheck.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "ui/colorbutton.h"
#include "ui/colorpicker.h"
#include "ui/pageanimate.h"
#include "ui/pagecursor.h"
#include "ui/pageeffects.h"
#include "ui/pagehighlight.h"
#include "ui/pagewatermark.h"
#include "ui/settingsdlg.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFile>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using vorlix::test::SpinUntil;

std::string Art(const char *name) { return vorlix::test::ArtifactDir() + "/" + name; }

// The Preferences dialog's template without its pages: tree, page area, OK, Cancel and Apply.
class BareParent : public fw::Dialog {
 public:
  BareParent() : fw::Dialog(IDD_SETTINGS) {}
};

class EffectPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    saved_ = theApp.m_effects;
    savedDefaults_ = theApp.m_nDefaults;
    parent_ = std::make_unique<BareParent>();
    ASSERT_TRUE(parent_->Create(nullptr));
    parent_->move(40, 40);
    parent_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
  }
  void TearDown() override {
    fw::SetColorDialogHook({});
    fw::SetFontDialogHook({});
    parent_.reset();
    theApp.m_effects = saved_;
    theApp.m_nDefaults = savedDefaults_;
  }

  // Creates `page` in the bare parent's page area, shown; Apply starts disabled.
  void Open(CSettingsPage &page) {
    ASSERT_TRUE(page.Create(parent_.get()));
    page.move(parent_->GetDlgItem(IDC_SETTINGS_PAGEAREA)->geometry().topLeft());
    page.show();
    Apply()->setEnabled(false);
    QCoreApplication::processEvents();
  }
  QWidget *Apply() const { return parent_->GetDlgItem(IDC_SETTINGS_APPLY); }
  bool ApplyOn() const { return Apply()->isEnabled(); }

  static void Type(fw::Dialog &page, UINT id, const char *text) {
    auto *e = page.GetDlgItemAs<fw::Edit>(id);
    ASSERT_NE(e, nullptr) << id;
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromLatin1(text));
  }
  // Takes the focus away from the edit (EN_KILLFOCUS).
  static void Leave(fw::Dialog &page, UINT id) {
    // The focus event itself: the test display has no window manager to activate the window.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(page.GetDlgItemAs<fw::Edit>(id), &out);
  }
  static fw::SliderCtrl *Track(fw::Dialog &page, UINT id) { return page.GetDlgItemAs<fw::SliderCtrl>(id); }

  void Shot(QWidget &w, const char *name) { EXPECT_TRUE(w.grab().save(QString::fromStdString(Art(name)))); }

  EFFECT_SETTINGS saved_;
  UINT savedDefaults_ = 0;
  std::unique_ptr<BareParent> parent_;
};

TEST_F(EffectPagesTest, HighlightNumberEditsTrackbarsAndCollection) {
  theApp.m_effects.nHlSize = 70;
  theApp.m_effects.nHlOpacity = 40;
  theApp.m_effects.crHlColor = RGB(255, 255, 0);
  CPageHighlight page;
  Open(page);
  EXPECT_EQ(page.GetDlgItemText(1191).toStdString(), "70");
  EXPECT_EQ(Track(page, 1190)->GetPos(), 70);
  EXPECT_EQ(page.GetDlgItemText(1195).toStdString(), "FFFF00");
  EXPECT_EQ(page.m_btnColor.m_crColor, RGB(255, 255, 0));
  EXPECT_FALSE(ApplyOn()) << "opening is no change";

  // Silent sets notify nothing.
  Track(page, 1190)->SetPos(120);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ApplyOn());
  EXPECT_EQ(page.GetDlgItemText(1191).toStdString(), "70");

  struct Case {
    UINT edit, track;
    const char *typed;
    int pos;
    const char *left;
  } cases[] = {{1191, 1190, "250", 200, "200"}, {1191, 1190, "5", 10, "10"}, {1191, 1190, "", 10, "10"},
               {1193, 1192, "-3", 100, "100"}};
  for (const Case &c : cases) {
    Apply()->setEnabled(false);
    Type(page, c.edit, c.typed);
    EXPECT_EQ(Track(page, c.track)->GetPos(), c.pos) << c.typed;
    EXPECT_EQ(page.GetDlgItemText(c.edit).toStdString(), c.typed) << "the edit keeps what was typed";
    EXPECT_TRUE(ApplyOn()) << c.typed;
    Apply()->setEnabled(false);
    Leave(page, c.edit);
    EXPECT_EQ(page.GetDlgItemText(c.edit).toStdString(), c.left);
    EXPECT_FALSE(ApplyOn()) << "leaving the edit does not touch Apply";
  }

  // A user's key on the trackbar rewrites both edits and enables Apply.
  Apply()->setEnabled(false);
  Track(page, 1190)->setFocus();
  QTest::keyClick(Track(page, 1190), Qt::Key_Right);
  EXPECT_EQ(page.GetDlgItemText(1191).toInt(), Track(page, 1190)->GetPos());
  EXPECT_EQ(page.GetDlgItemText(1193).toInt(), Track(page, 1192)->GetPos());
  EXPECT_TRUE(ApplyOn());

  // Colour text: FF is blue; leaving rewrites the six digits; empty is black.
  Type(page, 1195, "FF");
  EXPECT_EQ(page.m_btnColor.m_crColor, COLORREF(0xFF0000));
  Leave(page, 1195);
  EXPECT_EQ(page.GetDlgItemText(1195).toStdString(), "0000FF");
  Type(page, 1195, "0xff00");  // six characters at most
  EXPECT_EQ(page.m_btnColor.m_crColor, COLORREF(0x00FF00));

  const int size = Track(page, 1190)->GetPos();
  page.Apply();
  EXPECT_EQ(theApp.m_effects.nHlSize, size);
  EXPECT_EQ(theApp.m_effects.nHlOpacity, 100);
  EXPECT_EQ(theApp.m_effects.crHlColor, COLORREF(0x00FF00));
  Shot(page, "page_highlight.png");
}

TEST_F(EffectPagesTest, CursorAndAnimatePagesCollectTheirValues) {
  theApp.m_effects.nCursorZoom = 2;
  theApp.m_effects.nAniSize = 56;
  theApp.m_effects.crLbColor = RGB(255, 0, 0);
  theApp.m_effects.crRbColor = RGB(0, 0, 255);
  CPageCursor cursor;
  Open(cursor);
  EXPECT_EQ(cursor.GetDlgItemText(1181).toStdString(), "2");
  Type(cursor, 1181, "-3");
  EXPECT_EQ(Track(cursor, 1180)->GetPos(), 1);
  EXPECT_TRUE(ApplyOn());
  Type(cursor, 1181, "9");
  cursor.Apply();
  EXPECT_EQ(theApp.m_effects.nCursorZoom, 4);
  Shot(cursor, "page_cursor.png");
  cursor.hide();

  CPageAnimate ani;
  Open(ani);
  EXPECT_EQ(ani.GetDlgItemText(1201).toStdString(), "FF0000");
  EXPECT_EQ(ani.GetDlgItemText(1204).toStdString(), "0000FF");
  // A picked colour: another id is ignored, an equal colour changes nothing, a new one is taken.
  ani.SendMessage(WM_COLOR_PICKED, 1196, LPARAM(RGB(1, 2, 3)));
  ani.SendMessage(WM_COLOR_PICKED, 1202, LPARAM(RGB(255, 0, 0)));
  EXPECT_FALSE(ApplyOn());
  ani.SendMessage(WM_COLOR_PICKED, 1205, LPARAM(RGB(0x12, 0x34, 0x56)));
  EXPECT_TRUE(ApplyOn());
  EXPECT_EQ(ani.GetDlgItemText(1204).toStdString(), "123456");
  EXPECT_EQ(ani.m_btnLeftColor.m_crColor, RGB(255, 0, 0));
  Type(ani, 1207, "300");
  ani.Apply();
  EXPECT_EQ(theApp.m_effects.nAniSize, 200);
  EXPECT_EQ(theApp.m_effects.crRbColor, RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(theApp.m_effects.crLbColor, RGB(255, 0, 0));
  Shot(ani, "page_animate.png");
}

TEST_F(EffectPagesTest, RememberDisablesTheDefaultBoxesWhichAreStillCollected) {
  theApp.m_nDefaults = DEFAULTS_REMEMBER | EFFECT_CURSOR | EFFECT_WATERMARK;
  CPageEffects page;
  Open(page);
  EXPECT_EQ(page.IsDlgButtonChecked(1160), UINT(fw::BST_CHECKED));
  for (UINT id = 1162; id <= 1165; ++id) EXPECT_FALSE(page.GetDlgItem(id)->isEnabled()) << id;
  EXPECT_EQ(page.IsDlgButtonChecked(1165), UINT(fw::BST_CHECKED));
  page.Apply();
  EXPECT_EQ(theApp.m_nDefaults, DEFAULTS_REMEMBER | EFFECT_CURSOR | EFFECT_WATERMARK);

  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1161), Qt::LeftButton);
  EXPECT_TRUE(ApplyOn());
  for (UINT id = 1162; id <= 1165; ++id) EXPECT_TRUE(page.GetDlgItem(id)->isEnabled()) << id;
  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1163), Qt::LeftButton);
  page.Apply();
  EXPECT_EQ(theApp.m_nDefaults, EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_WATERMARK);
  EXPECT_TRUE(vorlix::test::ClippedTexts(&page).empty());
  Shot(page, "page_effects.png");
}

TEST_F(EffectPagesTest, WatermarkDefaultsPlacementAndCollection) {
  theApp.m_effects = EFFECT_SETTINGS();
  CPageWatermark page;
  Open(page);
  EXPECT_EQ(page.IsDlgButtonChecked(1221), UINT(fw::BST_CHECKED));
  EXPECT_TRUE(page.GetDlgItem(1224)->isEnabled());
  EXPECT_TRUE(page.GetDlgItem(1225)->isEnabled());
  EXPECT_FALSE(page.GetDlgItem(1222)->isEnabled());
  EXPECT_FALSE(page.GetDlgItem(1223)->isEnabled());
  EXPECT_EQ(page.GetCheckedRadioButton(1308, 1316), 1316);
  Shot(page, "page_watermark.png");

  Apply()->setEnabled(false);
  Type(page, 1227, "150");
  EXPECT_EQ(Track(page, 1226)->GetPos(), 100);
  Leave(page, 1227);
  EXPECT_EQ(page.GetDlgItemText(1227).toStdString(), "100");
  Type(page, 1230, "-5");
  EXPECT_EQ(Track(page, 1229)->GetPos(), 0);

  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1220), Qt::LeftButton);
  EXPECT_FALSE(page.GetDlgItem(1224)->isEnabled());
  Type(page, 1222, "/no/such/file.png");
  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1309), Qt::LeftButton);
  page.Apply();
  EXPECT_EQ(theApp.m_effects.nStFlags, DWORD(ST_TOP));
  EXPECT_EQ(theApp.m_effects.strStFile.toStdString(), "/no/such/file.png");
  EXPECT_EQ(theApp.m_effects.strStText, EFFECT_SETTINGS().strStText) << "the text is kept";
  EXPECT_EQ(theApp.m_effects.nStOpacity, 100);

  // None checked: bottom right. Both top and bottom: the top row.
  for (UINT id = 1308; id <= 1316; ++id) page.CheckDlgButton(id, fw::BST_UNCHECKED);
  page.Apply();
  EXPECT_EQ(theApp.m_effects.nStFlags, DWORD(ST_BOTTOM | ST_RIGHT));

  CPageWatermark both;
  theApp.m_effects.nStFlags = ST_TEXT | ST_TOP | ST_BOTTOM;
  page.hide();
  Open(both);
  EXPECT_EQ(both.GetCheckedRadioButton(1308, 1316), 1309);
  both.Apply();
  EXPECT_EQ(theApp.m_effects.nStFlags, DWORD(ST_TEXT | ST_TOP));
}

TEST_F(EffectPagesTest, ColorDialogCancelKeepsConfirmUpdatesAndCustomColorsAreShared) {
  theApp.m_effects.crHlColor = RGB(255, 255, 0);
  CPageHighlight page;
  Open(page);
  for (COLORREF &c : CColorButton::s_crCustomColors) EXPECT_EQ(c, COLORREF(0xFFFFFF)) << "white at start";

  // The real dialog, driven in-process: a custom colour is set, then the user cancels.
  fw::SetColorDialogHook([&](QColorDialog &d) {
    d.show();
    EXPECT_TRUE(SpinUntil([&] { return d.isVisible(); }));
    EXPECT_EQ(d.currentColor(), QColor(255, 255, 0));
    d.setCustomColor(0, QColor(0x11, 0x22, 0x33));
    d.setCurrentColor(QColor(0, 0, 255));
    Shot(d, "dialog_color.png");
    d.reject();
    return int(platform::IDCANCEL);
  });
  QTest::mouseClick(&page.m_btnColor, Qt::LeftButton);
  EXPECT_EQ(page.m_btnColor.m_crColor, RGB(255, 255, 0));
  EXPECT_EQ(page.GetDlgItemText(1195).toStdString(), "FFFF00");
  EXPECT_FALSE(ApplyOn());
  EXPECT_EQ(CColorButton::s_crCustomColors[0], RGB(0x11, 0x22, 0x33));

  // Confirmed on another page: the custom colour is offered there too.
  CPageAnimate ani;
  Open(ani);
  fw::SetColorDialogHook([&](QColorDialog &d) {
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0x11, 0x22, 0x33));
    d.setCurrentColor(QColor(0x11, 0x22, 0x33));
    return int(platform::IDOK);
  });
  QTest::mouseClick(&ani.m_btnRightColor, Qt::LeftButton);
  EXPECT_EQ(ani.m_btnRightColor.m_crColor, RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(ani.GetDlgItemText(1204).toStdString(), "112233");
  EXPECT_TRUE(ApplyOn());
  // The swatch paints its colour inside a black frame.
  const QImage img = ani.m_btnRightColor.grab().toImage();
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(ani.m_btnRightColor.cursor().shape(), fw::LoadCursorImage(fw::IDC_HAND).shape());
  std::fill(std::begin(CColorButton::s_crCustomColors), std::end(CColorButton::s_crCustomColors), 0xFFFFFF);
}

TEST_F(EffectPagesTest, FontDialogConvertsLogFontsAndFeedsTheWatermarkFont) {
  // LOGFONT <-> QFont at 96 and 144 dpi.
  for (int dpi : {96, 144}) {
    fw::LOGFONT lf;
    lf.lfHeight = -platform::MulDiv(28, dpi, 72);
    lf.lfWeight = 600;
    lf.lfItalic = 1;
    lf.lfFaceName = QStringLiteral("DejaVu Sans");
    const QFont f = fw::FontFromLogFont(lf, dpi);
    EXPECT_EQ(f.pointSize(), 28) << dpi;
    EXPECT_EQ(f.weight(), QFont::DemiBold);
    EXPECT_TRUE(f.italic());
    const fw::LOGFONT back = fw::LogFontFromFont(f, dpi);
    EXPECT_EQ(back.lfHeight, lf.lfHeight) << dpi;
    EXPECT_EQ(back.lfWeight, 600);
    EXPECT_EQ(back.lfFaceName.toStdString(), "DejaVu Sans");
  }

  theApp.m_effects = EFFECT_SETTINGS();
  CPageWatermark page;
  Open(page);
  fw::SetFontDialogHook([&](QWidget &dlg, QFontDialog &fonts, QFont &, COLORREF &color) {
    EXPECT_EQ(fonts.currentFont().pointSize(), 48);
    EXPECT_EQ(color, RGB(128, 128, 128));
    dlg.show();
    EXPECT_TRUE(SpinUntil([&] { return dlg.isVisible(); }));
    Shot(dlg, "dialog_font.png");
    return int(platform::IDCANCEL);
  });
  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1225), Qt::LeftButton);
  EXPECT_FALSE(ApplyOn());
  EXPECT_EQ(page.m_nFontSize, 48);

  fw::SetFontDialogHook([&](QWidget &, QFontDialog &, QFont &font, COLORREF &color) {
    // What the chooser answers when the user picks 10.5 pt semibold underlined.
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPointSizeF(10.5);
    f.setWeight(QFont::DemiBold);
    f.setUnderline(true);
    font = f;
    color = RGB(0, 0, 255);
    return int(platform::IDOK);
  });
  QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1225), Qt::LeftButton);
  EXPECT_TRUE(ApplyOn());
  EXPECT_EQ(page.m_nFontSize, 10);
  EXPECT_EQ(page.m_nFontStyle, DWORD(1 | 4));
  EXPECT_EQ(page.m_crFontColor, RGB(0, 0, 255));
  EXPECT_EQ(page.m_strFontFace.toStdString(), "DejaVu Serif");
  page.Apply();
  EXPECT_EQ(theApp.m_effects.strStTextFont.toStdString(), "DejaVu Serif");
  EXPECT_EQ(theApp.m_effects.nStTextSize, 10);
  EXPECT_EQ(theApp.m_effects.nStTextStyle, 1 | 4);
  EXPECT_EQ(theApp.m_effects.crStTextColor, RGB(0, 0, 255));
}

// The user types a size with a decimal into the font dialog's Size field: the dialog takes it as
// it reads (10.5 pt, reported as 105 tenths) and the page keeps whole points, rounded down.
TEST_F(EffectPagesTest, ADecimalSizeTypedInTheFontDialogIsKeptInWholePointsRoundedDown) {
  const struct {
    const char *typed;
    double shownPt;
    int stored;
  } cases[] = {{"10.5", 10.5, 10}, {"12", 12, 12}, {"7.9", 7.9, 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    theApp.m_effects = EFFECT_SETTINGS();
    CPageWatermark page;
    Open(page);
    QString fieldText;
    fw::SetFontDialogHook([&](QWidget &, QFontDialog &fonts, QFont &font, COLORREF &) {
      QLineEdit *size = nullptr;
      for (QLineEdit *e : fonts.findChildren<QLineEdit *>())
        if (e->text() == QString::number(fonts.currentFont().pointSize())) size = e;
      EXPECT_NE(size, nullptr);
      if (!size) return int(platform::IDCANCEL);
      size->setFocus();
      size->selectAll();
      QTest::keyClicks(size, QString::fromLatin1(c.typed));
      fieldText = size->text();
      EXPECT_NEAR(fonts.currentFont().pointSizeF(), c.shownPt, 0.01);
      font = fonts.currentFont();  // what OK takes
      return int(platform::IDOK);
    });
    QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1225), Qt::LeftButton);
    EXPECT_EQ(fieldText.toStdString(), c.typed);
    EXPECT_EQ(page.m_nFontSize, c.stored);
  }
}

// A face kept by name that is not installed (the default "Arial", or any unknown name) opens the
// font dialog on the family the font system draws it with, bold still bold; OK stores that
// family and the weight. Until then the stored name draws as that family does.
TEST_F(EffectPagesTest, FontDialogOpensASubstitutedFaceAsItIsDrawn) {
  for (const char *face : {"Arial", "Vorlix No Such Face"}) {
    SCOPED_TRACE(face);
    if (QFontDatabase::families().contains(QString::fromLatin1(face))) continue;  // installed: nothing substituted
    QFont asked{QString::fromLatin1(face)};
    asked.setBold(true);
    const QString drawn = QFontInfo(asked).family();
    ASSERT_FALSE(drawn.isEmpty());
    ASSERT_TRUE(QFontDatabase::families().contains(drawn)) << drawn.toStdString();
    QFont direct{drawn};
    direct.setBold(true);
    EXPECT_EQ(QFontInfo(direct).styleName(), QFontInfo(asked).styleName()) << "the kept name draws as its substitute";

    theApp.m_effects = EFFECT_SETTINGS();
    theApp.m_effects.strStTextFont = QString::fromLatin1(face);
    theApp.m_effects.nStTextStyle = 1 | 2;  // bold italic
    theApp.m_effects.nStTextSize = 36;
    CPageWatermark page;
    Open(page);
    QString openedOn, styleShown;
    fw::SetFontDialogHook([&](QWidget &, QFontDialog &fonts, QFont &, COLORREF &) {
      const QFont f = fonts.currentFont();
      openedOn = f.family();
      styleShown = QFontDatabase::styleString(f);
      EXPECT_EQ(f.pointSize(), 36);
      EXPECT_GT(f.weight(), QFont::Normal);
      EXPECT_TRUE(f.italic());
      return int(platform::IDOK);  // confirmed as shown
    });
    QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1225), Qt::LeftButton);
    EXPECT_EQ(openedOn, drawn);
    EXPECT_TRUE(styleShown.contains(QLatin1String("Bold"))) << styleShown.toStdString();
    page.Apply();
    EXPECT_EQ(theApp.m_effects.strStTextFont, drawn);
    EXPECT_EQ(theApp.m_effects.nStTextStyle, 1 | 2);
    EXPECT_EQ(theApp.m_effects.nStTextSize, 36);
  }
}

// A stored font opens the font dialog on the face of its family that draws its weight and slant,
// whatever the family calls that face (DejaVu's regular face is "Book" and its slanted one
// "Oblique", Liberation's "Regular" and "Italic"), and OK without a change stores what was stored.
// Before, DejaVu Sans at regular weight opened on "Oblique" and an untouched OK stored italic, and
// DejaVu Sans Condensed opened on "Bold Oblique".
TEST_F(EffectPagesTest, TheFontDialogOpensOnTheStoredFaceAndAnUntouchedOkKeepsIt) {
  for (const char *family : {"DejaVu Sans", "DejaVu Sans Condensed", "DejaVu Serif", "DejaVu Sans Mono", "Liberation Sans"}) {
    ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(family))) << family << " is not installed";
    for (const DWORD style : {0u, 1u, 2u, 3u}) {  // bold 1, italic 2
      SCOPED_TRACE(std::string(family) + " style " + std::to_string(style));
      theApp.m_effects = EFFECT_SETTINGS();
      theApp.m_effects.strStTextFont = QString::fromLatin1(family);
      theApp.m_effects.nStTextStyle = style;
      theApp.m_effects.nStTextSize = 36;
      CPageWatermark page;
      Open(page);
      QFont opened;
      fw::SetFontDialogHook([&](QWidget &, QFontDialog &fonts, QFont &, COLORREF &) {
        opened = fonts.currentFont();
        return int(platform::IDOK);  // nothing touched
      });
      QTest::mouseClick(page.GetDlgItemAs<QAbstractButton>(1225), Qt::LeftButton);
      const std::string shown = QFontDatabase::styleString(opened).toStdString();
      EXPECT_EQ(opened.family().toStdString(), family);
      EXPECT_EQ(opened.weight() >= QFont::DemiBold, (style & 1) != 0) << "opened on " << shown;
      EXPECT_EQ(opened.italic(), (style & 2) != 0) << "opened on " << shown;
      page.Apply();
      EXPECT_EQ(theApp.m_effects.strStTextFont.toStdString(), family);
      EXPECT_EQ(theApp.m_effects.nStTextStyle, style) << "opened on " << shown;
      EXPECT_EQ(theApp.m_effects.nStTextSize, 36);
    }
  }
}

// ---- the eyedropper with the real pointer ----------------------------------------------------

// A top-level window without decorations, filled with one colour, at root (x, y).
std::unique_ptr<QWidget> ColorWindow(int x, int y, QColor c) {
  auto w = std::make_unique<QWidget>(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  w->setGeometry(x, y, 120, 120);
  w->show();
  return w;
}

struct XCursor {
  int w = 0, h = 0, xhot = 0, yhot = 0;
};
XCursor CurrentCursor() {
  XCursor r;
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return r;
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  if (auto *img = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)) {
    r = {img->width, img->height, img->xhot, img->yhot};
    std::free(img);
  }
  xcb_disconnect(c);
  return r;
}

// True when another client can grab the pointer now.
bool OtherClientCanGrab() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return false;
  const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto *r = xcb_grab_pointer_reply(c,
                                   xcb_grab_pointer(c, 0, s->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                    XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr);
  const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_disconnect(c);
  return ok;
}

std::string At(const QPoint &p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

TEST_F(EffectPagesTest, EyedropperDragPicksScreenColoursWithItsOwnCursor) {
  theApp.m_effects.crHlColor = RGB(255, 255, 0);
  CPageHighlight page;
  Open(page);
  auto red = ColorWindow(500, 100, QColor(200, 30, 40));
  auto green = ColorWindow(700, 100, QColor(20, 180, 60));
  ASSERT_TRUE(SpinUntil([&] { return red->isVisible() && green->isVisible(); }));
  QCoreApplication::processEvents();

  const QPoint pick = page.m_btnPicker.mapToGlobal(page.m_btnPicker.rect().center());
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync " + At(pick)));
  ASSERT_TRUE(vorlix::test::Xdotool("mousedown 1"));
  ASSERT_TRUE(SpinUntil([&] { return page.m_btnPicker.m_bPicking == TRUE; }));
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync 560 160"));
  ASSERT_TRUE(SpinUntil([&] { return page.m_btnColor.m_crColor == RGB(200, 30, 40); }));
  EXPECT_EQ(page.GetDlgItemText(1195).toStdString(), "C81E28");
  EXPECT_TRUE(ApplyOn());
  const XCursor cur = CurrentCursor();
  EXPECT_EQ(cur.w, 32);
  EXPECT_EQ(cur.h, 32);
  EXPECT_EQ(cur.xhot, 3);
  EXPECT_EQ(cur.yhot, 28);
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync 760 160"));
  ASSERT_TRUE(SpinUntil([&] { return page.m_btnColor.m_crColor == RGB(20, 180, 60); }));
  const QImage swatch = page.m_btnColor.grab().toImage();
  EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(20, 180, 60));
  ASSERT_TRUE(vorlix::test::Xdotool("mouseup 1"));
  ASSERT_TRUE(SpinUntil([&] { return page.m_btnPicker.m_bPicking == FALSE; }));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_TRUE(OtherClientCanGrab());
  // Moves after the release pick nothing.
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync 560 160"));
  QTest::qWait(50);
  EXPECT_EQ(page.m_btnColor.m_crColor, RGB(20, 180, 60));
  page.Apply();
  EXPECT_EQ(theApp.m_effects.crHlColor, RGB(20, 180, 60));
}

TEST_F(EffectPagesTest, EscapeMidDragClosesTheDialogAndFreesThePointer) {
  CPageHighlight page;
  Open(page);
  const QPoint pick = page.m_btnPicker.mapToGlobal(page.m_btnPicker.rect().center());
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync " + At(pick)));
  ASSERT_TRUE(vorlix::test::Xdotool("mousedown 1"));
  ASSERT_TRUE(SpinUntil([&] { return page.m_btnPicker.m_bPicking == TRUE; }));
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync 300 500"));
  ASSERT_TRUE(vorlix::test::Xdotool("key Escape"));
  EXPECT_TRUE(SpinUntil([&] { return !parent_->isVisible(); }));
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_TRUE(OtherClientCanGrab());
  vorlix::test::Xdotool("mouseup 1");
}

TEST_F(EffectPagesTest, EyedropperPostsNoUnreadablePixel) {
  theApp.m_effects.crHlColor = RGB(1, 2, 3);
  CPageHighlight page;
  Open(page);
  auto red = ColorWindow(500, 100, QColor(200, 30, 40));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(red.get()));
  ASSERT_TRUE(vorlix::test::Xdotool("mousemove --sync 560 160"));

  // Button down on the eyedropper, then moves while it is held.
  QTest::mousePress(&page.m_btnPicker, Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(page.m_btnPicker.m_bPicking);
  auto moveAndDeliver = [&] {
    const QPointF at(6, 6);
    QMouseEvent e(QEvent::MouseMove, at, page.m_btnPicker.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&page.m_btnPicker, &e);
    QCoreApplication::sendPostedEvents();  // a posted pick arrives now
  };

  // A screen whose pixels cannot be read: the move posts nothing, the colour stays.
  platform::screen::Monitor mon;
  mon.name = "fake";
  mon.rcMonitor = mon.rcWork = mon.rcRoot = RECT{0, 0, 1920, 1080};
  mon.primary = true;
  platform::screen::SetFakeScreenForTest(platform::screen::FakeScreen{{mon}, POINT{560, 160}});
  ASSERT_EQ(platform::screen::GetScreenPixel(POINT{560, 160}), platform::screen::CLR_INVALID);
  moveAndDeliver();
  platform::screen::SetFakeScreenForTest(std::nullopt);
  EXPECT_EQ(page.m_btnColor.m_crColor, RGB(1, 2, 3));
  EXPECT_EQ(page.GetDlgItemText(1195).toStdString(), "010203");
  EXPECT_FALSE(ApplyOn());

  // The same move over the readable screen picks the window's colour.
  EXPECT_TRUE(SpinUntil([&] {
    moveAndDeliver();
    return page.m_btnColor.m_crColor == RGB(200, 30, 40);
  }));
  EXPECT_TRUE(ApplyOn());
  QTest::mouseRelease(&page.m_btnPicker, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_FALSE(page.m_btnPicker.m_bPicking);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// Apply rewrites the watermark strings on this thread while another prepares effects from the
// options, as a recording's writer thread does: every copy it takes holds one Apply's values
// whole, never strings of two.
TEST_F(EffectPagesTest, PrepareReadsWholeOptionsWhileApplyRewritesThem) {
  struct Values {
    const char *text, *font, *file;
  } const written[2] = {{"first", "DejaVu Sans", "/tmp/one.png"},
                        {"a second and much longer watermark text", "DejaVu Serif", "/tmp/another/two.png"}};
  theApp.m_effects = EFFECT_SETTINGS();
  theApp.m_effects.nEffects = EFFECT_WATERMARK;  // a text watermark: Prepare draws the text
  CPageWatermark page;
  Open(page);
  auto write = [&](const Values &v) {
    page.SetDlgItemText(1222, QString::fromLatin1(v.file));
    page.SetDlgItemText(1224, QString::fromLatin1(v.text));
    page.m_strFontFace = QString::fromLatin1(v.font);
    page.Apply();
  };
  write(written[0]);
  ASSERT_EQ(theApp.m_effects.nStFlags & ST_TEXT, ST_TEXT);

  std::atomic<bool> done{false};
  std::atomic<int> copies{0}, torn{0};
  std::thread reader([&] {
    CVideoEffects effects;
    while (!done.load()) {
      const EFFECT_SETTINGS fx = theApp.m_effects.Snapshot();
      bool whole = false;
      for (const Values &v : written)
        whole |= fx.strStText == QLatin1String(v.text) && fx.strStTextFont == QLatin1String(v.font) &&
                 fx.strStFile == QLatin1String(v.file);
      if (!whole) ++torn;
      if (++copies % 8 == 0) effects.Prepare();
    }
    effects.Free();
  });
  for (int i = 1; i <= 3000; ++i) write(written[i % 2]);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
  EXPECT_GT(copies.load(), 0);
}

// A new process: its swatches offer white custom colours whatever Qt's shared settings hold, and
// Qt's settings file the user had is unchanged after the process used the dialog and ended.
TEST(ColorButtonProcess, OffersWhiteCustomColoursAndLeavesQtsSavedOnesAfterExit) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QString conf = config.filePath("QtProject.conf");
  const QByteArray saved = "[Qt]\ncustomColors\\0=4294901760\ncustomColors\\1=4278255360\ncustomColors\\3=4278190335\n";
  {
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(saved);
  }

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", config.path());
  child.setProcessEnvironment(env);
  child.start(COLORBUTTON_CHILD, {});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString out = QString::fromLatin1(child.readAllStandardOutput());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  EXPECT_EQ(out.toStdString(),
            "offered" + QString(" FFFFFF").repeated(16).toStdString() + "\nchosen 1 445566\n");

  QFile f(conf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), saved.toStdString());
}

}  // namespace
