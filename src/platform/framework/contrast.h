#pragma once
// Legibility of one colour on another: the relative-luminance contrast ratio of the sRGB
// colours (1:1 for equal colours up to 21:1 for black on white), and the choices the windows
// make with it so that texts and glyphs stay readable in every style. Any thread.
#include <QColor>

namespace fw {

// Text must reach this ratio against its background; glyphs and icons (larger, bolder shapes)
// this smaller one against their bar.
constexpr double kMinTextContrast = 4.5;
constexpr double kMinGlyphContrast = 3.0;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white); alpha is ignored.
double RelativeLuminance(const QColor &c);
// The contrast ratio of two colours, ≥ 1, the same either way round.
double ContrastRatio(const QColor &a, const QColor &b);
// True for a background on which dark ink reads worse than light ink.
bool IsDarkBackground(const QColor &background);
// `preferred` when it reaches `minRatio` on `background`, else the one of `fallback`, black and
// white that contrasts most with it (fallback first when it reaches the ratio).
QColor ReadableOn(const QColor &preferred, const QColor &background, const QColor &fallback,
                  double minRatio = kMinTextContrast);

}  // namespace fw
