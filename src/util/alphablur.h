#pragma once
#include "platform/base/wintypes.h"

// Blurs the alpha channel of a 32-bit image and rewrites every pixel as one colour premultiplied
// by the blurred alpha: a soft glow of `color` wherever the input had alpha.
//
// pixels: width x height pixels of 4 bytes (B, G, R, A) in rows of width * 4 bytes; either row
// order (the blur is symmetric). color: 0x00RRGGBB. Only the input alpha is read.
//
// The kernel is 1 2 3 4 3 2 1 / 16 (radius 3) horizontally, then vertically, each pass rounded
// down; samples beyond an edge repeat the edge pixel. An output alpha v gives the pixel
// (v, r*v/255, g*v/255, b*v/255), rounded down; v = 0 gives 0. The cost per pixel is constant.
// Runs on the calling thread; holds no shared state.
void BlurAlphaChannel(BYTE *pixels, int width, int height, DWORD color);
