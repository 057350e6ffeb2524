#include "platform/media/rgbtoyuv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLIX_HAVE_AVX2_PATH 1
#endif

// The portable loops are written for the vectoriser: one plain pass per output row.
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

void LumaRow(const std::uint8_t *__restrict s, std::uint8_t *__restrict y, int x0, int width) {
  for (int x = x0; x < width; ++x) {
    const int b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
    y[x] = std::uint8_t((kYR * r + kYG * g + kYB * b + kYOffset) >> kShift);
  }
}

void ChromaRow(const std::uint8_t *__restrict s0, const std::uint8_t *__restrict s1, std::uint8_t *__restrict u,
               std::uint8_t *__restrict v, int x0, int halfWidth) {
  for (int x = x0; x < halfWidth; ++x) {
    const int b = (s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4] + 2) >> 2;
    const int g = (s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5] + 2) >> 2;
    const int r = (s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6] + 2) >> 2;
    u[x] = std::uint8_t((kUR * r + kUG * g + kUB * b + kCOffset) >> kShift);
    v[x] = std::uint8_t((kVR * r + kVG * g + kVB * b + kCOffset) >> kShift);
  }
}

void ConvertPortable(const std::uint8_t *src, std::ptrdiff_t srcStride, int width, int rowBegin, int rowEnd,
                     std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u, std::ptrdiff_t uStride,
                     std::uint8_t *v, std::ptrdiff_t vStride) {
  for (int row = rowBegin; row < rowEnd; row += 2) {
    const std::uint8_t *s0 = src + row * srcStride;
    const std::uint8_t *s1 = s0 + srcStride;
    LumaRow(s0, y + row * yStride, 0, width);
    LumaRow(s1, y + (row + 1) * yStride, 0, width);
    ChromaRow(s0, s1, u + (row / 2) * uStride, v + (row / 2) * vStride, 0, width / 2);
  }
}

#ifdef VORLIX_HAVE_AVX2_PATH

// The same arithmetic as the portable rows, 32 pixels per step: 16-bit products summed in pairs
// into 32 bits (madd), so every intermediate value equals the portable one exactly.

// Luma of 8 pixels as 32-bit values, in the order [0 1 2 3 | 4 5 6 7] (lane | lane).
__attribute__((target("avx2"))) inline __m256i Luma8(const std::uint8_t *s, __m256i coef, __m256i offset) {
  const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
  const __m256i zero = _mm256_setzero_si256();
  // Per lane: pixels (0, 1) and (2, 3) as 16-bit B, G, R, X.
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), coef);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), coef);
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), offset), kShift);
}

__attribute__((target("avx2"))) void LumaRowAvx2(const std::uint8_t *s, std::uint8_t *y, int width) {
  const __m256i coef = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
  const __m256i offset = _mm256_set1_epi32(kYOffset);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i a = Luma8(s + 4 * x, coef, offset);
    const __m256i b = Luma8(s + 4 * x + 32, coef, offset);
    const __m256i c = Luma8(s + 4 * x + 64, coef, offset);
    const __m256i d = Luma8(s + 4 * x + 96, coef, offset);
    // Packing works per lane; the dword permutation puts the four-pixel groups back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  LumaRow(s, y, x, width);
}

// Sums of the 2 x 2 blocks of 8 pixels of two rows: 16-bit (B, G, R, X) x 4 blocks, per lane
// blocks (0, 1 | 2, 3), each value (sum + 2) >> 2.
__attribute__((target("avx2"))) inline __m256i Average4(const std::uint8_t *s0, const std::uint8_t *s1) {
  // Within each pixel pair: B0 B1 G0 G1 R0 R1 X0 X1, so that one multiply-add sums the pair.
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                         7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s0)), pairs);
  const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s1)), pairs);
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// One chroma plane's values of 16 blocks from four Average4 results, 16-bit, per lane in the
// block order (0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15).
__attribute__((target("avx2"))) inline __m256i Chroma16(__m256i q0, __m256i q1, __m256i q2, __m256i q3,
                                                        __m256i coef, __m256i offset) {
  const __m256i h01 = _mm256_hadd_epi32(_mm256_madd_epi16(q0, coef), _mm256_madd_epi16(q1, coef));
  const __m256i h23 = _mm256_hadd_epi32(_mm256_madd_epi16(q2, coef), _mm256_madd_epi16(q3, coef));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(h01, offset), kShift),
                            _mm256_srai_epi32(_mm256_add_epi32(h23, offset), kShift));
}

__attribute__((target("avx2"))) void ChromaRowAvx2(const std::uint8_t *s0, const std::uint8_t *s1, std::uint8_t *u,
                                                   std::uint8_t *v, int halfWidth) {
  const __m256i ucoef = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
  const __m256i vcoef = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
  const __m256i offset = _mm256_set1_epi32(kCOffset);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // After the dword permutation each 8-byte group reads blocks (0 1 4 5 2 3 6 7): swap the middle.
  const __m256i fix = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6, 7,
                                       8, 9, 12, 13, 10, 11, 14, 15);
  int x = 0;
  for (; x + 16 <= halfWidth; x += 16) {
    const std::uint8_t *a = s0 + 8 * x, *b = s1 + 8 * x;
    const __m256i q0 = Average4(a, b), q1 = Average4(a + 32, b + 32);
    const __m256i q2 = Average4(a + 64, b + 64), q3 = Average4(a + 96, b + 96);
    const __m256i uv = _mm256_packus_epi16(Chroma16(q0, q1, q2, q3, ucoef, offset),
                                           Chroma16(q0, q1, q2, q3, vcoef, offset));
    // Per lane: 8 bytes of U then 8 of V; the permutation gathers U in the low lane, V in the high.
    const __m256i ordered = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(uv, order), fix);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u + x), _mm256_castsi256_si128(ordered));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v + x), _mm256_extracti128_si256(ordered, 1));
  }
  ChromaRow(s0, s1, u, v, x, halfWidth);
}

__attribute__((target("avx2"))) void ConvertAvx2(const std::uint8_t *src, std::ptrdiff_t srcStride, int width,
                                                 int rowBegin, int rowEnd, std::uint8_t *y, std::ptrdiff_t yStride,
                                                 std::uint8_t *u, std::ptrdiff_t uStride, std::uint8_t *v,
                                                 std::ptrdiff_t vStride) {
  for (int row = rowBegin; row < rowEnd; row += 2) {
    const std::uint8_t *s0 = src + row * srcStride;
    const std::uint8_t *s1 = s0 + srcStride;
    LumaRowAvx2(s0, y + row * yStride, width);
    LumaRowAvx2(s1, y + (row + 1) * yStride, width);
    ChromaRowAvx2(s0, s1, u + (row / 2) * uStride, v + (row / 2) * vStride, width / 2);
  }
}

#endif

}  // namespace

bool CpuHasAvx2() {
#ifdef VORLIX_HAVE_AVX2_PATH
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool ConvertBgrxToI420Path(ConvertPath path, const std::uint8_t *src, std::ptrdiff_t srcStride, int width,
                           int rowBegin, int rowEnd, std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u,
                           std::ptrdiff_t uStride, std::uint8_t *v, std::ptrdiff_t vStride) {
  if (path != ConvertPath::Portable && CpuHasAvx2()) {
#ifdef VORLIX_HAVE_AVX2_PATH
    ConvertAvx2(src, srcStride, width, rowBegin, rowEnd, y, yStride, u, uStride, v, vStride);
    return true;
#endif
  }
  if (path == ConvertPath::Avx2) return false;
  ConvertPortable(src, srcStride, width, rowBegin, rowEnd, y, yStride, u, uStride, v, vStride);
  return true;
}

void ConvertBgrxToI420(const std::uint8_t *src, std::ptrdiff_t srcStride, int width, int rowBegin, int rowEnd,
                       std::uint8_t *y, std::ptrdiff_t yStride, std::uint8_t *u, std::ptrdiff_t uStride,
                       std::uint8_t *v, std::ptrdiff_t vStride) {
  ConvertBgrxToI420Path(ConvertPath::Best, src, srcStride, width, rowBegin, rowEnd, y, yStride, u, uStride, v,
                        vStride);
}

}  // namespace platform::media
