// The hotkey field on the display, driven with xdotool: while it has the focus every key of the
// display lands in it (Win and Alt combinations, Tab, Esc), the program's own hotkeys do nothing,
// and the keyboard is free again as soon as the focus leaves it.
#include "app/vorlixapp.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/treectrl.h"
#include "platform/input/hotkeys.h"
#include "platform/input/keycapture.h"
#include "support/confighome.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "ui/settingsdlg.h"
#include "util/windowhelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using platform::input::KeyboardCapture;
using vorlix::test::SpinUntil;
using vorlix::test::Xdotool;

// Whether another X client could grab the keyboard now (it lets go at once).
bool OtherClientCanGrab() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_grab_keyboard_reply_t *r = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  free(r);
  if (ok) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_disconnect(c);
  return ok;
}

// A window that counts the presses of its registered hotkeys.
class HotkeyWindow : public QWidget, public fw::Wnd {
 public:
  HotkeyWindow() : fw::Wnd(this) {}
  int presses = 0;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == platform::input::WM_HOTKEY) ++presses;
    return fw::Wnd::OnMessage(msg, wParam, lParam);
  }
};

void Click(QWidget *w) {
  const QPoint p = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
  ASSERT_TRUE(Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1"));
}

class KeyCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    vorlix::test::UseOwnConfigHome();
    fw::InstallMessageSink();  // hotkey presses are posted through the framework, as in the program
    saved_ = theApp.m_nSettPage;
    theApp.m_nSettPage = SETTPAGE_HOTKEYS;
  }
  void TearDown() override {
    fw::Dialog::SetModalHookForTest({});
    theApp.m_nSettPage = saved_;
    vorlix::test::RestoreConfigHome();
  }
  // Shows the dialog of a modal run on the display and makes it the active window.
  static void ShowActive(CSettingsDlg &dlg) {
    dlg.show();
    EXPECT_TRUE(SpinUntil([&] { return dlg.isVisible() && dlg.windowHandle() && dlg.windowHandle()->isExposed(); }, 5000));
    ForceForegroundWindow(&dlg);
    EXPECT_TRUE(SpinUntil([&] { return dlg.isActiveWindow(); }, 5000));
  }
  // Runs the Preferences dialog with `script` inside its modal run, then OK; returns the Record
  // hotkey word that OK stored and puts the previous one back.
  static UINT RunPreferencesThenOk(const std::function<void(CSettingsDlg &)> &script) {
    const UINT saved = theApp.m_nRecordHK;
    fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
      auto &dlg = dynamic_cast<CSettingsDlg &>(d);
      script(dlg);
      dlg.OnOK();
      return fw::INT_PTR(1);
    });
    {
      CSettingsDlg dlg;
      dlg.DoModal();
    }
    const UINT stored = theApp.m_nRecordHK;
    theApp.m_nRecordHK = saved;
    return stored;
  }
  int saved_ = 0;
};

TEST_F(KeyCaptureTest, FocusedFieldTakesEveryKeyAndFreesTheKeyboardWhenItLosesTheFocus) {
  HotkeyWindow hk;
  // The program's Record hotkey (Ctrl+Shift+F9) is registered all along.
  ASSERT_TRUE(platform::input::RegisterHotKey(hk.GetSafeHwnd(), 1, 0x6, 0x78));
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    ShowActive(dlg);
    CPageHotkeys &page = dlg.m_pageHotkeys;
    CWinHotkeyCtrl &record = page.m_hkRecord;
    Click(&record);
    EXPECT_TRUE(SpinUntil([&] { return record.hasFocus() && KeyboardCapture::IsGrabbed(); }, 5000));
    EXPECT_EQ(CWinHotkeyCtrl::Target(), &record);
    EXPECT_FALSE(OtherClientCanGrab());

    const struct {
      const char *keys;
      const char *text;
    } typed[] = {{"keydown super+a keyup a keyup super", "Win + A"},
                 {"keydown alt+Tab keyup Tab keyup alt", "Alt + Tab"},
                 {"key Tab", "Tab"},
                 {"key Escape", "Esc"},
                 {"keydown shift+1 keyup 1 keyup shift", "Shift + 1"},
                 {"key super+a", "A"}};  // xdotool lets the modifier go first: rightly only A
    for (const auto &t : typed) {
      EXPECT_TRUE(Xdotool(t.keys));
      EXPECT_TRUE(SpinUntil([&] { return record.text() == t.text; }, 5000)) << t.keys << ": " << record.text().toStdString();
    }
    EXPECT_TRUE(dlg.isVisible()) << "Esc reached the field, not the dialog";
    EXPECT_TRUE(record.hasFocus()) << "Tab stayed in the field";

    // The registered hotkey shows in the field and does nothing else.
    EXPECT_TRUE(Xdotool("keydown ctrl+shift+F9 keyup F9 keyup shift keyup ctrl"));
    EXPECT_TRUE(SpinUntil([&] { return record.text() == "Ctrl + Shift + F9"; }, 5000)) << record.text().toStdString();
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(hk.presses, 0);

    // Another field takes the capture over: never two.
    Click(&page.m_hkHide);
    EXPECT_TRUE(SpinUntil([&] { return page.m_hkHide.hasFocus() && CWinHotkeyCtrl::Target() == &page.m_hkHide; }, 5000));
    EXPECT_TRUE(KeyboardCapture::IsGrabbed());
    EXPECT_EQ(KeyboardCapture::Target(), &page.m_hkHide);

    // Another control: the keyboard is free.
    Click(page.GetDlgItem(IDC_HOTKEY_WARN));
    EXPECT_TRUE(SpinUntil([&] { return !KeyboardCapture::IsGrabbed(); }, 5000));
    EXPECT_EQ(CWinHotkeyCtrl::Target(), nullptr);
    EXPECT_TRUE(OtherClientCanGrab());

    // Another page.
    Click(&record);
    EXPECT_TRUE(SpinUntil([&] { return KeyboardCapture::IsGrabbed(); }, 5000));
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_GENERAL]);
    EXPECT_TRUE(SpinUntil([&] { return !KeyboardCapture::IsGrabbed(); }, 5000));
    EXPECT_TRUE(OtherClientCanGrab());
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_HOTKEYS]);

    // Another window activated.
    Click(&record);
    EXPECT_TRUE(SpinUntil([&] { return KeyboardCapture::IsGrabbed(); }, 5000));
    QWidget other;
    other.setWindowTitle("other");
    other.resize(200, 100);
    other.show();
    EXPECT_TRUE(SpinUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }, 5000));
    ForceForegroundWindow(&other);
    EXPECT_TRUE(SpinUntil([&] { return !KeyboardCapture::IsGrabbed(); }, 5000));
    EXPECT_TRUE(OtherClientCanGrab());

    // Closing the dialog with a captured field.
    ForceForegroundWindow(&dlg);
    EXPECT_TRUE(SpinUntil([&] { return dlg.isActiveWindow(); }, 5000));
    Click(&record);
    EXPECT_TRUE(SpinUntil([&] { return KeyboardCapture::IsGrabbed(); }, 5000));
    return fw::INT_PTR(2);
  });
  {
    CSettingsDlg dlg;
    dlg.DoModal();
  }
  EXPECT_FALSE(KeyboardCapture::IsGrabbed());
  EXPECT_TRUE(OtherClientCanGrab());
  // And the hotkey acts again.
  EXPECT_TRUE(Xdotool("key ctrl+shift+F9"));
  EXPECT_TRUE(SpinUntil([&] { return hk.presses == 1; }, 5000));
  platform::input::UnregisterHotKey(hk.GetSafeHwnd(), 1);
}

}  // namespace

namespace {

// The Menu key is App like any key, and neither it nor the middle button's paste of the primary
// selection puts anything else into the field: its text is only ever the combination.
TEST_F(KeyCaptureTest, MenuKeyIsAppAndMiddleClickPastesNothing) {
  int menus = 0;
  auto old = fw::SetPopupMenuHook([&](QMenu *, QPoint) -> UINT {
    ++menus;
    return 0;
  });
  const UINT stored = RunPreferencesThenOk([&](CSettingsDlg &dlg) {
    ShowActive(dlg);
    CWinHotkeyCtrl &record = dlg.m_pageHotkeys.m_hkRecord;
    int edits = 0;  // text the user put in, as a line edit counts it (typing, pasting)
    QObject::connect(&record, &QLineEdit::textEdited, &record, [&] { ++edits; });
    Click(&record);
    EXPECT_TRUE(SpinUntil([&] { return record.hasFocus() && KeyboardCapture::IsGrabbed(); }, 5000));

    // Menu, then a key whose text shows once everything the Menu key brought was handled.
    EXPECT_TRUE(Xdotool("key Menu"));
    EXPECT_TRUE(SpinUntil([&] { return record.text() == "App"; }, 5000)) << record.text().toStdString();
    EXPECT_TRUE(Xdotool("key F7"));
    EXPECT_TRUE(SpinUntil([&] { return record.text() == "F7"; }, 5000)) << record.text().toStdString();
    EXPECT_EQ(menus, 0) << "the Menu key opened the context menu";

    // Text selected in another window is the primary selection; the middle button over the field.
    QGuiApplication::clipboard()->setText(QStringLiteral("G7 MARK2"), QClipboard::Selection);
    EXPECT_TRUE(SpinUntil([] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "G7 MARK2"; }, 5000));
    const QPoint p = record.mapToGlobal(QPoint(record.width() / 2, record.height() / 2));
    EXPECT_TRUE(Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 2"));
    EXPECT_TRUE(Xdotool("key F8"));  // after the click in the display's order
    EXPECT_TRUE(SpinUntil([&] { return record.text() == "F8"; }, 5000)) << record.text().toStdString();
    EXPECT_EQ(edits, 0) << "text went into the field";
    EXPECT_EQ(record.cursorPosition(), int(record.text().size()));
  });
  fw::SetPopupMenuHook(old);
  EXPECT_EQ(stored & 0xFFFF, 0x0077u) << "F8 is stored";
}

TEST_F(KeyCaptureTest, ContextMenuOffersHardKeysAndModifierToggles) {
  QStringList seen;
  auto old = fw::SetPopupMenuHook([&](QMenu *menu, QPoint) -> UINT {
    for (QAction *a : menu->actions()) {
      if (a->isSeparator()) {
        seen << "-";
      } else if (a->menu()) {
        seen << a->text() + ":" + QString::number(a->menu()->actions().size()) + ":" +
                    a->menu()->actions().front()->text();
      } else {
        seen << a->text() + (a->isChecked() ? "[x]" : "");
      }
    }
    return 0x11;  // "Ctrl + "
  });
  const UINT stored = RunPreferencesThenOk([&](CSettingsDlg &dlg) {
    CWinHotkeyCtrl &record = dlg.m_pageHotkeys.m_hkRecord;
    EXPECT_EQ(record.text(), "Win + F12");
    EXPECT_EQ(record.ShowContextMenu(QPoint(10, 10)), 0x11u);
    EXPECT_EQ(record.text(), "Win + Ctrl + F12");
    EXPECT_EQ(record.cursorPosition(), int(record.text().size()));
    EXPECT_FALSE(record.hasSelectedText());
    EXPECT_EQ(theApp.m_nRecordHK & 0xFFFF, 0x087Bu) << "collected only on OK or Apply";
  });
  fw::SetPopupMenuHook(old);
  EXPECT_EQ(seen, (QStringList{"Multimedia:18:Browser Back", "Standard:16:Enter", "Functionality:24:F1", "-",
                               "Win + [x]", "Ctrl + ", "Shift + ", "Alt + "}));
  EXPECT_EQ(stored & 0xFFFF, 0x0A7Bu);
}

}  // namespace
