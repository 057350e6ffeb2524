#include "util/pixelimage.h"

QImage NewPixelImage(int width, int height) {
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return QImage();
  // Always so for 32-bit pixels; code that indexes the memory relies on it.
  if (image.bytesPerLine() != qsizetype(width) * 4) return QImage();
  image.fill(0);
  return image;
}
