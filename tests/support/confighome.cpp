/*
 * Gives the running gtest test its own XDG_CONFIG_HOME under TestHome(), named after the test's
 * name alone, and later points it back at TestHome()/.config. mkpath keeps an existing folder and
 * its contents.
 */
#include "support/confighome.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vorlix::test {

QString UseOwnConfigHome() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString dir = QString::fromStdString(TestHome()) + QStringLiteral("/cfg-") + QString::fromLatin1(info->name());
  QDir().mkpath(dir);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
  return dir;
}

void RestoreConfigHome() { qputenv("XDG_CONFIG_HOME", QByteArray(TestHome().c_str()) + "/.config"); }

}  // namespace vorlix::test
