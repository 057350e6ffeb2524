// Cost of the effects compositor: building the effect pictures once (Prepare) and drawing every
// effect into a 1920 x 1080 frame (Draw), and the alpha blur per pixel. Needs a display for the
// text watermark's fonts. The last line is the verdict: Draw must stay well below a frame period.
#include "app/vorlixapp.h"
#include "engine/clicktracker.h"
#include "engine/deskdup.h"
#include "engine/videoeffects.h"
#include "util/alphablur.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  theApp.m_effects.nEffects = EFFECT_CURSOR | EFFECT_HIGHLIGHT | EFFECT_CLICKS | EFFECT_WATERMARK;
  theApp.m_effects.strStText = QString("Vorlix ") + QChar(0x263B);
  theApp.m_effects.strStTextFont = "Arial";
  theApp.m_nRecFPS = 60;
  theApp.m_rcRecord = RECT{0, 0, 1920, 1080};
  const int W = 1920, H = 1080;

  CVideoEffects fx;
  auto t0 = std::chrono::steady_clock::now();
  const int prepares = 20;
  for (int i = 0; i < prepares; ++i) fx.Prepare();
  std::printf("Prepare (disc, 2 x 30 ring frames, text watermark): %.2f ms\n", MsSince(t0) / prepares);

  // A 32 x 32 opaque colour pointer, visible, with a left ring running.
  std::vector<BYTE> shape(32 * 32 * 4, 0xFF);
  DESKDUP_CURSOR_INFO cursor{};
  cursor.bVisible = cursor.bHasPixels = TRUE;
  cursor.pShapeBuffer = shape.data();
  cursor.nShapeBufferSize = UINT(shape.size());
  cursor.ptPosition = POINT{900, 500};
  cursor.shapeInfo.Type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
  cursor.shapeInfo.Width = cursor.shapeInfo.Height = 32;
  cursor.shapeInfo.Pitch = 128;
  g_nLeftClickTime = 1000;
  g_ptClick.Store(POINT{910, 510});
  std::vector<BYTE> frame(std::size_t(W) * H * 4, 0x40);
  const int draws = 2000;
  std::vector<double> each;
  each.reserve(draws);
  for (int i = 0; i < draws; ++i) {
    const auto t = std::chrono::steady_clock::now();
    fx.Draw(frame.data(), W, H, 1000 + UINT(i % 400), &cursor);  // ring frames 0..23
    each.push_back(MsSince(t));
  }
  std::sort(each.begin(), each.end());
  std::printf("Draw 1920x1080 (disc, ring, pointer, watermark): median %.3f ms, 99th %.3f ms\n", each[draws / 2],
              each[draws * 99 / 100]);

  std::vector<BYTE> img(256 * 256 * 4, 0);
  for (std::size_t i = 3; i < img.size(); i += 4) img[i] = BYTE(i * 31);
  t0 = std::chrono::steady_clock::now();
  const int blurs = 200;
  for (int i = 0; i < blurs; ++i) BlurAlphaChannel(img.data(), 256, 256, 0xFF0000);
  std::printf("BlurAlphaChannel 256x256: %.3f ms (%.2f ns per pixel)\n", MsSince(t0) / blurs,
              MsSince(t0) * 1e6 / blurs / (256.0 * 256.0));
  g_nLeftClickTime = 0;
  const bool ok = each[draws * 99 / 100] < 1.0;
  std::printf("%s: Draw %s 1 ms per 1080p frame at the 99th percentile\n", ok ? "PASS" : "FAIL",
              ok ? "below" : "above");
  return ok ? 0 : 1;
}
