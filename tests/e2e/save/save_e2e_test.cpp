// Saving and discarding as a user does it, with the real program on the test display: a fresh
// recording (started and stopped by a second instance's -record) is moved with Save As
// (Ctrl+Shift+S, a new name typed into the dialog), or discarded with Ctrl+D, Yes, into the
// freedesktop trash.
#include "app/options.h"
#include "platform/registry/registry.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace reg = platform::registry;

namespace {

bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QThread::msleep(40);
  }
  return true;
}

QString RunTool(const QString &program, const QStringList &args, int timeoutMs = 20000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class SaveE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    dir_ = QString::fromStdString(vorlix::test::TestHome()) + "/e2e_save";
    QDir(dir_).removeRecursively();
    QDir().mkpath(dir_);
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    DWORD flags = 0x4033035C;
    flags &= ~(OPT_CHECKUPDATES | OPT_AUTOSTART | OPT_LIVEPREVIEW | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM |
               OPT_HOTKEYS | OPT_TRAYICON);
    flags &= ~OPT_COUNTDOWN;
    flags |= OPT_RECYCLEBIN;
    key.SetDword("Flags", flags);
    key.SetString("AutoDir", dir_);
    key.SetDword("RecWidth", 320);
    key.SetDword("RecHeight", 240);
    key.SetDword("RecPosX", 100);
    key.SetDword("RecPosY", 100);
    key.SetDword("RecFPS", 30);
    key.SetDword("DPI", (96u << 16) | 96u);
    ASSERT_EQ(0, key.Close());
  }
  void TearDown() override {
    if (app_.state() != QProcess::NotRunning) {
      RunTool(VORLIX_EXE, {"-exit"});
      if (!app_.waitForFinished(20000)) app_.kill();
      app_.waitForFinished();
    }
  }
  // Starts the program and records a second; returns the main window once the recording is the
  // open document (its name in the title), with rec_ the recording's path.
  QString Start() {
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    EXPECT_TRUE(app_.waitForStarted(10000));
    if (WindowNamed("Vorlix").isEmpty()) return {};
    RunTool(VORLIX_EXE, {"-record"});
    QStringList files;
    if (!WaitFor(
            [&] {
              files = QDir(dir_).entryList({"*.mp4"}, QDir::Files);
              return files.size() == 1 && QFileInfo(dir_ + "/" + files.front()).size() > 0;
            },
            20000))
      return {};
    rec_ = dir_ + "/" + files.front();
    QThread::msleep(1000);  // a recording of some length
    RunTool(VORLIX_EXE, {"-record"});
    const QString pattern = QRegularExpression::escape(QFileInfo(rec_).fileName());
    const QString id = WindowNamed(pattern, true);
    if (id.isEmpty()) return {};
    // A recording minimises the window; the user brings it back by starting the program again.
    WaitFor(
        [&] {
          RunTool(VORLIX_EXE, {}, 5000);
          return !RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app_.processId()), "--name", pattern})
                      .isEmpty();
        },
        20000);
    return id;
  }
  // A window of the program by its title; visible ones only unless `hiddenToo` (a main window
  // minimised while it recorded).
  QString WindowNamed(const QString &pattern, bool hiddenToo = false) {
    QString id;
    QStringList args{"search"};
    if (!hiddenToo) args << "--onlyvisible";
    args << "--pid" << QString::number(app_.processId()) << "--name" << pattern;
    WaitFor(
        [&] {
          id = RunTool("xdotool", args).section('\n', 0, 0);
          return !id.isEmpty();
        },
        30000);
    return id;
  }
  // What the program shows, for a failure's message.
  std::string Windows() {
    QString out;
    const QStringList ids = RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app_.processId()), "--name", "."}).split('\n');
    for (const QString &id : ids) out += id + "=" + RunTool("xdotool", {"getwindowname", id}) + "; ";
    out += "active=" + RunTool("xdotool", {"getactivewindow", "getwindowname"});
    out += app_.state() == QProcess::Running ? " (running)" : " (ended)";
    const QStringList all = RunTool("xdotool", {"search", "--pid", QString::number(app_.processId()), "--name", "mp4"}).split('\n');
    for (const QString &id : all) out += " hidden:" + id + "=" + RunTool("xdotool", {"getwindowname", id});
    return out.toStdString();
  }
  void Keys(const QString &window, const QStringList &keys) {
    RunTool("xdotool", {"windowactivate", "--sync", window});
    for (const QString &k : keys) RunTool("xdotool", {"key", "--clearmodifiers", k});
  }

  QProcess app_;
  QString dir_, rec_;
};

TEST_F(SaveE2E, SaveAsMovesTheRecordingToTheTypedName) {
  const QString main = Start();
  ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
  Keys(main, {"ctrl+shift+s"});
  const QString dialog = WindowNamed("^Save As$");
  ASSERT_FALSE(dialog.isEmpty()) << "no save dialog: " << Windows();
  RunTool("xdotool", {"windowactivate", "--sync", dialog});
  RunTool("xdotool", {"key", "--clearmodifiers", "ctrl+a"});
  RunTool("xdotool", {"type", "--delay", "20", "renamed"});
  RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
  const QString moved = dir_ + "/renamed.mp4";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(moved) && !QFile::exists(rec_); }, 20000));
  EXPECT_FALSE(WindowNamed("renamed\\.mp4").isEmpty()) << "the moved file is the document";
}

TEST_F(SaveE2E, DiscardYesPutsTheRecordingIntoTheTrash) {
  const QString main = Start();
  ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
  Keys(main, {"ctrl+d"});
  const QString question = WindowNamed("^Discard Video$");
  ASSERT_FALSE(question.isEmpty()) << "no question: " << Windows();
  QThread::msleep(200);  // let it paint before the picture is kept
  QGuiApplication::primaryScreen()
      ->grabWindow(WId(question.toULongLong()))
      .save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/e2e_discard_question.png");
  RunTool("xdotool", {"windowactivate", "--sync", question});
  RunTool("xdotool", {"key", "--clearmodifiers", "alt+y"});
  const QString trash = QString::fromStdString(vorlix::test::TestHome()) + "/.local/share/Trash";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(trash + "/files/" + QFileInfo(rec_).fileName()); }, 20000));
  EXPECT_FALSE(QFile::exists(rec_));
  EXPECT_TRUE(QFile::exists(trash + "/info/" + QFileInfo(rec_).fileName() + ".trashinfo"));
}

}  // namespace
