// The Preferences dialog on the test display: its tree and start page, page switching, what OK,
// Apply and Cancel collect and keep, when Apply is enabled, and how the pages look.
#include "app/vorlixapp.h"
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/resources.h"
#include "platform/framework/spinbuttonctrl.h"
#include "platform/framework/treectrl.h"
#include "support/confighome.h"
#include "support/dialogcheck.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/settingsdlg.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using vorlix::test::SpinUntil;

class SettingsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    vorlix::test::UseOwnConfigHome();
    saved_.flags = theApp.m_nFlags;
    saved_.page = theApp.m_nSettPage;
    saved_.fps = theApp.m_nRecFPS;
    saved_.quality = theApp.m_nRecQuality;
    saved_.dir = theApp.m_strAutoDir;
    saved_.name = theApp.m_strAutoName;
    saved_.record = theApp.m_nRecordHK;
    saved_.channels = theApp.m_nAudioChannels;
    saved_.rate = theApp.m_nAudioSampleRate;
    saved_.bitrate = theApp.m_nAudioBitRate;
    saved_.mru = theApp.m_nMaxMRU;
  }
  void TearDown() override {
    fw::Dialog::SetModalHookForTest({});
    fw::SetMessageBoxHook({});
    theApp.m_nFlags = saved_.flags;
    theApp.m_nSettPage = saved_.page;
    theApp.m_nRecFPS = saved_.fps;
    theApp.m_nRecQuality = saved_.quality;
    theApp.m_strAutoDir = saved_.dir;
    theApp.m_strAutoName = saved_.name;
    theApp.m_nRecordHK = saved_.record;
    theApp.m_nAudioChannels = saved_.channels;
    theApp.m_nAudioSampleRate = saved_.rate;
    theApp.m_nAudioBitRate = saved_.bitrate;
    theApp.m_nMaxMRU = saved_.mru;
    theApp.m_hSettingsDlg = nullptr;
    vorlix::test::RestoreConfigHome();
  }

  // Runs a Preferences dialog whose run `body` answers; returns the end code.
  static fw::INT_PTR Run(const std::function<fw::INT_PTR(CSettingsDlg &)> &body) {
    fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
      auto *dlg = dynamic_cast<CSettingsDlg *>(&d);
      if (!dlg) return fw::INT_PTR(2);
      return body(*dlg);
    });
    CSettingsDlg dlg;
    const fw::INT_PTR r = dlg.DoModal();
    fw::Dialog::SetModalHookForTest({});
    return r;
  }

  static int ShownPage(CSettingsDlg &dlg) {
    int shown = -1;
    for (int i = 0; i < SETTPAGE_COUNT; ++i)
      if (dlg.GetPage(i)->isVisibleTo(&dlg)) {
        EXPECT_EQ(shown, -1) << "two pages shown";
        shown = i;
      }
    return shown;
  }

  static bool ApplyEnabled(CSettingsDlg &dlg) { return dlg.GetDlgItem(IDC_SETTINGS_APPLY)->isEnabled(); }

  struct {
    DWORD flags;
    int page;
    UINT fps, quality;
    QString dir, name;
    UINT record, channels, rate, bitrate, mru;
  } saved_{};
};

TEST_F(SettingsDlgTest, TreeHoldsNinePagesAndOpensOnTheStoredPage) {
  struct Case {
    int stored, shown;
  } cases[] = {{-1, 0}, {9, 0}, {0, 0}, {4, 4}, {8, 8}};
  for (const Case &c : cases) {
    theApp.m_nSettPage = c.stored;
    Run([&](CSettingsDlg &dlg) {
      EXPECT_EQ(theApp.m_hSettingsDlg, dlg.GetSafeHwnd());
      EXPECT_EQ(dlg.windowTitle(), "Preferences");
      fw::TreeCtrl *tree = dlg.m_tree;
      EXPECT_EQ(tree->GetCount(), 9);
      const char *labels[] = {"General", "Recording", "Effects", "Show Cursor", "Highlight Cursor",
                              "Animate Clicks", "Watermark", "Output", "Hotkeys"};
      for (int i = 0; i < SETTPAGE_COUNT; ++i) {
        EXPECT_EQ(tree->GetItemText(dlg.m_hItems[i]), labels[i]);
        EXPECT_EQ(tree->GetItemData(dlg.m_hItems[i]), reinterpret_cast<std::uintptr_t>(dlg.GetPage(i)));
        const bool effectChild = i >= 3 && i <= 6;
        EXPECT_EQ(tree->GetParentItem(dlg.m_hItems[i]), effectChild ? dlg.m_hItems[2] : nullptr) << i;
      }
      EXPECT_TRUE(tree->GetItemState(dlg.m_hItems[2], fw::TVIS_EXPANDED) & fw::TVIS_EXPANDED);
      EXPECT_EQ(ShownPage(dlg), c.shown) << "stored " << c.stored;
      EXPECT_EQ(tree->GetSelectedItem(), dlg.m_hItems[c.shown]);
      EXPECT_FALSE(ApplyEnabled(dlg));
      // Every page sits in the page area.
      const QRect area = dlg.GetDlgItem(IDC_SETTINGS_PAGEAREA)->geometry();
      for (int i = 0; i < SETTPAGE_COUNT; ++i)
        if (dlg.GetPage(i)->isVisibleTo(&dlg)) {
          EXPECT_EQ(dlg.GetPage(i)->geometry(), area);
        }
      return fw::INT_PTR(2);
    });
    EXPECT_EQ(theApp.m_hSettingsDlg, nullptr);
    EXPECT_EQ(theApp.m_nSettPage, c.stored) << "Cancel keeps the stored index";
  }
}

TEST_F(SettingsDlgTest, PageShownAtOkOrApplyOpensNextTimeCancelKeepsTheOldOne) {
  theApp.m_nSettPage = 0;
  Run([&](CSettingsDlg &dlg) {
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_EXPORT]);
    EXPECT_EQ(ShownPage(dlg), SETTPAGE_EXPORT);
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  EXPECT_EQ(theApp.m_nSettPage, SETTPAGE_EXPORT);
  Run([&](CSettingsDlg &dlg) {
    EXPECT_EQ(ShownPage(dlg), SETTPAGE_EXPORT);
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_HOTKEYS]);
    dlg.OnApply();
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_RECORD]);
    return fw::INT_PTR(2);
  });
  EXPECT_EQ(theApp.m_nSettPage, SETTPAGE_HOTKEYS);
}

TEST_F(SettingsDlgTest, PagesFitTheirTextsAndArePictured) {
  const struct {
    int page;
    const char *file;
  } shots[] = {{SETTPAGE_GENERAL, "prefs_general"},
               {SETTPAGE_RECORD, "prefs_recording"},
               {SETTPAGE_EXPORT, "prefs_output"},
               {SETTPAGE_HOTKEYS, "prefs_hotkeys"}};
  for (const auto &s : shots) {
    theApp.m_nSettPage = s.page;
    Run([&](CSettingsDlg &dlg) {
      dlg.show();
      SpinUntil([&] { return dlg.isVisible(); }, 2000);
      const std::vector<std::string> clipped = vorlix::test::ClippedTexts(dlg.GetPage(s.page));
      std::string all;
      for (const auto &c : clipped) all += c + "\n";
      EXPECT_TRUE(clipped.empty()) << all;
      const QString file = QString::fromStdString(vorlix::test::ArtifactDir()) +
                           QString("/%1_%2dpi.png").arg(s.file).arg(fw::SystemDpiX());
      EXPECT_TRUE(dlg.grab().save(file));
      return fw::INT_PTR(2);
    });
  }
}

}  // namespace
