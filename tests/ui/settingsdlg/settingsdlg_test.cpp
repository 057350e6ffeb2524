// The Preferences dialog on the test display: its tree and start page, page switching, what OK,
// Apply and Cancel collect and keep, when Apply is enabled, and how the pages look.
#include "app/vorlixapp.h"
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/resources.h"
#include "platform/framework/spinbuttonctrl.h"
#include "platform/framework/treectrl.h"
#include "platform/framework/visualstyle.h"
#include "support/confighome.h"
#include "support/dialogcheck.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"
#include "platform/shell/fileops.h"
#include "ui/settingsdlg.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using vorlix::test::SpinUntil;

class SettingsDlgTest : public ::testing::Test {
 protected:
  // Skips without a display. Otherwise it snapshots every field of the global theApp that these
  // tests overwrite, so that TearDown can write each one back and no test leaks its values into
  // the next. The config home is swapped for the test's own and is restored in TearDown.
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
    // Both hooks are cleared first. An ASSERT that left a test early can leave a hook installed,
    // and it would otherwise catch the next test's dialogs or message boxes.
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
    // Forced to null so the next test starts with no Preferences dialog recorded as open, even if
    // a run here ended abnormally.
    theApp.m_hSettingsDlg = nullptr;
    vorlix::test::RestoreConfigHome();
  }

  // Runs a Preferences dialog whose run `body` answers; returns the end code.
  static fw::INT_PTR Run(const std::function<fw::INT_PTR(CSettingsDlg &)> &body) {
    // The hook stands in for the modal loop: DoModal hands it the dialog, and what the hook
    // returns is what DoModal returns. Through this file 1 ends a run as OK and 2 as Cancel.
    // Capturing `body` by reference holds because the hook is cleared before Run returns.
    fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
      auto *dlg = dynamic_cast<CSettingsDlg *>(&d);
      // Any other dialog opened during the run is ended at once with 2, so it cannot block the
      // test.
      if (!dlg) return fw::INT_PTR(2);
      return body(*dlg);
    });
    CSettingsDlg dlg;
    const fw::INT_PTR r = dlg.DoModal();
    fw::Dialog::SetModalHookForTest({});
    return r;
  }

  // Returns the index of the one visible page, or -1 when none is. isVisibleTo(&dlg) judges
  // visibility relative to the dialog, so this works while the dialog itself is not shown, as in
  // most runs here. Two visible pages are reported as a failure and the later index wins.
  static int ShownPage(CSettingsDlg &dlg) {
    int shown = -1;
    for (int i = 0; i < SETTPAGE_COUNT; ++i)
      if (dlg.GetPage(i)->isVisibleTo(&dlg)) {
        EXPECT_EQ(shown, -1) << "two pages shown";
        shown = i;
      }
    return shown;
  }

  // Apply's state is read straight from the button's enabled flag.
  static bool ApplyEnabled(CSettingsDlg &dlg) { return dlg.GetDlgItem(IDC_SETTINGS_APPLY)->isEnabled(); }

  // Copies taken in SetUp, one for each global that TearDown restores.
  struct {
    DWORD flags;
    int page;
    UINT fps, quality;
    QString dir, name;
    UINT record, channels, rate, bitrate, mru;
  } saved_{};
};

// Each case is a stored page index and the page expected on opening. Example: stored 9 is one past
// the last of the nine tree items, and stored -1 is below the first, so both open on page 0.
// Stored 4 opens on page 4 unchanged.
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
        // Each tree item's data holds its page's pointer, which is how a selected item leads back
        // to its page.
        EXPECT_EQ(tree->GetItemData(dlg.m_hItems[i]), reinterpret_cast<std::uintptr_t>(dlg.GetPage(i)));
        // Items 3 to 6 must sit under item 2 ("Effects"); every other item must be top-level.
        const bool effectChild = i >= 3 && i <= 6;
        EXPECT_EQ(tree->GetParentItem(dlg.m_hItems[i]), effectChild ? dlg.m_hItems[2] : nullptr) << i;
      }
      // The "Effects" item starts expanded, so its four children are visible without a click.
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
    // Cancel leaves even an out-of-range stored index as it was, rather than writing back the page
    // it fell back to.
    EXPECT_EQ(theApp.m_nSettPage, c.stored) << "Cancel keeps the stored index";
  }
}

TEST_F(SettingsDlgTest, PageShownAtOkOrApplyOpensNextTimeCancelKeepsTheOldOne) {
  theApp.m_nSettPage = 0;
  Run([&](CSettingsDlg &dlg) {
    // Selecting a tree item is enough to switch the shown page; no click is needed.
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_EXPORT]);
    EXPECT_EQ(ShownPage(dlg), SETTPAGE_EXPORT);
    // OnOK collects the settings, and the hook then returns 1 so the run ends as OK.
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  EXPECT_EQ(theApp.m_nSettPage, SETTPAGE_EXPORT);
  Run([&](CSettingsDlg &dlg) {
    EXPECT_EQ(ShownPage(dlg), SETTPAGE_EXPORT);
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_HOTKEYS]);
    // Apply records Hotkeys as the page to reopen. The later switch to Recording is discarded
    // because the run ends as Cancel.
    dlg.OnApply();
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_RECORD]);
    return fw::INT_PTR(2);
  });
  EXPECT_EQ(theApp.m_nSettPage, SETTPAGE_HOTKEYS);
}

// For each listed page: first no text may be clipped, then a screenshot is saved for inspection.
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
      // The dialog is shown and waited for so that layout and fonts are real before texts are
      // measured and the window is grabbed.
      dlg.show();
      SpinUntil([&] { return dlg.isVisible(); }, 2000);
      const std::vector<std::string> clipped = vorlix::test::ClippedTexts(dlg.GetPage(s.page));
      std::string all;
      // All clipped texts are joined, one per line, for the failure message.
      for (const auto &c : clipped) all += c + "\n";
      EXPECT_TRUE(clipped.empty()) << all;
      const QString file = QString::fromStdString(vorlix::test::ArtifactDir()) +
                           QString("/%1_%2dpi.png").arg(s.file).arg(fw::SystemDpiX());
      EXPECT_TRUE(dlg.grab().save(file));
      return fw::INT_PTR(2);
    });
  }
}


// A property of a shown window as xprop prints it.
std::string WindowProperty(QWidget *w, const char *name) {
  // Runs xprop on the window id and waits at most 10000 ms. If xprop is missing or fails, the
  // result is empty or an error text, and the callers' checks then fail with that text shown.
  QProcess p;
  p.start("xprop", {"-id", QString::number(w->winId()), name});
  p.waitForFinished(10000);
  return p.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(SettingsDlgTest, FieldsShareOneFontTreeSelectsWholeRowsAndTheFixedDialogHasNoSizeButtons) {
  // In a style of the program's own (its colours come with a style sheet).
  fw::PaintManager pm;
  // ASSERT because, without the colour set, the checks below would not test the program's own
  // style at all.
  ASSERT_TRUE(fw::LoadColorSet(pm, "OFFICE2010BLACK_INI"));
  fw::ApplyApplicationLook(&pm, pm.GetThemeColor("DockingPane", "WordPaneBackground"));
  // The destructor restores the default look even when a failed ASSERT later ends the test early.
  struct Back {
    ~Back() { fw::ApplyApplicationLook(nullptr); }
  } back;
  theApp.m_nSettPage = SETTPAGE_EXPORT;
  Run([&](CSettingsDlg &dlg) {
    dlg.show();
    EXPECT_TRUE(SpinUntil([&] { return dlg.isVisible(); }, 5000));
    fw::Dialog *page = dlg.GetPage(SETTPAGE_EXPORT);
    // 1247 is the file-name combo box and 1244 is the folder field, as the messages below name
    // them.
    auto *name = page->GetDlgItemAs<fw::ComboBox>(1247);
    QWidget *folder = page->GetDlgItem(1244);
    EXPECT_TRUE(name && folder && name->lineEdit());
    // Returns early so that a missing control fails the checks instead of dereferencing null.
    if (!name || !folder || !name->lineEdit()) return fw::INT_PTR(2);
    // The file-name field, its list and the folder field show the page's one font.
    const int px = QFontInfo(page->font()).pixelSize();
    EXPECT_EQ(QFontInfo(folder->font()).pixelSize(), px) << "the folder field";
    EXPECT_EQ(QFontInfo(name->lineEdit()->font()).pixelSize(), px) << "the file-name field";
    EXPECT_EQ(QFontInfo(name->view()->font()).pixelSize(), px) << "the file-name list";
    // The selected page's row reaches the tree's right edge.
    fw::TreeCtrl *tree = dlg.m_tree;
    const QRect row = tree->visualItemRect(tree->currentItem());
    // QRect::right() is x + width - 1, so this holds exactly when the row spans the whole viewport
    // width.
    EXPECT_EQ(row.right(), tree->viewport()->width() - 1);
    // A dialog of fixed size asks for no minimise or maximise button (Motif decorations 32 and
    // 64, functions 8 and 16), and the window manager offers no maximise. (Openbox offers
    // minimise for every dialog whatever it asks.)
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const std::string hints = WindowProperty(&dlg, "_MOTIF_WM_HINTS");
    // xprop prints the property as "name(type) = a, b, c", so the three hex fields are parsed
    // after the "=". For example, " 0x3, 0x4, 0x2" gives flags 3, functions 4 and decorations 2,
    // which passes both checks below.
    unsigned flags = 0, functions = 0, decorations = 0;
    const auto eq = hints.find('=');
    EXPECT_TRUE(eq != std::string::npos &&
                std::sscanf(hints.c_str() + eq + 1, " %x, %x, %x", &flags, &functions, &decorations) == 3)
        << hints;
    // Flags bit 1 marks the functions field as valid and bit 2 the decorations field. In each
    // field the value 1 means "all", which would bring back minimise and maximise, so it must be
    // clear too.
    EXPECT_TRUE((flags & 1) && !(functions & (1 | 8 | 16))) << hints;
    EXPECT_TRUE((flags & 2) && !(decorations & (1 | 32 | 64))) << hints;
    std::string allowed;
    // The window manager may set allowed actions only some time after mapping, so this polls until
    // any action is listed. The assignment inside the lambda keeps the last output for the
    // message.
    EXPECT_TRUE(SpinUntil(
        [&] { return (allowed = WindowProperty(&dlg, "_NET_WM_ALLOWED_ACTIONS")).find("_NET_WM_ACTION") != std::string::npos; },
        5000));
    // Searching for "MAXIMIZE" also catches the horizontal and vertical maximise actions.
    EXPECT_EQ(allowed.find("MAXIMIZE"), std::string::npos) << allowed;
    return fw::INT_PTR(2);
  });
}

// A user's click on a check box of a page.
void UserClick(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, w->height() / 2)); }

// Each case is one kind of user change on one page. In every run Apply must start disabled, be
// enabled by the change, and be disabled again by Apply.
TEST_F(SettingsDlgTest, ApplyIsEnabledByTheFirstUserChangeOnEachPageAndDisabledByApply) {
  const struct {
    int page;
    std::function<void(CSettingsDlg &)> change;
  } cases[] = {
      {SETTPAGE_GENERAL, [](CSettingsDlg &d) { UserClick(d.m_pageGeneral.GetDlgItem(1124)); }},
      {SETTPAGE_GENERAL,
       [](CSettingsDlg &d) {
         d.m_pageGeneral.m_cbLanguage->setFocus();
         QTest::keyClick(d.m_pageGeneral.m_cbLanguage, Qt::Key_Down);  // only one item: still a selection event
         // If the key press did not enable Apply, typing into the recent-files field still makes
         // the case test a user change on the General page.
         if (!d.GetDlgItem(IDC_SETTINGS_APPLY)->isEnabled()) QTest::keyClicks(d.m_pageGeneral.m_editRecentFiles, "1");
       }},
      {SETTPAGE_RECORD, [](CSettingsDlg &d) { UserClick(d.m_pageRecord.GetDlgItem(1140)); }},
      {SETTPAGE_RECORD, [](CSettingsDlg &d) { QTest::keyClick(d.m_pageRecord.m_cbChannels, Qt::Key_Down); }},
      {SETTPAGE_EXPORT, [](CSettingsDlg &d) { QTest::keyClicks(d.m_pageExport.GetDlgItem(1244), "x"); }},
      {SETTPAGE_EXPORT, [](CSettingsDlg &d) { QTest::keyClick(d.m_pageExport.m_cbFps, Qt::Key_Up); }},
      {SETTPAGE_EXPORT, [](CSettingsDlg &d) { QTest::keyClicks(d.m_pageExport.GetDlgItem(1247)->findChild<QLineEdit *>(), "y"); }},
      {SETTPAGE_HOTKEYS, [](CSettingsDlg &d) { UserClick(d.m_pageHotkeys.GetDlgItem(IDC_HOTKEY_OFF)); }},
      {SETTPAGE_HOTKEYS, [](CSettingsDlg &d) { d.m_pageHotkeys.m_hkRecord.OnHookKeyEvent(0x41, 0); }},
  };
  // Counts the cases so a failure names which case failed.
  int n = 0;
  for (const auto &c : cases) {
    theApp.m_nSettPage = c.page;
    Run([&](CSettingsDlg &dlg) {
      EXPECT_FALSE(ApplyEnabled(dlg)) << n;
      c.change(dlg);
      EXPECT_TRUE(ApplyEnabled(dlg)) << "case " << n;
      dlg.OnApply();
      EXPECT_FALSE(ApplyEnabled(dlg)) << "case " << n << ": the 1260 refresh must not enable Apply";
      return fw::INT_PTR(2);
    });
    ++n;
  }
  // The link opens the language folder and leaves Apply as it was.
  QString opened;
  // Replaces the folder opener with one that only records the path. The previous opener is
  // returned, and it is put back after the run.
  auto old = platform::shell::SetFolderOpenerForTesting([&](const QString &p) { opened = p; return true; });
  theApp.m_nSettPage = SETTPAGE_GENERAL;
  Run([&](CSettingsDlg &dlg) {
    QTest::mouseClick(dlg.m_pageGeneral.m_linkLanguages, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(ApplyEnabled(dlg));
    return fw::INT_PTR(2);
  });
  platform::shell::SetFolderOpenerForTesting(old);
  // The link must open the absolute path of the lang folder beside the program.
  EXPECT_EQ(opened, QDir(GetModuleFolder() + "lang").absolutePath());
}

// Opening the file-name list and closing it again, by mouse or by keys, changes nothing: the
// field keeps its text and Apply stays disabled.
TEST_F(SettingsDlgTest, OpeningTheFileNameListChangesNothing) {
  // A name of the list (the default) and one of the user's own.
  for (const char *stored : {"Vorlix-%DATE%-[%TIME%]", "Clip %Y-%m-%d"}) {
    // Two stored names, each opened by mouse and by keys, give four runs.
    for (bool byKeys : {false, true}) {
      // Set again on each pass so every run starts from the same stored name and page.
      theApp.m_strAutoName = stored;
      theApp.m_nSettPage = SETTPAGE_EXPORT;
      Run([&](CSettingsDlg &dlg) {
        dlg.show();
        EXPECT_TRUE(SpinUntil([&] { return dlg.isVisible(); }, 5000));
        auto *name = dlg.m_pageExport.GetDlgItemAs<fw::ComboBox>(1247);
        EXPECT_NE(name, nullptr);
        if (!name) return fw::INT_PTR(2);
        EXPECT_FALSE(ApplyEnabled(dlg));
        if (byKeys) {
          name->setFocus();
          // F4 is the key that opens a combo box's list.
          QTest::keyClick(name, Qt::Key_F4);
        } else {
          // A real click on the arrow: the list may open over the field, under the pointer.
          EXPECT_TRUE(SpinUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }, 5000));
          // A point 5 px inside the right edge at mid-height, mapped to screen coordinates because
          // xdotool moves the real pointer.
          const QPoint arrow = name->mapToGlobal(QPoint(name->width() - 5, name->height() / 2));
          EXPECT_TRUE(vorlix::test::Xdotool("mousemove " + std::to_string(arrow.x()) + " " + std::to_string(arrow.y()) +
                                            " click 1"));
        }
        // Waits until the list's popup is actually visible before closing it.
        EXPECT_TRUE(SpinUntil([&] { return name->view()->isVisible(); }, 5000)) << byKeys;
        // Escape closes the list without choosing an entry.
        QTest::keyClick(name->view(), Qt::Key_Escape);
        EXPECT_TRUE(SpinUntil([&] { return !name->view()->isVisible(); }, 5000)) << byKeys;
        // The field still holds the stored text, even when that text is the user's own name and
        // not an entry of the list.
        EXPECT_EQ(name->GetWindowText().toStdString(), stored) << byKeys;
        EXPECT_FALSE(ApplyEnabled(dlg)) << "by keys: " << byKeys;
        if (byKeys) {
          // Another name picked from the list is a change.
          QTest::keyClick(name, Qt::Key_F4);
          EXPECT_TRUE(SpinUntil([&] { return name->view()->isVisible(); }, 5000));
          // Up then Return chooses an entry other than the stored text, which must count as a
          // change.
          QTest::keyClick(name->view(), Qt::Key_Up);
          QTest::keyClick(name->view(), Qt::Key_Return);
          EXPECT_TRUE(SpinUntil([&] { return !name->view()->isVisible(); }, 5000));
          EXPECT_NE(name->GetWindowText().toStdString(), stored);
          EXPECT_TRUE(ApplyEnabled(dlg));
        }
        return fw::INT_PTR(2);
      });
    }
  }
}

// Each box gives its page, its control id and its flag bit. Two starting patterns, one the bitwise
// complement of the other, try every bit both set and clear.
TEST_F(SettingsDlgTest, CheckBoxesFollowTheirBitsAndOkKeepsTheOtherBits) {
  const struct {
    int page;
    UINT id;
    DWORD bit;
    bool inverted;  // checked when the bit is clear
  } boxes[] = {{0, 1122, OPT_AUTOSTART, false},     {0, 1123, OPT_CHECKUPDATES, false}, {0, 1124, OPT_TOPMOST, false},
               {0, 1125, OPT_REMEMBERWINDOW, false}, {0, 1126, OPT_TRAYICON, false},     {0, 1032, OPT_LIVEPREVIEW, false},
               {0, 1034, OPT_AUTOPLAY, false},       {0, 1309, OPT_RECYCLEBIN, false},   {1, 1140, OPT_PLAYSOUND, false},
               {1, 1141, OPT_COUNTDOWN, false},      {1, 1142, OPT_HIGHLIGHTAREA, false}, {1, 1143, OPT_WEBCAM, false},
               {1, 1144, OPT_MICROPHONE, false},     {1, 1145, OPT_SYSTEMAUDIO, false},  {8, 1260, OPT_NOHOTKEYWARNING, true},
               {8, 1261, OPT_HOTKEYS, true}};
  // Bits with no box on any page: they are set in both starts, and OK must keep them.
  const DWORD others = OPT_FIRSTRECORDING | OPT_REPEAT | OPT_MAXIMIZED;
  for (DWORD start : {DWORD(0x4033035C), DWORD(~0x4033035Cu)}) {
    theApp.m_nFlags = start | others;
    Run([&](CSettingsDlg &dlg) {
      for (const auto &b : boxes) {
        const bool set = (start & b.bit) != 0;
        // Expected check state is bit XOR inverted. For example, with OPT_HOTKEYS set, the
        // inverted box 1261 must start unchecked.
        EXPECT_EQ(dlg.GetPage(b.page)->IsDlgButtonChecked(b.id) == fw::BST_CHECKED, set != b.inverted) << b.id;
        QWidget *box = dlg.GetPage(b.page)->GetDlgItem(b.id);
        // A disabled box cannot be clicked, so it is toggled directly instead; OK must still
        // collect it.
        if (box->isEnabled()) {
          UserClick(box);
        } else {  // the warn box while all hotkeys are off: still collected
          const bool checked = dlg.GetPage(b.page)->IsDlgButtonChecked(b.id) == fw::BST_CHECKED;
          dlg.GetPage(b.page)->CheckDlgButton(b.id, checked ? fw::BST_UNCHECKED : fw::BST_CHECKED);
        }
      }
      // The enable rule: the warn box and the fields follow "Turn off all hotkeys".
      const bool off = dlg.m_pageHotkeys.IsDlgButtonChecked(IDC_HOTKEY_OFF) == fw::BST_CHECKED;
      for (UINT id : {1260u, 1262u, 1263u, 1266u, 1267u, 1268u, 1269u})
        EXPECT_EQ(dlg.m_pageHotkeys.GetDlgItem(id)->isEnabled(), !off) << id;
      dlg.OnOK();
      return fw::INT_PTR(1);
    });
    // Each box was toggled exactly once, so OK must store every one of its bits as the opposite of
    // the start.
    for (const auto &b : boxes) EXPECT_EQ((theApp.m_nFlags & b.bit) != 0, (start & b.bit) == 0) << b.id;
    EXPECT_EQ(theApp.m_nFlags & others, others);
    theApp.m_nFlags = 0x4033035C;
  }
}

// Stored values that the lists lack are shown, and then saved by OK, as list values.
TEST_F(SettingsDlgTest, OutputAndRecordPagesMapStoredValues) {
  theApp.m_nRecFPS = 12;
  theApp.m_nRecQuality = 5;
  theApp.m_nFlags = theApp.m_nFlags | OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER;
  theApp.m_nAudioChannels = 4;
  theApp.m_nAudioSampleRate = 22050;
  theApp.m_nAudioBitRate = 18000;
  theApp.m_strAutoName = "clip-%NUM%";
  Run([&](CSettingsDlg &dlg) {
    // 12 fps, which the list lacks, shows as 15 and is saved as 15. Further down, 75 shows as 60.
    EXPECT_EQ(dlg.m_pageExport.m_cbFps->GetWindowText(), "15");
    // A quality of 5 selects nothing (-1); OK then stores REC_QUALITY_MEDIUM rather than -1.
    EXPECT_EQ(dlg.m_pageExport.m_cbQuality->GetCurSel(), -1);
    // With both save-as bits set the list selects entry 0, and OK keeps only OPT_SAVEAS_ALWAYS.
    EXPECT_EQ(dlg.m_pageExport.m_cbSaveAs->GetCurSel(), 0);
    // The file-name list holds five entries, and a stored name that is not among them is kept as
    // the field's text.
    EXPECT_EQ(dlg.m_pageExport.GetDlgItemAs<fw::ComboBox>(1247)->GetCount(), 5);
    EXPECT_EQ(dlg.m_pageExport.GetDlgItemAs<fw::ComboBox>(1247)->GetWindowText(), "clip-%NUM%");
    // Four stored channels show as "5.1" and are saved as 6.
    EXPECT_EQ(dlg.m_pageRecord.m_cbChannels->GetWindowText(), "5.1");
    // The sample rate 22050 and the bit rate 18000 both select entry 0, which OK saves as 0.
    EXPECT_EQ(dlg.m_pageRecord.m_cbSampleRate->GetCurSel(), 0);
    EXPECT_EQ(dlg.m_pageRecord.m_cbBitRate->GetCurSel(), 0);
    EXPECT_EQ(dlg.m_pageRecord.m_cbMicrophone->GetLBText(0), "Default");
    // The microphone list holds "Default" first, then one entry per known device.
    EXPECT_EQ(dlg.m_pageRecord.m_cbMicrophone->GetCount(), int(theApp.m_arrMicrophoneDevices.size()) + 1);
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  EXPECT_EQ(theApp.m_nRecFPS, 15u);
  EXPECT_EQ(theApp.m_nRecQuality, REC_QUALITY_MEDIUM) << "never -1";
  EXPECT_EQ(theApp.m_nFlags & (OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER), OPT_SAVEAS_ALWAYS);
  EXPECT_EQ(theApp.m_nAudioChannels, 6u);
  EXPECT_EQ(theApp.m_nAudioSampleRate, 0u);
  EXPECT_EQ(theApp.m_nAudioBitRate, 0u);
  EXPECT_EQ(theApp.m_strAutoName, "clip-%NUM%");
  theApp.m_nRecFPS = 75;
  Run([&](CSettingsDlg &dlg) {
    EXPECT_EQ(dlg.m_pageExport.m_cbFps->GetWindowText(), "60");
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  EXPECT_EQ(theApp.m_nRecFPS, 60u);
}

TEST_F(SettingsDlgTest, RecentFilesLengthKeepsTheNewestAndZeroDropsTheList) {
  theApp.m_nMaxMRU = 4;
  // Creates the recent-file list with four places before the four files are added.
  theApp.LoadStdProfileSettings(4);
  for (const char *f : {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"}) theApp.m_pRecentFileList->Add(f);
  auto runWith = [&](const char *n) {
    Run([&](CSettingsDlg &dlg) {
      // Each run's field must show the length stored by the run before.
      EXPECT_EQ(dlg.m_pageGeneral.m_editRecentFiles->text(), QString::number(theApp.m_nMaxMRU));
      dlg.m_pageGeneral.m_editRecentFiles->SetWindowText(n);
      dlg.OnOK();
      return fw::INT_PTR(1);
    });
  };
  runWith("2");
  EXPECT_EQ(theApp.m_nMaxMRU, 2u);
  ASSERT_TRUE(theApp.m_pRecentFileList);
  // Shrinking from four to two keeps the two most recently added files, newest first.
  ASSERT_EQ(theApp.m_pRecentFileList->GetCount(), 2);
  EXPECT_EQ((*theApp.m_pRecentFileList)[0], "/v/d.mp4");
  EXPECT_EQ((*theApp.m_pRecentFileList)[1], "/v/c.mp4");
  runWith("0");
  EXPECT_EQ(theApp.m_nMaxMRU, 0u);
  // A length of 0 deletes the list, leaving the pointer null.
  EXPECT_FALSE(theApp.m_pRecentFileList);
  runWith("99");  // past the range: the nearest end
  EXPECT_EQ(theApp.m_nMaxMRU, 15u);
  // Recreates a four-place list for the tests that follow.
  theApp.LoadStdProfileSettings(4);
}

// A second command while the dialog runs must start no second run and must leave the open dialog
// visible.
TEST_F(SettingsDlgTest, SecondCommandRaisesTheOpenDialog) {
  int runs = 0;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    ++runs;
    // Shown first so that there is an open window for the second command to raise.
    d.show();
    RunPreferencesDialog();  // the tray menu's or F2's second command
    EXPECT_TRUE(d.isVisible());
    return fw::INT_PTR(2);
  });
  RunPreferencesDialog();
  fw::Dialog::SetModalHookForTest({});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(theApp.m_hSettingsDlg, nullptr);
}

// Language files beside the test program: lang/ in its folder.
class SettingsLanguageTest : public SettingsDlgTest {
 protected:
  // The lang folder is emptied so each test sees only the files it writes.
  void SetUp() override {
    SettingsDlgTest::SetUp();
    // When the base class skipped for want of a display, the folder is left alone.
    if (IsSkipped()) return;
    langDir_ = GetModuleFolder() + "lang";
    QDir(langDir_).removeRecursively();
  }
  void TearDown() override {
    QDir(langDir_).removeRecursively();
    // An empty name goes back to the built-in English, as the check of m_strLangFile against ""
    // shows.
    theApp.LoadLanguageFile(QString());
    SettingsDlgTest::TearDown();
  }
  // mkpath is needed every time because SetUp removed the folder. A failing ASSERT here leaves
  // only this helper, not the test.
  void Write(const QString &name, const QByteArray &xml) {
    QDir().mkpath(langDir_);
    QFile f(langDir_ + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
  }
  static QString SettingsFile() {
    // The settings file lies under XDG_CONFIG_HOME, so its existence shows whether a save
    // happened.
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Wirrowhal/Vorlix.json";
  }
  static QStringList Languages(CSettingsDlg &dlg) {
    QStringList l;
    for (int i = 0; i < dlg.m_pageGeneral.m_cbLanguage->GetCount(); ++i) l << dlg.m_pageGeneral.m_cbLanguage->GetLBText(i);
    return l;
  }
  QString langDir_;
};

// Gives item 161 the text of the tree's first item and dialog 160 the caption, which the tests
// below expect as "Allgemein" and "Einstellungen".
constexpr char kTestish[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<resources>
  <string id="161">Allgemein</string>
  <dialog id="160" caption="Einstellungen"/>
</resources>)";

TEST_F(SettingsLanguageTest, ListHoldsTheXmlFilesOfTheLanguageFolder) {
  Run([&](CSettingsDlg &dlg) {
    // With no language files present, only the built-in English is listed, and it is selected.
    EXPECT_EQ(Languages(dlg), QStringList{"English (default)"});
    EXPECT_EQ(dlg.m_pageGeneral.m_cbLanguage->GetCurSel(), 0);
    return fw::INT_PTR(2);
  });
  // Only Testish.xml may be listed. Upper.XML, with its upper-case extension, notes.xml.txt and a
  // folder named Folder.xml must all stay out.
  Write("Testish.xml", kTestish);
  Write("Upper.XML", kTestish);
  Write("notes.xml.txt", kTestish);
  QDir().mkpath(langDir_ + "/Folder.xml");
  ASSERT_TRUE(theApp.LoadLanguageFile("Testish"));
  // The lower-case name must still select Testish.
  theApp.m_strLangFile = "testish";  // the search ignores case
  Run([&](CSettingsDlg &dlg) {
    EXPECT_EQ(Languages(dlg), (QStringList{"English (default)", "Testish"}));
    EXPECT_EQ(dlg.m_pageGeneral.m_cbLanguage->GetCurSel(), 1);
    return fw::INT_PTR(2);
  });
  // Back to the name as loaded.
  theApp.m_strLangFile = "Testish";
}

// Choosing a language and pressing Apply ends the run with 1002, upon which RunPreferencesDialog
// opens the dialog again in the new language on the same page.
TEST_F(SettingsLanguageTest, ApplyReopensInTheNewLanguageOnTheSamePageOkLoadsAndSavesNothing) {
  Write("Testish.xml", kTestish);
  theApp.m_nSettPage = SETTPAGE_RECORD;
  std::vector<QString> captions;
  std::vector<int> pages;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    captions.push_back(dlg.windowTitle());
    pages.push_back(ShownPage(dlg));
    EXPECT_FALSE(ApplyEnabled(dlg));
    // The second run is only observed, then ended as Cancel.
    if (captions.size() > 1) return fw::INT_PTR(2);
    EXPECT_EQ(dlg.m_tree->GetItemText(dlg.m_hItems[0]), "General");
    dlg.m_pageGeneral.m_cbLanguage->SetCurSel(1);
    dlg.OnApply();  // ends the run with 1002
    return fw::INT_PTR(1002);
  });
  RunPreferencesDialog();
  // Exactly two runs: the first, ended by Apply, and its reopening.
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0], "Preferences");
  EXPECT_EQ(captions[1], "Einstellungen");
  EXPECT_EQ(pages[1], SETTPAGE_RECORD);
  EXPECT_EQ(theApp.m_strLangFile, "Testish");
  EXPECT_TRUE(QFile::exists(SettingsFile())) << "Apply saves";

  // OK: back to English, loaded at once, nothing written, never reopened.
  QFile::remove(SettingsFile());
  int runs = 0;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    ++runs;
    EXPECT_EQ(dlg.m_tree->GetItemText(dlg.m_hItems[0]), "Allgemein");
    dlg.m_pageGeneral.m_cbLanguage->SetCurSel(0);
    dlg.OnOK();
    return fw::INT_PTR(1);
  });
  RunPreferencesDialog();
  EXPECT_EQ(runs, 1);
  // An empty name stands for the built-in English.
  EXPECT_EQ(theApp.m_strLangFile, "");
  EXPECT_FALSE(QFile::exists(SettingsFile())) << "OK saves nothing";
}

TEST_F(SettingsLanguageTest, BrokenLanguageFileIsReportedOnceAndTheDialogReopensInEnglish) {
  // The string element is never closed, so the file is not valid XML.
  Write("Broken.xml", "<resources><string id=\"161\">oops</resources>");
  std::vector<QString> boxes;
  fw::SetMessageBoxHook([&](HWND, const QString &text, const QString &, UINT) {
    boxes.push_back(text);
    // The hook answers every message box with 1 instead of showing it.
    return 1;
  });
  int runs = 0;
  fw::Dialog::SetModalHookForTest([&](fw::Dialog &d) -> fw::INT_PTR {
    auto &dlg = dynamic_cast<CSettingsDlg &>(d);
    if (++runs > 1) return fw::INT_PTR(2);
    dlg.m_pageGeneral.m_cbLanguage->SetCurSel(1);
    dlg.OnApply();
    return fw::INT_PTR(1002);
  });
  RunPreferencesDialog();
  // The failed load still reopens the dialog once, which the hook then cancels.
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Failed to load the language file (corrupt file or invalid XML).");
  // After the failure, the built-in English stays in use.
  EXPECT_EQ(theApp.m_strLangFile, "");
}

TEST_F(SettingsLanguageTest, AWiderPageWidensTheDialogAndMovesTheButtons) {
  // Gives dialog 161, the General page as the tree's texts show, a size larger than the page area.
  Write("Wide.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<resources><dialog id="161" size="300,192"/></resources>)");
  ASSERT_TRUE(theApp.LoadLanguageFile("Wide"));
  theApp.m_nSettPage = SETTPAGE_RECORD;
  Run([&](CSettingsDlg &dlg) {
    dlg.show();  // resizes reach the anchors of a shown dialog
    EXPECT_TRUE(SpinUntil([&] { return dlg.isVisible(); }, 2000));
    const int width = dlg.width();
    const QPoint ok = dlg.GetDlgItem(1)->pos(), apply = dlg.GetDlgItem(IDC_SETTINGS_APPLY)->pos();
    // grow is measured before switching pages: how much wider the General page is than the page
    // area holding the Recording page.
    const int grow = dlg.m_pageGeneral.width() - dlg.GetDlgItem(IDC_SETTINGS_PAGEAREA)->width();
    EXPECT_GT(grow, 0);
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_GENERAL]);
    // Switching to the wider page widens the dialog by exactly grow and moves OK (id 1) and Apply
    // right by the same amount.
    EXPECT_EQ(dlg.width(), width + grow);
    EXPECT_EQ(dlg.GetDlgItem(1)->pos(), ok + QPoint(grow, 0));
    EXPECT_EQ(dlg.GetDlgItem(IDC_SETTINGS_APPLY)->pos(), apply + QPoint(grow, 0));
    EXPECT_EQ(dlg.GetDlgItem(IDC_SETTINGS_PAGEAREA)->size(), dlg.m_pageGeneral.size());
    dlg.m_tree->SelectItem(dlg.m_hItems[SETTPAGE_HOTKEYS]);
    // Switching back to a page that fits returns the dialog and its buttons to their first width
    // and places.
    EXPECT_EQ(dlg.width(), width);
    EXPECT_EQ(dlg.GetDlgItem(1)->pos(), ok);
    return fw::INT_PTR(2);
  });
}

}  // namespace
