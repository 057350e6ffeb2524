#include "util/alphablur.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kRadius = 3;
constexpr int kTaps = 2 * kRadius + 1;  // 7 samples, weights 1 2 3 4 3 2 1 (sum 16)

// x / 255 rounded down, exact for 0 <= x <= 255 * 255.
inline unsigned Div255(unsigned x) { return (x + (x >> 8) + 1) >> 8; }

// One pass of the weighted box filter along a line of n samples. get(i) reads sample i
// (0 <= i < n); put(i, v) writes the filtered value at i. enterIndex[i] = min(i + 4, n - 1) is the
// clamped index of the sample that enters the window when the centre moves from i to i + 1.
//
// With S the weighted sum at the centre c, L = the sum of the samples c-3..c and R = the sum of
// c+1..c+3, moving the centre one step gives S' = S - L + (R + sample(c+4)); then sample c+1 moves
// from R to L and sample c-3 leaves L. The 7 current samples sit in a ring indexed by position
// modulo 7, so the leaving sample's slot takes the entering one.
template <typename Get, typename Put>
inline void FilterLine(int n, const int *enterIndex, const BYTE *div16, Get get, Put put) {
  int ring[kTaps];
  // Positions -3..3 around centre 0; negative and too-large positions repeat the edge samples.
  for (int k = -kRadius; k <= kRadius; ++k) ring[(k + kTaps) % kTaps] = get(std::clamp(k, 0, n - 1));
  int s = 0, left = 0, right = 0;
  for (int k = -kRadius; k <= kRadius; ++k) {
    const int v = ring[(k + kTaps) % kTaps];
    s += (kRadius + 1 - (k < 0 ? -k : k)) * v;
    if (k <= 0) left += v; else right += v;
  }
  int slotLeaving = (0 - kRadius + kTaps) % kTaps;  // slot of position c - 3
  int slotNext = 1;                                 // slot of position c + 1
  for (int c = 0; c < n; ++c) {
    put(c, div16[s]);
    if (c + 1 == n) break;
    const int entering = get(enterIndex[c]);
    s -= left;
    right += entering;
    s += right;
    const int moving = ring[slotNext];
    left += moving - ring[slotLeaving];
    right -= moving;
    ring[slotLeaving] = entering;  // position c + 4 reuses the slot of position c - 3
    slotLeaving = (slotLeaving + 1) % kTaps;
    slotNext = (slotNext + 1) % kTaps;
  }
}

}  // namespace

void BlurAlphaChannel(BYTE *pixels, int width, int height, DWORD color) {
  if (!pixels || width <= 0 || height <= 0) return;
  const std::size_t w = std::size_t(width), h = std::size_t(height);

  // Weighted sums reach at most 16 * 255 = 4080.
  std::unique_ptr<BYTE[]> div16(new BYTE[4096]);
  for (int i = 0; i < 4096; ++i) div16[i] = BYTE(i / 16);
  const int longest = std::max(width, height);
  std::unique_ptr<int[]> enterIndex(new int[longest]);
  std::unique_ptr<BYTE[]> t(new BYTE[w * h]);

  // Horizontal pass: alpha bytes into t.
  for (int i = 0; i < width; ++i) enterIndex[i] = std::min(i + kRadius + 1, width - 1);
  for (std::size_t y = 0; y < h; ++y) {
    const BYTE *row = pixels + y * w * 4;
    BYTE *out = t.get() + y * w;
    FilterLine(
        width, enterIndex.get(), div16.get(), [row](int x) { return int(row[std::size_t(x) * 4 + 3]); },
        [out](int x, BYTE v) { out[x] = v; });
  }

  // Vertical pass over t, writing the premultiplied colour straight into the pixels.
  const unsigned r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  for (int i = 0; i < height; ++i) enterIndex[i] = std::min(i + kRadius + 1, height - 1);
  for (std::size_t x = 0; x < w; ++x) {
    const BYTE *column = t.get() + x;
    FilterLine(
        height, enterIndex.get(), div16.get(), [column, w](int y) { return int(column[std::size_t(y) * w]); },
        [&](int y, BYTE v) {
          BYTE *p = pixels + (std::size_t(y) * w + x) * 4;
          if (v == 0) {
            p[0] = p[1] = p[2] = p[3] = 0;
            return;
          }
          p[0] = BYTE(Div255(b * v));
          p[1] = BYTE(Div255(g * v));
          p[2] = BYTE(Div255(r * v));
          p[3] = v;
        });
  }
}
