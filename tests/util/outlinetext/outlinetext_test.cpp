#include "support/testenv.h"
#include "util/outlinetext.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace {

class OutlineTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
  static QFont *ArialPx(int px) {
    auto *f = new QFont("Arial");
    f->setPixelSize(px);
    return f;
  }
};

// Bounding box of the pixels whose alpha passes a threshold.
QRect InkBox(const QImage &img, int minAlpha = 1) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) >= minAlpha) box |= QRect(x, y, 1, 1);
  return box;
}

QImage Render(COutlineText &t, const QString &text, RECT layout, QSize size = {200, 100}) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  t.Draw(&p, text, &layout);
  return img;
}

}  // namespace

TEST_F(OutlineTextTest, ArialResolvesToAMetricCompatibleFace) {
  QFont f("Arial");
  f.setPixelSize(20);
  const QString family = QFontInfo(f).family();
  EXPECT_TRUE(family == "Arial" || family.startsWith("Liberation Sans")) << family.toStdString();
}

TEST_F(OutlineTextTest, SetFontTakesOwnershipAndRefusesNull) {
  COutlineText t;
  EXPECT_FALSE(t.SetFont(nullptr));
  EXPECT_EQ(t.m_pFont, nullptr);
  ASSERT_NE(t.m_pFormat, nullptr);  // the format exists even without a font
  EXPECT_EQ(t.m_pFormat->flags, StringFormat::GenericTypographic().flags);
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  QSizeF size;
  EXPECT_FALSE(t.Measure(&p, "x", &size));
  EXPECT_TRUE(t.SetFont(ArialPx(20)));
  t.SetDefaultFormat();
  EXPECT_EQ(t.m_pFormat->flags, StringFormat::NoWrap);
  EXPECT_EQ(t.m_pFormat->trimming, StringFormat::TrimmingNone);
}

TEST_F(OutlineTextTest, MeasureGrowsByOutlineAndShadowAndCountsTrailingSpaces) {
  COutlineText t;
  ASSERT_TRUE(t.SetFont(ArialPx(32)));
  t.SetDefaultFormat();
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  auto measure = [&](int outline, int shadow, const QString &text = "Vorlix") {
    t.m_nOutlineWidth = outline;
    t.m_nShadowOffset = shadow;
    QSizeF s;
    EXPECT_TRUE(t.Measure(&p, text, &s));
    return s;
  };
  const QSizeF bare = measure(0, 0);
  EXPECT_GT(bare.width(), 50);
  EXPECT_GT(bare.height(), 30);
  struct Case { int outline, shadow; double grow; } cases[] = {{0, 1, 1}, {1, 1, 3}, {2, 0, 4}, {1, -1, 1}, {0, 3, 3}};
  for (const auto &c : cases) {
    const QSizeF s = measure(c.outline, c.shadow);
    EXPECT_DOUBLE_EQ(s.width(), bare.width() + c.grow) << c.outline << "/" << c.shadow;
    EXPECT_DOUBLE_EQ(s.height(), bare.height() + c.grow) << c.outline << "/" << c.shadow;
  }
  EXPECT_GT(measure(0, 0, "Vorlix   ").width(), bare.width() + 10);
  // Measuring leaves the format's flags as they were.
  EXPECT_EQ(t.m_pFormat->flags, StringFormat::NoWrap);
}

TEST_F(OutlineTextTest, MeasuringIsOneLineWhateverTheFormatSaysAboutWrapping) {
  // Straight from SetFont the format may wrap; measuring has no width limit, so it never does.
  COutlineText t;
  ASSERT_TRUE(t.SetFont(ArialPx(32)));
  ASSERT_FALSE(t.m_pFormat->flags & StringFormat::NoWrap);
  t.m_nShadowOffset = 0;
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  const qreal line = QFontMetricsF(*t.m_pFont, &img).height();
  for (const char *text : {"abc", "a b c", "Vorlix is a screen recorder"}) {
    SCOPED_TRACE(text);
    QSizeF size;
    ASSERT_TRUE(t.Measure(&p, QString::fromUtf8(text), &size));
    EXPECT_NEAR(size.height(), line, 1.0);
  }
  QSizeF words, word;
  ASSERT_TRUE(t.Measure(&p, "a b c", &words));
  ASSERT_TRUE(t.Measure(&p, "abc", &word));
  EXPECT_GT(words.width(), word.width());  // the blanks stay on the line
}

TEST_F(OutlineTextTest, DefaultsDrawSolidRedWithSoftShadowDownRight) {
  COutlineText t;
  ASSERT_TRUE(t.SetFont(ArialPx(40)));
  t.SetDefaultFormat();
  t.m_nShadowOffset = 0;
  const QImage bare = Render(t, "H", {20, 10, 150, 80});
  t.m_nShadowOffset = 1;  // the default
  const QImage shadowed = Render(t, "H", {20, 10, 150, 80});
  const QRect b = InkBox(bare), s = InkBox(shadowed);
  ASSERT_FALSE(b.isEmpty());
  // The shadow sits 1.5 pixels right of and below the text and reaches past it only there.
  EXPECT_EQ(s.left(), b.left());
  EXPECT_EQ(s.top(), b.top());
  EXPECT_GE(s.right() - b.right(), 1);
  EXPECT_LE(s.right() - b.right(), 2);
  EXPECT_GE(s.bottom() - b.bottom(), 1);
  EXPECT_LE(s.bottom() - b.bottom(), 2);
  // The fill is opaque pure red; shadow-only pixels are black at alpha 0x50 at most.
  const QRgb mid = shadowed.pixel(b.left() + 2, (b.top() + b.bottom()) / 2);
  EXPECT_EQ(mid, 0xFFFF0000u);
  const QRgb shadowOnly = shadowed.pixel(s.right(), (s.top() + s.bottom()) / 2);
  EXPECT_GT(qAlpha(shadowOnly), 0);
  EXPECT_LE(qAlpha(shadowOnly), 0x50);
  EXPECT_EQ(qRed(shadowOnly), 0);
}

TEST_F(OutlineTextTest, OutlineSurroundsTheTextByOnePixelDiagonally) {
  COutlineText t;
  ASSERT_TRUE(t.SetFont(ArialPx(40)));
  t.SetDefaultFormat();
  t.m_nShadowOffset = 0;
  t.m_crTop = t.m_crBottom = 0xFFFFFFFF;
  t.m_crOutline = 0xFF000000;
  const QRect bare = InkBox(Render(t, "H", {20, 10, 150, 80}));
  t.m_nOutlineWidth = 3;  // any width > 0 draws the same 1-pixel outline
  const QImage outlined = Render(t, "H", {20, 10, 150, 80});
  const QRect o = InkBox(outlined);
  EXPECT_EQ(o, bare.adjusted(-1, -1, 1, 1));
  // Just left of the H's left stem: outline black, opaque.
  const QRgb edge = outlined.pixel(o.left(), (o.top() + o.bottom()) / 2);
  EXPECT_EQ(qRed(edge), 0);
  EXPECT_GT(qAlpha(edge), 0x80);
}

TEST_F(OutlineTextTest, GradientRunsOverTheLayoutHeightNotTheGlyphs) {
  COutlineText t;
  ASSERT_TRUE(t.SetFont(ArialPx(40)));
  t.SetDefaultFormat();
  t.m_nShadowOffset = 0;
  t.m_crTop = 0xFFFF0000;
  t.m_crBottom = 0xFF0000FF;
  // The layout is twice as high as the text: the glyph's bottom is only half-way blue.
  const QImage img = Render(t, "H", {10, 0, 150, 100}, {200, 100});
  const QRect box = InkBox(img, 255);
  ASSERT_FALSE(box.isEmpty());
  ASSERT_LT(box.bottom(), 60);
  const QRgb top = img.pixel(box.left() + 1, box.top());
  const QRgb bottom = img.pixel(box.left() + 1, box.bottom());
  EXPECT_GT(qRed(top), qBlue(top));
  EXPECT_GT(qBlue(bottom), qBlue(top));
  EXPECT_GT(qRed(bottom), 60);   // far from the pure blue of the layout's bottom
  EXPECT_LT(qBlue(bottom), 200);
}
