/*
 * Allocates and frees the image behind the bitmap, keeping the pixel pointer and size in step with
 * it.
 */
#include "engine/directbitmap.h"

#include "util/pixelimage.h"

#include <utility>

CDirectBitmap::~CDirectBitmap() { Destroy(); }

BOOL CDirectBitmap::Create(int width, int height) {
  // Destroy first, so a failed Create leaves an empty bitmap.
  Destroy();
  QImage image = NewPixelImage(width, height);
  if (image.isNull()) return FALSE;
  m_hBitmap = std::move(image);
  m_pBits = m_hBitmap.bits();
  m_nWidth = width;
  m_nHeight = height;
  return TRUE;
}

void CDirectBitmap::Destroy() {
  m_hBitmap = QImage();
  m_pBits = nullptr;
  m_nWidth = 0;
  m_nHeight = 0;
}
