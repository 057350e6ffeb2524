/*
 * Runs outside tools and writes helper shell scripts for tests, using QProcess and QFile.
 */
#include "support/runtool.h"

#include <QFile>
#include <QProcess>

namespace vorlix::test {

QString RunTool(const QString &program, const QStringList &args, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    // Killed, then waited for, so no running child is left behind.
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool WriteShellScript(const QString &path, const QByteArray &body) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0) return false;
  f.close();
  // Owner-only read, write and execute (0700).
  return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace vorlix::test
