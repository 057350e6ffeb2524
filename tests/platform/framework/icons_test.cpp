// The icon and cursor store: every picture the program asks for exists at every size, pictures of
// different commands differ, the disabled look is grey, an update handler can show another
// command's icon, and cursors carry their hot spots at the screen's DPI.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/dpi.h"
#include "platform/framework/icons.h"
#include "support/testenv.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Every id another part of the program asks the store for.
const UINT kIconIds[] = {
    fw::IDI_APP, fw::IDI_APP_RECORDING, fw::IDI_OPTIONS_DROPDOWN, fw::IDI_TASK_RECORD, fw::IDI_TASK_STOP,
    fw::IDI_DROPDOWN, fw::IDI_DROPDOWN_DISABLED, fw::IDI_EYEDROPPER,
    // command icons of the menus and the main command strip
    57603, 32977, 36205, 57601, 32859, 32821, 32951, 32952, 32953, 35002, 35003, 32954, 32955, 32860, 32861,
    32865, 33020, 33022, 33023, 57665,
    // the player toolbar, the source toolbar and the two position grids
    32867, 32868, 32869, 32872, 32873, 32874, 32875, 32876, 32877, 32878, 32796, 32797, 32798, 32799, 32800,
    32801, 32906, 32910, 32914, 32986, 32990, 32994};

int OpaquePixels(const QImage &img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128;
  return n;
}

class IconStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
};

TEST_F(IconStore, EveryNamedPictureIsDrawnAtEverySize) {
  for (UINT id : kIconIds) {
    ASSERT_TRUE(fw::HasIcon(id)) << id;
    for (int size : fw::kIconSizes) {
      const QImage img = fw::IconPixmap(id, size).toImage();
      ASSERT_EQ(img.size(), QSize(size, size)) << id;
      // Something visible, and not a filled square: a picture, not a blank or a block.
      const int opaque = OpaquePixels(img);
      EXPECT_GT(opaque, size * size / 40) << id << " at " << size;
      EXPECT_LT(opaque, size * size) << id << " at " << size;
    }
    // The vector-backed icon answers any size exactly.
    EXPECT_EQ(fw::LoadIconImage(id).pixmap(QSize(36, 36)).size(), QSize(36, 36)) << id;
  }
}

TEST_F(IconStore, DifferentCommandsLookDifferentAndTheDisabledLookIsGrey) {
  const UINT distinct[] = {32859, 32821, 32951, 32952, 35002, 35003, 32876, 32877, 32906, 32914, 32796, 32797};
  for (UINT a : distinct)
    for (UINT b : distinct)
      if (a < b) {
        EXPECT_NE(fw::IconPixmap(a, 24).toImage(), fw::IconPixmap(b, 24).toImage()) << a << " vs " << b;
      }
  // Same picture where two commands mean the same (the menu's Play and the player toolbar's Play).
  EXPECT_EQ(fw::IconPixmap(32951, 24).toImage(), fw::IconPixmap(32867, 24).toImage());

  const QImage disabled = fw::IconPixmap(32859, 24, true).toImage();
  for (int y = 0; y < disabled.height(); ++y) {
    for (int x = 0; x < disabled.width(); ++x) {
      const QColor c = disabled.pixelColor(x, y);
      EXPECT_LE(std::abs(c.red() - c.blue()) + std::abs(c.red() - c.green()), 2) << x << "," << y;
    }
  }
}

TEST_F(IconStore, UnknownIdsGiveNothing) {
  EXPECT_FALSE(fw::HasIcon(999));
  EXPECT_TRUE(fw::LoadIconImage(999).isNull());
  EXPECT_TRUE(fw::IconPixmap(999, 16).isNull());
  EXPECT_EQ(fw::LoadIconResource(999, 16), nullptr);
  HICON h = fw::LoadIconResource(fw::IDI_APP, 32);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(fw::IconResourceId(h), fw::IDI_APP);
  EXPECT_FALSE(fw::IconFromHandle(h).isNull());
  fw::DestroyIcon(h);
  // The system's warning picture for message-box-like dialogs.
  EXPECT_FALSE(fw::LoadIconImage(fw::IDI_WARNING, 32).isNull());
}

TEST_F(IconStore, AnUpdateHandlerShowsAnotherCommandsIconAndTheItemKeepsItsId) {
  QAction action;
  action.setIcon(fw::CommandIcon(32859));
  action.setProperty("fw_id", 32859u);
  CCmdUI ui(32859, &action);
  ui.SetIcon(32821);  // Record shows Stop while recording
  EXPECT_EQ(action.icon().pixmap(24, 24).toImage(), fw::IconPixmap(32821, 24).toImage());
  EXPECT_EQ(action.property("fw_id").toUInt(), 32859u);
  ui.SetIcon(32859);
  EXPECT_EQ(action.icon().pixmap(24, 24).toImage(), fw::IconPixmap(32859, 24).toImage());
}

TEST_F(IconStore, CursorsCarryTheirHotSpotsScaledToTheScreen) {
  const struct {
    UINT id;
    int hx, hy;
  } cases[] = {{fw::IDC_SELECTION_CROSS, 15, 15}, {fw::IDC_EYEDROPPER, 3, 28}, {fw::IDC_BLANK, 0, 0}};
  for (const auto &c : cases) {
    const QCursor cursor = fw::LoadCursorImage(c.id);
    EXPECT_EQ(cursor.pixmap().size(), QSize(fw::ScaleX(32), fw::ScaleY(32))) << c.id;
    EXPECT_EQ(cursor.hotSpot(), QPoint(fw::ScaleX(c.hx), fw::ScaleY(c.hy))) << c.id;
  }
  // The transparent cursor hides the pointer entirely; the eyedropper's tip is at its hot spot.
  EXPECT_EQ(OpaquePixels(fw::LoadCursorImage(fw::IDC_BLANK).pixmap().toImage()), 0);
  const QCursor dropper = fw::LoadCursorImage(fw::IDC_EYEDROPPER);
  const QImage img = dropper.pixmap().toImage();
  bool tipNearHotSpot = false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      tipNearHotSpot |= qAlpha(img.pixel(dropper.hotSpot() + QPoint(dx, dy))) > 128;
  EXPECT_TRUE(tipNearHotSpot);
  // Handles and the system's own shapes.
  HCURSOR blank = fw::LoadCursorResource(fw::IDC_BLANK);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(fw::CursorResourceId(blank), fw::IDC_BLANK);
  fw::DestroyCursor(blank);
  EXPECT_EQ(fw::LoadCursorImage(fw::IDC_SIZEWE).shape(), Qt::SizeHorCursor);
  EXPECT_EQ(fw::LoadCursorImage(fw::IDC_HAND).shape(), Qt::PointingHandCursor);
  EXPECT_EQ(fw::LoadCursorResource(4711), nullptr);
}

TEST_F(IconStore, SizesFollowTheScreenDpi) {
  // A nominal size scaled, then snapped down to a size the store is asked for.
  const int dpi = fw::SystemDpiY();
  for (int nominal : {16, 24, 32}) {
    const int scaled = fw::ScaleDpi(nominal, dpi);
    const int got = fw::ScaledIconSize(nominal);
    EXPECT_LE(got, std::max(16, scaled));
    EXPECT_NE(std::find(std::begin(fw::kIconSizes), std::end(fw::kIconSizes), got), std::end(fw::kIconSizes));
  }
  EXPECT_EQ(fw::SmallIconSize(), fw::ScaleX(16));
}

TEST_F(IconStore, ContactSheetForPeopleToLookAt) {
  // Every picture at every size, one row per id, for a reviewer's eye (build/test-artifacts).
  const int rows = int(std::size(kIconIds)) + 3;
  QImage sheet(16 + 20 + 24 + 32 + 48 + 6 * 4 + 48, rows * 52, QImage::Format_ARGB32);
  sheet.fill(QColor(0xF0, 0xF0, 0xF0));
  QPainter p(&sheet);
  int y = 2;
  auto row = [&](const QPixmap &big, std::function<QPixmap(int)> at) {
    int x = 4;
    for (int s : fw::kIconSizes) {
      p.drawPixmap(x, y, at(s));
      x += s + 4;
    }
    p.drawPixmap(x, y, big);
    y += 52;
  };
  for (UINT id : kIconIds) row(fw::IconPixmap(id, 48, true), [id](int s) { return fw::IconPixmap(id, s); });
  for (UINT id : {fw::IDC_SELECTION_CROSS, fw::IDC_EYEDROPPER, fw::IDC_BLANK})
    row(fw::LoadCursorImage(id).pixmap(), [](int) { return QPixmap(); });
  p.end();
  EXPECT_TRUE(sheet.save(QString::fromStdString(vorlix::test::ArtifactDir() + "/icon_store.png")));
}

}  // namespace
