#pragma once
// The pixel memory of the program's 32-bit bitmaps (CFastBitmap, CDirectBitmap).
#include <QImage>

// A width x height image of premultiplied ARGB pixels (bytes B, G, R, A), rows exactly width * 4
// bytes apart, every pixel zero (transparent black, as a new device-independent bitmap). A null
// image for a size without area, or when the memory cannot be had or is beyond QImage's limit.
QImage NewPixelImage(int width, int height);
