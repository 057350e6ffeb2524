// tools/deps.sh asks apt only for what dpkg does not report installed: with every package present
// it runs no apt command at all; with one missing it installs exactly that one. apt-get and sudo
// are stand-ins on PATH that only write down how they were called.
#include "support/runtool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDeps = QStringLiteral(VORLIX_SOURCE_DIR "/tools/deps.sh");

// Runs deps.sh with the stand-ins; returns the apt calls it made, one a line.
QString RunDeps(QTemporaryDir &bin, const QByteArray &dpkgQuery = QByteArray()) {
  const QString log = bin.filePath(QStringLiteral("apt.log"));
  QFile::remove(log);
  using vorlix::test::WriteShellScript;
  EXPECT_TRUE(WriteShellScript(bin.filePath(QStringLiteral("apt-get")), "echo \"apt-get $*\" >>\"" + log.toUtf8() + "\"\n"));
  EXPECT_TRUE(WriteShellScript(bin.filePath(QStringLiteral("apt")), "echo \"apt $*\" >>\"" + log.toUtf8() + "\"\n"));
  EXPECT_TRUE(WriteShellScript(bin.filePath(QStringLiteral("sudo")), "\"$@\"\n"));
  if (!dpkgQuery.isEmpty()) {
    EXPECT_TRUE(WriteShellScript(bin.filePath(QStringLiteral("dpkg-query")), dpkgQuery));
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("bash"), {kDeps, QStringLiteral("all")});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QFile f(log);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(DepsScript, CallsNoAptWhenEverythingIsInstalledAndOnlyForWhatIsMissing) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  // This machine has every package (test.sh ran deps.sh before the build): the real dpkg-query says so.
  EXPECT_EQ(RunDeps(bin), QString());
  // One package that dpkg does not know: only that one is asked for, after an index update.
  const QString calls = RunDeps(bin,
                                "[ \"$3\" = sox ] && exit 1\n"
                                "printf 'install ok installed'\n");
  EXPECT_TRUE(calls.contains(QStringLiteral("apt-get update"))) << calls.toStdString();
  EXPECT_TRUE(calls.contains(QRegularExpression(QStringLiteral("apt-get install .* sox\\n$")))) << calls.toStdString();
  EXPECT_FALSE(calls.contains(QStringLiteral("ffmpeg"))) << calls.toStdString();
}
