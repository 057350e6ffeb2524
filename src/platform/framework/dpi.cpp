#include "platform/framework/dpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace fw {

int ScaleDpi(int n, int dpi) {
  if (dpi <= 96) return n;
  return int(std::lround(double(n) * dpi / 96.0));
}

int SystemDpiX() {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? int(std::lround(s->logicalDotsPerInchX())) : 96;
}

int SystemDpiY() {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? int(std::lround(s->logicalDotsPerInchY())) : 96;
}

int ScaleX(int n) { return ScaleDpi(n, SystemDpiX()); }
int ScaleY(int n) { return ScaleDpi(n, SystemDpiY()); }

}  // namespace fw
