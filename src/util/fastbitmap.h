#pragma once
// A 32-bit pixel buffer that code writes into directly, with a few clipped whole-rectangle
// operations. Rows are stored bottom-up, as in a bottom-up device-independent bitmap: image row y
// (0 = top) is memory row H - 1 - y, so pixel (x, y) lies at byte ((H - 1 - y) * W + x) * 4.
// Bytes are B, G, R, A; a pixel written as a number is A << 24 | R << 16 | G << 8 | B.
// All rectangles are in image (top-down) coordinates.
//
// Drawing with Qt: Image() wraps the pixel memory (so it shows the picture upside down) and
// BeginPaint() sets up a painter on it whose coordinates are image coordinates; ToImage() returns
// an upright copy for putting on screen.
//
// Not thread-safe; use one object on one thread at a time.
#include "platform/base/wintypes.h"
#include "util/pixelimage.h"

#include <QImage>

class QPainter;

// Create(), Destroy() and the members m_hBitmap, m_pBits (bottom-up rows of m_nWidth * 4 bytes),
// m_nWidth and m_nHeight come from CPixelBitmap.
class CFastBitmap : public CPixelBitmap {
 public:
  // color is 0xAABBGGRR (a COLORREF with the alpha in its top byte); every pixel of rect becomes
  // A << 24 | R << 16 | G << 8 | B. Writes all four bytes.
  void Fill(DWORD color, const RECT *rect);
  // A 1-pixel opaque white (0xFFFFFFFF) outline of rect.
  void DrawFrame(const RECT *rect);
  // B, G and R become their bitwise complement; A is kept.
  void Invert(const RECT *rect);
  // B, G and R become v * 179 >> 8; A is kept.
  void Darken(const RECT *rect);
  // B, G and R become (v * 179 + 77 * 256) >> 8; A is kept.
  void Lighten(const RECT *rect);
  // For all five: a null rect means the whole bitmap; rect is clipped to the bitmap first and an
  // empty result (or an empty bitmap) changes nothing.

  // The pixel memory as a premultiplied ARGB image in memory row order (upside down); null when
  // empty. It shares the memory: writes through it are writes into the bitmap.
  QImage &Image() { return m_hBitmap; }
  // Starts painter on the bitmap with a transform that maps image coordinates to memory rows.
  // False when the bitmap is empty or the painter cannot start.
  bool BeginPaint(QPainter &painter);
  // An upright copy (row 0 at the top), for drawing the bitmap on screen.
  QImage ToImage() const;

 private:
  // Clips rect (null = all) to the bitmap; false when nothing is left or the bitmap is empty.
  bool Clip(const RECT *rect, RECT *out) const;
  // Address of image pixel (x, y).
  DWORD *PixelAt(int x, int y) const {
    return reinterpret_cast<DWORD *>(m_pBits) + (std::size_t(m_nHeight - 1 - y) * m_nWidth + x);
  }
};
