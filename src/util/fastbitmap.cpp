#include "util/fastbitmap.h"

#include <QPainter>

bool CFastBitmap::Clip(const RECT *rect, RECT *out) const {
  if (!m_pBits) return false;
  RECT r = rect ? *rect : RECT{0, 0, m_nWidth, m_nHeight};
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > m_nWidth) r.right = m_nWidth;
  if (r.bottom > m_nHeight) r.bottom = m_nHeight;
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

void CFastBitmap::Fill(DWORD color, const RECT *rect) {
  RECT r;
  if (!Clip(rect, &r)) return;
  // 0xAABBGGRR -> 0xAARRGGBB: swap the red and blue bytes.
  const DWORD pixel = (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
  for (LONG y = r.top; y < r.bottom; ++y) {
    DWORD *p = PixelAt(r.left, y);
    for (LONG x = r.left; x < r.right; ++x) *p++ = pixel;
  }
}

void CFastBitmap::DrawFrame(const RECT *rect) {
  RECT r;
  if (!Clip(rect, &r)) return;
  // The outline of the clipped rectangle, as the one who draws sees it on screen.
  const DWORD white = 0xFFFFFFFFu;
  for (LONG x = r.left; x < r.right; ++x) {
    *PixelAt(x, r.top) = white;
    *PixelAt(x, r.bottom - 1) = white;
  }
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
    *PixelAt(r.left, y) = white;
    *PixelAt(r.right - 1, y) = white;
  }
}

namespace {
// Applies f to the B, G and R bytes of every pixel of r; the A byte is left alone.
template <typename F>
void ForColourBytes(BYTE *bits, int width, int height, const RECT &r, F f) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE *p = bits + (std::size_t(height - 1 - y) * width + r.left) * 4;
    for (LONG x = r.left; x < r.right; ++x, p += 4) {
      p[0] = f(p[0]);
      p[1] = f(p[1]);
      p[2] = f(p[2]);
    }
  }
}
}  // namespace

void CFastBitmap::Invert(const RECT *rect) {
  RECT r;
  if (!Clip(rect, &r)) return;
  ForColourBytes(m_pBits, m_nWidth, m_nHeight, r, [](BYTE v) { return BYTE(~v); });
}

void CFastBitmap::Darken(const RECT *rect) {
  RECT r;
  if (!Clip(rect, &r)) return;
  ForColourBytes(m_pBits, m_nWidth, m_nHeight, r, [](BYTE v) { return BYTE((v * 179) >> 8); });
}

void CFastBitmap::Lighten(const RECT *rect) {
  RECT r;
  if (!Clip(rect, &r)) return;
  // 255 * 179 + 77 * 256 = 65357 >> 8 = 255: never overflows a byte.
  ForColourBytes(m_pBits, m_nWidth, m_nHeight, r,
                 [](BYTE v) { return BYTE((v * 179 + 77 * 256) >> 8); });
}

bool CFastBitmap::BeginPaint(QPainter &painter) {
  if (!m_pBits) return false;
  if (!painter.begin(&m_hBitmap)) return false;
  // Beginning may have detached the image from a copy someone kept: follow its pixels.
  m_pBits = m_hBitmap.bits();
  // Image row y is memory row H - 1 - y: flip the y axis so callers draw in image coordinates.
  painter.setTransform(QTransform(1, 0, 0, -1, 0, m_nHeight));
  return true;
}

QImage CFastBitmap::ToImage() const {
  if (!m_pBits) return QImage();
  return m_hBitmap.mirrored(false, true);
}
