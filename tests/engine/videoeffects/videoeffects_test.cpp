#include "app/vorlixapp.h"
#include "engine/deskdup.h"
#include "engine/videoeffects.h"
#include "platform/base/mathutil.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class VideoEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display (fonts)";
    vorlix::test::EnsureGuiApp();
    theApp.m_effects = EFFECT_SETTINGS();
    theApp.m_effects.strStText = QString("Vorlix ") + QChar(0x263B);
    theApp.m_effects.strStTextFont = "Arial";
    theApp.m_nRecFPS = 30;
    theApp.m_rcRecord = RECT{0, 0, 640, 480};
    g_nLeftClickTime = g_nRightClickTime = 0;
    g_ptClick.Store({0, 0});
  }
  void TearDown() override {
    g_nLeftClickTime = g_nRightClickTime = 0;
    g_ptClick.Store({0, 0});
  }
};

struct Frame {
  int w, h;
  std::vector<BYTE> px;
  Frame(int width, int height, BYTE fill = 0) : w(width), h(height), px(std::size_t(width) * height * 4, fill) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 0x5A;  // a marker the blend must keep
  }
  const BYTE *at(int x, int y) const { return &px[(std::size_t(y) * w + x) * 4]; }
  // Bounding box of the pixels that differ from another frame.
  RECT Diff(const Frame &o) const {
    RECT r{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::memcmp(at(x, y), o.at(x, y), 4)) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r.left < r.right ? r : RECT{};
  }
};

void ExpectPremultiplied(const CDirectBitmap &b, const std::string &what) {
  ASSERT_NE(b.m_pBits, nullptr) << what;
  for (int i = 0; i < b.m_nWidth * b.m_nHeight; ++i) {
    const BYTE *p = b.m_pBits + i * 4;
    ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]) << what << " pixel " << i;
  }
}

// Writes a w x h picture of one opaque colour as PNG and returns its path.
std::string WritePng(const std::string &name, int w, int h, QRgb color) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(color);
  const std::string path = vorlix::test::TestHome() + "/" + name;
  EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
  return path;
}

DESKDUP_CURSOR_INFO VisibleCursor(POINT pos, POINT hotSpot, std::vector<BYTE> &shape) {
  // A 2 x 2 opaque white colour shape.
  shape.assign(16, 0xFF);
  DESKDUP_CURSOR_INFO c{};
  c.bVisible = TRUE;
  c.bHasPixels = TRUE;
  c.nShapeBufferSize = UINT(shape.size());
  c.pShapeBuffer = shape.data();
  c.ptPosition = pos;
  c.shapeInfo.Type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
  c.shapeInfo.Width = 2;
  c.shapeInfo.Height = 2;
  c.shapeInfo.Pitch = 8;
  c.shapeInfo.HotSpot = hotSpot;
  return c;
}

}  // namespace

TEST_F(VideoEffectsTest, DefaultsGiveTheKnownDiscAndRingFrames) {
  CVideoEffects fx;
  fx.Prepare();
  EXPECT_EQ(fx.m_bmpHighlight.m_nWidth, 72);
  EXPECT_EQ(fx.m_bmpHighlight.m_nHeight, 72);
  ASSERT_EQ(fx.m_arrLeftRing.size(), 15u);
  ASSERT_EQ(fx.m_arrRightRing.size(), 15u);
  // Disc: yellow at 40 % (alpha 102) in the middle, transparent in the corners.
  const BYTE *mid = fx.m_bmpHighlight.m_pBits + (36 * 72 + 36) * 4;
  EXPECT_EQ(mid[3], 102);
  EXPECT_EQ(mid[2], 102);
  EXPECT_EQ(mid[1], 102);
  EXPECT_EQ(mid[0], 0);
  EXPECT_EQ(fx.m_bmpHighlight.m_pBits[3], 0);
  ExpectPremultiplied(fx.m_bmpHighlight, "disc");

  const int pen = 4, b = 62;
  BYTE lastMax = 255;
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const int d = 4 + i * 46 / 14;
    const int alpha = 255 - 17 * i;
    for (auto *ring : {fx.m_arrLeftRing[i].get(), fx.m_arrRightRing[i].get()}) {
      ASSERT_EQ(ring->m_nWidth, b);
      ASSERT_EQ(ring->m_nHeight, b);
      ExpectPremultiplied(*ring, "ring");
    }
    // Left is red, right is blue, each premultiplied exactly: the colour byte equals alpha.
    const CDirectBitmap &left = *fx.m_arrLeftRing[i], &right = *fx.m_arrRightRing[i];
    double farthest = 0, peakRadius = 0;
    BYTE peak = 0;
    for (int y = 0; y < b; ++y)
      for (int x = 0; x < b; ++x) {
        const BYTE *l = left.m_pBits + (y * b + x) * 4, *r = right.m_pBits + (y * b + x) * 4;
        ASSERT_EQ(l[2], l[3]);
        ASSERT_EQ(l[0] | l[1], 0);
        ASSERT_EQ(r[0], r[3]);
        ASSERT_EQ(r[1] | r[2], 0);
        ASSERT_EQ(l[3], r[3]);  // same geometry for both buttons
        const double radius = std::hypot(x + 0.5 - b / 2.0, y + 0.5 - b / 2.0);
        if (l[3]) farthest = std::max(farthest, radius);
        if (l[3] > peak) peak = l[3], peakRadius = radius;
      }
    // The glow reaches the stroke's outer edge plus the blur, never the picture's edge.
    EXPECT_GE(farthest, d / 2.0 + pen / 2.0);
    EXPECT_LE(farthest, d / 2.0 + pen / 2.0 + 3 * std::sqrt(2.0) + 1);
    if (d >= 20) {
      EXPECT_NEAR(peakRadius, d / 2.0, 2.0);                      // brightest on the ring itself...
      EXPECT_EQ(left.m_pBits[(b / 2 * b + b / 2) * 4 + 3], 0);  // ...which is hollow
    }
    // The pen's alpha bounds the glow's; the glow fades frame by frame.
    EXPECT_LE(peak, alpha);
    EXPECT_GE(peak, alpha / 2);
    EXPECT_LE(peak, lastMax);
    lastMax = peak;
  }
}

TEST_F(VideoEffectsTest, EveryEffectImageStaysPremultipliedAndRingsFitTheirPicture) {
  const std::string png = WritePng("wm.png", 30, 20, qRgba(200, 100, 50, 128));
  struct Case { int zoom, hl, opacity, ani; UINT fps; DWORD st; int stOpacity; } cases[] = {
      {1, 70, 40, 56, 30, ST_TEXT | ST_BOTTOM | ST_RIGHT, 50},
      {4, 10, 100, 10, 60, ST_TEXT, 100},  // the smallest rings with the largest pointer
      {3, 200, 0, 24, 5, 0, 65},
      {2, 120, 65, 92, 25, 0, 100},
      {1, 30, 100, 200, 10, ST_TEXT, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " ani " + std::to_string(c.ani));
    auto &e = theApp.m_effects;
    e.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_CLICKS | EFFECT_WATERMARK;
    e.nCursorZoom = c.zoom;
    e.nHlSize = c.hl;
    e.nHlOpacity = c.opacity;
    e.nAniSize = c.ani;
    e.nStFlags = c.st;
    e.nStOpacity = c.stOpacity;
    e.strStFile = QString::fromStdString(png);
    e.crLbColor = RGB(0x12, 0xF0, 0x80);
    theApp.m_nRecFPS = c.fps;
    CVideoEffects fx;
    fx.Prepare();
    ASSERT_EQ(fx.m_bmpHighlight.m_nWidth, c.zoom * 32 + c.hl - 30);
    ExpectPremultiplied(fx.m_bmpHighlight, "disc");
    ASSERT_EQ(fx.m_arrLeftRing.size(), (c.fps + 1) / 2);
    for (const auto &ring : fx.m_arrLeftRing) {
      ExpectPremultiplied(*ring, "ring");
      ASSERT_EQ(ring->m_nWidth, c.ani + 6);
      // Nothing but a faint blur tail touches the picture's border.
      const int b = ring->m_nWidth;
      for (int k = 0; k < b; ++k)
        for (int at : {k, (b - 1) * b + k, k * b, k * b + b - 1}) ASSERT_LT(ring->m_pBits[at * 4 + 3], 40);
    }
    ExpectPremultiplied(fx.m_bmpWatermark, "watermark");
  }
}

TEST_F(VideoEffectsTest, ARingNarrowerThanItsPenIsAFilledBlob) {
  // A pen wider than the circle covers the circle's inside: the first frames are solid blobs,
  // brightest in their centre, not rings with a hole.
  struct Case { int zoom, ani; } cases[] = {{4, 200}, {2, 56}, {1, 200}, {3, 24}};
  for (const auto &c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " ani " + std::to_string(c.ani));
    theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_CLICKS;
    theApp.m_effects.nCursorZoom = c.zoom;
    theApp.m_effects.nAniSize = c.ani;
    theApp.m_nRecFPS = 30;
    CVideoEffects fx;
    fx.Prepare();
    ASSERT_EQ(fx.m_arrLeftRing.size(), 15u);
    const int pen = c.zoom + 2 + (c.ani >= 56 ? 1 : 0) + (c.ani >= 92 ? 2 : 0);
    for (size_t i = 0; i < fx.m_arrLeftRing.size(); ++i) {
      const CDirectBitmap &ring = *fx.m_arrLeftRing[i];
      const int b = ring.m_nWidth;
      const int d = int(i) * std::max(0, c.ani - pen - 6) / 14 + 4;
      if (d >= pen) break;
      SCOPED_TRACE("frame " + std::to_string(i));
      const BYTE *row = ring.m_pBits + std::size_t(b / 2) * b * 4;
      BYTE peak = 0;
      for (int x = 0; x < b; ++x) peak = std::max(peak, row[x * 4 + 3]);
      EXPECT_GT(peak, 0);
      EXPECT_EQ(row[(b / 2) * 4 + 3], peak);
      ExpectPremultiplied(ring, "blob");
    }
  }
}

TEST_F(VideoEffectsTest, SwitchedOffEffectsBuildNothingAndZeroFrameRateDrawsNoRing) {
  theApp.m_effects.nEffects = EFFECT_HIGHLIGHT | EFFECT_CLICKS;  // highlight needs the pointer effect
  theApp.m_nRecFPS = 0;
  CVideoEffects fx;
  fx.Prepare();
  EXPECT_EQ(fx.m_bmpHighlight.m_pBits, nullptr);
  EXPECT_TRUE(fx.m_arrLeftRing.empty());
  EXPECT_EQ(fx.m_bmpWatermark.m_pBits, nullptr);
  theApp.m_nRecFPS = 30;
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_CLICKS;
  fx.Prepare();
  ASSERT_EQ(fx.m_arrLeftRing.size(), 15u);
  theApp.m_nRecFPS = 0;  // only reachable by editing the stored options
  g_nLeftClickTime = 1000;
  g_ptClick.Store({100, 100});
  Frame f(200, 200), before(200, 200);
  fx.Draw(f.px.data(), f.w, f.h, 1100, nullptr);
  EXPECT_EQ(f.px, before.px);
  fx.Free();
  EXPECT_TRUE(fx.m_arrLeftRing.empty());
}

TEST_F(VideoEffectsTest, RingFrameFollowsPressTimeAndRightWinsWhileItRuns) {
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_CLICKS;
  theApp.m_rcRecord = RECT{100, 50, 500, 350};
  CVideoEffects fx;
  fx.Prepare();
  ASSERT_EQ(fx.m_arrLeftRing.size(), 15u);
  g_ptClick.Store({300, 200});  // screen coordinates: (200, 150) in the frame

  // Expected frame: a blank frame with ring frame k (or none) blended centred on (200, 150).
  auto expect = [&](const CDirectBitmap *ring) {
    Frame f(400, 300, 0x20);
    if (ring) AlphaBlendBitmap(f.px.data(), f.w, f.h, ring->m_pBits, 62, 62, 200 - 31, 150 - 31);
    return f;
  };
  struct Case { DWORD left, right; UINT timeMs; char button; int index; } cases[] = {
      {1000, 0, 900, 'L', 0},    // a frame before the press shows frame 0
      {1000, 0, 1000, 'L', 0},   // not after the press: frame 0
      {1000, 0, 1001, 'L', 0},   // (16 + 1) * 30 / 1000
      {1000, 0, 1018, 'L', 1},   // (16 + 18) * 30 / 1000 = 1.02
      {1000, 0, 1250, 'L', 7},
      {1000, 0, 1483, 'L', 14},  // the last frame
      {1000, 0, 1484, '-', 0},   // the animation is over
      {0, 0, 1100, '-', 0},      // no press
      {1000, 1200, 1300, 'R', 3},   // a right press replaces the running left ring
      {1100, 1000, 1520, 'L', 13},  // right over, left still running: left again
      {1000, 1050, 1540, '-', 0},   // both over
      {1000, 0, 1000 + 0x7FFFFFFFu, '-', 0},  // long after: no wrap into a small index
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("left " + std::to_string(c.left) + " right " + std::to_string(c.right) + " t " +
                 std::to_string(c.timeMs));
    g_nLeftClickTime = c.left;
    g_nRightClickTime = c.right;
    Frame f(400, 300, 0x20);
    fx.Draw(f.px.data(), f.w, f.h, c.timeMs, nullptr);
    const CDirectBitmap *ring = c.button == 'L' ? fx.m_arrLeftRing[c.index].get()
                                : c.button == 'R' ? fx.m_arrRightRing[c.index].get() : nullptr;
    EXPECT_EQ(f.px, expect(ring).px);
  }
  // Rings need the pointer effect at draw time; the pictures stay.
  theApp.m_effects.nEffects = EFFECT_CLICKS;
  g_nLeftClickTime = 1000;
  g_nRightClickTime = 0;
  Frame f(400, 300, 0x20);
  fx.Draw(f.px.data(), f.w, f.h, 1100, nullptr);
  EXPECT_EQ(f.px, expect(nullptr).px);
}

TEST_F(VideoEffectsTest, HighlightAndPointerOnlyForAVisiblePointerWithPixels) {
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_CLICKS;
  CVideoEffects fx;
  fx.Prepare();
  std::vector<BYTE> shape;
  DESKDUP_CURSOR_INFO cursor = VisibleCursor({100, 80}, {1, 1}, shape);
  Frame blank(300, 200);
  {
    Frame f(300, 200);
    fx.Draw(f.px.data(), f.w, f.h, 5000, &cursor);
    // The disc's picture (72 x 72) is centred on the hot spot (101, 81); the disc itself fills
    // (1, 1) to (71, 71) of it. The white pointer lies on top.
    EXPECT_EQ(f.Diff(blank), (RECT{101 - 36 + 1, 81 - 36 + 1, 101 + 36 - 1, 81 + 36 - 1}));
    EXPECT_EQ(f.at(100, 80)[0], 255);
    EXPECT_EQ(f.at(101, 81)[2], 255);
    EXPECT_EQ(f.at(104, 84)[0], 0);  // the disc alone: yellow, no blue
    EXPECT_EQ(f.at(104, 84)[2], 102);
    EXPECT_EQ(f.at(104, 84)[3], 0x5A);  // the frame's fourth byte is kept
  }
  // Hidden, or without pixels: neither disc nor pointer, but a click ring still shows.
  g_nLeftClickTime = 4900;
  g_ptClick.Store({150, 100});
  for (int which = 0; which < 2; ++which) {
    DESKDUP_CURSOR_INFO c = cursor;
    (which ? c.bHasPixels : c.bVisible) = FALSE;
    Frame f(300, 200), ringOnly(300, 200);
    fx.Draw(f.px.data(), f.w, f.h, 5000, &c);
    fx.Draw(ringOnly.px.data(), f.w, f.h, 5000, nullptr);
    EXPECT_EQ(f.px, ringOnly.px);
    EXPECT_NE(f.px, blank.px);
    EXPECT_EQ(f.at(100, 80)[0], 0);
  }
  // Pointer effect off at draw time: nothing of the pointer.
  theApp.m_effects.nEffects = EFFECT_HIGHLIGHT;
  Frame f(300, 200);
  fx.Draw(f.px.data(), f.w, f.h, 5000, &cursor);
  EXPECT_EQ(f.px, blank.px);
}

TEST_F(VideoEffectsTest, WatermarkLandsAtItsAnchorForEveryPlacementAndClipsAtTheEdges) {
  const std::string png = WritePng("anchor.png", 50, 20, qRgb(0, 255, 0));
  auto &e = theApp.m_effects;
  e.nEffects = EFFECT_WATERMARK;
  e.strStFile = QString::fromStdString(png);
  e.nStOpacity = 100;
  const int W = 400, H = 300;
  for (int offset : {0, 32}) {
    e.nStOffsetX = offset;
    // Every combination of the four anchor bits.
    for (DWORD bits = 0; bits < 16; ++bits) {
      e.nStFlags = ((bits & 1) ? ST_TOP : 0) | ((bits & 2) ? ST_BOTTOM : 0) | ((bits & 4) ? ST_LEFT : 0) |
                   ((bits & 8) ? ST_RIGHT : 0);
      CVideoEffects fx;
      fx.Prepare();
      ASSERT_EQ(fx.m_bmpWatermark.m_nWidth, 50);
      const int x = (bits & 4) ? offset : (bits & 8) ? W - 50 - offset : (W - 50) / 2;
      const int y = (bits & 1) ? offset : (bits & 2) ? H - 20 - offset : (H - 20) / 2;
      Frame f(W, H), blank(W, H);
      fx.Draw(f.px.data(), W, H, 0, nullptr);
      EXPECT_EQ(f.Diff(blank), (RECT{x, y, x + 50, y + 20})) << "flags " << e.nStFlags << " offset " << offset;
      EXPECT_EQ(f.at(x, y)[1], 255);
    }
  }
  // A watermark larger than the frame is clipped at every edge.
  const std::string big = WritePng("big.png", 500, 400, qRgb(0, 0, 255));
  e.strStFile = QString::fromStdString(big);
  e.nStFlags = 0;  // centred: hangs over all four edges
  CVideoEffects fx;
  fx.Prepare();
  Frame f(W, H), blank(W, H);
  fx.Draw(f.px.data(), W, H, 0, nullptr);
  EXPECT_EQ(f.Diff(blank), (RECT{0, 0, W, H}));
  // Anchored right with the picture's left edge beyond the frame's.
  e.nStFlags = ST_RIGHT | ST_BOTTOM;
  e.nStOffsetX = 100;
  fx.Prepare();
  Frame g(W, H);
  fx.Draw(g.px.data(), W, H, 0, nullptr);
  EXPECT_EQ(g.Diff(blank), (RECT{0, 0, W - 100, H - 100}));
}

TEST_F(VideoEffectsTest, WatermarkOpacityIsAppliedOnceToAllFourBytes) {
  auto &e = theApp.m_effects;
  e.nEffects = EFFECT_WATERMARK;
  e.nStFlags = ST_TOP | ST_LEFT;
  e.strStFile = QString::fromStdString(WritePng("op.png", 3, 2, qRgb(50, 100, 200)));
  struct Case { int opacity; BYTE b, g, r, a; } cases[] = {
      {100, 200, 100, 50, 255},
      {50, 200 * 127 / 255, 100 * 127 / 255, 50 * 127 / 255, 127},
      {0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    e.nStOpacity = c.opacity;
    CVideoEffects fx;
    fx.Prepare();
    ASSERT_EQ(fx.m_bmpWatermark.m_nWidth, 3);
    const BYTE want[4] = {c.b, c.g, c.r, c.a};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::memcmp(fx.m_bmpWatermark.m_pBits + i * 4, want, 4), 0) << c.opacity;
  }
  // A missing or unreadable file leaves the watermark out.
  e.strStFile = QString::fromStdString(vorlix::test::TestHome() + "/missing.png");
  CVideoEffects fx;
  fx.Prepare();
  EXPECT_EQ(fx.m_bmpWatermark.m_pBits, nullptr);
  const std::string junk = vorlix::test::TestHome() + "/junk.png";
  std::ofstream(junk) << "not a picture";
  e.strStFile = QString::fromStdString(junk);
  fx.Prepare();
  EXPECT_EQ(fx.m_bmpWatermark.m_pBits, nullptr);
}

TEST_F(VideoEffectsTest, TextWatermarkIsPlainTextOfTheChosenColourAtBottomRight) {
  auto &e = theApp.m_effects;
  e.nStOpacity = 100;
  const QImage text = CreateWatermarkTextBitmap();
  ASSERT_FALSE(text.isNull());
  // 48 pt at the screen's resolution, bold: a line about as high as the pixel size.
  const int px = platform::MulDiv(48, 96, 72);
  EXPECT_GE(text.height(), px);
  EXPECT_LE(text.height(), px * 3 / 2);
  EXPECT_GT(text.width(), text.height() * 2);
  // Grey only: no shadow, no outline.
  int opaque = 0;
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) {
      const QRgb p = text.pixel(x, y);
      if (qAlpha(p) == 255) {
        ++opaque;
        ASSERT_EQ(p, qRgb(128, 128, 128));
      }
    }
  EXPECT_GT(opaque, 100);

  e.nEffects = EFFECT_WATERMARK;  // default placement 0xA1: text, bottom right, offset 32
  CVideoEffects fx;
  fx.Prepare();
  ASSERT_EQ(fx.m_bmpWatermark.m_nWidth, text.width());
  ExpectPremultiplied(fx.m_bmpWatermark, "text");
  Frame f(800, 400), blank(800, 400);
  fx.Draw(f.px.data(), f.w, f.h, 0, nullptr);
  const RECT d = f.Diff(blank);
  EXPECT_GE(d.left, 800 - 32 - text.width());
  EXPECT_GE(d.top, 400 - 32 - text.height());
  EXPECT_LE(d.right, 800 - 32);
  EXPECT_LE(d.bottom, 400 - 32);
  EXPECT_GT(d.right, d.left + text.width() / 2);

  e.strStText.clear();
  EXPECT_TRUE(CreateWatermarkTextBitmap().isNull());
  fx.Prepare();
  EXPECT_EQ(fx.m_bmpWatermark.m_pBits, nullptr);
}

TEST_F(VideoEffectsTest, TextWatermarkDrawsTheSameOnAWorkerThread) {
  // The writer thread prepares the effects; text drawing there must match the user-interface
  // thread's.
  const QImage here = CreateWatermarkTextBitmap();
  QImage there;
  std::thread worker([&] { there = CreateWatermarkTextBitmap(); });
  worker.join();
  ASSERT_FALSE(here.isNull());
  EXPECT_EQ(there, here);
}

TEST_F(VideoEffectsTest, ShippedWatermarkPictureLoads) {
  auto &e = theApp.m_effects;
  e.nEffects = EFFECT_WATERMARK;
  e.nStFlags = ST_BOTTOM | ST_RIGHT;
  e.strStFile = QStringLiteral(VORLIX_BINARY_DIR "/watermark/Vorlix.png");
  CVideoEffects fx;
  fx.Prepare();
  ASSERT_NE(fx.m_bmpWatermark.m_pBits, nullptr) << e.strStFile.toStdString();
  EXPECT_GT(fx.m_bmpWatermark.m_nWidth, 16);
  ExpectPremultiplied(fx.m_bmpWatermark, "shipped picture");
}

TEST(AlphaBlendBitmapTest, BlendsPremultipliedPixelsExactlyAndClips) {
  // One 2 x 2 source: opaque, half, transparent and a glow pixel.
  const BYTE src[16] = {10, 20, 30, 255, 64, 0, 128, 128, 0, 0, 0, 0, 5, 6, 7, 9};
  struct Case { int x, y; } cases[] = {{0, 0}, {2, 1}, {-1, -1}, {3, 2}, {-2, 0}, {4, 4}};
  for (const auto &c : cases) {
    std::vector<BYTE> dst(4 * 3 * 4);
    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = BYTE(i * 7 + 100);
    const std::vector<BYTE> before = dst;
    AlphaBlendBitmap(dst.data(), 4, 3, src, 2, 2, c.x, c.y);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        const bool covered = sx >= 0 && sx < 2 && sy >= 0 && sy < 2;
        for (int ch = 0; ch < 4; ++ch) {
          const std::size_t at = std::size_t(y * 4 + x) * 4 + ch;
          int want = before[at];
          if (covered && ch < 3) {
            const BYTE *s = src + (sy * 2 + sx) * 4;
            want = (s[ch] * 255 + before[at] * (255 - s[3])) / 255;
          }
          EXPECT_EQ(dst[at], want) << c.x << "," << c.y << " pixel " << x << "," << y << " byte " << ch;
        }
      }
  }
}
