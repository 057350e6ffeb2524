#include "document/timelinectrl.h"

#include "document/mfplayer2.h"
#include "document/vorlixview.h"
#include "platform/framework/dpi.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;  // 100 ns units in a second

RECT Intersect(const RECT &a, const RECT &b) {
  RECT r;
  IntersectRect(&r, a, b);
  return r;
}

}  // namespace

CTimelineCtrl::CTimelineCtrl(QWidget *parent) : QWidget(parent), fw::Wnd(this), m_font(fw::GetMessageFont()) {
  setObjectName(QStringLiteral("timelinectrl"));
  // The back buffer covers every pixel: no background erase before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button set the hover cursor over the markers.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // A right click moves the caret; it never opens a context menu (not even the parent's).
  setContextMenuPolicy(Qt::PreventContextMenu);
  setCursor(Qt::ArrowCursor);
}

CTimelineCtrl::~CTimelineCtrl() { m_bitmap.Destroy(); }

ULONGLONG CTimelineCtrl::FrameToTime(ULONGLONG frame, UINT fps) {
  return (frame * kTicksPerSecond + fps / 2) / fps;
}

LONGLONG CTimelineCtrl::TimeToFrame(LONGLONG time100ns, LONGLONG fps) {
  return (time100ns * fps + LONGLONG(kTicksPerSecond / 2)) / LONGLONG(kTicksPerSecond);
}

UINT CTimelineCtrl::FrameToColumn(UINT frame, int width, UINT frames) {
  return UINT(ULONGLONG(UINT(width - 1)) * frame / frames);
}

UINT CTimelineCtrl::FrameFromColumn(int x, int width, UINT frames) {
  const UINT span = UINT(width - 1);
  // Half a frame's width first, so that a click selects the nearest frame; with fewer pixels
  // than frames the half step is 0.
  LONGLONG xp = LONGLONG(x) + (span / frames) / 2;
  if (xp <= 0) xp = 0;
  if (xp >= LONGLONG(span)) xp = span;
  return UINT(ULONGLONG(frames) * ULONGLONG(xp) / span);
}

QString CTimelineCtrl::FormatLabel(UINT t) {
  if (t >= 3600) return QString::asprintf("%u:%u:%u", t / 3600, t / 60 % 60, t % 60);
  if (t >= 60) return QString::asprintf("%u:%u", t / 60, t % 60);
  return QString::asprintf("%u", t);
}

void CTimelineCtrl::SetRange(UINT frames, UINT fps, UINT position, UINT start, UINT end) {
  m_nFrames = fps == 0 ? 0 : frames;
  m_nFps = fps;
  m_nPosition = std::min(position, m_nFrames);
  m_nStartPoint = start;
  m_nEndPoint = end;
  Redraw();
}

void CTimelineCtrl::PushTrimPoints() {
  if (!m_pView) return;
  const UINT n = m_nFrames;
  m_pView->m_llStartPoint =
      (m_nStartPoint >= 1 && m_nStartPoint <= n) ? LONGLONG(FrameToTime(m_nStartPoint, m_nFps)) : 0;
  // An end marker on the last frame is no end point.
  m_pView->m_llEndPoint =
      (n >= 1 && m_nEndPoint >= 1 && m_nEndPoint <= n - 1) ? LONGLONG(FrameToTime(m_nEndPoint, m_nFps)) : 0;
}

void CTimelineCtrl::SetStartPoint(UINT frame) {
  if (frame > m_nFrames) frame = 0;
  if (frame >= m_nEndPoint) m_nEndPoint = m_nFrames;
  m_nStartPoint = frame;
  PushTrimPoints();
  Redraw();
}

void CTimelineCtrl::SetEndPoint(UINT frame) {
  frame = std::min(frame, m_nFrames);
  if (frame <= m_nStartPoint) m_nStartPoint = 0;
  m_nEndPoint = frame;
  PushTrimPoints();
  Redraw();
}

void CTimelineCtrl::Redraw() {
  if (m_nFrames == 0) {
    // Nothing to show: no buffer; the hit rectangles keep their last values.
    m_bitmap.Destroy();
    Invalidate(rect());
    return;
  }
  const int cw = width(), ch = height();
  if (m_bitmap.m_nWidth != cw || m_bitmap.m_nHeight != ch || !HasBackBuffer()) {
    m_bitmap.Destroy();
    m_bitmap.Create(cw, ch);
  }
  ++m_nRenderCount;
  const RECT client{0, 0, cw, ch};
  const UINT n = m_nFrames;
  const int w = m_bitmap.m_nWidth, h = m_bitmap.m_nHeight;
  // Opaque background (alpha 0xFF): a transparent pixel would paint nothing.
  m_bitmap.Fill(0xFF000000u | (m_crBack & 0xFFFFFF), nullptr);

  if (HasBackBuffer()) {
    QPainter painter;
    if (m_bitmap.BeginPaint(painter)) {
      const QColor text(GetRValue(m_crText), GetGValue(m_crText), GetBValue(m_crText));
      painter.setFont(m_font);
      painter.setPen(text);
      const int a = h / 5;
      // Label interval: the first of these whose labels stand at least 100 px apart.
      static const UINT kSeconds[] = {1, 5, 10, 20, 30, 60, 300, 600, 1200, 1800, 3600};
      ULONGLONG label = 0, step = 0;
      for (UINT s : kSeconds) {
        if (ULONGLONG(w - 1) * s * m_nFps / n > 99) {
          label = ULONGLONG(s) * m_nFps;
          if (s == 5)
            step = std::max<ULONGLONG>(1, label / 5);
          else
            step = label < 20 ? 1 : label / 10;
          break;
        }
      }
      if (label == 0) {
        // No interval fits: a labelled tick at frame 0 and a short one at the last frame.
        label = ULONGLONG(n) * 10;
        step = n;
      }
      const QFontMetrics fm(m_font);
      const int labelTop = 2 * a + fw::ScaleY(1);
      for (ULONGLONG c = 0; c <= n; c += step) {
        const int x = int(ULONGLONG(w - 1) * c / n);
        const bool labelled = c % label == 0;
        // A vertical line without its end point: exactly a (or 2a) pixels.
        painter.fillRect(QRect(x, 0, 1, labelled ? 2 * a : a), text);
        if (!labelled) continue;
        const QString s = FormatLabel(UINT(c / m_nFps));
        const int tw = fm.horizontalAdvance(s);
        const int left = x - tw / 2 + 1;
        const int right = left + tw;
        // A label that would touch either edge is left out (so frame 0's never shows).
        if (left > 0 && right < w)
          painter.drawText(QRect(left, labelTop, tw, std::max(0, h - labelTop)),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
      }
      painter.end();
    }

    // Markers: everything outside [xs, xe] darkened, a light bar c pixels wide just outside each
    // end of the range. Columns are signed: a marker at an end of the strip lies outside it.
    const int c = fw::ScaleX(7) / 2;
    const int xs = int(FrameToColumn(m_nStartPoint, w, n));
    const int xe = int(FrameToColumn(ShownEnd(), w, n));
    if (xs - c > 0) {
      const RECT left{0, 0, xs - c, h};
      m_bitmap.Darken(&left);
    }
    if (xe + c + 1 < w) {
      const RECT right{xe + c + 1, 0, w, h};
      m_bitmap.Darken(&right);
    }
    m_rcStartMarker = Intersect(RECT{xs - 2 * c, 0, xs + 2 * c + 1, h}, client);
    if (RECT r = Intersect(RECT{xs - c, 0, xs, h}, client); !r.IsEmpty()) m_bitmap.Lighten(&r);
    m_rcEndMarker = Intersect(RECT{xe - 2 * c, 0, xe + 2 * c + 1, h}, client);
    if (RECT r = Intersect(RECT{xe + 1, 0, xe + c + 1, h}, client); !r.IsEmpty()) m_bitmap.Lighten(&r);

    DrawCaret();
  }
  Invalidate(rect());
}

void CTimelineCtrl::Invalidate(const QRect &r) {
  m_rcLastInvalidated = r;
  update(r);
}

int CTimelineCtrl::DrawCaret() {
  if (!HasBackBuffer() || m_nFrames == 0) return -1;
  const int w = m_bitmap.m_nWidth;
  const int x = int(FrameToColumn(m_nPosition, w, m_nFrames));
  if (x < 0 || x >= w) return -1;
  const int c = fw::ScaleX(7) / 2;
  const RECT band{x - c, 0, x + c + 1, m_bitmap.m_nHeight};
  m_bitmap.Invert(&band);
  return x;
}

BOOL CTimelineCtrl::SetPosition(UINT frame, BOOL seek) {
  if (!HasBackBuffer()) return FALSE;
  frame = std::min(frame, m_nFrames);
  if (frame == m_nPosition) return FALSE;
  const int oldX = DrawCaret();  // erases the caret
  m_nPosition = frame;
  const int newX = DrawCaret();
  if (oldX != -1 && newX != -1) {
    const int left = std::max(std::min(oldX, newX) - fw::ScaleX(23), 0);
    const int right = std::min(std::max(oldX, newX) + fw::ScaleX(24), m_bitmap.m_nWidth);
    Invalidate(QRect(left, 0, right - left, height()));
  } else {
    Invalidate(rect());
  }
  if (seek && m_pView && m_pView->m_pPlayer && m_pView->m_bSeeking) {
    LONGLONG t = LONGLONG(FrameToTime(frame, m_nFps));
    // Never at or past the end: the player would end playback there.
    t = std::min(t, m_pView->m_llDuration - 1);
    m_pView->m_pPlayer->SetPosition(t);
    if (fw::WinApp *app = fw::AfxGetApp()) app->OnIdle(-1);
  }
  return TRUE;
}

void CTimelineCtrl::paintEvent(QPaintEvent *e) {
  QPainter p(this);
  if (!HasBackBuffer()) {
    p.fillRect(rect(), QColor(GetRValue(m_crBack), GetGValue(m_crBack), GetBValue(m_crBack)));
    return;
  }
  // Copy the update rectangle from the buffer; its rows are stored bottom-up.
  const QRect r = e->rect().intersected(QRect(0, 0, m_bitmap.m_nWidth, m_bitmap.m_nHeight));
  if (r.isEmpty()) return;
  const QRect memory(r.x(), m_bitmap.m_nHeight - 1 - r.bottom(), r.width(), r.height());
  p.drawImage(r.topLeft(), m_bitmap.m_hBitmap.copy(memory).mirrored(false, true));
}

void CTimelineCtrl::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  Redraw();
}

void CTimelineCtrl::UpdateCursor(POINT pt) {
  const bool overMarker = PtInRect(m_rcStartMarker, pt) || PtInRect(m_rcEndMarker, pt);
  const bool sizing = m_nDragMode == 2 || m_nDragMode == 3 || (m_nDragMode == 0 && overMarker);
  setCursor(sizing ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void CTimelineCtrl::mousePressEvent(QMouseEvent *e) {
  const POINT pt{LONG(e->position().x()), LONG(e->position().y())};
  if (HasBackBuffer() && !MouseUsable()) return;  // too narrow to map columns to frames
  if (e->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    // The button press grabs the mouse for this widget until release (the capture).
    constexpr UINT kOutOfRange = 0xFFFFFFFFu;
    if (PtInRect(m_rcStartMarker, pt)) {
      m_nDragMode = 2;
      SetStartPoint(HasBackBuffer() ? FrameAt(pt.x) : kOutOfRange);
    } else if (PtInRect(m_rcEndMarker, pt)) {
      m_nDragMode = 3;
      SetEndPoint(HasBackBuffer() ? FrameAt(pt.x) : kOutOfRange);
    } else {
      m_nDragMode = 1;
      if (m_pView) m_pView->SetSeeking(TRUE);
      if (HasBackBuffer()) SetPosition(FrameAt(pt.x), TRUE);
    }
  } else if (e->button() == Qt::RightButton) {
    // Moves the caret; the player follows only during a left-button seek drag.
    if (HasBackBuffer()) SetPosition(FrameAt(pt.x), TRUE);
  }
  UpdateCursor(pt);
}

void CTimelineCtrl::mouseMoveEvent(QMouseEvent *e) {
  const POINT pt{LONG(e->position().x()), LONG(e->position().y())};
  if (HasBackBuffer() && !MouseUsable()) return;
  // A drag whose button-up never came (released outside, grab lost) ends here.
  if (!(e->buttons() & Qt::LeftButton) && m_nDragMode != 0) m_nDragMode = 0;
  if (m_nDragMode == 1) {
    if (HasBackBuffer()) SetPosition(FrameAt(pt.x), TRUE);
  } else if (m_nDragMode == 2) {
    SetStartPoint(HasBackBuffer() ? FrameAt(pt.x) : 0xFFFFFFFFu);
  } else if (m_nDragMode == 3) {
    SetEndPoint(HasBackBuffer() ? FrameAt(pt.x) : 0xFFFFFFFFu);
  }
  UpdateCursor(pt);
}

void CTimelineCtrl::mouseReleaseEvent(QMouseEvent *e) {
  const POINT pt{LONG(e->position().x()), LONG(e->position().y())};
  if (e->button() == Qt::LeftButton) {
    // Always ends the drag, so that the view never stays in its seeking state.
    m_nDragMode = 0;
    if (m_pView) m_pView->SetSeeking(FALSE);
  }
  UpdateCursor(pt);
}

void CTimelineCtrl::mouseDoubleClickEvent(QMouseEvent *e) {
  // Not also a press: the press and release before it have acted already.
  const POINT pt{LONG(e->position().x()), LONG(e->position().y())};
  if (e->button() == Qt::LeftButton && MouseUsable()) {
    const UINT f = FrameAt(pt.x);
    const UINT end = ShownEnd();
    if (f > end)
      SetEndPoint(f);
    else if (f <= m_nStartPoint || f - m_nStartPoint < end - f)
      SetStartPoint(f);
    else
      SetEndPoint(f);
  }
  UpdateCursor(pt);
}
