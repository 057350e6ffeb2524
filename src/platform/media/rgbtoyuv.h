#pragma once
// BGRX (B, G, R, ignored byte) to planar YUV 4:2:0, BT.709 coefficients, limited range: the
// conversion of every recorded frame. Integer arithmetic with 15-bit coefficients; chroma from the
// average of each 2 x 2 block. width and height are even.
#include <cstddef>
#include <cstdint>

namespace platform::media {

// Converts rows [rowBegin, rowEnd) (both even) of the picture; src points at row 0 and srcStride
// may be negative (bottom-up rows). Different row ranges may be converted on different threads.
void ConvertBgrxToI420(const std::uint8_t *src, std::ptrdiff_t srcStride, int width, int rowBegin, int rowEnd,
                       std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u, std::ptrdiff_t uStride,
                       std::uint8_t *v, std::ptrdiff_t vStride);

}  // namespace platform::media
