// Resource documents (strings, menus, accelerators, dialog texts), language files over the
// built-in resources, DPI scaling and the web-address rule.
#include "platform/base/resstrings.h"
#include "platform/framework/dpi.h"
#include "platform/framework/resources.h"
#include "platform/shell/webpage.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using fw::MenuItem;
using fw::ParseResourceXml;
using fw::ResourceManager;
using fw::ResourceSet;

// The document has one element of each kind plus an unknown "future-kind" element, and the parse
// must still succeed, so top-level kinds the reader does not know are skipped rather than refused;
// entities such as &amp; come back decoded.
TEST(ResourceXml, ReadsStringsMenusAcceleratorsAndDialogs) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<resources>
  <string id="7">Seven &amp; more</string>
  <menu id="128">
    <popup text="&amp;Datei">
      <item id="57601" text="&amp;Öffnen..."/>
      <separator/>
      <popup text="Sub"><item id="3" text="Three"/></popup>
    </popup>
  </menu>
  <accelerators id="128">
    <accel key="Ctrl+Shift+S" id="57604"/>
    <accel key="[" id="35002"/>
  </accelerators>
  <dialog id="130" caption="Pane"><control id="1001">&amp;Record</control></dialog>
  <toolbar id="4001"><button id="32867"/><separator/><button id="32872"/></toolbar>
  <future-kind id="1"><anything/></future-kind>
</resources>)";
  ResourceSet set;
  QString error;
  ASSERT_TRUE(ParseResourceXml(xml, &set, &error)) << error.toStdString();
  EXPECT_EQ(set.strings.value(7), "Seven & more");
  ASSERT_EQ(set.menus.count(128), 1u);
  // Item 0 of menu 128 is the "&Datei" popup, and its three children keep document order: the
  // item, the separator, then the nested "Sub" popup.
  const auto &file = set.menus[128].items.at(0);
  EXPECT_EQ(file.kind, MenuItem::Popup);
  EXPECT_EQ(file.text, "&Datei");
  ASSERT_EQ(file.children.size(), 3u);
  EXPECT_EQ(file.children[0].id, 57601u);
  EXPECT_EQ(file.children[0].text, QString::fromUtf8("&Öffnen..."));
  EXPECT_EQ(file.children[1].kind, MenuItem::Separator);
  EXPECT_EQ(file.children[2].children.at(0).id, 3u);
  ASSERT_EQ(set.accelerators[128].size(), 2u);
  // Accelerator key text is read as a key sequence: "Ctrl+Shift+S" equals Ctrl, Shift and S
  // combined, and "[" equals the left-bracket key.
  EXPECT_EQ(set.accelerators[128][0].key, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  EXPECT_EQ(set.accelerators[128][1].key, QKeySequence(Qt::Key_BracketLeft));
  EXPECT_EQ(set.dialogs[130].caption, "Pane");
  EXPECT_EQ(set.dialogs[130].controls[1001], "&Record");
  // A toolbar separator is kept as id 0 in its place between the button ids.
  EXPECT_EQ(set.toolbars[4001].buttons, (std::vector<UINT>{32867, 0, 32872}));
}

TEST(ResourceXml, RejectsBrokenDocumentsWithALineAndLeavesTheOutputAlone) {
  const struct {
    const char *xml;
    const char *why;
  } cases[] = {
      {"<resources><string id=\"1\">a</resources>", "mismatched tag"},
      {"<resources><string id=\"x\">a</string></resources>", "bad id"},
      {"<resources><string>a</string></resources>", "missing id"},
      {"<html><body/></html>", "foreign root"},
      {"", "empty file"},
      {"<resources><menu id=\"1\"><button id=\"2\"/></menu></resources>", "unknown menu element"},
      {"<resources><accelerators id=\"1\"><accel key=\"\" id=\"2\"/></accelerators></resources>", "no key"},
      {"<resources/><resources/>", "two roots"},
  };
  // Each set starts with one string (99 → "kept"), and a refused parse must leave exactly that one
  // entry, so a failure writes nothing to the output and its error text starts with "line ".
  for (const auto &c : cases) {
    ResourceSet set;
    set.strings.insert(99, "kept");
    QString error;
    EXPECT_FALSE(ParseResourceXml(c.xml, &set, &error)) << c.why << " " << error.toStdString();
    EXPECT_TRUE(error.startsWith("line ")) << c.why << ": " << error.toStdString();
    EXPECT_EQ(set.strings.size(), 1) << c.why;
  }
}

// A menu whose items lie `depth` elements deep, counting the root: popups nested depth - 3 times.
QByteArray NestedMenuDocument(int depth) {
  // Worked example: NestedMenuDocument(32) opens 29 popups, so resources, menu, 29 popups and the
  // item make 32 elements.
  QByteArray xml = "<resources><menu id=\"128\">";
  for (int i = 0; i < depth - 3; ++i) xml += "<popup text=\"p\">";
  xml += "<item id=\"1\" text=\"x\"/>";
  for (int i = 0; i < depth - 3; ++i) xml += "</popup>";
  return xml + "</menu></resources>";
}

// The limit sits exactly between 32, which is accepted, and 33, which is refused; 100000 levels
// must fail the same way.
TEST(ResourceXml, RefusesDocumentsNestedDeeperThan32Levels) {
  // A deep file used to take the stack (100 000 levels) or minutes of start-up (20 000).
  const struct {
    QByteArray xml;
    bool accepted;
  } cases[] = {
      {NestedMenuDocument(32), true},
      {NestedMenuDocument(33), false},
      {NestedMenuDocument(100000), false},
      // Elements of unknown kinds count too.
      {"<resources><future-kind>" + QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40) +
           "</future-kind></resources>",
       false},
  };
  for (const auto &c : cases) {
    ResourceSet set;
    QString error;
    EXPECT_EQ(ParseResourceXml(c.xml, &set, &error), c.accepted) << c.xml.size() << " bytes: " << error.toStdString();
    if (c.accepted) {
      // Walking down first children from the top item counts the popups until the plain item is
      // reached: 32 - 3 = 29.
      const MenuItem *item = &set.menus.at(128).items.at(0);
      int popups = 0;
      for (; item->kind == MenuItem::Popup; item = &item->children.at(0)) ++popups;
      EXPECT_EQ(popups, 29);
      EXPECT_EQ(item->id, 1u);
    } else {
      // A refused document still reports a line and leaves no partial menu behind.
      EXPECT_TRUE(error.startsWith("line ")) << error.toStdString();
      EXPECT_TRUE(set.menus.empty());
    }
  }
}

// TearDown reinstalls the built-in resources, so a language file installed by one test cannot
// change what the next test loads.
class LanguageFileTest : public ::testing::Test {
 protected:
  void TearDown() override { ResourceManager::InstallBuiltIn(); }
  // The file is closed when f goes out of scope at the end of Write, so the content is on disk
  // before the caller installs the path.
  QString Write(const QString &name, const QByteArray &content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  QTemporaryDir dir;
};

// A language file replaces single strings by id but whole menus by id, and every id it lacks falls
// back to the built-in resources.
TEST_F(LanguageFileTest, ReplacesStringsAndWholeMenusUntilEnglishIsInstalledAgain) {
  const QString english = platform::LoadResString(35799);
  ASSERT_FALSE(english.isEmpty());
  const auto builtInMenu = ResourceManager::LoadMenu(128);
  ASSERT_TRUE(builtInMenu.has_value());
  const QString path = Write("Deutsch.xml", R"(<resources>
      <string id="35799">Sprachdatei kaputt</string>
      <menu id="128"><popup text="&amp;Datei"><item id="57665" text="&amp;Beenden"/></popup></menu>
    </resources>)");
  ASSERT_TRUE(ResourceManager::InstallLanguageFile(path));
  EXPECT_EQ(ResourceManager::InstalledFile(), path);
  EXPECT_EQ(platform::LoadResString(35799), "Sprachdatei kaputt");
  // Strings the file does not have stay English.
  EXPECT_EQ(platform::LoadResString(57344), "Vorlix");
  // Menu 128 is now only the file's single popup, not the file's items merged into the built-in
  // menu.
  const auto menu = ResourceManager::LoadMenu(128);
  ASSERT_EQ(menu->items.size(), 1u);
  EXPECT_EQ(menu->items[0].text, "&Datei");
  // Menus the file does not have stay built in.
  EXPECT_TRUE(ResourceManager::LoadMenu(149).has_value());

  // InstallBuiltIn undoes the file: English strings come back and InstalledFile() becomes empty.
  ResourceManager::InstallBuiltIn();
  EXPECT_EQ(platform::LoadResString(35799), english);
  EXPECT_EQ(ResourceManager::LoadMenu(128)->items.size(), builtInMenu->items.size());
  EXPECT_TRUE(ResourceManager::InstalledFile().isEmpty());
}

// A corrupt file and a missing file must both fail without replacing the file installed first, so
// strings and InstalledFile() still come from Good.xml.
TEST_F(LanguageFileTest, AFailedLoadKeepsWhatWasInstalled) {
  const QString good = Write("Good.xml", "<resources><string id=\"35799\">Gut</string></resources>");
  ASSERT_TRUE(ResourceManager::InstallLanguageFile(good));
  const QString corrupt = Write("Bad.xml", "<resources><string id=\"35799\">kaputt</resources>");
  QString error;
  EXPECT_FALSE(ResourceManager::InstallLanguageFile(corrupt, &error));
  EXPECT_FALSE(error.isEmpty());
  // The error pointer is optional; this call passes none.
  EXPECT_FALSE(ResourceManager::InstallLanguageFile(dir.filePath("Missing.xml")));
  EXPECT_EQ(platform::LoadResString(35799), "Gut");
  EXPECT_EQ(ResourceManager::InstalledFile(), good);
}

// The built-in main menu has six top-level popups, and Help ends with the About item 57664; menu
// 149 is the tray menu.
TEST(BuiltInResources, MainMenuAcceleratorsAndTrayMenuAreThere) {
  const auto menu = ResourceManager::LoadMenu(128);
  ASSERT_TRUE(menu.has_value());
  QStringList titles;
  for (const auto &m : menu->items) titles << m.text;
  EXPECT_EQ(titles, QStringList({"&File", "&Record", "&Playback", "&Options", "&View", "&Help"}));
  const auto &help = menu->items.back().children;
  EXPECT_EQ(help.back().id, 57664u);
  EXPECT_EQ(help.back().text, "&About Vorlix...");
  EXPECT_EQ(ResourceManager::LoadAccelerators(128).size(), 19u);
  const auto tray = ResourceManager::LoadMenu(149);
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->items.at(0).children.at(0).text, "&Show Vorlix");
  // String 128 holds newline-separated parts, and section index 1 is the second part.
  EXPECT_EQ(platform::LoadResString(128).section('\n', 1, 1), "Untitled Recording");
}

// ScaleDpi leaves n unchanged at 96 DPI or below, so 72 never shrinks 700; above 96 it rounds n *
// dpi / 96: 40 at 120 is 50, 1 at 144 is 1.5 and gives 2, 3 at 120 is 3.75 and gives 4.
TEST(DpiScaling, UnchangedUpTo96OtherwiseRounded) {
  const struct {
    int n, dpi, expected;
  } cases[] = {{700, 96, 700}, {700, 72, 700}, {700, 144, 1050}, {40, 120, 50}, {160, 144, 240}, {1, 144, 2}, {3, 120, 4}};
  for (const auto &c : cases) EXPECT_EQ(fw::ScaleDpi(c.n, c.dpi), c.expected) << c.n << " at " << c.dpi;
}

TEST(WebAddress, OnlyHttpAndHttpsWithAHostAreOpened) {
  const struct {
    const char *url;
    bool ok;
  } cases[] = {{"https://vorlix.example.org/", true},  {"http://example.org/a?b=c", true},
               {"HTTPS://EXAMPLE.ORG", true},          {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},         {"/usr/bin/xterm", false},
               {"ftp://example.org/", false},          {"https://", false},
               {"", false},                            {"mailto:someone@example.org", false}};
  std::vector<QString> opened;
  // The stub records each address it is asked to open, so the final count shows that OpenWebPage
  // reaches the opener only for the three accepted addresses.
  platform::shell::SetWebPageOpenerForTesting([&](const QString &u) {
    opened.push_back(u);
    return true;
  });
  for (const auto &c : cases) {
    EXPECT_EQ(platform::shell::IsWebAddress(c.url), c.ok) << c.url;
    EXPECT_EQ(platform::shell::OpenWebPage(c.url), c.ok) << c.url;
  }
  // An empty function removes the stub, so later tests do not use it.
  platform::shell::SetWebPageOpenerForTesting({});
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
