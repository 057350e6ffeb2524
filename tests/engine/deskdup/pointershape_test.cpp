// Pointer shapes: which shapes change the screen, and the 1:1 and enlarged drawers for the
// monochrome, colour and masked-colour types.
#include "engine/deskdup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A shape record over bytes the test keeps.
struct Shape {
  std::vector<BYTE> bytes;
  DESKDUP_CURSOR_INFO info{};
  Shape(UINT type, UINT width, UINT height, UINT pitch, POINT hot = {}) : bytes(size_t(height) * pitch) {
    info.bVisible = TRUE;
    info.shapeInfo = DXGI_OUTDUPL_POINTER_SHAPE_INFO{type, width, height, pitch, hot};
    Sync();
  }
  void Sync() {
    info.pShapeBuffer = bytes.data();
    info.nShapeBufferSize = UINT(bytes.size());
  }
  BYTE *Px(UINT i, UINT j) { return bytes.data() + size_t(j) * info.shapeInfo.Pitch + i * 4; }
  void Set(UINT i, UINT j, BYTE b, BYTE g, BYTE r, BYTE a) {
    BYTE *p = Px(i, j);
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
  // Monochrome: AND and XOR bits of pointer pixel (i, j).
  void SetMono(UINT i, UINT j, bool andBit, bool xorBit) {
    const UINT pitch = info.shapeInfo.Pitch, half = info.shapeInfo.Height / 2;
    BYTE &a = bytes[size_t(j) * pitch + i / 8], &x = bytes[size_t(j + half) * pitch + i / 8];
    const BYTE bit = BYTE(0x80 >> (i % 8));
    a = andBit ? (a | bit) : (a & ~bit);
    x = xorBit ? (x | bit) : (x & ~bit);
  }
};

struct Frame {
  int w, h;
  std::vector<BYTE> px;
  Frame(int w_, int h_, uint32_t fill = 0x80406020) : w(w_), h(h_), px(size_t(w_) * h_ * 4) {
    for (int i = 0; i < w * h; ++i) std::memcpy(&px[size_t(i) * 4], &fill, 4);
  }
  uint32_t At(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, &px[(size_t(y) * w + x) * 4], 4);
    return v;
  }
  BYTE *Data() { return px.data(); }
};

// Frame pixel as a word: 0xAARRGGBB.
constexpr uint32_t kFill = 0x80406020;  // A 0x80, R 0x40, G 0x60, B 0x20

}  // namespace

TEST(PointerShapeHasPixelsTest, OnlyShapesThatChangeTheScreenHavePixels) {
  struct Case {
    const char *name;
    UINT type;
    std::vector<BYTE> pixel;  // colour types: one pixel B, G, R, A/M; monochrome: AND, XOR bits
    BOOL want;
  } cases[] = {
      {"colour, transparent", 2, {9, 9, 9, 0}, FALSE},
      {"colour, opaque", 2, {0, 0, 0, 1}, TRUE},
      {"masked, replace", 4, {0, 0, 0, 0}, TRUE},
      {"masked, XOR with zero", 4, {0, 0, 0, 0xFF}, FALSE},
      {"masked, XOR with colour", 4, {0, 1, 0, 0xFF}, TRUE},
      {"mono, AND 1 XOR 0", 1, {1, 0}, FALSE},
      {"mono, AND 0 XOR 0", 1, {0, 0}, TRUE},
      {"mono, AND 1 XOR 1", 1, {1, 1}, TRUE},
      {"unknown type", 3, {0, 0, 0, 0xFF}, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.type == 1) {
      Shape s(1, 8, 2, 1);
      s.SetMono(0, 0, true, false);  // the other pixels stay transparent
      for (UINT i = 1; i < 8; ++i) s.SetMono(i, 0, true, false);
      s.SetMono(3, 0, c.pixel[0], c.pixel[1]);
      EXPECT_EQ(PointerShapeHasPixels(&s.info), c.want);
    } else {
      Shape s(c.type, 3, 2, 16);  // pitch wider than the pixels: the padding is not looked at
      for (UINT j = 0; j < 2; ++j)
        for (UINT i = 0; i < 3; ++i) s.Set(i, j, 0, 0, 0, c.type == 4 ? 0xFF : 0);
      for (UINT j = 0; j < 2; ++j) s.bytes[size_t(j) * 16 + 15] = 0xFF;  // padding alpha
      BYTE *p = s.Px(2, 1);
      std::copy(c.pixel.begin(), c.pixel.end(), p);
      EXPECT_EQ(PointerShapeHasPixels(&s.info), c.want);
    }
  }
  Shape hidden(2, 1, 1, 4);
  hidden.Set(0, 0, 1, 1, 1, 0xFF);
  hidden.info.bVisible = FALSE;
  EXPECT_FALSE(PointerShapeHasPixels(&hidden.info));
  Shape oneRow(1, 8, 1, 1);  // monochrome of height 1: no pointer rows at all
  EXPECT_FALSE(PointerShapeHasPixels(&oneRow.info));
  Shape lying(2, 4, 4, 16);  // claims more rows than its buffer holds: never read past it
  lying.Set(0, 0, 0, 0, 0, 0xFF);
  lying.info.nShapeBufferSize = 8;
  EXPECT_FALSE(PointerShapeHasPixels(&lying.info));
}

TEST(DrawPointerShapeTest, EachTypeAppliesItsPixelRuleAndKeepsTheFrameAlpha) {
  // Colour: premultiplied blend with (x + (x >> 8) + 1) >> 8.
  Shape colour(2, 2, 1, 8);
  colour.Set(0, 0, 0x10, 0x20, 0x30, 0x80);  // half-transparent
  colour.Set(1, 0, 0xFF, 0x00, 0x7F, 0xFF);  // opaque
  colour.info.ptPosition = POINT{1, 1};
  Frame f(4, 3);
  DrawPointerShape(f.Data(), 4, 3, &colour.info);
  auto blend = [](unsigned s, unsigned d, unsigned a) {
    const unsigned x = s * 255 + d * (255 - a);
    return (x + (x >> 8) + 1) >> 8;
  };
  EXPECT_EQ(f.At(1, 1), 0x80000000u | (blend(0x30, 0x40, 0x80) << 16) | (blend(0x20, 0x60, 0x80) << 8) |
                             blend(0x10, 0x20, 0x80));
  EXPECT_EQ(f.At(2, 1), 0x807F00FFu);
  EXPECT_EQ(f.At(0, 0), kFill);
  EXPECT_EQ(f.At(3, 1), kFill);

  // Masked colour: M = 0 replaces, M != 0 XORs each channel with its own byte.
  Shape masked(4, 2, 1, 8);
  masked.Set(0, 0, 0x01, 0x02, 0x03, 0x00);
  masked.Set(1, 0, 0xFF, 0x0F, 0xF0, 0xFF);
  Frame m(2, 1);
  DrawPointerShape(m.Data(), 2, 1, &masked.info);
  EXPECT_EQ(m.At(0, 0), 0x80030201u);
  EXPECT_EQ(m.At(1, 0), 0x80000000u | ((0x40u ^ 0xF0) << 16) | ((0x60u ^ 0x0F) << 8) | (0x20u ^ 0xFF));

  // Monochrome: black, white, unchanged, inverted.
  Shape mono(1, 4, 2, 1);
  mono.SetMono(0, 0, false, false);
  mono.SetMono(1, 0, false, true);
  mono.SetMono(2, 0, true, false);
  mono.SetMono(3, 0, true, true);
  Frame g(4, 1);
  DrawPointerShape(g.Data(), 4, 1, &mono.info);
  EXPECT_EQ(g.At(0, 0), 0x80000000u);
  EXPECT_EQ(g.At(1, 0), 0x80FFFFFFu);
  EXPECT_EQ(g.At(2, 0), kFill);
  EXPECT_EQ(g.At(3, 0), 0x80000000u | (~kFill & 0xFFFFFF));
}

TEST(DrawPointerShapeTest, ClipsAtEveryEdgeWithTheRightMonochromeBits) {
  // A 10 x 3 monochrome pointer whose pixel (i, j) is black when i + j is odd, else unchanged.
  Shape mono(1, 10, 6, 2);
  for (UINT j = 0; j < 3; ++j)
    for (UINT i = 0; i < 10; ++i) mono.SetMono(i, j, (i + j) % 2 == 0, false);
  for (POINT pos : {POINT{-7, -1}, POINT{3, 2}, POINT{-3, 3}}) {
    mono.info.ptPosition = pos;
    Frame f(6, 4);
    DrawPointerShape(f.Data(), 6, 4, &mono.info);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const int i = x - pos.x, j = y - pos.y;
        const bool inside = i >= 0 && i < 10 && j >= 0 && j < 3;
        const bool black = inside && (i + j) % 2 == 1;
        EXPECT_EQ(f.At(x, y), black ? 0x80000000u : kFill) << pos.x << "," << pos.y << " at " << x << "," << y;
      }
  }
  // Wholly outside: nothing drawn, no matter how far.
  for (POINT pos : {POINT{-10, 0}, POINT{6, 0}, POINT{0, -3}, POINT{0, 4}, POINT{-2000000000, 2000000000}}) {
    mono.info.ptPosition = pos;
    Frame f(6, 4);
    DrawPointerShape(f.Data(), 6, 4, &mono.info);
    if (pos.x < -1000) DrawPointerShapeScaled(f.Data(), 6, 4, &mono.info, 4);
    EXPECT_EQ(f.px, Frame(6, 4).px);
  }
}

TEST(DrawPointerShapeScaledTest, EnlargesAroundTheHotSpot) {
  for (POINT hot : {POINT{0, 0}, POINT{15, 15}}) {
    SCOPED_TRACE(hot.x);
    Shape s(2, 32, 32, 128, hot);
    for (UINT j = 0; j < 32; ++j)
      for (UINT i = 0; i < 32; ++i) s.Set(i, j, BYTE(i), BYTE(j), 0xAA, 0xFF);
    s.info.ptPosition = POINT{40, 40};
    Frame f(200, 200);
    DrawPointerShapeScaled(f.Data(), 200, 200, &s.info, 2);
    const int x0 = 40 - hot.x, y0 = 40 - hot.y;  // X - hx * (2 - 1)
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool inside = x >= x0 && x < x0 + 64 && y >= y0 && y < y0 + 64;
        const uint32_t want = inside ? 0x80AA0000u | (uint32_t((y - y0) / 2) << 8) | uint32_t((x - x0) / 2) : kFill;
        ASSERT_EQ(f.At(x, y), want) << x << "," << y;
      }
  }
}

TEST(DrawPointerShapeScaledTest, MatchesTheOneToOneRulesForEveryType) {
  // Every pixel of the enlarged drawing equals the 1:1 drawing of its source pixel.
  Shape masked(4, 3, 2, 12, POINT{1, 1});
  masked.Set(0, 0, 0x11, 0x22, 0x33, 0);
  masked.Set(1, 0, 0x0F, 0xF0, 0x55, 0xFF);
  masked.Set(2, 1, 0x80, 0x01, 0x02, 0xFF);
  Shape mono(1, 3, 4, 1, POINT{2, 0});  // 3 x 2 pointer
  mono.SetMono(0, 0, false, true);
  mono.SetMono(1, 0, true, true);
  mono.SetMono(2, 0, true, false);
  mono.SetMono(0, 1, false, false);
  mono.SetMono(1, 1, true, false);
  mono.SetMono(2, 1, true, true);
  for (Shape *s : {&masked, &mono}) {
    for (int scale : {2, 3, 4}) {
      s->info.ptPosition = POINT{10, 10};
      Frame one(3, 2), big(64, 64);
      Shape at0 = *s;
      at0.Sync();
      at0.info.ptPosition = POINT{0, 0};
      DrawPointerShape(one.Data(), 3, 2, &at0.info);
      DrawPointerShapeScaled(big.Data(), 64, 64, &s->info, scale);
      const int x0 = 10 - s->info.shapeInfo.HotSpot.x * (scale - 1);
      const int y0 = 10 - s->info.shapeInfo.HotSpot.y * (scale - 1);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int i = (x - x0) >= 0 ? (x - x0) / scale : -1, j = (y - y0) >= 0 ? (y - y0) / scale : -1;
          const bool inside = i >= 0 && i < 3 && j >= 0 && j < 2;
          ASSERT_EQ(big.At(x, y), inside ? one.At(i, j) : kFill)
              << "type " << s->info.shapeInfo.Type << " scale " << scale << " at " << x << "," << y;
        }
    }
  }
}

TEST(DrawPointerShapeScaledTest, MonochromeOfOddHeightEnlargesOnlyItsPointerRows) {
  // Height 3 holds one pointer row (AND row 0; XOR row 0 is buffer row 1). Buffer row 2 is not
  // part of the pointer and must not be drawn as a second AND row.
  Shape mono(1, 8, 3, 1);
  mono.bytes = {0x00, 0x00, 0x00};  // pointer row: AND 0 XOR 0 = black; rows past it all zero too
  mono.Sync();
  mono.info.ptPosition = POINT{0, 0};
  Frame f(16, 8);
  DrawPointerShapeScaled(f.Data(), 16, 8, &mono.info, 2);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(f.At(0, y), y < 2 ? 0x80000000u : kFill) << y;
}
