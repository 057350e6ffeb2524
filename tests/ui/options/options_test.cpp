// The frame's option commands on the X server: commands set their option and turn their effect
// on; update handlers mark the right items and disable the right ones; the colour dialog and the
// colour selectors; device choices and names in the option pop-ups; the position grids the frame
// makes for the pop-ups; Always on Top through the window manager, the window left in place.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "platform/framework/colordialog.h"
#include "platform/framework/colorselector.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/toolbargrid.h"
#include "platform/screen/toplevel.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QColorDialog>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

// FrameOptions fixture: saves the option flags, effect settings and webcam flags, then opens the
// frame shown, which the Always on Top test needs; TearDown removes the dialog hooks, clears the
// busy flags and the microphone list, closes the frame and restores the saved values.
class FrameOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    savedFlags = theApp.m_nFlags;
    savedEffects = theApp.m_effects;
    savedWebcam = theApp.m_nWebcamFlags;
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    fw::SetColorDialogHook(nullptr);
    fw::SetPopupMenuHook(nullptr);
    // The busy flags are reset here as well, so a test that fails while one is set does not leave
    // it for later tests.
    theApp.m_bRecording = FALSE;
    theApp.m_bSaving = FALSE;
    theApp.m_arrMicrophoneDevices.clear();
    vorlix::test::CloseMainFrame();
    theApp.m_nFlags = savedFlags;
    theApp.m_effects = savedEffects;
    theApp.m_nWebcamFlags = savedWebcam;
  }
  // Update runs the frame's update handler for one command id and returns the CCmdUI, whose
  // m_nCheck and m_bEnabled the tests read.
  CCmdUI Update(UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(frame, true);
    return ui;
  }
  DWORD savedFlags = 0;
  EFFECT_SETTINGS savedEffects;
  UINT savedWebcam = 0;
  CMainFrame *frame = nullptr;
};

// Each row gives a command, the only effect bit it must leave on, and a check of the setting it
// changes.
TEST_F(FrameOptions, CommandsSetTheirOptionAndTurnTheirEffectOn) {
  const struct {
    UINT id;
    DWORD effect;
    std::function<bool()> check;
  } cases[] = {
      {32824, EFFECT_CURSOR, [] { return theApp.m_effects.nCursorZoom == 3; }},
      {32828, EFFECT_HIGHLIGHT, [] { return theApp.m_effects.nHlSize == 120; }},
      {32826, EFFECT_HIGHLIGHT, [] { return theApp.m_effects.nHlSize == 30; }},
      {32833, EFFECT_HIGHLIGHT, [] { return theApp.m_effects.nHlOpacity == 40; }},
      {32840, EFFECT_HIGHLIGHT, [] { return theApp.m_effects.nHlOpacity == 65; }},
      {32843, EFFECT_CLICKS, [] { return theApp.m_effects.nAniSize == 92; }},
      {32846, EFFECT_WATERMARK, [] { return !(theApp.m_effects.nStFlags & ST_TEXT); }},
      {32847, EFFECT_WATERMARK, [] { return (theApp.m_effects.nStFlags & ST_TEXT) != 0; }},
      {32857, EFFECT_WATERMARK, [] { return theApp.m_effects.nStOpacity == 100; }},
      {32858, EFFECT_WATERMARK, [] { return theApp.m_effects.nStOpacity == 65; }},
      {32986, EFFECT_WATERMARK, [] { return (theApp.m_effects.nStFlags & 0xF1) == (ST_TEXT | ST_TOP | ST_LEFT); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    // Every case starts with no effects and a text watermark at bottom-right, so each change and
    // each effect bit can be traced to the command alone.
    theApp.m_effects.nEffects = 0;
    theApp.m_effects.nStFlags = ST_TEXT | ST_BOTTOM | ST_RIGHT;
    // ASSERT, because a command that is not routed makes the checks after it meaningless.
    ASSERT_TRUE(frame->ExecuteCommand(c.id));
    EXPECT_TRUE(c.check());
    EXPECT_EQ(theApp.m_effects.nEffects.load(), c.effect);
    EXPECT_TRUE(Update(c.id).m_nCheck) << "the chosen item carries the mark";
  }
  // Webcam size and position; no effect involved.
  theApp.m_nWebcamFlags = WEBCAM_TOP | WEBCAM_RIGHT;
  // Traced: starting at top-right, the two commands give WEBCAM_LARGE | 10, so the position
  // command replaced the old position bits; the size command at 418 then drops WEBCAM_LARGE and
  // leaves the 10.
  frame->ExecuteCommand(32883);
  frame->ExecuteCommand(32914);
  EXPECT_EQ(theApp.m_nWebcamFlags, WEBCAM_LARGE | 10u);
  EXPECT_TRUE(Update(32883).m_nCheck);
  EXPECT_FALSE(Update(32882).m_nCheck);
  EXPECT_TRUE(Update(32914).m_nCheck);
  frame->ExecuteCommand(32882);
  EXPECT_EQ(theApp.m_nWebcamFlags, 10u);
  EXPECT_TRUE(Update(32882).m_nCheck);
}

TEST_F(FrameOptions, MarksAndEnabledStates) {
  theApp.m_effects.nHlOpacity = 65;
  EXPECT_TRUE(Update(32840).m_nCheck);
  EXPECT_FALSE(Update(32835).m_nCheck);
  EXPECT_FALSE(Update(32836).m_nCheck);
  // 110 lies outside every item's value, so no item in the range carries the mark.
  theApp.m_effects.nHlOpacity = 110;
  for (UINT id = 32830; id <= 32840; ++id) EXPECT_FALSE(Update(id).m_nCheck) << id;

  // No pointer: highlight and clicks lose their marks and are disabled.
  theApp.m_effects.nEffects = EFFECT_HIGHLIGHT | EFFECT_CLICKS;
  for (UINT id : {32960u, 32961u}) {
    const CCmdUI ui = Update(id);
    EXPECT_FALSE(ui.m_nCheck) << id;
    EXPECT_FALSE(ui.m_bEnabled) << id;
  }
  // With the pointer on, the highlight item is enabled and marked, while the clicks item is
  // unmarked because its bit is off.
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT;
  EXPECT_TRUE(Update(32960).m_nCheck);
  EXPECT_TRUE(Update(32960).m_bEnabled);
  EXPECT_FALSE(Update(32961).m_nCheck);

  // Busy disables the audio and webcam switches; recording the effect toggles.
  theApp.m_nFlags |= OPT_MICROPHONE;
  EXPECT_TRUE(Update(32957).m_nCheck);
  EXPECT_TRUE(Update(32957).m_bEnabled);
  theApp.m_bSaving = TRUE;
  for (UINT id : {32956u, 32957u, 32958u}) EXPECT_FALSE(Update(id).m_bEnabled) << id;
  EXPECT_TRUE(Update(32959).m_bEnabled) << "saving does not lock the effects";
  theApp.m_bSaving = FALSE;
  theApp.m_bRecording = TRUE;
  // Recording disables all seven switches, the effect toggles included, while saving above left
  // 32959 enabled.
  for (UINT id : {32956u, 32957u, 32958u, 32959u, 32960u, 32961u, 32962u}) EXPECT_FALSE(Update(id).m_bEnabled) << id;
  theApp.m_bRecording = FALSE;

  // Toggles.
  const DWORD before = theApp.m_nFlags;
  frame->ExecuteCommand(32958);
  // XOR with the earlier flags shows that the command flipped exactly one bit.
  EXPECT_EQ(theApp.m_nFlags ^ before, OPT_SYSTEMAUDIO);
  theApp.m_effects.nEffects = 0;
  frame->ExecuteCommand(32962);
  EXPECT_EQ(theApp.m_effects.nEffects.load(), EFFECT_WATERMARK);
}

// The hook reads the colour the dialog opens with; Cancel must change neither the colour nor the
// effects, while OK stores the colour and turns the matching effect on.
TEST_F(FrameOptions, ColourDialogAndSelectors) {
  theApp.m_effects.nEffects = 0;
  theApp.m_effects.crHlColor = RGB(1, 2, 3);
  QColor shown;
  fw::SetColorDialogHook([&](QColorDialog &dlg) {
    shown = dlg.currentColor();
    return platform::IDCANCEL;
  });
  frame->ExecuteCommand(ID_HIGHLIGHT_MORE_COLORS);
  EXPECT_EQ(shown, QColor(1, 2, 3));
  EXPECT_EQ(theApp.m_effects.crHlColor, RGB(1, 2, 3)) << "cancel changes nothing";
  EXPECT_EQ(theApp.m_effects.nEffects.load(), 0u);
  fw::SetColorDialogHook([&](QColorDialog &dlg) {
    dlg.setCurrentColor(QColor(10, 20, 30));
    return platform::IDOK;
  });
  frame->ExecuteCommand(ID_RIGHTCLICK_MORE_COLORS);
  EXPECT_EQ(theApp.m_effects.crRbColor, RGB(10, 20, 30));
  EXPECT_EQ(theApp.m_effects.nEffects.load(), EFFECT_CLICKS);

  // A colour pop-up made by the frame: its selector answers the frame's notification with 1.
  fw::CreateControlInfo info;
  // The frame fills info.control and returns TRUE for the ids it builds controls for, FALSE
  // otherwise, as 32822 shows below; the test deletes the returned control itself.
  info.id = 32829;
  ASSERT_EQ(fw::SendMessage(frame->GetSafeHwnd(), fw::WM_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
  ASSERT_NE(info.control, nullptr);
  auto *selector = info.control->findChild<fw::ColorSelector *>();
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->GetID(), ID_HIGHLIGHT_COLOR);
  EXPECT_EQ(selector->GetColor(), RGB(1, 2, 3));
  auto *more = info.control->findChild<QToolButton *>();
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), "More Colors...");
  const auto &colors = fw::ColorSelector::StandardColors();
  // The index of pure green among the standard colours, so the selection does not depend on the
  // table's order.
  const int green = int(std::find(colors.begin(), colors.end(), RGB(0, 255, 0)) - colors.begin());
  EXPECT_EQ(selector->Select(green), 1);
  EXPECT_EQ(theApp.m_effects.crHlColor, RGB(0, 255, 0));
  EXPECT_TRUE(theApp.m_effects.nEffects & EFFECT_HIGHLIGHT);
  delete info.control;
  // info is reset so the second request does not carry the pointer to the control already deleted.
  info = fw::CreateControlInfo{};
  info.id = 32822;
  EXPECT_EQ(fw::SendMessage(frame->GetSafeHwnd(), fw::WM_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&info)), FALSE);
}

// Both grids are checked the same way: three rows, nine 38×38 buttons with 32×32 icons, tooltips
// in row-major order, and a command id of the first id plus the button's index.
TEST_F(FrameOptions, PositionGridsAreThreeByThreeWithTooltipsAndRunTheirCommands) {
  for (UINT item : {36209u, 32880u}) {
    SCOPED_TRACE(item);
    fw::CreateControlInfo info;
    info.id = item;
    ASSERT_EQ(fw::SendMessage(frame->GetSafeHwnd(), fw::WM_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
    auto *grid = dynamic_cast<fw::ToolBarGrid *>(info.control);
    ASSERT_NE(grid, nullptr);
    grid->show();
    ASSERT_EQ(grid->GetRowCount(), 3);
    const UINT first = item == 36209 ? ID_WATERMARK_POS_FIRST : ID_WEBCAM_POS_FIRST;
    const char *tips[] = {"Top-Left", "Top", "Top-Right", "Left", "Center", "Right", "Bottom-Left", "Bottom", "Bottom-Right"};
    int widest = 0;
    for (int i = 0; i < 9; ++i) {
      auto *b = qobject_cast<QToolButton *>(grid->GetButton(i));
      ASSERT_NE(b, nullptr) << i;
      EXPECT_TRUE(b->isVisible()) << i;
      EXPECT_EQ(b->toolTip(), tips[i]);
      EXPECT_EQ(b->size(), QSize(38, 38)) << i;
      EXPECT_EQ(grid->GetRow(i / 3)->iconSize(), QSize(32, 32));
      EXPECT_EQ(b->defaultAction()->property("fw_id").toUInt(), first + UINT(i));
      widest = std::max(widest, b->geometry().right());
    }
    // Each row must show exactly three controls.
    for (int r = 0; r < 3; ++r) {
      int shown = 0;
      for (int i = 0; i < grid->GetRow(r)->GetCount(); ++i) shown += grid->GetRow(r)->IsControlVisible(i);
      EXPECT_EQ(shown, 3) << "row " << r;
    }
    // Clicking Bottom-Left runs its command and moves the mark.
    qobject_cast<QToolButton *>(grid->GetButton(6))->click();
    // Button 6 gives the watermark the bottom and left bits, and gives the webcam the low nibble
    // 6, the bottom-left value in the webcam table of the option table test.
    if (item == 36209) EXPECT_EQ(theApp.m_effects.nStFlags & 0xF0, ST_BOTTOM | ST_LEFT);
    else EXPECT_EQ(theApp.m_nWebcamFlags & 0xF, 6u);
    // UpdateCmdUI reads the options again, so the mark moves to button 6 and leaves button 0.
    grid->UpdateCmdUI();
    EXPECT_TRUE(qobject_cast<QToolButton *>(grid->GetButton(6))->isChecked());
    EXPECT_FALSE(qobject_cast<QToolButton *>(grid->GetButton(0))->isChecked());
    delete grid;
  }
}

// Two microphones are faked; the menu hook records each item's text and visibility and returns
// 32930 as the chosen item, which selects the second device.
TEST_F(FrameOptions, DevicePopupsNameTheDevicesAndChooseThem) {
  theApp.m_arrMicrophoneDevices.clear();
  for (const char *name : {"Desk Mic", "Headset"}) {
    MYAUDIO_DEVICE_DATA d;
    d.strName = name;
    theApp.m_arrMicrophoneDevices.push_back(d);
  }
  theApp.m_nMicrophoneId = -1;
  std::vector<std::pair<QString, bool>> items;
  bool defaultMarked = false;
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint) -> UINT {
    for (QAction *a : menu->actions()) {
      if (a->isSeparator()) continue;
      items.emplace_back(a->text(), a->isVisible());
      if (a->property("fw_id").toUInt() == 32928) defaultMarked = a->isChecked();
    }
    return 32930;
  });
  EXPECT_EQ(fw::TrackPopupMenu(IDR_OPTIONS_POPUPS, 6, QPoint(0, 0), frame), 1u);
  // Default, the two names, and eight further items that must all be hidden.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0], std::make_pair(QString("&Default"), true));
  EXPECT_EQ(items[1], std::make_pair(QString("Desk Mic"), true));
  EXPECT_EQ(items[2], std::make_pair(QString("Headset"), true));
  for (size_t i = 3; i < items.size(); ++i) EXPECT_FALSE(items[i].second) << i;
  // With no device chosen (-1), Default carries the mark.
  EXPECT_TRUE(defaultMarked);
  EXPECT_EQ(theApp.m_nMicrophoneId, 1);
  frame->ExecuteCommand(32928);
  EXPECT_EQ(theApp.m_nMicrophoneId, -1);
  // No webcams: every device item of the webcam pop-up is hidden, Default stays.
  int shownDevices = -1;
  // Counts the visible items among ids 32890 to 32899, the webcam device items.
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint) -> UINT {
    shownDevices = 0;
    for (QAction *a : menu->actions()) {
      const UINT id = a->property("fw_id").toUInt();
      if (id >= 32890 && id <= 32899) shownDevices += a->isVisible();
    }
    return 0;
  });
  fw::TrackPopupMenu(IDR_OPTIONS_POPUPS, 4, QPoint(0, 0), frame);
  EXPECT_EQ(shownDevices, 0);
  // Two webcams: Device 1 and 2 carry their names, Device 3 to 10 stay hidden.
  qputenv("VORLIX_TEST_WEBCAM", "fake:Test Camera;Other Camera");
  ASSERT_TRUE(SUCCEEDED(theApp.m_webcams.Enumerate()));
  std::vector<std::pair<QString, bool>> webcamItems;
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint) -> UINT {
    for (QAction *a : menu->actions()) {
      const UINT id = a->property("fw_id").toUInt();
      if (id >= 32890 && id <= 32899) webcamItems.emplace_back(a->text(), a->isVisible());
    }
    return 0;
  });
  fw::TrackPopupMenu(IDR_OPTIONS_POPUPS, 4, QPoint(0, 0), frame);
  theApp.m_webcams.Clear();
  qunsetenv("VORLIX_TEST_WEBCAM");
  ASSERT_EQ(webcamItems.size(), 10u);
  EXPECT_EQ(webcamItems[0], std::make_pair(QString("Test Camera"), true));
  EXPECT_EQ(webcamItems[1], std::make_pair(QString("Other Camera"), true));
  for (size_t i = 2; i < webcamItems.size(); ++i) EXPECT_FALSE(webcamItems[i].second) << i;
}

TEST_F(FrameOptions, AlwaysOnTopTogglesTheWindowManagersStateInPlace) {
  theApp.m_nFlags &= ~OPT_TOPMOST;
  frame->show();
  // Waits until the frame is mapped and decorated (frame geometry differs from geometry), so the
  // saved position is the one the window manager placed.
  ASSERT_TRUE(SpinUntil([&] { return frame->isVisible() && frame->frameGeometry() != frame->geometry(); }));
  const WId id = frame->winId();
  const QRect where = frame->frameGeometry();
  EXPECT_FALSE(Update(ID_ALWAYS_ON_TOP).m_nCheck);
  frame->ExecuteCommand(ID_ALWAYS_ON_TOP);
  EXPECT_TRUE(theApp.m_nFlags & OPT_TOPMOST);
  EXPECT_TRUE(SpinUntil([&] { return platform::screen::IsWindowAbove(platform::screen::XWindow(id)); }));
  // The check mark reads the window manager's state, which follows the request when it gets to it.
  EXPECT_TRUE(SpinUntil([&] { return Update(ID_ALWAYS_ON_TOP).m_nCheck != 0; }));
  // The same window id and frame geometry show that the state was changed on the existing window,
  // not by re-creating it.
  EXPECT_EQ(frame->winId(), id) << "not re-created";
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->frameGeometry(), where);
  frame->ExecuteCommand(ID_ALWAYS_ON_TOP);
  EXPECT_FALSE(theApp.m_nFlags & OPT_TOPMOST);
  EXPECT_TRUE(SpinUntil([&] { return !platform::screen::IsWindowAbove(platform::screen::XWindow(id)); }));
  // The Preferences path: ApplySettings follows the option the same way.
  theApp.m_nFlags |= OPT_TOPMOST;
  frame->ApplySettings(FALSE);
  EXPECT_TRUE(SpinUntil([&] { return platform::screen::IsWindowAbove(platform::screen::XWindow(id)); }));
  EXPECT_EQ(frame->winId(), id);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->frameGeometry(), where);
}

}  // namespace
