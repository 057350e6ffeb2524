#pragma once
// The pixel memory of the program's 32-bit bitmaps (CFastBitmap, CDirectBitmap).
#include "platform/base/wintypes.h"

#include <QImage>

// A width x height image of premultiplied ARGB pixels (bytes B, G, R, A), rows exactly width * 4
// bytes apart, every pixel zero (transparent black, as a new device-independent bitmap). A null
// image for a size without area, or when the memory cannot be had or is beyond QImage's limit.
QImage NewPixelImage(int width, int height);

// What both bitmaps hold: the image that owns the pixel memory (it takes the place of a bitmap
// handle; Format_ARGB32_Premultiplied), the pixels, and the size. Which memory row is which image
// row is for each bitmap to say. Not thread-safe; use one object on one thread at a time.
class CPixelBitmap {
 public:
  CPixelBitmap() = default;
  virtual ~CPixelBitmap() = default;
  CPixelBitmap(const CPixelBitmap &) = delete;
  CPixelBitmap &operator=(const CPixelBitmap &) = delete;

  // Frees the pixels and clears the image, pixel pointer, width and height.
  void Destroy();
  // Replaces the pixels by width x height zero ones; FALSE leaves the object empty.
  BOOL Create(int width, int height);

  QImage m_hBitmap;  // a null image when empty; painting into it writes m_pBits
  BYTE *m_pBits = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
};
