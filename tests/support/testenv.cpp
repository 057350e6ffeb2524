#include "support/testenv.h"

#include "platform/framework/dpi.h"
#include "platform/framework/winapp.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace vorlix::test {

void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vorlix-test";
  static char *argv[] = {name, nullptr};
  // As the program does: Qt's own scaling off, the desktop's DPI as the logical DPI, so that
  // a test's widgets and screen pictures count screen pixels.
  fw::DesktopDpiScope dpi;
  fw::SetToolkitAttributes();
  new QApplication(argc, argv);  // lives until the process ends
}

std::string ArtifactDir() {
  const char *env = std::getenv("VORLIX_ARTIFACT_DIR");
  std::string dir = env && *env ? env : std::string(VORLIX_BINARY_DIR) + "/test-artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

bool HaveDisplay() {
  const char *d = std::getenv("DISPLAY");
  return d && *d;
}

bool HavePulse() {
  const char *s = std::getenv("PULSE_SERVER");
  return s && *s;
}

}  // namespace vorlix::test
