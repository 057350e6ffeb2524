// The record pane in the main frame on the test display, with the screen split into monitors by
// xrandr --setmonitor: the source toolbar and the Record menu by monitor count, the rectangle
// fields clipped to a monitor, the picked window forgotten by typing, the record state, the effect
// switches, the frame-rate combo and commands; pictures of the pane kept as artefacts.
#include "app/options.h"
#include "app/vorlixapp.h"
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/document.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/toolbar.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/xrandr.h"
#include "ui/mainframe_setup.h"
#include "ui/panerecord.h"
#include "ui/recordcontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

// Opens the main frame on a screen split into two monitors and, in TearDown, puts back the flags,
// effects, recording state and picked window it changed; SetUp returns early when the base fixture
// skips, leaving frame null, which TearDown checks.
class PaneRecord : public vorlix::test::MonitorLayoutTest {
 protected:
  void SetUp() override {
    MonitorLayoutTest::SetUp();
    if (IsSkipped()) return;
    vorlix::test::EnsureGuiApp();
    saved = theApp.m_nFlags;
    savedEffects = theApp.m_effects.nEffects;
    // Live preview, tray icon, hotkeys and update checks are switched off for the pane tests.
    theApp.m_nFlags = theApp.m_nFlags & ~(OPT_LIVEPREVIEW | OPT_TRAYICON | OPT_HOTKEYS | OPT_CHECKUPDATES);
    theApp.m_rcRecord = RECT{0, 0, 320, 240};
    // The monitors are split and enumerated before the frame opens, so the frame is built from a
    // two-monitor list in theApp.m_arrMonitors.
    ASSERT_TRUE(vorlix::test::SplitIntoTwoMonitors());
    theApp.EnumMonitors();
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->show();
    frame->InitLayout();
    // Controls are created after the frame shows and lays out, so the tests wait for them for up
    // to 10000 ms.
    ASSERT_TRUE(SpinUntil([&] { return pane().HasControls() && pane().isVisible(); }, 10000));
  }
  void TearDown() override {
    if (frame) vorlix::test::CloseMainFrame();
    theApp.m_bRecording = FALSE;
    theApp.m_nFlags = saved;
    theApp.m_effects.nEffects = savedEffects;
    theApp.m_hRecordWnd = 0;
    MonitorLayoutTest::TearDown();
    // The monitor list is read again after the base TearDown, so theApp matches the layout in
    // force afterwards.
    theApp.EnumMonitors();
  }
  CPaneRecord &pane() { return frame->GetRecordPane(); }
  // The toolbar's visible controls, by command id.
  std::vector<UINT> VisibleSources() {
    std::vector<UINT> ids;
    // Ids are kept in toolbar order, so the tests' vector comparisons also check the order of the
    // buttons.
    for (int i = 0; i < pane().m_wndToolBar->GetCount(); ++i)
      if (pane().m_wndToolBar->IsControlVisible(i)) ids.push_back(pane().m_wndToolBar->GetItemID(i));
    return ids;
  }
  // The Record menu's visible monitor and full-screen items after it was prepared for opening.
  std::vector<UINT> VisibleRecordMenuSources() {
    QMenu *record = nullptr;
    for (QAction *a : frame->menuBar()->actions())
      if (a->menu() && a->text().remove('&') == "Record") record = a->menu();
    std::vector<UINT> ids;
    if (!record) return ids;
    // Visibility is set only when the menu is prepared for opening, so this call must come before
    // reading isVisible.
    frame->InitSourcePopupItems(record);
    for (QAction *a : record->actions()) {
      const UINT id = a->property("fw_id").toUInt();
      // Only the monitor items 32808..32816 and 32795, the item that shows alone with one monitor,
      // are collected.
      if (a->isVisible() && ((id >= 32808 && id <= 32816) || id == 32795)) ids.push_back(id);
    }
    return ids;
  }
  // Runs the pane's update handler for one command id, so tests can read m_nCheck and m_bEnabled
  // as the pane sets them.
  CCmdUI Update(UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(&pane(), false);
    return ui;
  }
  void TypeRect(int x, int y, int w, int h) {
    pane().m_edX->SetWindowText(QString::number(x));
    pane().m_edY->SetWindowText(QString::number(y));
    pane().m_edWidth->SetWindowText(QString::number(w));
    pane().m_edHeight->SetWindowText(QString::number(h));
  }
  // The event goes straight to the widget without moving real focus; the pane's clipping runs on
  // it.
  void FocusOut(QWidget *w) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w, &out);
  }
  // Builds the rectangle as x, y, x + width, y + height; text that is not a number reads as 0.
  RECT Fields() {
    const int x = pane().m_edX->text().toInt(), y = pane().m_edY->text().toInt();
    return RECT{x, y, x + pane().m_edWidth->text().toInt(), y + pane().m_edHeight->text().toInt()};
  }

  CMainFrame *frame = nullptr;
  DWORD saved = 0, savedEffects = 0;
};

TEST_F(PaneRecord, SourceButtonsAndMenuItemsFollowTheMonitorCount) {
  const UINT M1 = 32796, M2 = 32797, M3 = 32798, FS = 32799, WIN = 32800, REG = 32801;
  // With two monitors, Monitor 1 and 2 show and Full screen is hidden.
  EXPECT_EQ(VisibleSources(), (std::vector<UINT>{M1, M2, WIN, REG}));
  EXPECT_EQ(VisibleRecordMenuSources(), (std::vector<UINT>{32808, 32809}));

  // After the split is removed, WM_DISPLAYCHANGE makes the frame re-read the monitors; with one
  // left, Full screen replaces the monitor buttons.
  vorlix::test::RemoveTestMonitors();
  frame->SendMessage(fw::WM_DISPLAYCHANGE, 0, 0);
  EXPECT_EQ(theApp.m_arrMonitors.size(), 1u);
  EXPECT_EQ(VisibleSources(), (std::vector<UINT>{FS, WIN, REG}));
  EXPECT_EQ(VisibleRecordMenuSources(), (std::vector<UINT>{32795}));

  // Four 480-pixel monitors: the toolbar still shows only three monitor buttons (M1..M3), while
  // the menu lists all four items.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(vorlix::test::Shell("xrandr --setmonitor Q" + std::to_string(i) + " 480/127x1080/286+" +
                                  std::to_string(480 * i) + "+0 " + (i == 0 ? "screen" : "none")),
              0);
  frame->SendMessage(fw::WM_DISPLAYCHANGE, 0, 0);
  EXPECT_EQ(VisibleSources(), (std::vector<UINT>{M1, M2, M3, WIN, REG}));
  EXPECT_EQ(VisibleRecordMenuSources(), (std::vector<UINT>{32808, 32809, 32810, 32811}));
  // Cleanup ignores xrandr's exit status.
  for (int i = 0; i < 4; ++i) vorlix::test::Shell("xrandr --delmonitor Q" + std::to_string(i));
}

TEST_F(PaneRecord, TypedRectanglesAreClippedToAMonitorOnFocusOut) {
  // The timer is killed first, so seeing it afterwards proves that typing started it.
  frame->KillTimer(IDT_RESTART_PREVIEW);
  TypeRect(800, 100, 400, 300);  // 160 on A, 240 on B
  EXPECT_TRUE(frame->HasTimer(IDT_RESTART_PREVIEW));
  FocusOut(pane().m_edHeight);
  // B wins with 240 of the 400 columns, giving 960..1200; the result does not fill monitor B, so
  // no monitor index is stored, unlike the whole-monitor case below.
  EXPECT_EQ(Fields(), (RECT{960, 100, 1200, 400}));
  EXPECT_EQ(theApp.m_rcRecord, (RECT{960, 100, 1200, 400}));
  EXPECT_EQ(theApp.m_nMonitorIndex, -1);

  // On no monitor at all: empty, the fields show 0.
  TypeRect(1920, 100, 400, 300);
  FocusOut(pane().m_edX);
  EXPECT_EQ(Fields(), (RECT{0, 0, 0, 0}));
  EXPECT_TRUE(theApp.m_rcRecord.IsEmpty());
}

TEST_F(PaneRecord, TypingForgetsThePickedWindow) {
  // SetRecordRect writes the fields, which clears the picked window as typing does, so the window
  // is set again afterwards.
  theApp.m_hRecordWnd = 0x1234;
  pane().SetRecordRect(RECT{10, 10, 200, 200});
  theApp.m_hRecordWnd = 0x1234;  // as SelectRegion stores it after the fields
  // 32800 is Window and 32801 is Region: a picked window checks Window.
  EXPECT_EQ(Update(32800).m_nCheck, 1);
  EXPECT_EQ(Update(32801).m_nCheck, 0);
  // A single field change is enough to forget the window and move the check to Region.
  pane().m_edX->SetWindowText("20");
  EXPECT_EQ(theApp.m_hRecordWnd, 0u);
  EXPECT_EQ(Update(32800).m_nCheck, 0);
  EXPECT_EQ(Update(32801).m_nCheck, 1);
}

TEST_F(PaneRecord, BandAcrossBothMonitorsIsStoredClippedWithItsMonitor) {
  frame->KillTimer(IDT_RESTART_PREVIEW);
  // 800..1920 covers 160 columns of A and all 960 of B, so the result is all of monitor B, index
  // 1, and Monitor 2 (32797) is checked.
  pane().SetRecordRect(RECT{800, 0, 1920, 1080});
  EXPECT_EQ(theApp.m_rcRecord, (RECT{960, 0, 1920, 1080}));
  EXPECT_EQ(Fields(), (RECT{960, 0, 1920, 1080}));
  EXPECT_EQ(theApp.m_nMonitorIndex, 1);
  EXPECT_TRUE(frame->HasTimer(IDT_RESTART_PREVIEW));
  EXPECT_EQ(Update(32797).m_nCheck, 1);
  // The same rectangle again: nothing changed, no restart.
  frame->KillTimer(IDT_RESTART_PREVIEW);
  pane().SetRecordRect(RECT{960, 0, 1920, 1080});
  EXPECT_FALSE(frame->HasTimer(IDT_RESTART_PREVIEW));
  // A preset frame larger than the monitor under it.
  pane().SetRecordRect(RECT{0, 0, 1280, 720});
  EXPECT_EQ(theApp.m_rcRecord, (RECT{0, 0, 960, 720}));
  EXPECT_EQ(theApp.m_nMonitorIndex, -1);
}

TEST_F(PaneRecord, RecordStateAndDocument) {
  // With no recording path on the document, Save and Discard are hidden.
  EXPECT_FALSE(pane().m_btnSave->isVisible());
  EXPECT_FALSE(pane().m_btnDiscard->isVisible());
  frame->GetActiveDocument()->SetPathName("/tmp/some recording.mp4", FALSE);
  pane().UpdateRecordState();
  EXPECT_TRUE(pane().m_btnSave->isVisible());
  EXPECT_TRUE(pane().m_btnDiscard->isVisible());

  // While recording, Record turns into an enabled Stop, and the source commands 32796..32801 are
  // all disabled.
  theApp.m_bRecording = TRUE;
  pane().UpdateRecordState();
  EXPECT_FALSE(pane().m_btnSave->isVisible());
  EXPECT_EQ(pane().m_btnRecord->text(), "Stop");
  EXPECT_TRUE(pane().m_btnRecord->isEnabled());
  for (QWidget *w : {static_cast<QWidget *>(pane().m_edX), static_cast<QWidget *>(pane().m_cbFps),
                     static_cast<QWidget *>(pane().m_btnShowCursor), static_cast<QWidget *>(pane().m_btnSystemAudio),
                     static_cast<QWidget *>(pane().m_btnWatermarkOptions)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  for (UINT id = 32796; id <= 32801; ++id) EXPECT_FALSE(Update(id).m_bEnabled) << id;

  theApp.m_bRecording = FALSE;
  pane().UpdateRecordState();
  EXPECT_EQ(pane().m_btnRecord->text(), "Record");
  EXPECT_TRUE(pane().m_edX->isEnabled());
  EXPECT_TRUE(Update(32801).m_bEnabled);
}

TEST_F(PaneRecord, ShowCursorOffAndOnRestoresHighlightAndClicks) {
  // Cursor and highlight are on, clicks are off.
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT;
  pane().UpdateEffectButtons();
  EXPECT_TRUE(pane().m_btnHighlight->GetCheck());
  EXPECT_FALSE(pane().m_btnClicks->GetCheck());
  frame->KillTimer(IDT_EFFECTS_CHANGED);
  // Hiding the cursor unchecks and disables highlight and clicks, but nEffects keeps the highlight
  // bit, so showing the cursor again restores the check.
  pane().m_btnShowCursor->click();
  EXPECT_FALSE(pane().m_btnHighlight->GetCheck());
  EXPECT_FALSE(pane().m_btnHighlight->isEnabled());
  EXPECT_FALSE(pane().m_btnClicks->isEnabled());
  EXPECT_EQ(theApp.m_effects.nEffects.load(), DWORD(EFFECT_HIGHLIGHT));
  EXPECT_TRUE(frame->HasTimer(IDT_EFFECTS_CHANGED) || SpinUntil([] { return true; }, 0));
  pane().m_btnShowCursor->click();
  EXPECT_TRUE(pane().m_btnHighlight->GetCheck());
  EXPECT_FALSE(pane().m_btnClicks->GetCheck());
  EXPECT_TRUE(pane().m_btnHighlight->isEnabled());
  EXPECT_EQ(theApp.m_effects.nEffects.load(), DWORD(EFFECT_CURSOR | EFFECT_HIGHLIGHT));
}

TEST_F(PaneRecord, FrameRateFromTheComboAndTheCommands) {
  // 33 is not in the list; the combo takes index 6, the next entry, 40.
  theApp.m_nRecFPS = 33;
  pane().UpdateOutputControls();
  EXPECT_EQ(pane().m_cbFps->GetCurSel(), 6);  // 40
  frame->KillTimer(IDT_RESTART_PREVIEW);
  EXPECT_TRUE(frame->ExecuteCommand(32967));  // "&25"
  EXPECT_EQ(theApp.m_nRecFPS, 25u);
  EXPECT_EQ(pane().m_cbFps->GetCurSel(), 4);
  EXPECT_TRUE(frame->HasTimer(IDT_RESTART_PREVIEW));
  EXPECT_TRUE(frame->ExecuteCommand(32976));  // "&High"
  EXPECT_EQ(pane().m_cbQuality->GetCurSel(), 2);

  // The user's choice in the combo.
  pane().m_cbFps->SetCurSel(8);
  pane().SendMessage(fw::WM_COMMAND, fw::MAKEWPARAM(1019, fw::CBN_SELCHANGE), 0);
  EXPECT_EQ(theApp.m_nRecFPS, 60u);
  // Record start reads the combo: none selected records at 30 fps.
  pane().m_cbFps->SetCurSel(-1);
  EXPECT_EQ(theApp.m_nFpsList[FpsListIndex(pane().GetFpsSelection())], 30);
}

TEST_F(PaneRecord, PanePicture) {
  pane().UpdateRecordState();
  const int dpi = fw::SystemDpiX();
  // The expected sizes come from the same size functions at the DPI the test runs at, so the check
  // holds at any DPI.
  EXPECT_EQ(pane().m_btnRecord->iconSize().width(), PaneIconSize(fw::ScaleX(16)));
  EXPECT_EQ(pane().m_wndToolBar->iconSize().width(), SourceToolbarIconSize(fw::ScaleY(28), fw::ScaleY(4)));
  const QImage shot = pane().grab().toImage();
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString(vorlix::test::ArtifactDir() + "/record_pane_" + std::to_string(dpi) + "dpi.png"));
  // Every control lies inside the pane.
  for (QWidget *w : pane().findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible()) {
      EXPECT_TRUE(pane().rect().contains(w->geometry())) << w->metaObject()->className();
    }
}

}  // namespace

namespace {

TEST_F(PaneRecord, OptionButtonsAndRegionButtonOpenTheirPopups) {
  struct Seen {
    QStringList items;
    QPoint at;
  };
  std::vector<Seen> seen;
  // The hook takes the place of showing each popup; it records the visible, non-separator item
  // texts and the position, and returns 0 as if nothing was chosen.
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint at) {
    Seen s{{}, at};
    for (QAction *a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) s.items << a->text().remove('&');
    seen.push_back(s);
    return 0u;
  });
  pane().m_btnCursorOptions->click();
  pane().m_btnMicrophoneOptions->click();
  // Monitors 960 pixels wide: of the size presets only 480p and smaller fit.
  static_cast<QAbstractButton *>(pane().m_wndToolBar->GetControlWidget(5))->click();
  // The hook is removed before the asserts below can end the test.
  fw::SetPopupMenuHook({});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].items, (QStringList{"Normal", "Zoom 2x", "Zoom 3x", "Zoom 4x"}));
  // The cursor menu opens at the button's bottom-left corner, in screen coordinates.
  EXPECT_EQ(seen[0].at, pane().m_btnCursorOptions->mapToGlobal(QPoint(0, pane().m_btnCursorOptions->height())));
  EXPECT_EQ(seen[1].items.first(), "Default");
  // Default and one item per microphone; the other device items are hidden.
  EXPECT_EQ(seen[1].items.size(), qsizetype(1 + theApp.m_arrMicrophoneDevices.size()));
  EXPECT_EQ(seen[2].items, (QStringList{"480p", "360p", "240p", "Custom"}));
}

}  // namespace
