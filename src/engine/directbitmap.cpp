#include "engine/directbitmap.h"

#include <utility>

CDirectBitmap::~CDirectBitmap() { Destroy(); }

BOOL CDirectBitmap::Create(int width, int height) {
  Destroy();
  if (width <= 0 || height <= 0) return FALSE;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4) return FALSE;
  image.fill(0);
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
