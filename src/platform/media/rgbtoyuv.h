#pragma once
// BGRX (B, G, R, ignored byte) to planar YUV 4:2:0, BT.709 coefficients, limited range: the
// conversion of every recorded frame. Integer arithmetic with 15-bit coefficients; chroma from the
// average of each 2 x 2 block. width and height are even.
//
// Two paths give bit-identical results: an AVX2 one (32 pixels per step, taken when the processor
// has AVX2) and a portable one (plain C++ that the compiler vectorises for the base instruction
// set). ConvertBgrxToI420 picks the fastest the processor runs; the others are for tests and
// measurements. All of them may run on any thread; different row ranges of one picture may be
// converted on different threads at once.
#include <cstddef>
#include <cstdint>

namespace platform::media {

enum class ConvertPath { Best, Portable, Avx2 };

// Converts rows [rowBegin, rowEnd) (both even) of the picture; src points at row 0 and srcStride
// may be negative (bottom-up rows).
void ConvertBgrxToI420(const std::uint8_t *src, std::ptrdiff_t srcStride, int width, int rowBegin, int rowEnd,
                       std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u, std::ptrdiff_t uStride,
                       std::uint8_t *v, std::ptrdiff_t vStride);
// The same through a chosen path. Avx2 on a processor without AVX2 converts nothing and returns
// false; every other call returns true.
bool ConvertBgrxToI420Path(ConvertPath path, const std::uint8_t *src, std::ptrdiff_t srcStride, int width,
                           int rowBegin, int rowEnd, std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u,
                           std::ptrdiff_t uStride, std::uint8_t *v, std::ptrdiff_t vStride);
// True when this processor runs the AVX2 path.
bool CpuHasAvx2();

}  // namespace platform::media
