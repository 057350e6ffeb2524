#pragma once
// A top-down 32-bit image for effect pictures: rows of width * 4 bytes, row 0 at the top, bytes
// B, G, R, A with the colours premultiplied by A. Backed by a QImage of the same layout
// (Format_ARGB32_Premultiplied), so it can be painted into with QPainter as well as written
// directly. Not thread-safe; use one object on one thread at a time.
//
// Create(), Destroy() and the members m_hBitmap, m_pBits, m_nWidth and m_nHeight come from
// CPixelBitmap; a top-down image needs nothing more.
#include "util/pixelimage.h"

class CDirectBitmap : public CPixelBitmap {};
