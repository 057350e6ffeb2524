// The region selection overlay over a 3840 x 2160 virtual screen: a 1080p frame moved across it
// step by step, each step redrawn as the overlay's 32 ms tick does (the overlay bitmap updated,
// the changed rectangles painted into a window-sized picture). Prints the redraw times and their
// ratio to the tick; the verdict is the worst redraw against 32 ms.
#include "platform/screen/screen.h"
#include "ui/selectionwnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  platform::screen::FakeScreen fake;
  fake.monitors = {{"A", {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, true}};
  fake.cursor = POINT{960, 540};
  platform::screen::SetFakeScreenForTest(fake);

  CSelectionWnd w;
  RECT frame{0, 0, 1920, 1080};
  w.Prepare(CSelectionWnd::MODE_FRAME, &frame);
  w.m_bitmap.Create(3840, 2160);
  w.m_bitmap.Fill(0x78000000, nullptr);
  w.UpdateOverlay(TRUE);
  QImage window(3840, 2160, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&window);
    w.PaintRegion(p, QRegion(0, 0, 3840, 2160));
  }
  w.TakeDamage();

  std::vector<double> ms;
  QElapsedTimer t;
  for (int step = 0; step < 200; ++step) {
    // A fast pointer: 17 pixels right and 9 down per tick, bouncing at the edges.
    const int x = 960 + (step * 17) % 1920, y = 540 + (step * 9) % 1080;
    t.start();
    w.OnMouseMove(POINT{x, y});
    w.m_bDirty = FALSE;
    w.UpdateOverlay(FALSE);
    QPainter p(&window);
    w.PaintRegion(p, w.TakeDamage());
    p.end();
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2], worst = ms.back();
  std::printf("redraw of a moving 1080p frame on 3840x2160: median %.2f ms, worst %.2f ms\n", median, worst);
  std::printf("tick 32 ms: median %.2fx, worst %.2fx of the tick\n", median / 32.0, worst / 32.0);
  std::printf("%s\n", worst < 32.0 ? "PASS: every redraw fits in the tick" : "FAIL: a redraw is longer than the tick");
  return worst < 32.0 ? 0 : 1;
}
