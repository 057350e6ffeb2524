#pragma once
// An off-screen painter for flicker-free painting: a screen-compatible (opaque 32-bit) bitmap of
// a given size with a painter already active on it. Paint into it, then put m_bitmap on the
// window in one go.
//
//   CCompatibleDC dc(width, height);
//   dc.fillRect(...); dc.drawText(...);
//   windowPainter.drawImage(0, 0, dc.m_bitmap);   // after the last drawing into dc
//
// When the bitmap cannot be made (empty or enormous size) nothing is selected: the painter is not
// active and drawing into it does nothing. No failure is reported.
// Not thread-safe; use one object on one thread at a time.
#include <QImage>
#include <QPainter>

class CCompatibleDC : public QPainter {
 public:
  CCompatibleDC(int cx, int cy);
  ~CCompatibleDC();
  CCompatibleDC(const CCompatibleDC &) = delete;
  CCompatibleDC &operator=(const CCompatibleDC &) = delete;

  QImage m_bitmap;  // the off-screen pixels; what has been painted is visible here at once
  int m_nWidth;
  int m_nHeight;
};
