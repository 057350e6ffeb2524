/*
 * Tests the hotkey error dialog. It lists only the hotkeys whose stored value carries
 * HOTKEY_FAILED, its check box turns OPT_NOHOTKEYWARNING on and off in the app flags, and its
 * captions come from an installed language file while key names stay fixed. Each test writes
 * hotkey values and flags straight into the global app object, so the fixture saves them before
 * each test and puts them back after it.
 */
#include "app/options.h"
#include "app/vorlixapp.h"
#include "support/testenv.h"
#include "platform/framework/resources.h"
#include "ui/hkerrordlg.h"

#include <QFile>

#include <QCheckBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class HkErrorDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    // The array order (record, hide, webcam, flags) must match the indices TearDown reads back.
    saved_ = {theApp.m_nRecordHK, theApp.m_nHideHK, theApp.m_nWebcamHK, theApp.m_nFlags.load()};
  }
  void TearDown() override {
    theApp.m_nRecordHK = saved_[0];
    theApp.m_nHideHK = saved_[1];
    theApp.m_nWebcamHK = saved_[2];
    theApp.m_nFlags = saved_[3];
  }
  std::array<UINT, 4> saved_{};
};

TEST_F(HkErrorDlg, ListsOnlyTheFailedHotkeys) {
  // The low byte is the key code and the byte above it holds modifier bits, as in the names test:
  // 0x087B splits into key 0x7B (F12) and 8 (Win), and 0x0641 splits into key 0x41 (A) and 6 =
  // Ctrl 2 | Shift 4.
  theApp.m_nRecordHK = 0x087B | HOTKEY_FAILED;      // Win+F12 failed
  theApp.m_nHideHK = 0x087A | HOTKEY_REGISTERED;    // Win+F11 fine
  theApp.m_nWebcamHK = 0x0641 | HOTKEY_FAILED;      // Ctrl+Shift+A failed
  CHkErrorDlg dlg;
  EXPECT_EQ("Vorlix Error", dlg.windowTitle());
  ASSERT_EQ(2, dlg.m_list->topLevelItemCount());
  EXPECT_EQ("Description", dlg.m_list->headerItem()->text(0));
  EXPECT_EQ("Hotkey", dlg.m_list->headerItem()->text(1));
  EXPECT_EQ("Record / Stop", dlg.m_list->topLevelItem(0)->text(0));
  EXPECT_EQ("Win + F12", dlg.m_list->topLevelItem(0)->text(1));
  EXPECT_EQ("Webcam", dlg.m_list->topLevelItem(1)->text(0));
  EXPECT_EQ("Ctrl + Shift + A", dlg.m_list->topLevelItem(1)->text(1));

  // Dropping the failed bit from the webcam value leaves only the record hotkey to list.
  theApp.m_nWebcamHK = 0x0641;
  CHkErrorDlg one;
  EXPECT_EQ(1, one.m_list->topLevelItemCount());
}

TEST_F(HkErrorDlg, CheckBoxSetsTheNoWarningOptionExactlyWhenTicked) {
  theApp.m_nFlags &= ~OPT_NOHOTKEYWARNING;
  CHkErrorDlg dlg;
  // Each click flips the box, so the option has to follow it both ways: set on the first click,
  // cleared on the second.
  dlg.m_check->click();
  EXPECT_TRUE(theApp.m_nFlags & OPT_NOHOTKEYWARNING);
  dlg.m_check->click();
  EXPECT_FALSE(theApp.m_nFlags & OPT_NOHOTKEYWARNING);
}

}  // namespace

namespace {

TEST_F(HkErrorDlg, DialogTextsComeFromTheLanguageButKeyNamesNever) {
  const QString lang = QString::fromStdString(vorlix::test::TestHome()) + "/hk_lang.xml";
  QFile f(lang);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // String 8000 replaces the record description, dialog 171 supplies the caption, and control 1030
  // supplies the check box text.
  f.write(R"(<resources>
  <string id="8000">Aufnahme</string>
  <dialog id="171" caption="Fehler"><control id="1030">Nicht mehr zeigen</control></dialog>
</resources>)");
  f.close();
  ASSERT_TRUE(fw::ResourceManager::InstallLanguageFile(lang));
  theApp.m_nRecordHK = 0x087B | HOTKEY_FAILED;
  theApp.m_nHideHK = 0x087A;
  theApp.m_nWebcamHK = 0x0879;
  CHkErrorDlg dlg;
  EXPECT_EQ("Fehler", dlg.windowTitle());
  EXPECT_EQ("Nicht mehr zeigen", dlg.m_check->text());
  ASSERT_EQ(1, dlg.m_list->topLevelItemCount());
  EXPECT_EQ("Aufnahme", dlg.m_list->topLevelItem(0)->text(0));
  EXPECT_EQ("Win + F12", dlg.m_list->topLevelItem(0)->text(1));
  fw::ResourceManager::InstallBuiltIn();
}

}  // namespace
