#include "util/alphablur.h"
#include "util/compatibledc.h"
#include "util/fastbitmap.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The pixel at image (top-down) coordinates, read straight from the bottom-up memory.
DWORD PixelAt(const CFastBitmap &b, int x, int y) {
  DWORD v;
  std::memcpy(&v, b.m_pBits + (std::size_t(b.m_nHeight - 1 - y) * b.m_nWidth + x) * 4, 4);
  return v;
}

// Fills every pixel with a distinct pattern so that untouched pixels are recognisable.
void Pattern(CFastBitmap &b) {
  for (int y = 0; y < b.m_nHeight; ++y)
    for (int x = 0; x < b.m_nWidth; ++x) {
      const DWORD v = 0x80000000u | DWORD(x * 16 + 3) << 16 | DWORD(y * 16 + 5) << 8 | DWORD(x + y);
      std::memcpy(b.m_pBits + (std::size_t(b.m_nHeight - 1 - y) * b.m_nWidth + x) * 4, &v, 4);
    }
}

std::vector<DWORD> Snapshot(const CFastBitmap &b) {
  std::vector<DWORD> v;
  for (int y = 0; y < b.m_nHeight; ++y)
    for (int x = 0; x < b.m_nWidth; ++x) v.push_back(PixelAt(b, x, y));
  return v;
}

}  // namespace

TEST(FastBitmapTest, CreateGivesZeroedBottomUpBufferAndDestroyEmpties) {
  CFastBitmap b;
  EXPECT_EQ(b.m_pBits, nullptr);
  ASSERT_TRUE(b.Create(5, 3));
  EXPECT_EQ(b.m_nWidth, 5);
  EXPECT_EQ(b.m_nHeight, 3);
  for (DWORD v : Snapshot(b)) EXPECT_EQ(v, 0u);
  // Image row 0 (top) is the last memory row.
  RECT top{0, 0, 5, 1};
  b.Fill(0xFF0000FF, &top);
  EXPECT_EQ(b.m_pBits[(2 * 5) * 4 + 2], 0xFF);  // R of the first pixel of memory row 2
  EXPECT_EQ(b.m_pBits[2], 0);                   // memory row 0 is the image's bottom row
  EXPECT_FALSE(b.Create(0, 4));
  EXPECT_EQ(b.m_pBits, nullptr);
  EXPECT_EQ(b.m_nWidth, 0);
  ASSERT_TRUE(b.Create(2, 2));
  b.Destroy();
  EXPECT_EQ(b.m_pBits, nullptr);
  EXPECT_TRUE(b.m_hBitmap.isNull());
  // Every operation on an empty bitmap is a no-op (and does not crash).
  b.Fill(0xFFFFFFFF, nullptr);
  b.DrawFrame(nullptr);
  b.Invert(nullptr);
  b.Darken(nullptr);
  b.Lighten(nullptr);
}

TEST(FastBitmapTest, FillSwapsRedAndBlueKeepsAlphaAndClips) {
  CFastBitmap b;
  ASSERT_TRUE(b.Create(6, 4));
  // Pure red COLORREF with alpha 0x78: bytes B 0, G 0, R 255, A 0x78.
  b.Fill(0x780000FF, nullptr);
  const BYTE want[4] = {0, 0, 255, 0x78};
  EXPECT_EQ(std::memcmp(b.m_pBits, want, 4), 0);
  EXPECT_EQ(PixelAt(b, 5, 3), 0x78FF0000u);

  struct Case { RECT r; RECT clipped; } cases[] = {
      {{-3, -2, 2, 2}, {0, 0, 2, 2}},      // over the top-left corner
      {{4, 1, 99, 99}, {4, 1, 6, 4}},      // over the bottom-right corner
      {{1, 1, 3, 2}, {1, 1, 3, 2}},        // inside
      {{6, 0, 9, 4}, {0, 0, 0, 0}},        // wholly right of the bitmap
      {{0, -5, 6, 0}, {0, 0, 0, 0}},       // wholly above
      {{3, 3, 2, 4}, {0, 0, 0, 0}},        // inverted
  };
  for (const auto &c : cases) {
    Pattern(b);
    const auto before = Snapshot(b);
    b.Fill(0x11223344, &c.r);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.clipped.left && x < c.clipped.right && y >= c.clipped.top && y < c.clipped.bottom;
        EXPECT_EQ(PixelAt(b, x, y), inside ? 0x11443322u : before[y * 6 + x])
            << "rect " << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom << " at " << x << "," << y;
      }
  }
}

TEST(FastBitmapTest, DrawFrameOutlinesClippedRectangle) {
  CFastBitmap b;
  ASSERT_TRUE(b.Create(8, 6));
  struct Case { RECT r; std::vector<std::pair<int, int>> set; } cases[] = {
      {{2, 2, 3, 3}, {{2, 2}}},                                          // 1 x 1: one pixel
      {{4, 0, 5, 5}, {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}},           // 1 wide: one column
      {{1, 3, 5, 4}, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},                   // 1 high: one row
      {{1, 1, 4, 4}, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
      // Clipped at the right and bottom: the outline of what is left.
      {{6, 4, 20, 20}, {{6, 4}, {7, 4}, {6, 5}, {7, 5}}},
      {{-5, -5, -1, -1}, {}},
  };
  for (const auto &c : cases) {
    Pattern(b);
    const auto before = Snapshot(b);
    b.DrawFrame(&c.r);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool set = std::find(c.set.begin(), c.set.end(), std::make_pair(x, y)) != c.set.end();
        EXPECT_EQ(PixelAt(b, x, y), set ? 0xFFFFFFFFu : before[y * 8 + x]) << x << "," << y;
      }
  }
}

TEST(FastBitmapTest, InvertDarkenLightenChangeColourBytesOnlyInsideClippedRect) {
  struct Op { const char *name; void (CFastBitmap::*fn)(const RECT *); int (*f)(int); } ops[] = {
      {"Invert", &CFastBitmap::Invert, [](int v) { return 255 - v; }},
      {"Darken", &CFastBitmap::Darken, [](int v) { return v * 179 >> 8; }},
      {"Lighten", &CFastBitmap::Lighten, [](int v) { return (v * 179 + 77 * 256) >> 8; }},
  };
  const RECT rects[] = {{-1, -1, 2, 2}, {3, 2, 10, 10}, {0, 0, 5, 4}};
  for (const auto &op : ops)
    for (const RECT &r : rects) {
      CFastBitmap b;
      ASSERT_TRUE(b.Create(5, 4));
      Pattern(b);
      const auto before = Snapshot(b);
      (b.*op.fn)(&r);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          const DWORD was = before[y * 5 + x], now = PixelAt(b, x, y);
          const bool inside = x >= std::max<LONG>(r.left, 0) && x < std::min<LONG>(r.right, 5) &&
                              y >= std::max<LONG>(r.top, 0) && y < std::min<LONG>(r.bottom, 4);
          DWORD want = was;
          if (inside) {
            want = was & 0xFF000000u;
            for (int s = 0; s < 24; s += 8) want |= DWORD(op.f(int((was >> s) & 0xFF))) << s;
          }
          EXPECT_EQ(now, want) << op.name << " at " << x << "," << y;
        }
    }
  // The end points the overlay relies on.
  CFastBitmap b;
  ASSERT_TRUE(b.Create(2, 1));
  b.Fill(0xFF000000, nullptr);
  b.Lighten(nullptr);
  EXPECT_EQ(PixelAt(b, 0, 0), 0xFF4D4D4Du);  // 0 -> 77
  b.Fill(0x40FFFFFF, nullptr);
  b.Lighten(nullptr);
  EXPECT_EQ(PixelAt(b, 1, 0), 0x40FFFFFFu);  // 255 -> 255
  b.Darken(nullptr);
  EXPECT_EQ(PixelAt(b, 1, 0), 0x40B2B2B2u);  // 255 -> 178
}

TEST(FastBitmapTest, PainterDrawsInImageCoordinates) {
  CFastBitmap b;
  ASSERT_TRUE(b.Create(10, 8));
  {
    QPainter p;
    ASSERT_TRUE(b.BeginPaint(p));
    p.fillRect(QRect(0, 0, 3, 2), QColor(0, 0, 255));  // the image's top-left corner
  }
  EXPECT_EQ(PixelAt(b, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(b, 2, 1), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(b, 3, 0), 0u);
  EXPECT_EQ(PixelAt(b, 0, 2), 0u);
  const QImage upright = b.ToImage();
  EXPECT_EQ(upright.pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(upright.pixel(1, 7), 0u);
}

TEST(CompatibleDCTest, PaintsIntoOffscreenBitmapOfGivenSize) {
  {
    CCompatibleDC dc(40, 30);
    ASSERT_TRUE(dc.isActive());
    EXPECT_EQ(dc.m_bitmap.size(), QSize(40, 30));
    dc.fillRect(QRect(0, 0, 40, 30), Qt::white);
    dc.fillRect(QRect(10, 5, 4, 4), QColor(255, 0, 0));
    EXPECT_EQ(dc.m_bitmap.pixel(11, 6), 0xFFFF0000u);
    EXPECT_EQ(dc.m_bitmap.pixel(0, 0), 0xFFFFFFFFu);
  }
  CCompatibleDC empty(0, 10);
  EXPECT_FALSE(empty.isActive());
  empty.fillRect(QRect(0, 0, 5, 5), Qt::red);  // does nothing, does not crash
}

namespace {

// Straightforward reference of the blur: clamped 7-tap kernel per pass, rounded down.
std::vector<BYTE> NaiveBlur(const std::vector<BYTE> &in, int w, int h, DWORD color) {
  auto a = [&](int x, int y) { return int(in[(std::size_t(y) * w + x) * 4 + 3]); };
  std::vector<int> t(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int k = -3; k <= 3; ++k) s += (4 - std::abs(k)) * a(std::clamp(x + k, 0, w - 1), y);
      t[std::size_t(y) * w + x] = s / 16;
    }
  std::vector<BYTE> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int k = -3; k <= 3; ++k) s += (4 - std::abs(k)) * t[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
      const int v = s / 16;
      BYTE *p = &out[(std::size_t(y) * w + x) * 4];
      if (v) {
        p[0] = BYTE((color & 0xFF) * v / 255);
        p[1] = BYTE(((color >> 8) & 0xFF) * v / 255);
        p[2] = BYTE(((color >> 16) & 0xFF) * v / 255);
        p[3] = BYTE(v);
      }
    }
  return out;
}

}  // namespace

TEST(BlurAlphaChannelTest, SinglePixelSpreadsIntoTheKnownPatch) {
  const int w = 11, h = 11;
  std::vector<BYTE> px(w * h * 4, 0x77);  // colour bytes are ignored; alpha 0x77 everywhere...
  for (int i = 0; i < w * h; ++i) px[i * 4 + 3] = 0;
  px[(5 * w + 5) * 4 + 3] = 255;  // ...but one opaque pixel in the middle
  BlurAlphaChannel(px.data(), w, h, 0x00FF8040);
  const int patch[7][7] = {{0, 1, 2, 3, 2, 1, 0},    {1, 3, 5, 7, 5, 3, 1},    {2, 5, 8, 11, 8, 5, 2},
                           {3, 7, 11, 15, 11, 7, 3}, {2, 5, 8, 11, 8, 5, 2},   {1, 3, 5, 7, 5, 3, 1},
                           {0, 1, 2, 3, 2, 1, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = std::abs(x - 5) <= 3 && std::abs(y - 5) <= 3;
      const int v = in ? patch[y - 2][x - 2] : 0;
      const BYTE *p = &px[(y * w + x) * 4];
      EXPECT_EQ(p[3], v) << x << "," << y;
      // Premultiplied colour 0xFF8040: R = v, G = 128v/255, B = 64v/255, rounded down.
      EXPECT_EQ(p[2], 255 * v / 255);
      EXPECT_EQ(p[1], 128 * v / 255);
      EXPECT_EQ(p[0], 64 * v / 255);
    }
}

TEST(BlurAlphaChannelTest, OpaqueImageStaysOpaqueInFullColour) {
  std::vector<BYTE> px(9 * 4 * 4, 255);
  BlurAlphaChannel(px.data(), 9, 4, 0x00123456);
  for (int i = 0; i < 9 * 4; ++i) {
    EXPECT_EQ(px[i * 4 + 0], 0x56);
    EXPECT_EQ(px[i * 4 + 1], 0x34);
    EXPECT_EQ(px[i * 4 + 2], 0x12);
    EXPECT_EQ(px[i * 4 + 3], 255);
  }
}

TEST(BlurAlphaChannelTest, MatchesNaiveReferenceOnRandomImages) {
  std::mt19937 rng(1234);
  // Sizes around and below the kernel width, and thin strips, where the edge clamping matters.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {3, 7}, {7, 7}, {8, 5}, {31, 17}, {64, 64}, {200, 3}};
  for (auto [w, h] : sizes)
    for (int round = 0; round < 3; ++round) {
      std::vector<BYTE> px(std::size_t(w) * h * 4);
      for (auto &b : px) b = BYTE(rng());
      if (round == 2)  // sparse alpha, as ring images are
        for (int i = 0; i < w * h; ++i) px[i * 4 + 3] = (rng() % 5 == 0) ? 255 : 0;
      const DWORD color = rng() & 0xFFFFFF;
      const auto want = NaiveBlur(px, w, h, color);
      BlurAlphaChannel(px.data(), w, h, color);
      ASSERT_EQ(px, want) << w << "x" << h << " round " << round;
      for (int i = 0; i < w * h; ++i)  // premultiplied: no colour byte above alpha
        for (int c = 0; c < 3; ++c) ASSERT_LE(px[i * 4 + c], px[i * 4 + 3]);
    }
}
