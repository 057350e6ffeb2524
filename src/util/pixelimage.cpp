/*
 * Allocates the zeroed premultiplied-ARGB image behind CPixelBitmap and keeps its pixel pointer
 * and size in step with it; Create empties the object first, so any failure leaves it empty.
 */
#include "util/pixelimage.h"

#include <utility>

QImage NewPixelImage(int width, int height) {
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return QImage();
  // Always so for 32-bit pixels; code that indexes the memory relies on it.
  if (image.bytesPerLine() != qsizetype(width) * 4) return QImage();
  image.fill(0);
  return image;
}

void CPixelBitmap::Destroy() {
  m_hBitmap = QImage();
  m_pBits = nullptr;
  m_nWidth = 0;
  m_nHeight = 0;
}

BOOL CPixelBitmap::Create(int width, int height) {
  Destroy();
  QImage image = NewPixelImage(width, height);
  if (image.isNull()) return FALSE;
  m_hBitmap = std::move(image);
  // Read after the move, so the pointer is into m_hBitmap's own memory.
  m_pBits = m_hBitmap.bits();
  m_nWidth = width;
  m_nHeight = height;
  return TRUE;
}
