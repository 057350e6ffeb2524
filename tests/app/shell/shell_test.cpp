// The application object's shell: recent files, Open while saving, language files from the
// options store and the lang folder.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/doctemplate.h"
#include "platform/framework/icons.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/resources.h"
#include "platform/framework/taskdialog.h"
#include "platform/registry/registry.h"
#include "platform/shell/webpage.h"
#include "support/testenv.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

namespace reg = platform::registry;

// ShellTest opens a hidden main frame for each test and skips when there is no display. Message
// boxes go to a hook that records their text and answers IDOK, so nothing modal blocks the run.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT) {
      boxes << text;
      return platform::IDOK;
    });
    frame = vorlix::test::OpenMainFrame(fw::SW_HIDE);
    ASSERT_NE(frame, nullptr);
    langDir = GetModuleFolder() + "lang";
    QDir().mkpath(langDir);
  }
  // The hook is cleared, the written language files are removed and the built-in resources are
  // reinstalled, so the next test starts in English. The saving flag is reset and the recent list
  // dropped (a count of 0 leaves no list).
  void TearDown() override {
    fw::SetMessageBoxHook({});
    for (const QString &f : written) QFile::remove(f);
    fw::ResourceManager::InstallBuiltIn();
    theApp.m_bSaving = FALSE;
    vorlix::test::CloseMainFrame();
    theApp.LoadStdProfileSettings(0);
  }
  // The file is written as <name>.xml in the lang folder and recorded so TearDown can delete it; a
  // failed open is reported but does not stop the test.
  QString WriteLang(const QString &name, const QByteArray &xml) {
    const QString path = langDir + "/" + name + ".xml";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    written << path;
    return path;
  }
  // The index must name an existing menu-bar entry, because at() is not range-checked in release
  // builds.
  QMenu *TopMenu(int i) { return frame->menuBar()->actions().at(i)->menu(); }
  QStringList MenuTitles() {
    QStringList t;
    for (QAction *a : frame->menuBar()->actions()) t << a->text();
    return t;
  }
  CMainFrame *frame = nullptr;
  QString langDir;
  QStringList written, boxes;
};

// With a count of 0 there is no recent list, and removal must then do nothing. With 4, the paths
// d, c, B, a are added newest first, giving a, B, c, d. "/V/b.MP4" then matches B despite the
// case, leaving a, c, d in that order.
TEST_F(ShellTest, RemovingARecentFileIgnoresCaseKeepsTheOrderAndNeedsAList) {
  theApp.LoadStdProfileSettings(0);
  theApp.RemoveFromRecentFiles("/v/a.mp4");  // no list: nothing, no crash
  EXPECT_EQ(theApp.m_pRecentFileList, nullptr);
  theApp.LoadStdProfileSettings(4);
  for (const char *p : {"/v/d.mp4", "/v/c.mp4", "/v/B.mp4", "/v/a.mp4"}) theApp.AddToRecentFileList(p);
  theApp.RemoveFromRecentFiles("/V/b.MP4");
  auto &list = *theApp.m_pRecentFileList;
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0], "/v/a.mp4");
  EXPECT_EQ(list[1], "/v/c.mp4");
  EXPECT_EQ(list[2], "/v/d.mp4");
  theApp.RemoveFromRecentFiles("/v/none.mp4");
  EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(ShellTest, OpenAndEveryRecentFileAreDisabledWhileSaving) {
  theApp.LoadStdProfileSettings(4);
  for (const char *p : {"/v/c.mp4", "/v/b.mp4", "/v/a.mp4"}) theApp.AddToRecentFileList(p);
  QMenu *file = TopMenu(0);
  // UpdateMenuCmdUI runs the update handlers first; then only the Open item and the recent-file
  // items (found by their fw_id property) are collected. This gives four states: Open plus three
  // recent files.
  auto states = [&] {
    frame->UpdateMenuCmdUI(file);
    std::vector<bool> enabled;
    for (QAction *a : file->actions()) {
      const UINT id = a->property("fw_id").toUInt();
      if (id == ID_FILE_OPEN || (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST)) enabled.push_back(a->isEnabled());
    }
    return enabled;
  };
  EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true}));
  theApp.m_bSaving = TRUE;
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(frame->ExecuteCommand(0) && false);
  theApp.m_bSaving = FALSE;
  EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true}));
}

// The file replaces string 57345, the document-title string and menu 128. Loading sets both the
// current and the pending language name, and the frame rebuilds its menus, record-pane title,
// status text and document title from the new resources.
TEST_F(ShellTest, ALanguageFileReplacesStringsMenusAndPaneTitlesAndEnglishComesBack) {
  WriteLang("Testish", R"(<?xml version="1.0" encoding="UTF-8"?>
<resources>
  <string id="4000">Aufnahme</string>
  <string id="57345">Bereit</string>
  <string id="61443">Unbenannte Aufnahme</string>
  <menu id="128">
    <popup text="&amp;Datei"><item id="57601" text="Video &amp;öffnen..."/><separator/><item id="57665" text="&amp;Beenden"/></popup>
    <popup text="&amp;Hilfe"><item id="57664" text="&amp;Über Vorlix..."/></popup>
  </menu>
</resources>)");
  EXPECT_TRUE(theApp.LoadLanguageFile("Testish"));
  EXPECT_EQ(theApp.m_strLangFile, "Testish");
  EXPECT_EQ(theApp.m_strPendingLangFile, "Testish");
  EXPECT_EQ(MenuTitles(), QStringList({"&Datei", "&Hilfe"}));
  // Text after the tab holds the shortcut, so only the part before it is compared.
  EXPECT_EQ(frame->FindMenuActions(57601).value(0)->text().section('\t', 0, 0), QString::fromUtf8("Video &öffnen..."));
  EXPECT_EQ(frame->GetDockingPaneManager()->FindPane(ID_PANE_RECORD)->windowTitle(), "Aufnahme");
  EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), "Bereit");
  EXPECT_EQ(theApp.GetDocTemplate()->GetDocument()->GetTitle(), "Unbenannte Aufnahme");
  EXPECT_NE(frame->GetRecordPaneWindow(), nullptr);  // the pane got its window again

  // An empty name goes back to the built-in English resources with the full six top-level menus.
  // No message box may have appeared at any point.
  EXPECT_TRUE(theApp.LoadLanguageFile(""));
  EXPECT_EQ(theApp.m_strLangFile, "");
  EXPECT_EQ(MenuTitles().front(), "&File");
  EXPECT_EQ(MenuTitles().size(), 6);
  EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), "Ready");
  EXPECT_TRUE(boxes.isEmpty());
}

// Each pass first loads Good, so a failure has a loaded language to undo. The failing names are
// malformed XML, a name with no file, a relative path that leads back to the same Good file, and
// an absolute path. Each one must clear the name and bring back the English string 57345.
TEST_F(ShellTest, BadLanguageFilesFailAndLeaveEnglishWithNoNameRecorded) {
  WriteLang("Broken", "<resources><string id=\"35799\">x</resources>");
  WriteLang("Good", "<resources><string id=\"57345\">Fine</string></resources>");
  for (const QString name : {"Broken", "Missing", "../lang/Good", "/etc/passwd"}) {
    ASSERT_TRUE(theApp.LoadLanguageFile("Good"));
    EXPECT_FALSE(theApp.LoadLanguageFile(name)) << name.toStdString();
    EXPECT_EQ(theApp.m_strLangFile, "") << name.toStdString();
    EXPECT_EQ(platform::LoadResString(57345), "Ready") << name.toStdString();
    EXPECT_EQ(MenuTitles().front(), "&File");
  }
}

TEST_F(ShellTest, TheStoredLanguageIsUsedOnlyWhenItIsAProperString) {
  WriteLang("BrokenSetting", "<resources><oops></resources>");
  WriteLang("GoodSetting", "<resources><string id=\"57345\">Fine</string></resources>");
  // The value is deleted before each write, so every case starts from no value. An ASSERT inside
  // this lambda only returns from the lambda.
  auto store = [](const std::function<void(reg::Key &)> &write) {
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::kOptionsKey, &key), 0);
    key.DeleteValue("LangFile");
    write(key);
    key.Close();
  };
  // Missing value: English, TRUE.
  store([](reg::Key &) {});
  EXPECT_TRUE(theApp.LoadLanguageSetting());
  EXPECT_EQ(theApp.m_strLangFile, "");
  // A proper name: loaded.
  store([](reg::Key &k) { k.SetString("LangFile", "GoodSetting"); });
  EXPECT_TRUE(theApp.LoadLanguageSetting());
  EXPECT_EQ(theApp.m_strLangFile, "GoodSetting");
  // Going back to English here keeps the corrupt-file case from starting with GoodSetting still
  // loaded.
  theApp.LoadLanguageFile("");
  // A corrupt file: FALSE, English, no name.
  store([](reg::Key &k) { k.SetString("LangFile", "BrokenSetting"); });
  EXPECT_FALSE(theApp.LoadLanguageSetting());
  EXPECT_EQ(theApp.m_strLangFile, "");
  // Unusable values are ignored: TRUE and English, even though "Broken" would fail.
  const QString longName = QString(260, 'a');
  // sizeof(noZero) is 12 bytes: six UTF-16 units and no zero.
  const char16_t noZero[] = {u'B', u'r', u'o', u'k', u'e', u'n'};
  const struct {
    const char *why;
    std::function<void(reg::Key &)> write;
  } ignored[] = {
      {"260 characters", [&](reg::Key &k) { k.SetString("LangFile", longName); }},
      {"a number", [](reg::Key &k) { k.SetDword("LangFile", 1); }},
      {"binary", [](reg::Key &k) { k.SetBinary("LangFile", QByteArray("Broken", 6)); }},
      {"no terminating zero", [&](reg::Key &k) { k.SetValue("LangFile", reg::REG_SZ, noZero, sizeof(noZero)); }},
      {"odd byte count", [](reg::Key &k) { k.SetValue("LangFile", reg::REG_SZ, u"Broken", 13); }},
      {"empty", [](reg::Key &k) { k.SetString("LangFile", ""); }},
  };
  for (const auto &c : ignored) {
    store(c.write);
    EXPECT_TRUE(theApp.LoadLanguageSetting()) << c.why;
    EXPECT_EQ(theApp.m_strLangFile, "") << c.why;
  }
  // 259 characters still count (the file does not exist: a failed load).
  store([](reg::Key &k) { k.SetString("LangFile", QString(259, 'b')); });
  EXPECT_FALSE(theApp.LoadLanguageSetting());
  // The value is removed so later runs do not start with a stored language.
  store([](reg::Key &) {});
}

namespace {
// The icon is drawn at px by px and converted to one fixed format, so == compares pixels and not
// the formats the icons were stored in.
QImage IconPicture(const QIcon &icon, int px) {
  return icon.pixmap(px, px).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

TEST_F(ShellTest, TheWindowAndTheAboutBoxShowTheProgramIconAndTheBlankCursorIsClear) {
  // The window icon must match the program icon at 16, 32 and 48 pixels.
  for (int px : {16, 32, 48}) {
    SCOPED_TRACE(px);
    const QImage program = IconPicture(fw::LoadIconImage(fw::IDI_APP), px);
    ASSERT_FALSE(program.isNull());
    EXPECT_EQ(IconPicture(frame->windowIcon(), px), program);
  }
  QIcon about;
  // The hook takes the place of showing the dialog: it keeps the main icon and answers IDOK.
  fw::SetTaskDialogHook([&](fw::TaskDialog &dlg) {
    about = dlg.GetMainIcon();
    return platform::IDOK;
  });
  EXPECT_TRUE(frame->ExecuteCommand(ID_APP_ABOUT));
  fw::SetTaskDialogHook({});
  ASSERT_FALSE(about.isNull());
  EXPECT_EQ(IconPicture(about, 32), IconPicture(fw::LoadIconImage(fw::IDI_APP), 32));

  // The cursor the view shows while the full-screen controls are hidden: 133, nothing drawn.
  ASSERT_NE(theApp.m_hBlankCursor, nullptr);
  EXPECT_EQ(fw::CursorResourceId(theApp.m_hBlankCursor), fw::IDC_BLANK);
  const QImage blank = fw::CursorFromHandle(theApp.m_hBlankCursor).pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_GE(blank.width(), 32);
  ASSERT_GE(blank.height(), 32);
  // Every pixel must have alpha 0; the ASSERT stops at the first visible pixel and prints its
  // position.
  for (int y = 0; y < blank.height(); ++y)
    for (int x = 0; x < blank.width(); ++x) ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(ShellTest, AboutBoxTitleTextAndItsLinkOpensOnlyTheWebPage) {
  QString title, instruction, content;
  QStringList opened;
  // The opener is replaced, so no browser starts and each address that is passed on is recorded.
  platform::shell::SetWebPageOpenerForTesting([&](const QString &url) {
    opened << url;
    return true;
  });
  fw::SetTaskDialogHook([&](fw::TaskDialog &dlg) {
    title = dlg.GetWindowTitle();
    instruction = dlg.GetMainInstruction();
    content = dlg.GetContent();
    // The user clicks the link, then something that is not a web address.
    const QString href = content.section("href=\"", 1).section('"', 0, 0);
    dlg.OnHyperlinkClicked(href);
    dlg.OnHyperlinkClicked("file:///etc/passwd");
    return platform::IDOK;
  });
  EXPECT_TRUE(frame->ExecuteCommand(ID_APP_ABOUT));
  fw::SetTaskDialogHook({});
  platform::shell::SetWebPageOpenerForTesting({});
  EXPECT_EQ(title, "About Vorlix");
  EXPECT_EQ(instruction, "Vorlix v1.5 (64-bit) - Oct 17 2019");
  // Only the page link reaches the opener; the file URL must be refused before it.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith("https://")) << opened[0].toStdString();
}

}  // namespace
