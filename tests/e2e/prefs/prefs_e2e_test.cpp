// The Preferences dialog in the real program, driven as a user does with xdotool: F2 opens it,
// the Output page takes 15 fps and a folder chosen with Browse..., Apply saves them, the Hotkeys
// page takes Ctrl+Shift+F9 for Record / Stop, OK, and that hotkey then records a 15 fps video in
// the new folder; -exit saves the new hotkey. -exit with the dialog open ends the program normally.
// The effect pages: a highlight colour picked with the eyedropper from another window and a text
// watermark typed in place of an image, its colour chosen in the font dialog, are what the next
// recording shows; the font dialog closes on one Escape with nothing changed, and opens the
// default face, which is not installed, as the family it is drawn with, still bold, and that is
// stored. While the box that the folder browser or the image's Open dialog shows for a name that
// does not exist is up, the tray icon's menu opens and its items act.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace reg = platform::registry;

namespace {

using vorlix::test::RunTool;
using vorlix::test::WaitFor;

bool Xdo(const QStringList &args) {
  QProcess p;
  p.start("xdotool", args);
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

// The raw output of a tool (a picture), empty on failure.
QByteArray RunToolRaw(const QString &program, const QStringList &args, int timeoutMs = 30000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return p.readAllStandardOutput();
}

// A top-level window of one colour, kept out of the window manager's hands and above the
// program's windows, at root (x, y).
std::unique_ptr<QWidget> PlainWindow(const QRect &r, QColor c) {
  auto w = std::make_unique<QWidget>(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  w->setGeometry(r);
  w->show();
  return w;
}

// True once the screen shows `c` at root (x, y): a window shown is on the screen only after this
// process painted it.
bool ScreenShows(const QPoint &p, QColor c) {
  return vorlix::test::GrabScreen(QRect(p, QSize(1, 1))).pixelColor(0, 0) == c;
}

// The first of `candidates` on the screen that stays clear of `avoid` (with a margin).
QRect Clear(const std::vector<QRect> &candidates, const QRect &avoid) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry().adjusted(0, 30, 0, 0);  // below the tray
  for (const QRect &r : candidates)
    if (screen.contains(r) && !r.intersects(avoid.adjusted(-20, -20, 20, 20))) return r;
  return candidates.front();
}

bool Near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class PrefsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    outDir_ = vorlix::test::FreshDir("prefs-recordings");
    QDir().mkpath(outDir_ + "/chosen");
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }

  void WriteOptions() {
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = OPT_TRAYICON | OPT_HOTKEYS,
         .off = OPT_COUNTDOWN | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_LIVEPREVIEW | OPT_PLAYSOUND,
         .record = QRect(60, 60, 320, 240),
         .outputDir = outDir_,
         .more = {{"SettPage", 0}, {"RecordHK", 0x087B}}}));
  }

  void StartProgram() {
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(VORLIX_EXE, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return windows_.Find("Vorlix").has_value(); }, 30000)) << "no main window";
  }

  // Opens Preferences with F2 in the main window; the dialog's client rectangle.
  QRect OpenPreferences() {
    const auto main = windows_.Find("Vorlix");
    EXPECT_TRUE(main);
    if (!main) return {};
    Xdo({"windowactivate", "--sync", QString::number(main->id)});
    Xdo({"key", "F2"});
    std::optional<vorlix::test::ViewableWindows::Found> dlg;
    EXPECT_TRUE(WaitFor([&] { return (dlg = windows_.Find("Preferences")).has_value(); }, 20000)) << "no Preferences";
    if (!dlg) return QRect();
    // The window manager may still place the dialog after it maps: take its rectangle once two
    // reads agree, and give it the keyboard before any click or key goes to it.
    QRect last;
    WaitFor([&] {
      const auto now = windows_.Find("Preferences");
      if (!now) return false;
      const bool still = now->rect == last;
      last = now->rect;
      dlg = now;
      return still;
    }, 5000);
    Xdo({"windowactivate", "--sync", QString::number(dlg->id)});
    return dlg->rect;
  }

  // A rectangle given in the dialog's units, in root pixels.
  static QRect DluRect(const QRect &dlg, const QRectF &r) {
    const auto x = [&](double u) { return dlg.x() + int(u * dlg.width() / 369.0); };
    const auto y = [&](double u) { return dlg.y() + int(u * dlg.height() / 226.0); };
    return QRect(QPoint(x(r.left()), y(r.top())), QPoint(x(r.right()), y(r.bottom())));
  }

  // Clicks the dialog at a point given in its dialog units, once a click there reaches it: a pop-up
  // of a window closed just before (the folder browser's completer) may still hold the pointer.
  void ClickDlu(const QRect &dlg, double x, double y, int button = 1) {
    const int px = dlg.x() + int(x * dlg.width() / 369.0);
    const int py = dlg.y() + int(y * dlg.height() / 226.0);
    ASSERT_TRUE(WaitFor([&] { return windows_.ClickReaches(QPoint(px, py), "Preferences"); }, 20000))
        << "a click at " << px << "," << py << " would reach '" << windows_.TitleAt(QPoint(px, py)).toStdString()
        << "', pointer free " << windows_.PointerFree();
    QStringList args{"mousemove", "--sync", QString::number(px), QString::number(py)};
    if (button) args << "click" << QString::number(button);  // 0: only point there
    ASSERT_TRUE(Xdo(args));
  }
  void Shot(const QRect &r, const QString &name) { vorlix::test::GrabScreen(r).save(vorlix::test::ArtifactPath(name)); }

  static std::optional<DWORD> StoredDword(const QString &name) {
    reg::Key key;
    if (reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) != 0) return std::nullopt;
    DWORD v = 0;
    if (key.QueryDword(name, &v) != 0) return std::nullopt;
    return v;
  }
  static QString StoredString(const QString &name) {
    reg::Key key;
    if (reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) != 0) return {};
    QString v;
    key.QueryString(name, &v);
    return v;
  }

  QProcess app_;
  vorlix::test::ViewableWindows windows_;
  QString outDir_;
};

// Page area at (109, 6) in the dialog's units: controls of a page are placed from there.
constexpr double kPageX = 109, kPageY = 6;

TEST_F(PrefsE2E, OutputAndHotkeyChosenInPreferencesRecordAt15FpsIntoTheNewFolder) {
  WriteOptions();
  StartProgram();
  QRect dlg = OpenPreferences();
  ASSERT_FALSE(dlg.isEmpty());

  // Output: the tree item (General is selected; End = Hotkeys, Up = Output).
  ClickDlu(dlg, 30, 12);
  ASSERT_TRUE(Xdo({"key", "End", "Up"}));
  // 30 -> 15 fps: three wheel steps up over the frame-rate list.
  ClickDlu(dlg, kPageX + 160, kPageY + 84, 0);
  ASSERT_TRUE(Xdo({"click", "--repeat", "3", "--delay", "50", "4"}));
  // Browse...: type the folder into the browser and take it.
  ClickDlu(dlg, kPageX + 214, kPageY + 36);
  std::optional<vorlix::test::ViewableWindows::Found> browser;
  ASSERT_TRUE(WaitFor([&] { return (browser = windows_.Find("Select the default directory.")).has_value(); }, 20000))
      << "no folder browser";
  // Keys go where the keyboard is: into the browser once it is the active window, not before.
  ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(browser->id)}));
  const QString chosen = outDir_ + "/chosen";
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", chosen}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Select the default directory.").has_value(); }, 20000));
  // Apply saves.
  ClickDlu(dlg, 334, 212);
  ASSERT_TRUE(WaitFor([&] { return StoredDword("RecFPS") == 15u && StoredString("AutoDir") == chosen; }, 20000))
      << "RecFPS " << StoredDword("RecFPS").value_or(0) << " AutoDir " << StoredString("AutoDir").toStdString();
  Shot(dlg, "e2e_prefs_output.png");

  // Hotkeys: Record / Stop takes Ctrl+Shift+F9, pressed and released key by key.
  ClickDlu(dlg, 30, 12);
  ASSERT_TRUE(Xdo({"key", "End"}));
  ClickDlu(dlg, kPageX + 165, kPageY + 59);
  const QRect field = DluRect(dlg, QRectF(kPageX + 110, kPageY + 53, 110, 12));
  const QImage before = vorlix::test::GrabScreen(field);
  ASSERT_TRUE(Xdo({"keydown", "ctrl", "keydown", "shift", "keydown", "F9", "keyup", "F9", "keyup", "shift", "keyup", "ctrl"}));
  // The picture once the field shows the new combination: changed, and the same in two looks
  // (its caret blinks meanwhile).
  QImage last;
  EXPECT_TRUE(WaitFor(
      [&] {
        const QImage now = vorlix::test::GrabScreen(field);
        const bool settled = now != before && now == last;
        last = now;
        return settled;
      },
      10000))
      << "the hotkey field did not change";
  Shot(dlg, "e2e_prefs_hotkeys.png");
  ClickDlu(dlg, 217, 212);  // OK
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Preferences").has_value(); }, 20000));

  // The new hotkey records into the new folder at 15 fps.
  ASSERT_TRUE(Xdo({"key", "ctrl+shift+F9"}));
  const QString file = vorlix::test::WaitForRecording(chosen, 30000);
  ASSERT_FALSE(file.isEmpty()) << "the hotkey started no recording in the chosen folder";
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 15, 30000)) << "no second of recording";
  ASSERT_TRUE(Xdo({"key", "ctrl+shift+F9"}));
  const QString base = QFileInfo(file).fileName();
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), QRegularExpression::escape(base), 30000, true).isEmpty())
      << "the hotkey did not stop the recording";
  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe);
  ASSERT_FALSE(probe->streams.empty());
  EXPECT_EQ("15/1", probe->streams.front().rFrameRate);

  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-exit"}));
  ASSERT_TRUE(app_.waitForFinished(30000));
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  EXPECT_EQ(0, app_.exitCode());
  EXPECT_EQ(StoredDword("RecordHK"), 0x0678u);
}

// Output > Browse..., a folder that does not exist, Enter: the browser's own box. Show/Hide twice
// takes the window, Preferences, the browser and the box away and brings them back (the box not
// minimised, with the keyboard); the box answered, the folder chosen next is what Apply stores,
// and the main window takes keys again once Preferences is closed.
TEST_F(PrefsE2E, TheFolderBrowsersOwnBoxGoesAndComesWithShowHide) {
  WriteOptions();
  StartProgram();
  QRect dlg = OpenPreferences();
  ASSERT_FALSE(dlg.isEmpty());
  const QString title = QStringLiteral("^Select the default directory\\.$");
  auto viewable = [&](const QString &pattern) { return vorlix::test::WindowsOf(app_.processId(), pattern, false).size(); };
  auto active = [&] { return RunTool("xdotool", {"getactivewindow"}).trimmed().toULongLong(); };
  ClickDlu(dlg, 30, 12);
  ASSERT_TRUE(Xdo({"key", "End", "Up"}));
  ClickDlu(dlg, kPageX + 214, kPageY + 36);
  std::optional<vorlix::test::ViewableWindows::Found> browser;
  ASSERT_TRUE(WaitFor([&] { return (browser = windows_.Find("Select the default directory.")).has_value(); }, 20000))
      << "no folder browser";
  ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(browser->id)}));
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "/nonexistent/xyz"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return viewable(title) == 2; }, 20000)) << "no box over the browser";
  const QStringList before = vorlix::test::WindowsOf(app_.processId(), title, false);
  Shot(QGuiApplication::primaryScreen()->geometry(), "e2e_prefs_browser_box.png");

  ASSERT_TRUE(Xdo({"key", "super+F11"}));
  EXPECT_TRUE(WaitFor([&] { return viewable(title) == 0 && viewable("^Preferences$") == 0 && viewable("^Vorlix$") == 0; }, 20000))
      << "hidden together: boxes " << viewable(title) << " prefs " << viewable("^Preferences$");
  ASSERT_TRUE(Xdo({"key", "super+F11"}));
  EXPECT_TRUE(WaitFor([&] { return viewable(title) == 2 && viewable("^Preferences$") == 1 && viewable("^Vorlix$") == 1; }, 20000))
      << "back together: boxes " << viewable(title) << " prefs " << viewable("^Preferences$");
  // The box (the one of the two that is not the browser) is back, not minimised, and has the keyboard.
  QString box;
  for (const QString &id : before)
    if (id.toULongLong(nullptr, 0) != browser->id) box = id;
  ASSERT_FALSE(box.isEmpty());
  EXPECT_FALSE(RunTool("xprop", {"-id", box, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN"));
  EXPECT_TRUE(WaitFor([&] { return active() == box.toULongLong(nullptr, 0); }, 10000)) << "the box has no keyboard";
  Shot(QGuiApplication::primaryScreen()->geometry(), "e2e_prefs_browser_box_back.png");
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return viewable(title) == 1; }, 20000)) << "the box did not close";

  // The folder chosen after the box is taken.
  ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(browser->id)}));
  const QString chosen = outDir_ + "/chosen";
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", chosen}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return viewable(title) == 0; }, 20000));
  dlg = windows_.Find("Preferences").value_or(vorlix::test::ViewableWindows::Found{}).rect;
  ASSERT_FALSE(dlg.isEmpty());
  ClickDlu(dlg, 334, 212);  // Apply
  EXPECT_TRUE(WaitFor([&] { return StoredString("AutoDir") == chosen; }, 20000)) << StoredString("AutoDir").toStdString();
  ClickDlu(dlg, 217, 212);  // OK
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Preferences").has_value(); }, 20000));
  // The main window takes keys again.
  const auto main = windows_.Find("Vorlix");
  ASSERT_TRUE(main);
  Xdo({"windowactivate", "--sync", QString::number(main->id)});
  Xdo({"key", "F2"});
  EXPECT_TRUE(WaitFor([&] { return windows_.Find("Preferences").has_value(); }, 20000)) << "the window ignores keys";
}

// Output > Browse... (the folder browser) and Watermark > Browse... (the image's Open dialog), a
// name that does not exist, Enter: the dialog's own box ("Directory not found", "File not found").
// While it is up a right click on the tray icon opens the menu and its items act: Hide Vorlix
// takes the window, Preferences, the dialog and the box away, a left click on the icon brings
// them back (the box not minimised, with the keyboard), and the menu opens again over the box.
TEST_F(PrefsE2E, TheTrayMenuAnswersWhileAFileDialogsOwnBoxIsUp) {
  WriteOptions();
  StartProgram();
  const struct {
    const char *what;
    QStringList pageKeys;          // in the page tree, after End (Hotkeys)
    std::vector<QPointF> clicks;   // on the page before Browse..., in its dialog units
    double browseY;                // Browse... at (214, browseY) on the page
    QByteArray title;              // the dialog's, and its box's
    QString missing;
  } rows[] = {
      {"folder browser", {"Up"}, {}, 36, "Select the default directory.", "/nonexistent/xyz"},
      {"image open dialog", {"Up", "Up"}, {{20, 25}} /* Image */, 38, "Open", "/nonexistent/xyz.png"},
  };
  auto viewable = [&](const QString &pattern) { return vorlix::test::WindowsOf(app_.processId(), pattern, false).size(); };
  auto active = [&] { return RunTool("xdotool", {"getactivewindow"}).trimmed().toULongLong(); };
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // A right click on the tray icon; true once its menu shows.
  auto openTrayMenu = [&] {
    return vorlix::test::ClickTrayIcon(3) && WaitFor([&] { return vorlix::test::TrayMenuShown(windows_); }, 10000);
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    const QString title = "^" + QRegularExpression::escape(QString::fromUtf8(r.title)) + "$";
    const QString all = title + "|^Preferences$|^Vorlix$";  // 2 + 1 + 1 windows
    const QString shotName = QString::fromLatin1(r.what).replace(' ', '_');
    const QRect dlg = OpenPreferences();
    ASSERT_FALSE(dlg.isEmpty());
    ClickDlu(dlg, 30, 12);
    ASSERT_TRUE(Xdo(QStringList{"key", "End"} + r.pageKeys));
    for (const QPointF &c : r.clicks) ClickDlu(dlg, kPageX + c.x(), kPageY + c.y());
    ClickDlu(dlg, kPageX + 214, kPageY + r.browseY);
    std::optional<vorlix::test::ViewableWindows::Found> dialog;
    ASSERT_TRUE(WaitFor([&] { return (dialog = windows_.Find(r.title)).has_value(); }, 20000)) << "no file dialog";
    ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(dialog->id)}));
    ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "5", r.missing}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return viewable(title) == 2; }, 20000)) << "no box over the dialog";
    QString box;
    for (const QString &id : vorlix::test::WindowsOf(app_.processId(), title, false))
      if (id.toULongLong(nullptr, 0) != dialog->id) box = id;
    ASSERT_FALSE(box.isEmpty());

    // The menu over the box; Hide Vorlix, then a left click on the icon shows the window again.
    ASSERT_TRUE(openTrayMenu()) << "no tray menu while the box is up";
    Shot(screen, QStringLiteral("e2e_prefs_traymenu_over_box_%1.png").arg(shotName));
    ASSERT_TRUE(Xdo({"key", "h"}));  // &Hide Vorlix
    EXPECT_TRUE(WaitFor([&] { return viewable(all) == 0; }, 20000))
        << "hidden together: boxes " << viewable(title) << " prefs " << viewable("^Preferences$") << " main "
        << viewable("^Vorlix$");
    ASSERT_TRUE(vorlix::test::ClickTrayIcon(1));
    EXPECT_TRUE(WaitFor([&] { return viewable(title) == 2 && viewable(all) == 4; }, 20000))
        << "back together: boxes " << viewable(title) << " prefs " << viewable("^Preferences$") << " main "
        << viewable("^Vorlix$");
    EXPECT_FALSE(RunTool("xprop", {"-id", box, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN")) << "the box is minimised";
    EXPECT_TRUE(WaitFor([&] { return active() == box.toULongLong(nullptr, 0); }, 10000)) << "the box has no keyboard";

    // Again over the box that came back; Esc closes the menu and leaves the box.
    ASSERT_TRUE(openTrayMenu()) << "no tray menu once the box is back";
    Shot(screen, QStringLiteral("e2e_prefs_traymenu_over_box_back_%1.png").arg(shotName));
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return !vorlix::test::TrayMenuShown(windows_); }, 10000)) << "the menu stayed";
    EXPECT_EQ(2u, viewable(title)) << "the box went with the menu";

    // The box answered, the dialog cancelled, Preferences cancelled.
    ASSERT_TRUE(Xdo({"windowactivate", "--sync", box}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return viewable(title) == 1; }, 20000)) << "the box did not close";
    ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(dialog->id)}));
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return viewable(title) == 0; }, 20000)) << "the dialog did not close";
    const auto prefs = windows_.Find("Preferences");
    ASSERT_TRUE(prefs);
    ASSERT_TRUE(Xdo({"windowactivate", "--sync", QString::number(prefs->id)}));
    ASSERT_TRUE(Xdo({"key", "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Preferences").has_value(); }, 20000)) << "Preferences stayed";
  }
}

TEST_F(PrefsE2E, ExitWhilePreferencesIsOpenEndsTheProgramNormally) {
  WriteOptions();
  StartProgram();
  ASSERT_FALSE(OpenPreferences().isEmpty());
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end";
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  EXPECT_EQ(0, app_.exitCode());
}

// The picked colour, the recorded window's colour and the record rectangle (root pixels).
const QColor kPicked(30, 150, 220), kBackground(60, 60, 60);
const QRect kRec(1200, 600, 640, 360);

TEST_F(PrefsE2E, PickedHighlightColourAndTypedTextWatermarkShowInTheNextRecording) {
  // A magenta image watermark to be replaced by a text one.
  const QString magenta = QString::fromStdString(vorlix::test::TestHome()) + "/magenta.png";
  {
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    ASSERT_TRUE(img.save(magenta));
  }
  WriteOptions();
  {
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    DWORD flags = 0;
    key.QueryDword("Flags", &flags);
    key.SetDword("Flags", flags & ~(OPT_HIGHLIGHTAREA | OPT_COUNTDOWN));
    key.SetDword("SettPage", 4);  // Highlight Cursor
    key.SetDword("RecWidth", kRec.width());
    key.SetDword("RecHeight", kRec.height());
    key.SetDword("RecPosX", kRec.x());
    key.SetDword("RecPosY", kRec.y());
    key.SetDword("Effects", EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_WATERMARK);
    key.SetDword("HlColor", RGB(255, 255, 0));
    key.SetDword("HlSize", 70);
    key.SetDword("HlOpacity", 40);
    key.SetDword("StFlags", ST_BOTTOM | ST_RIGHT);  // the image
    key.SetString("StFile", magenta);
    key.SetString("StText", "");
    key.SetString("StTextFont", "Arial");  // not installed here: drawn with fontconfig's substitute
    key.SetDword("StTextSize", 36);
    key.SetDword("StTextStyle", 1);
    key.SetDword("StTextColor", RGB(255, 255, 255));
    key.SetDword("StOpacity", 100);
    key.SetDword("StOffsetX", 20);
    ASSERT_EQ(0, key.Close());
  }
  StartProgram();
  const QRect dlg = OpenPreferences();
  ASSERT_FALSE(dlg.isEmpty());

  // A window of a known colour beside the dialog; the eyedropper is dragged onto it.
  auto source = PlainWindow(Clear({QRect(dlg.right() + 40, dlg.top(), 160, 160),
                                   QRect(dlg.left(), dlg.bottom() + 40, 160, 160),
                                   QRect(dlg.left() - 200, dlg.top(), 160, 160),
                                   QRect(dlg.left(), dlg.top() - 200, 160, 160)},
                                  dlg),
                            kPicked);
  const QPoint onSource = source->geometry().center();
  ASSERT_TRUE(WaitFor([&] { return ScreenShows(onSource, kPicked); }, 10000));
  ClickDlu(dlg, kPageX + 161, kPageY + 70, 0);  // the eyedropper
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(Xdo({"mousemove", "--sync", QString::number(onSource.x()), QString::number(onSource.y())}));
  ASSERT_TRUE(Xdo({"mousemove", "--sync", QString::number(onSource.x() + 5), QString::number(onSource.y() + 5)}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  // Opacity 100: typed over the old value.
  ClickDlu(dlg, kPageX + 210, kPageY + 49);
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "100"}));
  Shot(dlg, "e2e_prefs_highlight_picked.png");
  source.reset();

  // Watermark (End = Hotkeys, then up past Output): Text, and the text typed.
  ClickDlu(dlg, 30, 12);
  ASSERT_TRUE(Xdo({"key", "End", "Up", "Up"}));
  ClickDlu(dlg, kPageX + 20, kPageY + 57);  // Text
  ClickDlu(dlg, kPageX + 99, kPageY + 70);  // its edit
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "VORLIX"}));
  // Font...: one Escape closes it, and Apply then stores the font, size, style and colour as they
  // were (the face by its name, which OK would have replaced by the family it is drawn with).
  ClickDlu(dlg, kPageX + 214, kPageY + 70);
  std::optional<vorlix::test::ViewableWindows::Found> font;
  ASSERT_TRUE(WaitFor([&] { return (font = windows_.Find("Font")).has_value(); }, 20000)) << "no font dialog";
  Xdo({"windowactivate", "--sync", QString::number(font->id)});
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Font").has_value(); }, 20000)) << "one Escape left the font dialog open";
  ClickDlu(dlg, 334, 212);  // Apply
  ASSERT_TRUE(WaitFor([&] { return StoredString("StText") == "VORLIX"; }, 20000)) << "Apply stored nothing";
  EXPECT_EQ(StoredString("StTextFont"), "Arial");
  EXPECT_EQ(StoredDword("StTextSize"), 36u);
  EXPECT_EQ(StoredDword("StTextStyle"), 1u);
  EXPECT_EQ(StoredDword("StTextColor"), RGB(255, 255, 255));

  // Font... again: the colour row (Alt+C) takes Red, Return is OK.
  ClickDlu(dlg, kPageX + 214, kPageY + 70);
  ASSERT_TRUE(WaitFor([&] { return (font = windows_.Find("Font")).has_value(); }, 20000)) << "no font dialog";
  Xdo({"windowactivate", "--sync", QString::number(font->id)});
  ASSERT_TRUE(Xdo({"key", "alt+c"}));
  ASSERT_TRUE(Xdo({"type", "Red"}));
  Shot(font->rect, "e2e_prefs_font_dialog.png");
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Font").has_value(); }, 20000)) << "the font dialog stayed";
  ClickDlu(dlg, 334, 212);  // Apply
  const DWORD pickedRef = RGB(kPicked.red(), kPicked.green(), kPicked.blue());
  QFont arial(QStringLiteral("Arial"));
  arial.setBold(true);
  const QString drawnFace = QFontInfo(arial).family();
  ASSERT_TRUE(WaitFor(
      [&] {
        return StoredDword("HlColor") == pickedRef && StoredDword("HlOpacity") == 100u &&
               StoredString("StText") == "VORLIX" && (StoredDword("StFlags").value_or(0) & ST_TEXT) &&
               StoredDword("StTextColor") == RGB(255, 0, 0);
      },
      20000))
      << "HlColor " << std::hex << StoredDword("HlColor").value_or(0) << " HlOpacity " << std::dec
      << StoredDword("HlOpacity").value_or(0) << " StText " << StoredString("StText").toStdString() << " StFlags "
      << std::hex << StoredDword("StFlags").value_or(0) << " StTextColor " << StoredDword("StTextColor").value_or(0);
  EXPECT_EQ(StoredString("StTextFont"), drawnFace);
  EXPECT_EQ(StoredDword("StTextStyle"), 1u) << "bold kept";
  Shot(dlg, "e2e_prefs_watermark_text.png");
  ClickDlu(dlg, 217, 212);  // OK
  ASSERT_TRUE(WaitFor([&] { return !windows_.Find("Preferences").has_value(); }, 20000));

  // Record the plain window with the pointer resting at its middle (the main window hides
  // while recording).
  auto plain = PlainWindow(kRec.adjusted(-40, -40, 40, 40), kBackground);
  const QPoint rest = kRec.center();
  ASSERT_TRUE(WaitFor([&] { return ScreenShows(rest, kBackground); }, 10000));
  ASSERT_TRUE(Xdo({"mousemove", "--sync", QString::number(rest.x()), QString::number(rest.y())}));
  ASSERT_EQ("", RunTool(VORLIX_EXE, {"-record"}));
  const QString file = vorlix::test::WaitForRecording(outDir_, 30000);
  ASSERT_FALSE(file.isEmpty()) << "-record started no recording";
  ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(file, 30, 30000)) << "no second of recording";
  ASSERT_TRUE(Xdo({"key", "super+F12"}));
  const QString base = QFileInfo(file).fileName();
  ASSERT_FALSE(vorlix::test::WaitForWindowOf(app_.processId(), QRegularExpression::escape(base), 30000, true).isEmpty())
      << "the recording did not stop";
  plain.reset();

  // A frame from the middle of the recording.
  auto probe = vorlix::test::Probe(file.toStdString());
  ASSERT_TRUE(probe);
  ASSERT_FALSE(probe->streams.empty());
  const int w = probe->streams.front().width, h = probe->streams.front().height;
  ASSERT_EQ(QSize(w, h), kRec.size());
  ASSERT_GT(probe->streams.front().frames, 10);
  const QByteArray raw = RunToolRaw(
      "ffmpeg", {"-v", "error", "-i", file, "-vf", QString("select=eq(n\\,%1)").arg(probe->streams.front().frames / 2),
                 "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(raw.size(), w * h * 3);
  const QImage frame = QImage(reinterpret_cast<const uchar *>(raw.constData()), w, h, w * 3, QImage::Format_RGB888).copy();
  frame.save(vorlix::test::ArtifactPath("e2e_prefs_effects_frame.png"));

  // Beside the pointer (left of and above the hot spot, clear of the arrow) the picked colour at
  // full opacity; the plain window elsewhere.
  const QPoint hot = rest - kRec.topLeft();
  for (const QPoint d : {QPoint(-18, 0), QPoint(0, -18), QPoint(-12, -12), QPoint(-20, 8)})
    EXPECT_TRUE(Near(frame.pixelColor(hot + d), kPicked, 16))
        << d.x() << "," << d.y() << ": " << frame.pixelColor(hot + d).name().toStdString();
  EXPECT_TRUE(Near(frame.pixelColor(40, 40), kBackground, 16)) << frame.pixelColor(40, 40).name().toStdString();

  // The watermark box at the bottom right holds red text, none of it white as before; no magenta
  // anywhere.
  int text = 0, white = 0, pink = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QColor c = frame.pixelColor(x, y);
      if (c.red() > 150 && c.blue() > 150 && c.green() < 100) ++pink;
      if (x >= w / 2 && x < w - 20 && y >= h - 20 - 120 && y < h - 20) {
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++text;
        if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++white;
      }
    }
  EXPECT_GT(text, 50) << "no red watermark text in the box";
  EXPECT_EQ(white, 0) << "the text keeps its old colour";
  EXPECT_EQ(pink, 0) << "the image watermark still shows";
}

}  // namespace
