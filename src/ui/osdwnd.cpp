#include "ui/osdwnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr UINT kWmTimer = 0x0113;  // WM_TIMER
constexpr DWORD OSD_FADE_ON = 0x10000;
constexpr DWORD OSD_OWN_OPACITY = 0x100;
constexpr DWORD OSD_KEEP = 0x200;
constexpr DWORD OSD_CENTER_X = 0x2000;
constexpr DWORD OSD_CENTER_Y = 0x8000;
}  // namespace

COsdWnd::COsdWnd() : QWidget(nullptr), fw::Wnd(this) {}

COsdWnd::~COsdWnd() { DetachHandle(); }

BOOL COsdWnd::Create(QWidget *owner) {
  setParent(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                       Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint);
  setWindowTitle(QStringLiteral("OSD"));
  setObjectName(QStringLiteral("OSD"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
  setFocusPolicy(Qt::NoFocus);
  hide();
  return TRUE;
}

void COsdWnd::SetDefaultTextStyle() {
  auto *font = new QFont(QStringLiteral("Arial"));
  font->setBold(true);
  font->setPixelSize(360);
  m_text.SetFont(font);
  m_text.SetDefaultFormat();
  m_text.m_crTop = 0xFFFFFFFF;
  m_text.m_crBottom = 0xFFA0A0A0;
  m_text.m_nOutlineWidth = 1;
  m_text.m_crOutline = 0xCF222222;
  m_text.m_nShadowOffset = 1;
  m_text.m_crShadow = 0x2F000000;
}

int COsdWnd::FullLevel() const {
  return (m_nFlags & OSD_OWN_OPACITY) ? int(m_nFlags & 0xFF) << 8 : 0xFF00;
}

void COsdWnd::ShowText(const QString &text) {
  KillTimer(IDT_OSD_HOLD);
  KillTimer(IDT_OSD_FADE);
  // The frame's settings never switch a fade on, so the display goes straight to "shown".
  if (m_nState == 0) m_nLevel = FullLevel();
  m_strText = text;
  Render();
  // Placed and given its picture before it is shown: a window shown first would appear for a
  // moment at a default size, or as an empty box until its first paint.
  UpdateLayered();
  show();
  if (m_nState == 0) m_nState = 2;
  if (!(m_nFlags & OSD_KEEP)) SetTimer(IDT_OSD_HOLD, UINT(m_nHoldTime));
}

void COsdWnd::Render() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  QRect work = screen ? screen->availableGeometry() : QRect();
  if (work.isEmpty() && screen) work = screen->geometry();

  // Measure on a scratch device of screen resolution (the bitmap does not exist yet).
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QSizeF measured;
  {
    QPainter g(&scratch);
    if (!m_text.Measure(&g, m_strText, &measured)) return;
  }
  const int width = int(measured.width() + 0.5);
  const int height = int(measured.height() + 0.5);
  const int left = work.x(), right = work.x() + work.width();
  const int top = work.y(), bottom = work.y() + work.height();
  m_ptPos.x = (m_nFlags & OSD_CENTER_X) ? (left + right - width) / 2 : left;
  m_ptPos.y = (m_nFlags & OSD_CENTER_Y) ? (top + bottom - height) / 2 : top;
  m_size = SIZE{width, height};

  if (!m_bitmap.Create(width, height)) return;  // the window keeps its previous picture
  QPainter g;
  if (!m_bitmap.BeginPaint(g)) return;
  g.setRenderHint(QPainter::Antialiasing);
  g.setRenderHint(QPainter::TextAntialiasing);
  g.setCompositionMode(QPainter::CompositionMode_Source);
  g.fillRect(QRect(0, 0, width, height), Qt::transparent);
  g.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const RECT layout{0, 0, width, height};
  m_text.Draw(&g, m_strText, &layout);
  g.end();
}

void COsdWnd::UpdateLayered() {
  if (!m_bitmap.m_pBits) return;
  m_picture = m_bitmap.ToImage();
  m_nPictureAlpha = m_nLevel >> 8;
  SetNativeBackground();
  setGeometry(m_ptPos.x, m_ptPos.y, m_size.cx, m_size.cy);
  setWindowOpacity(m_nPictureAlpha / 255.0);
  update();
}

void COsdWnd::SetNativeBackground() {
  // The X server paints a window's background the moment it maps or grows, before the program
  // gets to paint: with the picture as that background, the display never shows an empty box.
  auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *c = x11 ? x11->connection() : nullptr;
  if (!c || m_picture.isNull()) return;
  const auto window = xcb_window_t(winId());
  xcb_get_geometry_reply_t *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geo) return;
  const uint8_t depth = geo->depth;
  free(geo);
  if (depth != 24 && depth != 32) return;
  // Premultiplied BGRA is what a 32-bit window shows; over black (a 24-bit window) it is the same.
  const QImage image = m_picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, depth, pixmap, window, uint16_t(w), uint16_t(h));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
  const int rowsPerRequest = std::max(1, int(maxBytes / uint32_t(image.bytesPerLine())));
  for (int y = 0; y < h; y += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, h - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(w), uint16_t(rows), 0, int16_t(y), 0, depth,
                  uint32_t(rows * image.bytesPerLine()), image.constScanLine(y));
  }
  xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);  // the window keeps its own reference
  xcb_flush(c);
}

void COsdWnd::HideNow() {
  m_picture = QImage();
  m_nPictureAlpha = 0;
  hide();
  m_nState = 0;
}

LRESULT COsdWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWmTimer) {
    OnTimer(UINT_PTR(wParam));
    return 0;
  }
  return fw::Wnd::OnMessage(msg, wParam, lParam);
}

void COsdWnd::OnTimer(UINT_PTR id) {
  if (id == IDT_OSD_HOLD) {
    KillTimer(IDT_OSD_HOLD);
    // The fade-out setting has no effect with the frame's values (its on-bit is clear): the
    // picture goes fully transparent and the window hides at once.
    (void)OSD_FADE_ON;
    m_nLevel = 0;
    UpdateLayered();
    HideNow();
    return;
  }
  fw::Wnd::OnTimer(id);
}

void COsdWnd::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  if (!m_picture.isNull()) p.drawImage(0, 0, m_picture);
}
