// The Preferences dialog with the main frame: the hotkeys it registers after Apply, the hotkey
// error dialog's box reaching the warn box, the notification-area icon of a hidden main window,
// and the Preferences command from the menu.
#include "app/vorlixapp.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/treectrl.h"
#include "platform/shell/trayicon.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/hkerrordlg.h"
#include "ui/mainframe_setup.h"
#include "ui/panerecord.h"
#include "ui/settingsdlg.h"

#include <QCheckBox>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// Whether another X client could grab the key combination on the root window now (it lets go).
// Modifiers as X masks: Control 4, Shift 1, Mod4 0x40.
bool OtherClientCanGrabKey(uint16_t modifiers, xcb_keysym_t keysym, xcb_connection_t **keep = nullptr) {
  // Opens a separate connection so the grab is made by a client other than the program under test;
  // the X server refuses a key grab that another client already holds, and the checked request
  // reports that as an error.
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The keycode of the keysym through the keyboard mapping.
  const xcb_setup_t *setup = xcb_get_setup(c);
  // Fetches the whole keycode range in one request; the reply holds keysyms_per_keycode entries
  // per keycode, and row k belongs to keycode min_keycode + k.
  auto *map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  // Stays 0 when no keycode carries the keysym, and the result is then false whatever the grab
  // request answers.
  xcb_keycode_t code = 0;
  if (map) {
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k <= setup->max_keycode - setup->min_keycode && !code; ++k)
      for (int j = 0; j < per; ++j)
        if (syms[k * per + j] == keysym) code = xcb_keycode_t(setup->min_keycode + k);
    free(map);
  }
  // xcb_request_check blocks for the server's answer, so the result reflects the grab state at
  // this moment and not a queued request.
  xcb_generic_error_t *err = xcb_request_check(
      c, xcb_grab_key_checked(c, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  const bool ok = code && !err;
  free(err);
  // Only when keep is given and the grab succeeded does the connection stay open, holding the
  // grab; every other path disconnects here, which releases any grab made.
  if (keep && ok) {
    *keep = c;  // the caller holds the grab until it disconnects
    return true;
  }
  xcb_disconnect(c);
  return ok;
}

// The X11 keysym values of F9 and F12.
constexpr xcb_keysym_t XK_F9 = 0xFFC6, XK_F12 = 0xFFC9;

class SettingsFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    fw::InstallMessageSink();
    // Saves the option word for TearDown, then forces the tray icon and hotkey options on and
    // clears the other listed options, including the hotkey-warning suppression, so each test
    // starts from the same state.
    savedFlags_ = theApp.m_nFlags;
    theApp.m_nFlags = (0x4033035C | OPT_TRAYICON | OPT_HOTKEYS) &
                      ~(OPT_CHECKUPDATES | OPT_PLAYSOUND | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM |
                        OPT_LIVEPREVIEW | OPT_COUNTDOWN | OPT_NOHOTKEYWARNING);
    // Hotkey words keep the key in the low byte and the modifiers in the next byte, the layout
    // PackHotkeyWord produces in the values tests.
    theApp.m_nRecordHK = 0x087B;
    theApp.m_nHideHK = 0x087A;
    theApp.m_nWebcamHK = 0x0879;
    // Each hotkey error dialog is answered without being shown: the hook counts it, clicks its
    // check box and returns 1 as the modal result.
    CHkErrorDlg::SetModalHookForTest([this](CHkErrorDlg &dlg) {
      ++errorDialogs;
      dlg.m_check->click();  // "Don't show this message again"
      return 1;
    });
  }
  void TearDown() override {
    // Clears both hooks before the frame closes, so no later test keeps a lambda that captures
    // this fixture.
    fw::Dialog::SetModalHookForTest({});
    CHkErrorDlg::SetModalHookForTest({});
    if (frame) vorlix::test::CloseMainFrame();
    theApp.m_nFlags = savedFlags_;
    theApp.m_nRecordHK = 0x087B;
    theApp.m_nHideHK = 0x087A;
    theApp.m_nWebcamHK = 0x0879;
    theApp.m_nRecFPS = 30;
  }
  // With fw::SW_HIDE the window is never shown, and ApplySettings is told the frame starts hidden.
  void Open(int show) {
    frame = vorlix::test::OpenMainFrame(show);
    ASSERT_NE(frame, nullptr);
    if (show != fw::SW_HIDE) frame->show();
    frame->ApplySettings(show == fw::SW_HIDE);
  }

  CMainFrame *frame = nullptr;
  int errorDialogs = 0;
  DWORD savedFlags_ = 0;
};

TEST_F(SettingsFrameTest, ApplyRegistersTheNewRecordHotkeyFreesTheOldAndReportsATakenOne) {
  Open(fw::SW_SHOWNORMAL);
  // Precondition: the program already holds its starting record hotkey, so another client cannot
  // grab Win+F12.
  ASSERT_FALSE(OtherClientCanGrabKey(0x40, XK_F12)) << "Win+F12 is the program's";
  theApp.m_nSettPage = SETTPAGE_HOTKEYS;
  // Another client holds Ctrl+Shift+F12 (Control 4 | Shift 1).
  xcb_connection_t *other = nullptr;
  // The other connection keeps Ctrl+Shift+F12 grabbed until the end of the test, so registering
  // that combination has to fail.
  ASSERT_TRUE(OtherClientCanGrabKey(4 | 1, XK_F12, &other));
  // OnPreferences runs the dialog modally; this hook takes the place of the modal loop and drives
  // the dialog inside that call.
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    CWinHotkeyCtrl &record = dlg.m_pageHotkeys.m_hkRecord;
    // Ctrl+Shift+F9, typed key by key.
    for (auto [vk, up] : {std::pair{0xA2, 0}, {0xA0, 0}, {0x78, 0}, {0x78, 1}, {0xA0, 1}, {0xA2, 1}})
      record.OnHookKeyEvent(vk, up);
    // The events press left Ctrl (0xA2), left Shift (0xA0) and F9 (0x78), then release them in
    // reverse order.
    EXPECT_EQ(record.text(), "Ctrl + Shift + F9");
    dlg.OnApply();
    // The high 16 bits are masked off, leaving key 0x78 and modifiers 0x06.
    EXPECT_EQ(theApp.m_nRecordHK & 0xFFFF, 0x0678u);
    EXPECT_TRUE(OtherClientCanGrabKey(0x40, XK_F12)) << "the old combination is free after Apply";
    EXPECT_FALSE(OtherClientCanGrabKey(4 | 1, XK_F9)) << "the new one is the program's";
    EXPECT_EQ(errorDialogs, 0);
    // A registration that succeeds leaves the warn box checked.
    EXPECT_EQ(dlg.m_pageHotkeys.IsDlgButtonChecked(IDC_HOTKEY_WARN), UINT(fw::BST_CHECKED));
    // Now the taken one: the error dialog, whose box leaves the warn box unchecked.
    for (auto [vk, up] : {std::pair{0xA2, 0}, {0xA0, 0}, {0x7B, 0}, {0x7B, 1}, {0xA0, 1}, {0xA2, 1}})
      record.OnHookKeyEvent(vk, up);
    // The same presses with 0x7B give Ctrl+Shift+F12, which the other connection holds, so Apply
    // meets a failed registration and raises the error dialog once.
    dlg.OnApply();
    EXPECT_EQ(errorDialogs, 1);
    // The hook's click on the error dialog's check box reaches both the option word and the page's
    // warn box.
    EXPECT_TRUE(theApp.m_nFlags & OPT_NOHOTKEYWARNING);
    EXPECT_EQ(dlg.m_pageHotkeys.IsDlgButtonChecked(IDC_HOTKEY_WARN), UINT(fw::BST_UNCHECKED));
    EXPECT_FALSE(dlg.GetDlgItem(IDC_SETTINGS_APPLY)->isEnabled());
    return fw::INT_PTR(2);
  });
  frame->OnPreferences();
  // Disconnecting releases the other client's grab.
  xcb_disconnect(other);
}

TEST_F(SettingsFrameTest, HiddenMainWindowKeepsItsTrayIconWhenTheOptionIsTurnedOff) {
  Open(fw::SW_HIDE);
  ASSERT_FALSE(frame->isVisible());
  // Precondition: a hidden frame starts with a tray icon.
  ASSERT_NE(frame->m_hTrayIcon, nullptr);
  theApp.m_nSettPage = SETTPAGE_GENERAL;
  // Covers both ways of leaving the dialog: OK on the first pass, Apply followed by a result of 2
  // on the second.
  for (bool apply : {false, true}) {
    fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
      auto &dlg = dynamic_cast<CSettingsDlg &>(d);
      // Clearing control 1126 on the General page turns OPT_TRAYICON off, as the check after
      // OnPreferences confirms.
      dlg.m_pageGeneral.CheckDlgButton(1126, fw::BST_UNCHECKED);
      if (apply) {
        dlg.OnApply();
        return fw::INT_PTR(2);
      }
      dlg.OnOK();
      return fw::INT_PTR(1);
    });
    frame->OnPreferences();
    EXPECT_FALSE(theApp.m_nFlags & OPT_TRAYICON);
    // With the option off, the icon still exists while the frame stays hidden, on either path.
    EXPECT_NE(frame->m_hTrayIcon, nullptr) << (apply ? "Apply" : "OK");
  }
}

TEST_F(SettingsFrameTest, RecordPaneFollowsTheCollectedAudioAndFrameRate) {
  Open(fw::SW_SHOWNORMAL);
  CPaneRecord &pane = frame->GetRecordPane();
  if (!pane.HasControls()) GTEST_SKIP() << "no record pane window";
  ASSERT_FALSE(pane.IsSystemAudioChecked());
  theApp.m_nSettPage = SETTPAGE_RECORD;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    dlg.m_pageRecord.CheckDlgButton(1145, fw::BST_CHECKED);
    // Item 2 of the frame-rate list collects 15, the value FpsRateForIndex gives for that item.
    dlg.m_pageExport.m_cbFps->SetCurSel(2);  // 15
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  frame->OnPreferences();
  EXPECT_TRUE(pane.IsSystemAudioChecked());
  EXPECT_EQ(pane.GetFpsSelection(), 2);
  // OK stored 15; this puts the rate back, as TearDown also does.
  theApp.m_nRecFPS = 30;
}

TEST_F(SettingsFrameTest, MenuCommandOpensPreferences) {
  Open(fw::SW_SHOWNORMAL);
  int runs = 0;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    // Counts only runs whose dialog is a CSettingsDlg.
    runs += dynamic_cast<CSettingsDlg *>(&d) != nullptr;
    return fw::INT_PTR(2);
  });
  frame->OnCmdMsg(ID_PREFERENCES, fw::CmdCode::Command, nullptr);
  EXPECT_EQ(runs, 1);
  // After the modal run returns, the application keeps no settings dialog handle.
  EXPECT_EQ(theApp.m_hSettingsDlg, nullptr);
}

}  // namespace
