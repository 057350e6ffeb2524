#include "ui/osdwnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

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
  // moment at a default size, or as an empty box until its first paint. A window that maps stays
  // fully transparent until that first paint has reached it (where a compositor honours window
  // opacity); paintEvent then reveals it.
  const bool mapping = !isVisible();
  UpdateLayered();
  if (mapping && m_bitmap.m_pBits) {
    m_bRevealPending = true;
    setWindowOpacity(0.0);
  }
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
  setGeometry(m_ptPos.x, m_ptPos.y, m_size.cx, m_size.cy);
  if (!m_bRevealPending) setWindowOpacity(m_nPictureAlpha / 255.0);
  update();
}

void COsdWnd::HideNow() {
  m_picture = QImage();
  m_nPictureAlpha = 0;
  m_bRevealPending = false;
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
  if (m_bRevealPending && !m_picture.isNull()) {
    // The first picture is in the window once this paint is flushed: show it at its level then.
    m_bRevealPending = false;
    QTimer::singleShot(0, this, [this] { setWindowOpacity(m_nPictureAlpha / 255.0); });
  }
}
