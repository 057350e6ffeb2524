// Primary screen size and DPI, as the options record needs them.
#include "app/vorlixapp.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>

namespace {
std::atomic<const SCREEN_METRICS *> g_pinnedMetrics{nullptr};
}

SCREEN_METRICS GetScreenMetrics() {
  if (const SCREEN_METRICS *pinned = g_pinnedMetrics.load()) return *pinned;
  SCREEN_METRICS m;
  // Without a GUI application (tools, unit tests) there is no screen: a zero size and 96 DPI.
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  QScreen *screen = app ? QGuiApplication::primaryScreen() : nullptr;
  if (!screen) return m;
  // High-DPI scaling is off, so the geometry is in device pixels.
  const QRect g = screen->geometry();
  m.cxPrimary = g.width();
  m.cyPrimary = g.height();
  const DWORD dpiX = DWORD(std::lround(screen->logicalDotsPerInchX()));
  const DWORD dpiY = DWORD(std::lround(screen->logicalDotsPerInchY()));
  m.dpiValue = ((dpiY & 0xFFFF) << 16) | (dpiX & 0xFFFF);
  return m;
}

void SetScreenMetricsForTest(const SCREEN_METRICS *metrics) { g_pinnedMetrics.store(metrics); }
