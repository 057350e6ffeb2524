#include "support/runtool.h"

#include <QProcess>

namespace vorlix::test {

QString RunTool(const QString &program, const QStringList &args, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace vorlix::test
