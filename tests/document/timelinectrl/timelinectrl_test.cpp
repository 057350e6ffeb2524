// The timeline control: its exact conversions, the trim points it writes into the view, the back
// buffer it renders (ruler, labels, shading, markers, caret), the narrow band a caret move
// repaints, and mouse input on markers and caret. Sizes follow the screen's DPI (the suite runs at
// 96 and at 144 dpi).
#include "document/timelinectrl.h"
#include "document/vorlixview.h"
#include "platform/framework/dpi.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using vorlix::test::SpinUntil;

TEST(TimelineConversion, FrameToTimeRoundsToTheNearestUnitHalvesUp) {
  struct Case {
    ULONGLONG frame;
    UINT fps;
    ULONGLONG time;
  } cases[] = {
      {0, 30, 0},          {1, 30, 333333},      {2, 30, 666667},     {1, 3, 3333333},
      {2, 3, 6666667},     {1, 7, 1428571},      {3, 7, 4285714},     {1, 256, 39063},  // 39062.5 up
      {3, 256, 117188},    {25, 25, 10000000},   {90000, 25, 36000000000},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.time, CTimelineCtrl::FrameToTime(c.frame, c.fps)) << c.frame << " @ " << c.fps;
}

TEST(TimelineConversion, TimeToFrameRoundsToTheNearestFrameHalvesUp) {
  struct Case {
    LONGLONG time;
    LONGLONG fps;
    LONGLONG frame;
  } cases[] = {
      {0, 30, 0},         {333333, 30, 1},   {166666, 30, 0},  {166667, 30, 1},
      {5000000, 1, 1},    {4999999, 1, 0},   {20000000, 25, 50}, {19800000, 25, 50},
      {19799999, 25, 49}, {36000000000, 60, 216000},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.frame, CTimelineCtrl::TimeToFrame(c.time, c.fps)) << c.time << " @ " << c.fps;
}

TEST(TimelineConversion, RoundTripIsStable) {
  for (UINT fps : {1u, 5u, 7u, 24u, 25u, 29u, 30u, 60u, 120u, 256u})
    for (ULONGLONG f = 0; f <= 5000; ++f)
      ASSERT_EQ(LONGLONG(f), CTimelineCtrl::TimeToFrame(LONGLONG(CTimelineCtrl::FrameToTime(f, fps)), fps))
          << f << " @ " << fps;
}

TEST(TimelineConversion, ColumnsAndFrames) {
  // Wide: 101 px for 10 frames, a frame every 10 px; the half step makes x pick the nearest frame.
  EXPECT_EQ(0u, CTimelineCtrl::FrameToColumn(0, 101, 10));
  EXPECT_EQ(30u, CTimelineCtrl::FrameToColumn(3, 101, 10));
  EXPECT_EQ(100u, CTimelineCtrl::FrameToColumn(10, 101, 10));
  struct Case {
    int x, width;
    UINT frames, frame;
  } cases[] = {
      {0, 101, 10, 0},  {4, 101, 10, 0},   {5, 101, 10, 1},    {14, 101, 10, 1},  {15, 101, 10, 2},
      {100, 101, 10, 10}, {500, 101, 10, 10}, {-20, 101, 10, 0},
      // Narrow (fewer pixels than frames): no half step.
      {0, 11, 100, 0},  {3, 11, 100, 30},  {5, 11, 100, 50},   {10, 11, 100, 100},
      // The narrowest usable strip: two columns.
      {0, 2, 5, 0},     {1, 2, 5, 5},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.frame, CTimelineCtrl::FrameFromColumn(c.x, c.width, c.frames)) << c.x << " of " << c.width;
}

TEST(TimelineConversion, Labels) {
  EXPECT_EQ("0", CTimelineCtrl::FormatLabel(0));
  EXPECT_EQ("59", CTimelineCtrl::FormatLabel(59));
  EXPECT_EQ("1:0", CTimelineCtrl::FormatLabel(60));
  EXPECT_EQ("1:5", CTimelineCtrl::FormatLabel(65));
  EXPECT_EQ("59:59", CTimelineCtrl::FormatLabel(3599));
  EXPECT_EQ("1:0:0", CTimelineCtrl::FormatLabel(3600));
  EXPECT_EQ("2:3:4", CTimelineCtrl::FormatLabel(7384));
}

// B, G, R of a COLORREF through the bitmap's shading rules, as the buffer's pixel value.
DWORD Pixel(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
DWORD Darkened(DWORD p) {
  auto f = [](DWORD v) { return (v * 179) >> 8; };
  return 0xFF000000u | (f((p >> 16) & 0xFF) << 16) | (f((p >> 8) & 0xFF) << 8) | f(p & 0xFF);
}
DWORD Lightened(DWORD p) {
  auto f = [](DWORD v) { return (v * 179 + 77 * 256) >> 8; };
  return 0xFF000000u | (f((p >> 16) & 0xFF) << 16) | (f((p >> 8) & 0xFF) << 8) | f(p & 0xFF);
}
DWORD Inverted(DWORD p) { return p ^ 0x00FFFFFFu; }

class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    view_ = std::make_unique<CVorlixView>();
    ctrl_ = std::make_unique<CTimelineCtrl>();
    ctrl_->m_pView = view_.get();
    ctrl_->resize(601, 60);  // W - 1 = 600 columns
    ctrl_->show();
    ASSERT_TRUE(SpinUntil([&] { return ctrl_->isVisible(); }));
    c_ = fw::ScaleX(7) / 2;
  }
  // Pixel (x, y) of the back buffer, top-down coordinates, as A R G B.
  DWORD At(int x, int y) const { return ctrl_->BackBuffer().ToImage().pixel(x, y); }
  void Mouse(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, 30), ctrl_->mapToGlobal(QPointF(x, 30)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(ctrl_.get(), &e);
  }
  void Press(int x) { Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
  void Move(int x) { Mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
  void Release(int x) { Mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }
  void DoubleClick(int x) {
    Press(x);
    Release(x);
    Mouse(QEvent::MouseButtonDblClick, x, Qt::LeftButton, Qt::LeftButton);
    Release(x);
  }

  std::unique_ptr<CVorlixView> view_;
  std::unique_ptr<CTimelineCtrl> ctrl_;
  int c_ = 3;
};

TEST_F(Timeline, MarkerMovesWriteTheTrimPointsInto100ns) {
  ctrl_->SetRange(100, 25, 0, 0, 0);  // 4 s at 25 fps
  struct Step {
    bool start;
    UINT frame;
    UINT wantStart, wantEnd;
    LONGLONG viewStart, viewEnd;
  } steps[] = {
      {true, 0, 0, 100, 0, 0},              // no start, end on the last frame: no trim
      {false, 100, 0, 100, 0, 0},
      {true, 25, 25, 100, 10000000, 0},
      {false, 50, 25, 50, 10000000, 20000000},
      {true, 50, 50, 100, 20000000, 0},     // start at the end marker: the end goes to the last frame
      {true, 80, 80, 100, 32000000, 0},
      {false, 60, 0, 60, 0, 24000000},      // end at or before the start clears the start
      {false, 99, 0, 99, 0, 39600000},
      {true, 200, 0, 99, 0, 39600000},      // past the end of the media: no start point
      {false, 500, 0, 100, 0, 0},           // past the end: the last frame, no end point
      {false, 1, 0, 1, 0, 400000},
      {true, 1, 1, 100, 400000, 0},
  };
  for (const Step &s : steps) {
    if (s.start)
      ctrl_->SetStartPoint(s.frame);
    else
      ctrl_->SetEndPoint(s.frame);
    EXPECT_EQ(s.wantStart, ctrl_->m_nStartPoint) << (s.start ? "start " : "end ") << s.frame;
    EXPECT_EQ(s.wantEnd, ctrl_->m_nEndPoint) << (s.start ? "start " : "end ") << s.frame;
    EXPECT_EQ(s.viewStart, view_->m_llStartPoint) << (s.start ? "start " : "end ") << s.frame;
    EXPECT_EQ(s.viewEnd, view_->m_llEndPoint) << (s.start ? "start " : "end ") << s.frame;
  }
  // An odd rate: frame 1 at 30 fps is 333,333 units.
  ctrl_->SetRange(300, 30, 0, 0, 0);
  ctrl_->SetStartPoint(1);
  ctrl_->SetEndPoint(299);
  EXPECT_EQ(333333, view_->m_llStartPoint);
  EXPECT_EQ(99666667, view_->m_llEndPoint);
  // SetRange itself writes nothing into the view.
  view_->m_llStartPoint = 7;
  ctrl_->SetRange(300, 30, 0, 5, 6);
  EXPECT_EQ(7, view_->m_llStartPoint);
}

TEST_F(Timeline, BackBufferHasTheRulerLabelsShadingMarkersAndCaret) {
  // 60 s at 10 fps on 600 columns: labels every 10 s (100 px), ticks every second (10 px).
  const COLORREF back = 0x304050, text = 0xE0D0C0;
  ctrl_->m_crBack = back;
  ctrl_->m_crText = text;
  ctrl_->SetRange(600, 10, 200, 100, 300);
  ASSERT_TRUE(ctrl_->HasBackBuffer());
  ASSERT_EQ(601, ctrl_->BackBuffer().m_nWidth);
  ASSERT_EQ(60, ctrl_->BackBuffer().m_nHeight);
  const int a = 60 / 5;
  const DWORD bg = Pixel(back), fg = Pixel(text);

  // Inside the kept range [100, 300], away from the caret at 200: ticks and background.
  EXPECT_EQ(fg, At(150, 0));
  EXPECT_EQ(fg, At(150, a - 1));
  EXPECT_EQ(bg, At(150, a));  // a short tick: a pixels, its end point left out
  EXPECT_EQ(bg, At(155, 0));
  EXPECT_EQ(fg, At(250, a - 1));
  EXPECT_EQ(fg, At(300, 2 * a - 1)) << "labelled tick at 30 s";
  EXPECT_EQ(bg, At(300, 2 * a)) << "long tick: 2a pixels";
  EXPECT_EQ(bg, At(299, 2 * a - 1));

  // A label under the tick at 30 s, none at either edge (0 s at x 0, 60 s at x 600).
  auto inkIn = [&](int x0, int x1, DWORD base) {
    int ink = 0;
    for (int y = 2 * a + 1; y < 60; ++y)
      for (int x = x0; x < x1; ++x) ink += At(x, y) != base;
    return ink;
  };
  EXPECT_GT(inkIn(288, 313, bg), 0) << "label \"30\"";
  EXPECT_EQ(0, inkIn(0, 5, Darkened(bg))) << "no label at the left edge";
  EXPECT_EQ(0, inkIn(596, 601, Darkened(bg))) << "no label at the right edge";

  // Shading: darkened outside, a light bar c wide just outside each end of the range.
  const int y = 59;
  EXPECT_EQ(Darkened(bg), At(100 - c_ - 1, y));
  EXPECT_EQ(Lightened(bg), At(100 - c_, y));
  EXPECT_EQ(Lightened(bg), At(99, y));
  EXPECT_EQ(bg, At(100, y));
  EXPECT_EQ(bg, At(101, y));
  EXPECT_EQ(bg, At(299, y));
  EXPECT_EQ(Lightened(bg), At(301, y));
  EXPECT_EQ(Lightened(bg), At(300 + c_, y));
  EXPECT_EQ(Darkened(bg), At(300 + c_ + 1, y));
  EXPECT_EQ(Darkened(bg), At(600, y));
  EXPECT_EQ((RECT{100 - 2 * c_, 0, 100 + 2 * c_ + 1, 60}), ctrl_->m_rcStartMarker);
  EXPECT_EQ((RECT{300 - 2 * c_, 0, 300 + 2 * c_ + 1, 60}), ctrl_->m_rcEndMarker);

  // The caret band at 200 is inverted; inverting it again restores the pixels.
  EXPECT_EQ(Inverted(bg), At(200 - c_, y));
  EXPECT_EQ(Inverted(bg), At(200 + c_, y));
  EXPECT_EQ(bg, At(200 + c_ + 1, y));
  EXPECT_EQ(200, ctrl_->DrawCaret());
  EXPECT_EQ(bg, At(200, y));
  EXPECT_EQ(200, ctrl_->DrawCaret());
  EXPECT_EQ(Inverted(bg), At(200, y));

  // Markers at the ends: nothing darkened, their hit rectangles still reach into the strip.
  ctrl_->SetRange(600, 10, 300, 0, 0);
  EXPECT_EQ(bg, At(1, y));
  EXPECT_EQ(bg, At(599, y));
  EXPECT_EQ((RECT{0, 0, 2 * c_ + 1, 60}), ctrl_->m_rcStartMarker);
  EXPECT_EQ((RECT{600 - 2 * c_, 0, 601, 60}), ctrl_->m_rcEndMarker);
}

TEST_F(Timeline, NoFramesOrNoRateMeansNoBufferAndClicksDoNothing) {
  for (auto [frames, fps] : {std::pair<UINT, UINT>{0, 25}, {250, 0}}) {
    ctrl_->SetRange(frames, fps, 0, 0, 0);
    EXPECT_FALSE(ctrl_->HasBackBuffer());
    EXPECT_EQ(0u, ctrl_->m_nFrames);
    EXPECT_FALSE(ctrl_->SetPosition(5, TRUE));
    Press(300);
    Release(300);
    Mouse(QEvent::MouseButtonPress, 300, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(0u, ctrl_->m_nPosition);
    EXPECT_EQ(0, view_->m_llStartPoint);
    EXPECT_EQ(0, view_->m_llEndPoint);
  }
  // The background still paints.
  const QImage shot = ctrl_->grab().toImage();
  EXPECT_EQ(QColor(0x56, 0x56, 0x56).rgb(), shot.pixel(300, 30));
}

// Records the rectangles of the paint events a widget receives.
class PaintSpy : public QObject {
 public:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent *>(e)->rect());
    return false;
  }
  std::vector<QRect> rects;
};

TEST_F(Timeline, CaretMoveRepaintsOnlyABandAndNeverRendersTheRuler) {
  ctrl_->SetRange(600, 10, 200, 0, 0);
  PaintSpy spy;
  ctrl_->installEventFilter(&spy);
  ASSERT_TRUE(SpinUntil([&] { return !spy.rects.empty(); }));  // the first full paint
  const int renders = ctrl_->RenderCount();
  // Playback: the view's timer moves the caret every 40 ms.
  for (UINT f = 201; f <= 210; ++f) {
    ASSERT_TRUE(ctrl_->SetPosition(f, FALSE));
    const int left = std::max(int(f) - 1 - fw::ScaleX(23), 0), right = int(f) + fw::ScaleX(24);
    EXPECT_EQ(QRect(left, 0, right - left, 60), ctrl_->LastInvalidated()) << f;
    spy.rects.clear();
    ASSERT_TRUE(SpinUntil([&] { return !spy.rects.empty(); }));
  }
  EXPECT_EQ(renders, ctrl_->RenderCount());
  EXPECT_FALSE(ctrl_->SetPosition(210, FALSE)) << "the same frame is no move";
  EXPECT_TRUE(ctrl_->SetPosition(100000, FALSE));
  EXPECT_EQ(600u, ctrl_->m_nPosition) << "limited to the last frame";
  ctrl_->removeEventFilter(&spy);
  // What reaches the screen is the buffer.
  const QImage shot = ctrl_->grab().toImage();
  EXPECT_EQ(ctrl_->BackBuffer().ToImage().pixel(600, 50), shot.pixel(600, 50));
  EXPECT_EQ(ctrl_->BackBuffer().ToImage().pixel(300, 5), shot.pixel(300, 5));
}

TEST_F(Timeline, DraggingMarkersAndCaret) {
  ctrl_->SetRange(600, 10, 0, 100, 300);
  // Drag the start marker from 100 to 150: the start point follows the pointer.
  Press(100 + c_);
  EXPECT_EQ(2, ctrl_->m_nDragMode);
  EXPECT_EQ(Qt::SizeHorCursor, ctrl_->cursor().shape());
  Move(150);
  EXPECT_EQ(150u, ctrl_->m_nStartPoint);
  EXPECT_EQ(150000000, view_->m_llStartPoint);  // 15 s
  // Dragged onto and past the end marker: the end marker goes to the last frame.
  Move(320);
  EXPECT_EQ(320u, ctrl_->m_nStartPoint);
  EXPECT_EQ(600u, ctrl_->m_nEndPoint);
  EXPECT_EQ(0, view_->m_llEndPoint);
  Release(320);
  EXPECT_EQ(0, ctrl_->m_nDragMode);

  // The end marker, from the last frame to 500.
  Press(600);
  EXPECT_EQ(3, ctrl_->m_nDragMode);
  Move(500);
  Release(500);
  EXPECT_EQ(500u, ctrl_->m_nEndPoint);
  EXPECT_EQ(500000000, view_->m_llEndPoint);  // 50 s

  // Elsewhere the caret follows; the cursor is the arrow.
  Press(400);
  EXPECT_EQ(1, ctrl_->m_nDragMode);
  EXPECT_EQ(400u, ctrl_->m_nPosition);
  EXPECT_EQ(Qt::ArrowCursor, ctrl_->cursor().shape());
  Move(410);
  EXPECT_EQ(410u, ctrl_->m_nPosition);
  // A move without the button (its release was lost) ends the drag.
  Mouse(QEvent::MouseMove, 420, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(0, ctrl_->m_nDragMode);
  EXPECT_EQ(410u, ctrl_->m_nPosition);
  // Hovering over a marker shows the sizing cursor.
  Mouse(QEvent::MouseMove, 500, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Qt::SizeHorCursor, ctrl_->cursor().shape());

  // A right click moves the caret alone, opening no menu.
  Mouse(QEvent::MouseButtonPress, 250, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(250u, ctrl_->m_nPosition);
  EXPECT_EQ(0, ctrl_->m_nDragMode);
  EXPECT_EQ(Qt::PreventContextMenu, ctrl_->contextMenuPolicy());
}

TEST_F(Timeline, DoubleClickMovesTheNearerMarker) {
  struct Case {
    int x;
    UINT wantStart, wantEnd;
  } cases[] = {
      {200, 100, 200},  // exactly halfway between 100 and 300: a tie moves the end marker
      {190, 190, 300},  // nearer the start
      {50, 50, 300},    // left of the start marker
      {450, 100, 450},  // right of the end marker
  };
  for (const Case &c : cases) {
    ctrl_->SetRange(600, 10, 0, 100, 300);
    // Away from the markers' hit rectangles, so press and release only move the caret.
    DoubleClick(c.x);
    EXPECT_EQ(c.wantStart, ctrl_->m_nStartPoint) << c.x;
    EXPECT_EQ(c.wantEnd, ctrl_->m_nEndPoint) << c.x;
    EXPECT_EQ(UINT(c.x), ctrl_->m_nPosition) << "the press before it acted as usual";
  }
}

TEST_F(Timeline, TooNarrowStripIgnoresTheMouse) {
  ctrl_->SetRange(600, 10, 5, 0, 0);
  ctrl_->resize(1, 60);
  ASSERT_TRUE(SpinUntil([&] { return ctrl_->width() == 1; }));
  ASSERT_TRUE(ctrl_->HasBackBuffer());
  Press(0);
  Move(0);
  Release(0);
  DoubleClick(0);
  Mouse(QEvent::MouseButtonPress, 0, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(5u, ctrl_->m_nPosition);
  EXPECT_EQ(0u, ctrl_->m_nStartPoint);
  EXPECT_EQ(0u, ctrl_->m_nEndPoint);
}

TEST_F(Timeline, SizesFollowTheDpi) {
  // The suite runs at 96 dpi and again at 144 dpi.
  const int dpi = fw::SystemDpiX();
  if (dpi <= 96) {
    EXPECT_EQ(3, c_);
  } else if (dpi == 144) {
    EXPECT_EQ(5, c_);  // S(7) = 11 (10.5 rounded up)
    EXPECT_EQ(35, fw::ScaleX(23));
    EXPECT_EQ(36, fw::ScaleX(24));
  }
  ctrl_->SetRange(600, 10, 0, 300, 0);
  EXPECT_EQ(4 * c_ + 1, ctrl_->m_rcStartMarker.right - ctrl_->m_rcStartMarker.left);
}

}  // namespace
