/*
 * Finds, in a screenshot area, the tallest band of rows that are mostly white or shaded. It then
 * trims the band's left and right ends along one row near its bottom.
 */
#include "support/timelinestrip.h"

namespace vorlix::test {

QRect FindTimelineStrip(const QImage &img, QRect area) {
  auto background = [](QRgb p) { return p == qRgb(255, 255, 255) || p == kTimelineShaded; };
  int bestTop = -1, bestBottom = -1, top = -1;
  // The extra row one past the bottom closes a band that reaches the area's bottom.
  for (int y = area.top(); y <= area.bottom() + 1; ++y) {
    int count = 0;
    if (y <= area.bottom())
      for (int x = area.left(); x <= area.right(); ++x) count += background(img.pixel(x, y));
    // A row counts when over 80% of its pixels are background; e.g. a width of 500 needs more than
    // 400.
    const bool strip = y <= area.bottom() && count > area.width() * 8 / 10;
    if (strip && top < 0) top = y;
    if (!strip && top >= 0) {
      if (y - top > bestBottom - bestTop) bestTop = top, bestBottom = y;
      top = -1;
    }
  }
  if (bestTop < 0) return QRect();
  // bestBottom is one past the band, so the ends are looked for on its next-to-last row.
  const int y = bestBottom - 2;
  int l = area.left(), r = area.right();
  while (l < r && !background(img.pixel(l, y))) ++l;
  while (r > l && !background(img.pixel(r, y))) --r;
  // The caret band at the left end is inverted (black): the strip starts at the window's edge.
  return QRect(QPoint(area.left() + (l - area.left() < 8 ? 0 : l - area.left()), bestTop), QPoint(r, bestBottom - 1));
}

}  // namespace vorlix::test
