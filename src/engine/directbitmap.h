#pragma once
// A top-down 32-bit image for effect pictures: rows of width * 4 bytes, row 0 at the top, bytes
// B, G, R, A with the colours premultiplied by A. Backed by a QImage of the same layout
// (Format_ARGB32_Premultiplied), so it can be painted into with QPainter as well as written
// directly. Not thread-safe; use one object on one thread at a time.
#include "platform/base/wintypes.h"

#include <QImage>

class CDirectBitmap {
 public:
  CDirectBitmap() = default;
  virtual ~CDirectBitmap();
  CDirectBitmap(const CDirectBitmap &) = delete;
  CDirectBitmap &operator=(const CDirectBitmap &) = delete;

  // Replaces the image by a transparent width x height one; FALSE leaves the object empty.
  BOOL Create(int width, int height);
  // Frees the pixels and clears the members.
  void Destroy();

  // The image that owns the pixels (it takes the place of a bitmap handle); null when empty.
  // Painting into it writes m_pBits.
  QImage m_hBitmap;
  BYTE *m_pBits = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
};
