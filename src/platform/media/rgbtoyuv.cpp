#include "platform/media/rgbtoyuv.h"

// The inner loops are written for the vectoriser: one plain pass per output row.
#pragma GCC optimize("O3")

namespace platform::media {

namespace {

// BT.709, limited range (Y 16..235, U and V 16..240), scaled by 2^15.
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;
constexpr int kShift = 15;
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int kCOffset = (128 << kShift) + (1 << (kShift - 1));

// Built for AVX2 and for plain x86-64; the loader picks the one this processor runs.
__attribute__((target_clones("avx2", "default"))) void LumaRow(const std::uint8_t *__restrict s, std::uint8_t *__restrict y, int width) {
  for (int x = 0; x < width; ++x) {
    const int b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
    y[x] = std::uint8_t((kYR * r + kYG * g + kYB * b + kYOffset) >> kShift);
  }
}

__attribute__((target_clones("avx2", "default"))) void ChromaRow(const std::uint8_t *__restrict s0, const std::uint8_t *__restrict s1, std::uint8_t *__restrict u,
               std::uint8_t *__restrict v, int halfWidth) {
  for (int x = 0; x < halfWidth; ++x) {
    const int b = (s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4] + 2) >> 2;
    const int g = (s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5] + 2) >> 2;
    const int r = (s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6] + 2) >> 2;
    u[x] = std::uint8_t((kUR * r + kUG * g + kUB * b + kCOffset) >> kShift);
    v[x] = std::uint8_t((kVR * r + kVG * g + kVB * b + kCOffset) >> kShift);
  }
}

}  // namespace

void ConvertBgrxToI420(const std::uint8_t *src, std::ptrdiff_t srcStride, int width, int rowBegin, int rowEnd,
                       std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u, std::ptrdiff_t uStride,
                       std::uint8_t *v, std::ptrdiff_t vStride) {
  for (int row = rowBegin; row < rowEnd; row += 2) {
    const std::uint8_t *s0 = src + row * srcStride;
    const std::uint8_t *s1 = s0 + srcStride;
    LumaRow(s0, y + row * yStride, width);
    LumaRow(s1, y + (row + 1) * yStride, width);
    ChromaRow(s0, s1, u + (row / 2) * uStride, v + (row / 2) * vStride, width / 2);
  }
}

}  // namespace platform::media
