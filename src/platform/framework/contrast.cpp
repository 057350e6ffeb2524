/*
 * Computes relative luminance from linearised sRGB channels and forms the contrast ratio from it.
 * ReadableOn uses that ratio to choose the preferred colour, the fallback, or black or white, in
 * that order.
 */
#include "platform/framework/contrast.h"

#include <algorithm>
#include <cmath>

namespace fw {

namespace {
double Linear(int channel) {
  const double v = channel / 255.0;
  // Undoes the sRGB transfer curve: a linear segment for dark values and a 2.4 power above it.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
}  // namespace

double RelativeLuminance(const QColor &c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // Adding 0.05 keeps the ratio finite for black. Example: white (1.0) on black (0.0) gives 1.05 /
  // 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkBackground(const QColor &background) {
  return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

QColor ReadableOn(const QColor &preferred, const QColor &background, const QColor &fallback, double minRatio) {
  if (ContrastRatio(preferred, background) >= minRatio) return preferred;
  if (fallback.isValid() && ContrastRatio(fallback, background) >= minRatio) return fallback;
  // When neither colour reaches the ratio, the choice depends only on the background.
  return IsDarkBackground(background) ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace fw
