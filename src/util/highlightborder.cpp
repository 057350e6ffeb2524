#include "util/highlightborder.h"

#include "platform/framework/wnd.h"
#include "platform/screen/screen.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>

namespace {

constexpr UINT kWmTimer = 0x0113;
constexpr UINT kBlinkTickMs = 60;

QPoint VirtualOrigin() {
  POINT o{};
  platform::screen::VirtualOrigin(&o);
  return QPoint(o.x, o.y);
}

// The monitor the rectangle overlaps most; the primary one when it overlaps none (empty when
// there is no display).
RECT MonitorFromRect(const RECT &r) {
  std::vector<platform::screen::Monitor> monitors;
  if (FAILED(platform::screen::EnumMonitors(&monitors)) || monitors.empty()) return RECT{};
  int i = platform::screen::MonitorFromRect(monitors, r);
  if (i < 0) {
    i = 0;
    for (std::size_t k = 0; k < monitors.size(); ++k)
      if (monitors[k].primary) i = int(k);
  }
  return monitors[std::size_t(i)].rcMonitor;
}

int BorderWidth() {
  const QScreen *s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
  return dpi > 96.0 ? int(5 * dpi / 96.0 + 0.5) : 5;
}

// One strip of the border: a click-through topmost tool window filled with the border colour.
class BorderWnd : public QWidget, public fw::Wnd {
 public:
  BorderWnd()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                             Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
        fw::Wnd(this) {
    setObjectName(QString::fromLatin1(HIGHLIGHT_BORDER_CLASS));
    setWindowTitle(QString());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(GetRValue(HIGHLIGHT_BORDER_COLOR),
                                          GetGValue(HIGHLIGHT_BORDER_COLOR),
                                          GetBValue(HIGHLIGHT_BORDER_COLOR)));
    setPalette(pal);
  }
  ~BorderWnd() override { DetachHandle(); }
  RECT strip{};  // virtual coordinates

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return HighlightBorderWndProc(GetSafeHwnd(), msg, wParam, lParam);
  }
  void OnTimer(UINT_PTR id) override { HighlightBorderWndProc(GetSafeHwnd(), kWmTimer, id, 0); }
};

BorderWnd *Strip(HWND h) { return static_cast<BorderWnd *>(fw::Wnd::FromHandle(h)); }

}  // namespace

bool CHighlightBorder::Show(const RECT *rect) {
  if (m_bActive) Hide();
  if (!rect || rect->Width() <= 0 || rect->Height() <= 0) return false;
  const RECT m = MonitorFromRect(*rect);
  if (rect->left < m.left && rect->right > m.right && rect->top < m.top &&
      rect->bottom > m.bottom)
    return false;

  const LONG s = BorderWidth();
  const LONG L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
  const RECT strips[4] = {
      {L - s, T - s, R + s, T},  // top, corners included
      {L - s, T, L, B},          // left
      {L - s, B, R + s, B + s},  // bottom, corners included
      {R, T, R + s, B},          // right
  };
  const QPoint o = VirtualOrigin();
  for (int i = 0; i < 4; ++i) {
    auto *w = new BorderWnd;
    m_hWnds[i] = w->GetSafeHwnd();
    RECT clipped;
    if (!IntersectRect(&clipped, strips[i], m)) clipped = RECT{};
    w->strip = clipped;
  }
  SetAlpha(220);
  for (HWND h : m_hWnds) {
    BorderWnd *w = Strip(h);
    if (w->strip.IsEmpty()) continue;  // an empty strip stays an invisible, zero-sized window
    w->setGeometry(w->strip.left + o.x(), w->strip.top + o.y(), w->strip.Width(),
                   w->strip.Height());
    w->show();
    w->raise();
  }
  m_nBlinkLimit = 0;
  m_nBlinkCount = 0;
  m_bRising = FALSE;
  m_nAlpha = 220;
  m_bActive = TRUE;
  Strip(m_hWnds[0])->SetTimer(reinterpret_cast<UINT_PTR>(this), kBlinkTickMs);
  return true;
}

void CHighlightBorder::Hide() {
  if (!m_bActive) return;
  if (BorderWnd *first = Strip(m_hWnds[0])) first->KillTimer(reinterpret_cast<UINT_PTR>(this));
  // Hide is also reached from the first window's own timer tick: the windows vanish now and are
  // deleted once that tick has returned.
  for (HWND &h : m_hWnds) {
    if (BorderWnd *w = Strip(h)) {
      w->hide();
      w->deleteLater();
    }
    h = nullptr;
  }
  m_bActive = FALSE;
}

void CHighlightBorder::SetAlpha(BYTE alpha) {
  for (HWND h : m_hWnds)
    if (BorderWnd *w = Strip(h)) w->setWindowOpacity(alpha / 255.0);
  // The opacity is a window property that the toolkit only queues; sent with the next other
  // traffic, the 60 ms steps would reach the compositor in bursts, about once a second.
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (xcb_connection_t *c = x11 ? x11->connection() : nullptr) xcb_flush(c);
}

RECT CHighlightBorder::GetStripRect(int i) const {
  if (!m_bActive || i < 0 || i > 3) return RECT{};
  const BorderWnd *w = Strip(m_hWnds[i]);
  return w ? w->strip : RECT{};
}

LRESULT HighlightBorderWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  (void)hwnd;
  if (message != kWmTimer) return 0;
  auto *b = reinterpret_cast<CHighlightBorder *>(wParam);
  int alpha = b->m_nAlpha;
  if (b->m_bRising) {
    if (alpha < 210) {
      alpha += 10;
    } else {
      alpha = 220;
      b->m_bRising = FALSE;
    }
  } else if (alpha > 10) {
    alpha -= 10;
  } else {
    // The bottom of a blink.
    alpha = 0;
    b->m_bRising = TRUE;
    ++b->m_nBlinkCount;
    if (b->m_nBlinkLimit > 0 && b->m_nBlinkCount >= b->m_nBlinkLimit) {
      b->m_nAlpha = BYTE(alpha);
      b->Hide();
      return 0;
    }
    // Other topmost windows may have come up meanwhile: put the strips back on top.
    for (HWND h : b->m_hWnds)
      if (QWidget *w = fw::WidgetFromHandle(h); w && w->isVisible()) w->raise();
  }
  b->m_nAlpha = BYTE(alpha);
  b->SetAlpha(b->m_nAlpha);
  return 0;
}
