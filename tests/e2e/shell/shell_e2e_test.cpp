// The whole program, as separate processes: start-up hidden, a second start handing its switches
// to the first, -exit and -wait, a language file that fails, settings and language files that are
// no files or huge, the missing display, and a picture of the main window for people to look at.
#include "platform/registry/registry.h"
#include "platform/framework/instance.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/smalldisk.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocalServer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kExe = QStringLiteral(VORLIX_EXE);
const QString kClass = QStringLiteral("_As12__Vorlix_MainWnd_");

// Most of what these tests wait for takes a program's start or end: 30 s.
bool WaitFor(const std::function<bool()> &cond, int ms = 30000) { return vorlix::test::WaitFor(cond, ms); }

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    // A runtime folder of our own: the program's socket cannot meet another test's program.
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("VORLIX_TEST_MESSAGEBOX_LOG", runtime.filePath("boxes.log"));
  }
  void TearDown() override {
    for (auto &p : started) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
    }
  }
  QString SocketPath() const { return runtime.filePath(kClass); }
  QProcess *Start(const QStringList &args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProgram(kExe);
    p->setArguments(args);
    p->start();
    EXPECT_TRUE(p->waitForStarted(30000));
    started.push_back(std::move(p));
    return started.back().get();
  }
  // Runs to its end; returns the exit code (or -1 when it did not end in time).
  int Run(const QStringList &args, qint64 *tookMs = nullptr, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    QProcess *p = Start(args);
    if (!p->waitForFinished(timeoutMs)) return -1;
    if (tookMs) *tookMs = t.elapsed();
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
  }
  bool Listening() const { return QFileInfo::exists(SocketPath()); }
  // True when the process has a visible window titled like the main window.
  bool HasVisibleMainWindow(QProcess *p) {
    // The notification-area icon is a small window of the program too: only a window of a main
    // window's size counts.
    for (const QString &id : vorlix::test::WindowsOf(p->processId(), "Vorlix$")) {
      const auto r = vorlix::test::WindowRect(id);
      if (r && r->width() >= 100) return true;
    }
    return false;
  }
  QStringList Boxes() { return vorlix::test::FileLines(runtime.filePath("boxes.log")); }
  QTemporaryDir runtime;
  QProcessEnvironment env;
  std::vector<std::unique_ptr<QProcess>> started;
};

TEST_F(ShellE2E, HiddenStartThenASecondStartShowsItAndExitClosesIt) {
  QProcess *first = Start({"/startup"});
  ASSERT_TRUE(WaitFor([&] { return Listening(); })) << "the first instance never listened";
  QThread::msleep(500);
  EXPECT_FALSE(HasVisibleMainWindow(first));
  // A plain second start hands over and ends; the first shows its window.
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(WaitFor([&] { return HasVisibleMainWindow(first); }));
  EXPECT_EQ(first->state(), QProcess::Running);
  // -exit closes the first instance.
  EXPECT_EQ(Run({"-exit"}), 0);
  ASSERT_TRUE(first->waitForFinished(30000));
  EXPECT_EQ(first->exitCode(), 0);
  EXPECT_FALSE(Listening());
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
}

TEST_F(ShellE2E, FiveStartsAtOnceLeaveOneInstanceThatRecordAndExitReach) {
  std::vector<QProcess *> five;
  for (int i = 0; i < 5; ++i) five.push_back(Start({"/startup"}));
  auto running = [&] {
    int n = 0;
    for (QProcess *p : five) {
      p->waitForFinished(0);
      n += p->state() != QProcess::NotRunning;
    }
    return n;
  };
  // The four that lost hand their command line over and end with 0.
  ASSERT_TRUE(WaitFor([&] { return running() == 1 && Listening(); })) << running() << " still running";
  QProcess *first = nullptr;
  for (QProcess *p : five) {
    if (p->state() != QProcess::NotRunning)
      first = p;
    else
      EXPECT_EQ(p->exitCode(), 0);
  }
  ASSERT_NE(first, nullptr);
  // -record and -exit reach the one that stayed.
  EXPECT_EQ(Run({"-wait", "-record"}), 0);
  EXPECT_EQ(Run({"-wait", "-record"}), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(Run({"-exit"}), 0);
  ASSERT_TRUE(first->waitForFinished(30000));
  EXPECT_EQ(first->exitCode(), 0);
  // The kernel dropped the lock with the process: a new start is the first again.
  QProcess *again = Start({"/startup"});
  ASSERT_TRUE(WaitFor([&] { return Listening(); }));
  EXPECT_EQ(Run({"-exit"}), 0);
  ASSERT_TRUE(again->waitForFinished(30000));
}

TEST_F(ShellE2E, WaitExitReturnsAfterTheFirstInstanceHandledIt) {
  // The record switch without a running instance starts the program normally.
  QProcess *first = Start({"-record"});
  ASSERT_TRUE(WaitFor([&] { return HasVisibleMainWindow(first); }));
  qint64 took = 0;
  EXPECT_EQ(Run({"-wait", "-exit"}, &took), 0);
  // Handled before the acknowledgement: the first instance is closing or gone by now.
  EXPECT_FALSE(HasVisibleMainWindow(first));
  ASSERT_TRUE(first->waitForFinished(30000));
  EXPECT_LT(took, 15000);
}

TEST_F(ShellE2E, WaitGivesUpAfterFiveSecondsWhenTheInstanceDoesNotAnswer) {
  // Something listens under the main window's name but never answers.
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(SocketPath()));
  qint64 took = 0;
  EXPECT_EQ(Run({"/w"}, &took), 0);
  EXPECT_GE(took, 4900);
  EXPECT_LT(took, 20000);
  // Without -wait it does not wait.
  EXPECT_EQ(Run({}, &took), 0);
  EXPECT_LT(took, 4900);
}

TEST_F(ShellE2E, ExitWithoutARunningInstanceEndsAtOnceWithoutAWindow) {
  qint64 took = 0;
  EXPECT_EQ(Run({"-exit"}, &took), 0);
  EXPECT_LT(took, 15000);
  EXPECT_FALSE(Listening());
  EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ShellE2E, ACorruptOrTooDeepLanguageFileIsReportedOnceAndEnglishIsSavedBack) {
  const QString langDir = QFileInfo(kExe).absolutePath() + "/lang";
  QDir().mkpath(langDir);
  // Menus nested 100 000 deep used to take the program down at every start.
  const QByteArray deep = "<resources><menu id=\"128\">" + QByteArray("<popup text=\"p\">").repeated(100000) +
                    QByteArray("</popup>").repeated(100000) + "</menu></resources>";
  const struct {
    const char *name;
    QByteArray content;
  } cases[] = {{"E2eBroken", "<resources><string id=\"57345\">x</resources>"}, {"E2eDeep", deep}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString langFile = langDir + "/" + c.name + ".xml";
    {
      QFile f(langFile);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    {
      namespace reg = platform::registry;
      reg::Key key;
      ASSERT_EQ(reg::Key::Create(reg::kOptionsKey, &key), 0);
      ASSERT_EQ(key.SetString("LangFile", c.name), 0);
      ASSERT_EQ(key.Close(), 0);
    }
    QFile::remove(runtime.filePath("boxes.log"));
    QProcess *first = Start({"/startup"});
    const bool boxShown = WaitFor([&] { return !Boxes().isEmpty() || first->state() == QProcess::NotRunning; });
    EXPECT_TRUE(boxShown && first->state() == QProcess::Running) << "exit status " << first->exitStatus();
    EXPECT_EQ(Run({"-x"}), 0);
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    QFile::remove(langFile);
    EXPECT_EQ(Boxes(), QStringList{"Vorlix\tFailed to load the language file (corrupt file or invalid XML)."});
    namespace reg = platform::registry;
    reg::Key key;
    ASSERT_EQ(reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key), 0);
    QString lang = "unset";
    key.QueryString("LangFile", &lang);
    EXPECT_EQ(lang, "");
  }
}

// The language box of a start whose language file cannot be loaded (a FIFO) is really shown, and
// the program is asked to close meanwhile: by each of the signals a desktop sends and by -exit. It
// ends normally, with status 0, having saved its options (the failed language is stored as none).
TEST_F(ShellE2E, ACloseRequestWhileTheStartUpBoxIsOpenEndsTheProgramNormally) {
  namespace reg = platform::registry;
  vorlix::test::EnsureGuiApp();
  env.remove("VORLIX_TEST_MESSAGEBOX_LOG");  // the box is shown, not answered by the test hook
  const QString langDir = QFileInfo(kExe).absolutePath() + "/lang";
  const QString langFile = langDir + "/E2eFifoClose.xml";
  QDir().mkpath(langDir);
  QFile::remove(langFile);
  ASSERT_EQ(::mkfifo(QFile::encodeName(langFile).constData(), 0600), 0);
  const struct {
    const char *what;
    int signo;  // 0: -exit from a second start
  } rows[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"-exit", 0}};
  bool pictureKept = false;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    {
      reg::Key key;
      ASSERT_EQ(reg::Key::Create(reg::kOptionsKey, &key), 0);
      ASSERT_EQ(key.SetString("LangFile", "E2eFifoClose"), 0);
      ASSERT_EQ(key.Close(), 0);
    }
    // Hidden start: the only window of the program that can show is the box.
    QProcess *p = Start({"/startup"});
    const QString box = vorlix::test::WaitForWindowOf(p->processId(), "^Vorlix$", 30000);
    ASSERT_FALSE(box.isEmpty()) << "no box; exit status " << p->exitStatus() << " " << p->exitCode();
    const auto rect = vorlix::test::WindowRect(box);
    ASSERT_TRUE(rect && rect->width() >= 100);
    if (!pictureKept) {
      // Once painted (its text is dark on a light face), for people to look at.
      QImage shot;
      WaitFor([&] {
        shot = vorlix::test::GrabScreen(rect->adjusted(-8, -40, 8, 8));  // with its title bar
        int dark = 0;
        for (int x = 0; x < shot.width(); ++x) dark += shot.pixelColor(x, shot.height() / 2).lightness() < 100;
        return dark > 0;
      }, 10000);
      pictureKept = shot.save(vorlix::test::ArtifactPath("shell-startup-language-box.png"));
    }
    if (row.signo)
      ASSERT_EQ(::kill(pid_t(p->processId()), row.signo), 0);
    else
      EXPECT_EQ(Run({"-exit"}), 0);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << p->readAllStandardError().toStdString();
    EXPECT_EQ(p->exitCode(), 0);
    reg::Key key;
    ASSERT_EQ(reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key), 0);
    QString lang = "unset";
    key.QueryString("LangFile", &lang);
    EXPECT_EQ(lang, "") << "the options were not saved at the close";
  }
  QFile::remove(langFile);
}

// While the start-up box is open (a language file that is a FIFO; the box really shown), 200 show
// requests come at once: plain and hidden starts and unknown switches, all of which show the
// window. They are one showing and never hold the window's thread: a waiting start right after
// them is answered at once (it timed out after 5 s when each showing waited up to 2 s for the
// window manager), the window is shown, and the box still takes its OK at once.
TEST_F(ShellE2E, ShowRequestsWhileTheStartUpBoxIsOpenAreOneShowingThatNeverHoldsTheWindow) {
  namespace reg = platform::registry;
  env.remove("VORLIX_TEST_MESSAGEBOX_LOG");
  const QString langDir = QFileInfo(kExe).absolutePath() + "/lang";
  const QString langFile = langDir + "/E2eFifoShow.xml";
  QDir().mkpath(langDir);
  QFile::remove(langFile);
  ASSERT_EQ(::mkfifo(QFile::encodeName(langFile).constData(), 0600), 0);
  {
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(reg::kOptionsKey, &key), 0);
    ASSERT_EQ(key.SetString("LangFile", "E2eFifoShow"), 0);
    ASSERT_EQ(key.Close(), 0);
  }
  QProcess *p = Start({"/startup"});
  const QString box = vorlix::test::WaitForWindowOf(p->processId(), "^Vorlix$", 30000);
  QFile::remove(langFile);
  ASSERT_FALSE(box.isEmpty()) << "no box";
  // This process hands over as a second start does, into the program's runtime folder.
  const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const DWORD shows[] = {0x0, 0x200, 0x80, 0x40000000};
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(fw::HandOverToRunningInstance(kClass, shows[i % 4], false, 5000), fw::HandOverResult::Posted);
  QElapsedTimer answer;
  answer.start();
  const fw::HandOverResult waited = fw::HandOverToRunningInstance(kClass, 0x2000, true, 5000);
  const qint64 answerMs = answer.elapsed();
  qputenv("XDG_RUNTIME_DIR", ownRuntime);
  EXPECT_EQ(waited, fw::HandOverResult::Handled);
  EXPECT_LT(answerMs, 3000);
  std::printf("a waiting start after 200 show requests answered after %lld ms\n", static_cast<long long>(answerMs));
  // Shown: the main window beside its box.
  EXPECT_TRUE(WaitFor([&] { return vorlix::test::WindowsOf(p->processId(), "^Vorlix$").size() >= 2; }, 10000));
  QElapsedTimer ok;
  ok.start();
  vorlix::test::PressKeys(box, {"Return"});
  EXPECT_TRUE(WaitFor([&] { return !vorlix::test::WindowsOf(p->processId(), "^Vorlix$").contains(box); }, 10000));
  EXPECT_LT(ok.elapsed(), 5000);
  EXPECT_EQ(Run({"-exit"}), 0);
  ASSERT_TRUE(p->waitForFinished(30000));
  EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p->exitCode(), 0);
}

// The settings folder on a small file system that is full when the program ends (-exit): the
// options cannot be saved, the program says so on its error output, and the file it started from
// stays whole, so the next start reads it (nothing set aside, no defaults).
TEST_F(ShellE2E, AFullDiskAtExitKeepsTheSettingsFileWholeAndSaysSo) {
  vorlix::test::SmallDisk disk(1);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.Why();
  const QString config = QString::fromStdString(disk.Path()) + "/config";
  const QString store = config + "/Wirrowhal/Vorlix.json";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
  // Options the program would write back otherwise: the notification-area icon off, a timer.
  const QByteArray settings =
      R"({"format":1,"keys":{"Software\\Wirrowhal\\Vorlix":{"Flags":{"type":"REG_DWORD","data":1077084504},)"
      R"("TimerOSD":{"type":"REG_DWORD","data":7},"LangFile":{"type":"REG_SZ","data":""}}}})";
  {
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(settings), settings.size());
  }
  env.insert("XDG_CONFIG_HOME", config);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the first start" : "the next start");
    QProcess *p = Start({"/startup"});
    ASSERT_TRUE(WaitFor([&] { return Listening(); })) << "the program never listened";
    ASSERT_TRUE(disk.Fill(0));
    EXPECT_EQ(Run({"-exit"}), 0);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QString said = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(said.contains("Settings not saved: " + store) && said.contains("previous file is kept"))
        << said.toStdString();
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == settings) << "the settings file changed";
    EXPECT_EQ(QDir(QFileInfo(store).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"Vorlix.json"});
    disk.Free();
  }
}

// What start-up may find under the settings file's or the language file's name.
enum class Odd { Fifo, DevZeroLink, DevUrandomLink, Oversized, FiftyThousandValues };

// Puts `odd` at path: for the settings file (`language` false) or a language file.
::testing::AssertionResult MakeOdd(Odd odd, const QString &path, bool language) {
  const QByteArray native = QFile::encodeName(path);
  switch (odd) {
    case Odd::Fifo:
      if (::mkfifo(native.constData(), 0600) != 0) return ::testing::AssertionFailure() << "mkfifo";
      return ::testing::AssertionSuccess();
    case Odd::DevZeroLink:
    case Odd::DevUrandomLink:
      if (::symlink(odd == Odd::DevZeroLink ? "/dev/zero" : "/dev/urandom", native.constData()) != 0)
        return ::testing::AssertionFailure() << "symlink";
      return ::testing::AssertionSuccess();
    default: break;
  }
  QByteArray content;
  if (odd == Odd::Oversized) {
    // Well-formed, only far larger than any such file (17 MiB of settings, 5 MiB of language).
    const QByteArray pad((language ? 5 : 17) << 20, 'x');
    content = language ? "<resources><!-- " + pad + " --></resources>" : R"({"format":1,"keys":{},"pad":")" + pad + R"("})";
  } else if (language) {
    content = "<resources>";
    for (int i = 0; i < 50000; ++i) content += "<string id=\"" + QByteArray::number(100000 + i) + "\">Text " + QByteArray::number(i) + "</string>";
    content += "</resources>";
  } else {
    content = R"({"format":1,"keys":{"Software\\Wirrowhal\\Vorlix":{"LangFile":{"type":"REG_SZ","data":""})";
    for (int i = 0; i < 50000; ++i)
      content += ",\"Extra" + QByteArray::number(i) + R"(":{"type":"REG_DWORD","data":)" + QByteArray::number(i) + "}";
    content += "}}}";
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return ::testing::AssertionFailure() << "write";
  return ::testing::AssertionSuccess();
}

// A settings file or a language file that is a FIFO, a link to an endless device, far too large or
// full of values: the program still shows its window within seconds. The odd settings file is kept
// aside as a broken one is (and the program starts with defaults); an odd language file gives the
// language error box and English; a large but sound file loads.
TEST_F(ShellE2E, OddSettingsAndLanguageFilesStillGiveAWindowWithinSeconds) {
  namespace reg = platform::registry;
  const QString store = reg::StoreFilePath();
  const QString storeDir = QFileInfo(store).absolutePath();
  const QString langName = QStringLiteral("E2eOdd");
  const QString langDir = QFileInfo(kExe).absolutePath() + "/lang";
  const QString langFile = langDir + "/" + langName + ".xml";
  QDir().mkpath(langDir);
  const struct {
    const char *what;
    bool language;
    Odd odd;
  } rows[] = {
      {"settings: FIFO", false, Odd::Fifo},
      {"settings: link to /dev/zero", false, Odd::DevZeroLink},
      {"settings: link to /dev/urandom", false, Odd::DevUrandomLink},
      {"settings: 17 MiB", false, Odd::Oversized},
      {"settings: 50 000 values", false, Odd::FiftyThousandValues},
      {"language: FIFO", true, Odd::Fifo},
      {"language: link to /dev/zero", true, Odd::DevZeroLink},
      {"language: link to /dev/urandom", true, Odd::DevUrandomLink},
      {"language: 5 MiB", true, Odd::Oversized},
      {"language: 50 000 strings", true, Odd::FiftyThousandValues},
  };
  auto asideFiles = [&] {
    return QDir(storeDir).entryList({"Vorlix.json.corrupt-*"}, QDir::Files | QDir::System | QDir::Hidden);
  };
  auto clearSettings = [&] {
    QFile::remove(store);
    for (const QString &name : asideFiles()) QFile::remove(storeDir + "/" + name);
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    clearSettings();
    QFile::remove(langFile);
    {
      // Written before anything odd is in place: this process reads the settings file too.
      reg::Key key;
      ASSERT_EQ(reg::Key::Create(reg::kOptionsKey, &key), 0);
      ASSERT_EQ(key.SetString("LangFile", row.language ? langName : QString()), 0);
      ASSERT_EQ(key.Close(), 0);
    }
    if (!row.language) QFile::remove(store);
    ASSERT_TRUE(MakeOdd(row.odd, row.language ? langFile : store, row.language));
    QFile::remove(runtime.filePath("boxes.log"));
    QElapsedTimer clock;
    clock.start();
    QProcess *p = Start({});
    const bool shown = WaitFor([&] { return HasVisibleMainWindow(p) || p->state() == QProcess::NotRunning; }, 20000) &&
                       p->state() == QProcess::Running;
    const qint64 tookMs = clock.elapsed();
    EXPECT_TRUE(shown) << "no window after " << tookMs << " ms";
    EXPECT_LT(tookMs, 10000);
    std::printf("%s: window after %lld ms\n", row.what, static_cast<long long>(tookMs));
    if (p->state() == QProcess::Running && shown) {
      EXPECT_EQ(Run({"-x"}), 0);
      EXPECT_TRUE(p->waitForFinished(30000));
      EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    } else {
      p->kill();
      p->waitForFinished(10000);
    }
    const bool sound = row.odd == Odd::FiftyThousandValues;
    if (row.language) {
      QFile::remove(langFile);
      EXPECT_EQ(Boxes(), sound ? QStringList()
                               : QStringList{"Vorlix\tFailed to load the language file (corrupt file or invalid XML)."});
    } else {
      EXPECT_EQ(asideFiles().size(), sound ? 0 : 1) << asideFiles().join(' ').toStdString();
      if (sound) {
        // Loaded, and written back whole when the program saved its options at the end.
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\"Extra49999\""));
      }
      EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
    }
    clearSettings();
  }
}

TEST_F(ShellE2E, WithoutADisplayItSaysWhyAndFails) {
  env.remove("DISPLAY");
  QProcess *p = Start({});
  ASSERT_TRUE(p->waitForFinished(30000));
  EXPECT_NE(p->exitCode(), 0);
  EXPECT_TRUE(QString::fromLocal8Bit(p->readAllStandardError()).contains("display")) << p->readAllStandardError().toStdString();
}

TEST_F(ShellE2E, ADisplayWithoutMitShmIsRefusedUnlessNoCheckVer) {
  // A display of our own without the shared-memory extension.
  QProcess xvfb;
  const QString display = vorlix::test::StartPrivateDisplay(
      xvfb, {"-extension", "MIT-SHM", "+extension", "RANDR", "-screen", "0", "640x480x24"});
  ASSERT_FALSE(display.isEmpty());
  env.insert("DISPLAY", display);
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(Listening());
  const QStringList boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Vorlix\t")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("MIT-SHM")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith("Missing: MIT-SHM.")) << boxes[0].toStdString();
  // nocheckver skips the test: the program starts.
  QProcess *p = Start({"/nocheckver"});
  EXPECT_TRUE(WaitFor([&] { return Listening(); })) << p->readAllStandardError().toStdString();
  EXPECT_EQ(Run({"-nocheckver", "-x"}), 0);
  EXPECT_TRUE(p->waitForFinished(30000));
  EXPECT_EQ(Boxes().size(), 1) << Boxes().join('\n').toStdString();
  xvfb.kill();
  xvfb.waitForFinished(10000);
}

TEST_F(ShellE2E, MainWindowPicture) {
  vorlix::test::EnsureGuiApp();
  QProcess *first = Start({});
  ASSERT_TRUE(WaitFor([&] { return HasVisibleMainWindow(first); }));
  // Let it paint, then take the whole screen as a user would see it.
  QImage shot;
  ASSERT_TRUE(WaitFor(
      [&] {
        QThread::msleep(300);
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // The view's dark area is there once painted: around the live preview (on by default),
        // or all of it when idle.
        int dark = 0;
        for (int x = 0; x < shot.width(); ++x) dark += shot.pixelColor(x, shot.height() / 2).lightness() < 80;
        return dark >= 20;
      },
      30000));
  const QString path = vorlix::test::ArtifactPath("shell-main-window.png");
  ASSERT_TRUE(shot.save(path));
  EXPECT_EQ(Run({"-exit"}), 0);
  ASSERT_TRUE(first->waitForFinished(30000));
}

}  // namespace
