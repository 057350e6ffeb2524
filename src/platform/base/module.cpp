#include "platform/base/module.h"

#include <QFileInfo>

namespace platform {

QString ModuleFileName() {
  // QFileInfo reads the link at full length; a path longer than any fixed buffer still works.
  const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return target;
}

}  // namespace platform
