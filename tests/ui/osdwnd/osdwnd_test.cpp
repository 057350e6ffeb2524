// The on-screen display on the real X server: centred on the work area, the hold timer, the
// frame's early end through WM_TIMER 1801, and a screenshot of the countdown for people.
#include "platform/framework/wnd.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/osdwnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using vorlix::test::SpinUntil;

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    osdPtr_ = std::make_unique<COsdWnd>();
    osdPtr_->Create(nullptr);
    osdPtr_->SetDefaultTextStyle();
  }
  std::unique_ptr<COsdWnd> osdPtr_;
  COsdWnd &osd() { return *osdPtr_; }
};

TEST_F(Osd, TextIsCentredOnTheWorkAreaAndReplacedAtOnce) {
  osd().ShowText(QStringLiteral("3"));
  EXPECT_EQ(2, osd().m_nState);
  EXPECT_TRUE(osd().isVisible());
  EXPECT_TRUE(osd().HasTimer(IDT_OSD_HOLD));
  EXPECT_EQ(255, osd().PictureAlpha());
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GT(osd().m_size.cy, 300);
  EXPECT_EQ((work.left() + work.left() + work.width() - osd().m_size.cx) / 2, osd().m_ptPos.x);
  EXPECT_EQ((work.top() + work.top() + work.height() - osd().m_size.cy) / 2, osd().m_ptPos.y);
  const SIZE sizeOf3 = osd().m_size;

  osd().ShowText(QStringLiteral("GO"));
  EXPECT_EQ("GO", osd().m_strText);
  EXPECT_GT(osd().m_size.cx, sizeOf3.cx);  // centred on its own size
  EXPECT_EQ((work.left() + work.left() + work.width() - osd().m_size.cx) / 2, osd().m_ptPos.x);

  // The picture: opaque white-ish text in the middle of the glyphs, transparent corners.
  const QImage &pic = osd().Picture();
  ASSERT_FALSE(pic.isNull());
  EXPECT_EQ(0, qAlpha(pic.pixel(0, 0)));
  int opaque = 0;
  for (int y = 0; y < pic.height(); y += 4)
    for (int x = 0; x < pic.width(); x += 4) opaque += qAlpha(pic.pixel(x, y)) == 255;
  EXPECT_GT(opaque, 100);

  // Let the window reach the screen, then keep a screenshot for people.
  ASSERT_TRUE(SpinUntil([&] { return osd().windowHandle() && osd().windowHandle()->isExposed(); }, 10000));
  QCoreApplication::processEvents();
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  shot.save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/osd_go.png");

  // The frame ends the display at once by sending the hold timer's tick.
  fw::SendMessage(osd().GetSafeHwnd(), 0x0113, IDT_OSD_HOLD, 0);
  EXPECT_EQ(0, osd().m_nState);
  EXPECT_FALSE(osd().isVisible());
  EXPECT_FALSE(osd().HasTimer(IDT_OSD_HOLD));
  EXPECT_TRUE(osd().Picture().isNull());
}

TEST_F(Osd, HoldTimeHidesTheDisplayAfterTheLastText) {
  osd().m_nHoldTime = 300;
  QElapsedTimer t;
  t.start();
  osd().ShowText(QStringLiteral("1"));
  ASSERT_TRUE(SpinUntil([&] { return osd().m_nState == 0; }, 10000));
  EXPECT_GE(t.elapsed(), 250);
  EXPECT_FALSE(osd().isVisible());

  // With "keep until replaced" the text stays.
  osd().m_nFlags |= 0x200;
  osd().ShowText(QStringLiteral("2"));
  EXPECT_FALSE(osd().HasTimer(IDT_OSD_HOLD));
  EXPECT_EQ(2, osd().m_nState);
  osd().HideNow();
  EXPECT_EQ(0, osd().m_nState);
}

}  // namespace
