// Vorlix entry point: the application object does the work (InitInstance, the event loop,
// ExitInstance). Without an X display there is nothing to show: say why and stop.
#include "app/vorlixapp.h"
#include "platform/base/memory.h"
#include "platform/framework/displaycheck.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  platform::ReturnFreedMemoryPromptly();
  // The program records X11 screens: it runs on the X11 platform even inside other sessions.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  QString reason;
  if (!fw::CanOpenDisplay(&reason)) {
    std::fprintf(stderr, "Vorlix: %s\n", reason.toLocal8Bit().constData());
    return 1;
  }
  return theApp.Run(argc, argv);
}
