#include "util/compatibledc.h"

CCompatibleDC::CCompatibleDC(int cx, int cy) : m_nWidth(cx), m_nHeight(cy) {
  if (cx <= 0 || cy <= 0) return;
  // Opaque 32-bit pixels: the layout the raster back end blits to an X window fastest.
  m_bitmap = QImage(cx, cy, QImage::Format_RGB32);
  if (m_bitmap.isNull()) return;
  begin(&m_bitmap);
}

CCompatibleDC::~CCompatibleDC() {
  if (isActive()) end();
}
