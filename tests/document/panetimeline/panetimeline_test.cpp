// The Timeline pane: its toolbar (hidden Pause and Unmute, the volume slider in control 9), its
// size, the icon-size rule, the view's media mirrored into the control in frames, the volume and
// mute display, and keys that reach the pane going to the view.
#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "document/panetimeline.h"
#include "document/vorlixview.h"
#include "platform/framework/sliderctrl.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/toolbar.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

// The icon size steps with vertical DPI: 24 up to 96 dpi, 32 at 120 and 144, and 48 from 168 up.
// At 288 it is still 48, so nothing larger appears in the tested range.
TEST(TimelineIconSize, FollowsTheVerticalDpi) {
  const struct {
    int dpi, size;
  } cases[] = {{72, 24}, {96, 24}, {120, 32}, {144, 32}, {168, 48}, {192, 48}, {288, 48}};
  for (const auto &c : cases) EXPECT_EQ(c.size, TimelineIconSize(c.dpi)) << c.dpi;
}

class PaneTimeline : public ::testing::Test {
 protected:
  // GUI tests skip when there is no display. EnsureGuiApp must run before any widget is built.
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
  }
};

TEST_F(PaneTimeline, ToolbarSliderAndSize) {
  CPaneTimeline pane;
  fw::ToolBar *bar = pane.GetToolBar();
  // The toolbar holds ten items, whose command ids are checked in order. Items 1 and 8 start
  // hidden while item 0 is shown.
  ASSERT_EQ(10, bar->GetCount());
  const UINT ids[] = {32867, 32868, 32869, 32872, 32873, 32874, 32875, 32876, 32877, 32878};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[i], bar->GetItemID(i)) << i;
  EXPECT_FALSE(bar->IsControlVisible(1));
  EXPECT_FALSE(bar->IsControlVisible(8));
  EXPECT_TRUE(bar->IsControlVisible(0));
  EXPECT_EQ("Start Point", bar->GetControl(3)->toolTip());
  ASSERT_NE(nullptr, pane.GetSlider());
  // Item 9 is a widget control that hosts the pane's volume slider. The slider runs from 0 to 100
  // and starts at 100, full volume.
  EXPECT_EQ(bar->GetControlWidget(9), pane.GetSlider());
  EXPECT_EQ(0, pane.GetSlider()->GetRangeMin());
  EXPECT_EQ(100, pane.GetSlider()->GetRangeMax());
  EXPECT_EQ(100, pane.GetSlider()->GetPos());
  const QSize row = bar->CalcDynamicSize(0);
  EXPECT_EQ(row.width(), pane.m_sizePane.cx);
  // The pane's preferred size is the toolbar's one-row size plus five lines of message-font
  // height, and the widget is already that size after construction.
  EXPECT_EQ(row.height() + 5 * fw::GetMessageFontHeight(), pane.m_sizePane.cy);
  EXPECT_EQ(QSize(pane.m_sizePane.cx, pane.m_sizePane.cy), pane.size());
  // The control fills the pane under the toolbar.
  pane.resize(700, 120);
  pane.show();
  ASSERT_TRUE(SpinUntil([&] { return pane.isVisible(); }));
  // After a resize to 700×120, the control starts just under the toolbar and takes the remaining
  // height, 120 minus the toolbar height.
  EXPECT_EQ(QRect(0, bar->height(), 700, 120 - bar->height()), pane.m_wndTimeline.geometry());
  // Without a view: an empty range.
  pane.UpdateFromPlayer();
  EXPECT_EQ(0u, pane.m_wndTimeline.m_nFrames);
}

TEST_F(PaneTimeline, MirrorsTheViewsMediaInFrames) {
  CPaneTimeline pane;
  CVorlixView view;
  // The pane and its timeline control each hold the view pointer. Both are set by hand here;
  // KeysGoToTheView checks that the main frame links them.
  pane.m_pView = &view;
  pane.m_wndTimeline.m_pView = &view;
  pane.resize(700, 120);
  // An unknown rate with a positive duration shows at 10 fps.
  view.m_nFps = 0;
  view.m_llDuration = 50000000;      // 5 s
  view.m_llStartPoint = 10000000;    // 1 s
  view.m_llEndPoint = 0;
  pane.UpdateFromPlayer();
  EXPECT_EQ(10u, pane.m_wndTimeline.m_nFps);
  EXPECT_EQ(50u, pane.m_wndTimeline.m_nFrames);
  EXPECT_EQ(10u, pane.m_wndTimeline.m_nStartPoint);
  EXPECT_EQ(0u, pane.m_wndTimeline.m_nEndPoint);
  // 30 fps: the frame count truncates, the markers round to the nearest frame.
  view.m_nFps = 30;
  view.m_llDuration = 20999999;      // 62.99997 frames
  view.m_llStartPoint = 5166667;     // 15.5 frames: 16
  view.m_llEndPoint = 16500000;      // 49.5 frames: 50
  pane.UpdateFromPlayer();
  // 20999999 × 30 / 1e7 = 62.99997 is truncated to 62 frames. 5166667 gives 15.5000 and rounds to
  // 16; 16500000 gives exactly 49.5 and rounds up to 50.
  EXPECT_EQ(62u, pane.m_wndTimeline.m_nFrames);
  EXPECT_EQ(16u, pane.m_wndTimeline.m_nStartPoint);
  EXPECT_EQ(50u, pane.m_wndTimeline.m_nEndPoint);
  // Nothing open.
  view.m_nFps = 0;
  view.m_llDuration = 0;
  view.m_llStartPoint = view.m_llEndPoint = 0;
  pane.UpdateFromPlayer();
  EXPECT_EQ(0u, pane.m_wndTimeline.m_nFrames);
  // With nothing open, the control drops its back buffer as well as its range.
  EXPECT_FALSE(pane.m_wndTimeline.HasBackBuffer());
  // Without a player the view reports full volume, not muted.
  EXPECT_EQ(100, pane.GetSlider()->GetPos());
  EXPECT_EQ(32876u, pane.GetToolBar()->GetItemID(kTimelineMuteControl));
}

TEST_F(PaneTimeline, VolumeDisplayAndUserMoves) {
  CPaneTimeline pane;
  fw::ToolBar *bar = pane.GetToolBar();
  // SetVolume shows the level as a slider percentage and picks the mute button. Unmuted shows item
  // 32876 with tooltip Mute. Muted sets the slider to 0 whatever the level and shows 32877,
  // Unmute.
  pane.SetVolume(0.5f, FALSE);
  EXPECT_EQ(50, pane.GetSlider()->GetPos());
  EXPECT_EQ(32876u, bar->GetItemID(kTimelineMuteControl));
  EXPECT_EQ("Mute", bar->GetControl(kTimelineMuteControl)->toolTip());
  pane.SetVolume(0.7f, TRUE);
  EXPECT_EQ(0, pane.GetSlider()->GetPos());
  EXPECT_EQ(32877u, bar->GetItemID(kTimelineMuteControl));
  EXPECT_EQ("Unmute", bar->GetControl(kTimelineMuteControl)->toolTip());
  pane.SetVolume(0.999f, FALSE);
  EXPECT_EQ(99, pane.GetSlider()->GetPos()) << "truncated";

  // The user drags the slider to its left end: Unmute shows; back up: Mute.
  pane.show();
  ASSERT_TRUE(SpinUntil([&] { return pane.GetSlider()->isVisible(); }));
  fw::SliderCtrl *s = pane.GetSlider();
  // Sends a synthetic mouse event straight to the slider at mid height. Press and move report the
  // left button held; the release reports no buttons.
  auto mouse = [&](QEvent::Type t, int x, Qt::MouseButtons b) {
    const QPointF p(x, s->height() / 2);
    QMouseEvent e(t, p, s->mapToGlobal(p), Qt::LeftButton, b, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
  };
  // Finds the handle's x for value 99, the position left by the last SetVolume, so the press grabs
  // the handle and the following move drags it.
  const int handle = QStyle::sliderPositionFromValue(0, 100, 99, s->width() - 10) + 5;
  mouse(QEvent::MouseButtonPress, handle, Qt::LeftButton);
  // Dragging far past the left end clamps at 0, which shows Unmute. The second drag, from x = 5 to
  // past the right end, clamps at 100 and brings Mute back.
  mouse(QEvent::MouseMove, -50, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, -50, Qt::NoButton);
  EXPECT_EQ(0, s->GetPos());
  EXPECT_EQ(32877u, bar->GetItemID(kTimelineMuteControl));
  mouse(QEvent::MouseButtonPress, 5, Qt::LeftButton);
  mouse(QEvent::MouseMove, s->width() + 50, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, s->width() + 50, Qt::NoButton);
  EXPECT_EQ(100, s->GetPos());
  EXPECT_EQ(32876u, bar->GetItemID(kTimelineMuteControl));
}

TEST_F(PaneTimeline, PlayerCommandsNeedAPlayerOutsideLivePreview) {
  CPaneTimeline pane;
  CVorlixView view;
  pane.m_pView = &view;
  const UINT all[] = {32867, 32868, 32869, 32872, 32873, 32874, 32875, 32876, 32877, 32878};
  // Asks the pane's update handler for a command's state through a CCmdUI and returns its enabled
  // flag. The handler must claim every id.
  auto enabled = [&](UINT id) {
    CCmdUI ui(id);
    EXPECT_TRUE(pane.OnCmdMsg(id, fw::CmdCode::Update, &ui)) << id;
    return ui.m_bEnabled;
  };
  for (UINT id : all) EXPECT_FALSE(enabled(id)) << "no player: " << id;
  // Create is never called on this wrapper. It is released at the end, only after the view's
  // pointer to it has been cleared.
  MFPlayer2 *player = new MFPlayer2(view.GetSafeHwnd());  // never created: only its presence counts
  view.m_pPlayer = player;
  // Live preview disables all ten commands, just as having no player does; file playback enables
  // all ten.
  view.m_nState = CVorlixView::STATE_PREVIEW;
  for (UINT id : all) EXPECT_FALSE(enabled(id)) << "live preview: " << id;
  view.m_nState = CVorlixView::STATE_PLAYBACK;
  for (UINT id : all) EXPECT_TRUE(enabled(id)) << "file playback: " << id;
  // Repeat and Full Screen show their state.
  const DWORD flags = theApp.m_nFlags;
  theApp.m_nFlags = flags | OPT_REPEAT;
  CCmdUI repeat(32874);
  pane.OnCmdMsg(32874, fw::CmdCode::Update, &repeat);
  EXPECT_EQ(1, repeat.m_nCheck);
  pane.ExecuteCommand(32874);
  EXPECT_FALSE(theApp.m_nFlags & OPT_REPEAT);
  theApp.m_nFlags = flags;
  view.m_pPlayer = nullptr;
  player->Release();
}

// Counts the key presses a widget receives.
class KeySpy : public QObject {
 public:
  // Records each key press the view receives without consuming it. Returning false lets the view
  // handle the key as usual.
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent *>(e)->key());
    return false;
  }
  std::vector<int> keys;
};

TEST_F(PaneTimeline, KeysGoToTheView) {
  // Opens the real main frame hidden and lays it out, so the pane and the view are linked as they
  // are in the program.
  CMainFrame *frame = vorlix::test::OpenMainFrame(fw::SW_HIDE);
  ASSERT_NE(nullptr, frame);
  frame->InitLayout();
  CPaneTimeline *pane = frame->GetPaneTimeline();
  ASSERT_NE(nullptr, pane);
  auto *view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(view, pane->m_pView);
  EXPECT_EQ(view, pane->m_wndTimeline.m_pView);
  EXPECT_EQ(pane, view->m_pPaneTimeline);
  KeySpy spy;
  view->installEventFilter(&spy);
  // The same key press goes to the timeline control, the slider and the pane itself. Each press
  // must be accepted, and all three must end up at the view; they may arrive later, hence the wait
  // below.
  for (QWidget *target : {static_cast<QWidget *>(&pane->m_wndTimeline), static_cast<QWidget *>(pane->GetSlider()),
                          static_cast<QWidget *>(pane)}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(target, &press);
    EXPECT_TRUE(press.isAccepted());
  }
  ASSERT_TRUE(SpinUntil([&] { return spy.keys.size() == 3; }));
  EXPECT_EQ(std::vector<int>({Qt::Key_A, Qt::Key_A, Qt::Key_A}), spy.keys);
  // A key to the slider moved nothing there.
  EXPECT_EQ(100, pane->GetSlider()->GetPos());
  // The filter is removed before spy goes out of scope.
  view->removeEventFilter(&spy);
  vorlix::test::CloseMainFrame();
}

}  // namespace
