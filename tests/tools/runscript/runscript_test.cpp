// ./run.sh as a newcomer uses it without a display: it starts a private X server and window
// manager, then Vorlix on it; Ctrl-C in the terminal (SIGINT to the script's whole process group)
// ends Vorlix first, as -exit does, and the private servers after it, so Vorlix never sees its X
// server go. The script runs from a copy of the checkout whose install and build steps are
// stand-ins and whose build/vorlix is the program built here.
#include "support/eventloop.h"
#include "support/runtool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

using vorlix::test::WaitFor;

bool DisplayAnswers(const QString &display) {
  QProcess p;
  p.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool HasMainWindow(const QString &display) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("Vorlix")});
  return p.waitForFinished(10000) && !p.readAllStandardOutput().trimmed().isEmpty();
}

TEST(RunScript, CtrlCEndsTheProgramBeforeItsPrivateXServer) {
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("tools")));
  ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("build")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VORLIX_SOURCE_DIR "/run.sh"), tree.filePath(QStringLiteral("run.sh"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VORLIX_SOURCE_DIR "/tools/session.sh"),
                          tree.filePath(QStringLiteral("tools/session.sh"))));
  EXPECT_TRUE(vorlix::test::WriteShellScript(tree.filePath(QStringLiteral("tools/deps.sh")), "exit 0\n"));
  EXPECT_TRUE(vorlix::test::WriteShellScript(tree.filePath(QStringLiteral("tools/build.sh")), "exit 0\n"));
  ASSERT_TRUE(QFile::link(QStringLiteral(VORLIX_EXE), tree.filePath(QStringLiteral("build/vorlix"))));

  QProcess script;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));  // the newcomer's shell without a desktop
  script.setProcessEnvironment(env);
  script.setProcessChannelMode(QProcess::MergedChannels);
  // The leader of a process group of its own, as a terminal's foreground job is.
  script.start(QStringLiteral("setsid"), {QStringLiteral("bash"), tree.filePath(QStringLiteral("run.sh"))});
  ASSERT_TRUE(script.waitForStarted(10000));
  const pid_t group = pid_t(script.processId());

  QByteArray output;
  QString display;
  const QRegularExpression said(QStringLiteral("private display (:[0-9]+)"));
  ASSERT_TRUE(WaitFor(
      [&] {
        script.waitForReadyRead(50);
        output += script.readAll();
        const auto m = said.match(QString::fromUtf8(output));
        if (m.hasMatch()) display = m.captured(1);
        return !display.isEmpty() || script.state() == QProcess::NotRunning;
      },
      60000));
  ASSERT_FALSE(display.isEmpty()) << output.toStdString();
  ASSERT_TRUE(WaitFor([&] { return HasMainWindow(display); }, 60000)) << output.toStdString();

  // Ctrl-C: the terminal sends SIGINT to every process of its foreground group.
  ASSERT_EQ(0, ::kill(-group, SIGINT));
  ASSERT_TRUE(WaitFor(
      [&] {
        script.waitForReadyRead(50);
        output += script.readAll();
        return script.state() == QProcess::NotRunning || script.waitForFinished(50);
      },
      60000))
      << output.toStdString();
  output += script.readAll();
  const std::string text = output.toStdString();
  EXPECT_EQ(script.exitCode(), 130) << text;
  EXPECT_EQ(text.find("X11 connection broke"), std::string::npos) << text;
  EXPECT_EQ(text.find("while closing"), std::string::npos) << "more than one signal reached Vorlix:\n" << text;
  EXPECT_FALSE(DisplayAnswers(display)) << "the private X server outlived the script";
}

}  // namespace
