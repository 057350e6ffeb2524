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
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <xcb/xcb.h>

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

namespace {

// What the window holds the moment the server maps it, before the program has painted anything:
// the digit already, never an empty box.
TEST_F(Osd, TheWindowHoldsTheDigitFromTheMomentItMaps) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  const auto window = xcb_window_t(osd().winId());

  // No event of the program is handled from here to the picture: Qt cannot paint in between.
  osd().ShowText(QStringLiteral("3"));
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_flush(x11->connection());
  bool mapped = false;
  while (!mapped) {
    xcb_generic_event_t *e = xcb_wait_for_event(c);
    ASSERT_NE(e, nullptr);
    if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY)
      mapped = reinterpret_cast<xcb_map_notify_event_t *>(e)->window == window;
    free(e);
  }
  const int w = osd().m_size.cx, h = osd().m_size.cy;
  xcb_get_image_reply_t *img = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(w), uint16_t(h), ~0u), nullptr);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(xcb_get_image_data_length(img), w * h * 4);
  const QImage first(xcb_get_image_data(img), w, h, w * 4, QImage::Format_RGB32);
  // The digit's white strokes are there: many light pixels.
  int light = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) light += qGray(first.pixel(x, y)) > 200;
  first.copy().save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/osd-at-map.png");
  free(img);
  xcb_disconnect(c);
  EXPECT_GT(light, 500) << "the window mapped without its picture";
}

}  // namespace
