// Shows the webcam preview (the first camera of VORLIX_TEST_WEBCAM or the system) inside a record
// rectangle until killed, so that a recording can be measured with the preview open beside one
// without it (bench/webcam_skips.sh).
//
//   webcam_preview --rect left,top,right,bottom [--flags n]
#include "app/vorlixapp.h"
#include "document/webcampreview.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  theApp.m_rcRecord = RECT{0, 0, 1920, 1080};
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--rect")) {
      const QStringList r = args[i + 1].split(QLatin1Char(','));
      if (r.size() == 4) theApp.m_rcRecord = RECT{r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()};
    } else if (args[i] == QLatin1String("--flags")) {
      theApp.m_nWebcamFlags = args[i + 1].toUInt();
    }
  }
  CWebcamPreview preview;
  if (!preview.Create()) {
    std::fprintf(stderr, "no webcam preview could be opened\n");
    return 1;
  }
  std::printf("preview open\n");
  std::fflush(stdout);
  return app.exec();
}
