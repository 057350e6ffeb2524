// CVorlixView: the four pictures, the fitting of the video into the client area, the recording
// clock, the status-bar panes and the pointer in full-screen playback.
#include "document/vorlixview.h"

#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "platform/base/resstrings.h"
#include "platform/framework/document.h"
#include "platform/framework/dpi.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"
#include "platform/framework/workspace.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"
#include "util/compatibledc.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <initializer_list>

using namespace platform::media;

namespace {

constexpr COLORREF kVideoFrameColor = 0x282828;
constexpr int kVideoMargin96 = 12;  // pixels on each side at 96 dpi
constexpr LONGLONG kOneHour100ns = 36000000000LL;

QRect ToQRect(const RECT &r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// A resource string used as a format: each "%u" or "%d" in turn takes the next number; nothing
// else in the text is interpreted (a language file's text is never handed to printf).
QString FormatNumbers(const QString &pattern, std::initializer_list<long long> values) {
  QString out;
  auto next = values.begin();
  for (int i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('%') && i + 1 < pattern.size() &&
        (pattern[i + 1] == QLatin1Char('u') || pattern[i + 1] == QLatin1Char('d')) && next != values.end()) {
      out += QString::number(*next++);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

QString TwoDigits(unsigned v) { return QString::asprintf("%02u", v); }

}  // namespace

// --- drawing ---------------------------------------------------------------------------------------

void CVorlixView::paintEvent(QPaintEvent *) {
  QPainter dc(this);
  OnDraw(dc);
}

void CVorlixView::OnDraw(QPainter &dc) {
  const QRect client = rect();
  const bool bigText = m_nState == STATE_RECORDING || m_nState == STATE_SAVING;
  const bool hint = !bigText && m_rcVideo.IsEmpty() && m_nState != STATE_PREVIEW && !theApp.m_bRecording &&
                    !HasDocumentFile();
  if (bigText || hint) {
    // Off screen, then one copy: the clock and the percentage change often and must not flicker.
    CCompatibleDC mem(client.width(), client.height());
    if (!mem.isActive()) return;
    fw::FillWorkspace(mem, QRegion(client));
    mem.setPen(fw::ToQColor(m_crText));
    mem.setBackgroundMode(Qt::TransparentMode);
    mem.setFont(bigText ? m_fontLarge : m_fontMedium);
    const QString text = bigText ? m_strStatus : platform::LoadResString(IDS_VIEW_HINT);
    mem.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
    mem.end();
    dc.drawImage(0, 0, mem.m_bitmap);
    return;
  }
  if (!m_rcVideo.IsEmpty()) {
    const QRect frame = ToQRect(m_rcVideo).adjusted(-1, -1, 1, 1);
    fw::FillWorkspace(dc, QRegion(client).subtracted(QRegion(frame)));
    dc.fillRect(frame, fw::ToQColor(kVideoFrameColor));
    return;
  }
  fw::FillWorkspace(dc, QRegion(client));
}

// --- video placement -------------------------------------------------------------------------------

void CVorlixView::resizeEvent(QResizeEvent *e) {
  fw::View::resizeEvent(e);
  UpdateVideoRect(width(), height());
}

RECT CVorlixView::FitVideo(SIZE sizeVideo, int cx, int cy, int nMargin) {
  const int margin = 2 * nMargin;
  int w = sizeVideo.cx, h = sizeVideo.cy;
  bool video = !(w < 1 || h < 1 || cx - margin < 1 || cy - margin < 1);
  if (video && (cx - margin < w || cy - margin < h)) {
    // In 32-bit floating point throughout: 1920 x 1080 into 976 x 676 is 976 x 549 this way,
    // one pixel less in double precision.
    float scale = std::min(float(cx - margin) / float(w), float(cy - margin) / float(h));
    scale = std::min(scale, 1.0f);
    const float fw = float(w) * scale;
    const float fh = float(h) * scale;
    w = int(fw);
    h = int(fh);
    video = w >= 1 && h >= 1;
  }
  if (!video) return RECT{};
  RECT r;
  r.left = (cx - w) / 2;
  r.top = (cy - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

void CVorlixView::UpdateVideoRect(int cx, int cy) {
  const RECT old = m_rcVideo;
  m_rcVideo = FitVideo(m_sizeVideo, cx, cy, theApp.m_bFullScreen ? 0 : fw::ScaleX(kVideoMargin96));
  const bool sameSize = m_rcVideo.Width() == old.Width() && m_rcVideo.Height() == old.Height();
  if (sameSize) {
    m_wndPlayer.move(m_rcVideo.left, m_rcVideo.top);
  } else {
    m_wndPlayer.setGeometry(ToQRect(m_rcVideo));
    if (m_pPlayer && m_pPlayer->m_pPlayer) m_pPlayer->m_pPlayer->UpdateVideo();
    // Once more when the player's own window has its new size too: a window that is hidden
    // meanwhile (full screen changes the frame's decorations) resizes its children only when it
    // is shown again, and a paused picture is converted for the size the player's window has.
    QMetaObject::invokeMethod(this, [this] {
      if (m_pPlayer && m_pPlayer->m_pPlayer) m_pPlayer->m_pPlayer->UpdateVideo();
    }, Qt::QueuedConnection);
  }
  update();
}

// --- recording clock and status ---------------------------------------------------------------------

void CVorlixView::OnRecordClockTimer() {
  ++m_nElapsed;
  const unsigned s = m_nElapsed;
  if (s >= 3600)
    m_strStatus = TwoDigits(s / 3600) + QLatin1Char(':') + TwoDigits(s / 60 % 60) + QLatin1Char(':') + TwoDigits(s % 60);
  else
    m_strStatus = TwoDigits(s / 60 % 60) + QLatin1Char(':') + TwoDigits(s % 60);
  if (fw::Document *doc = GetDocument()) doc->SetTitle(m_strStatus);
  if (isVisible()) update();
}

void CVorlixView::ResetStatus() {
  m_strStatus.clear();
  m_nState = STATE_IDLE;
  update();
}

void CVorlixView::OnUpdateIndicatorSize(CCmdUI *pCmdUI) {
  if (!m_pPlayer || m_sizeVideo.cx < 1 || m_sizeVideo.cy < 1) {
    pCmdUI->SetText(QString());
    return;
  }
  pCmdUI->SetText(FormatNumbers(platform::LoadResString(IDS_VIEW_VIDEO_INFO),
                                {(long long)UINT(m_sizeVideo.cx), (long long)UINT(m_sizeVideo.cy), m_nFps}));
}

void CVorlixView::OnUpdateIndicatorTime(CCmdUI *pCmdUI) {
  if (m_nState == STATE_PREVIEW) {
    pCmdUI->SetText(platform::LoadResString(IDS_VIEW_LIVE_PREVIEW));
    return;
  }
  PropVariantHolder value;
  if (!m_pPlayer || !m_pPlayer->m_pPlayer ||
      FAILED(m_pPlayer->m_pPlayer->GetPosition(MFP_POSITIONTYPE_100NS, &value)) || value.vt != VT_I8) {
    pCmdUI->SetText(QString());
    return;
  }
  const unsigned pos = unsigned(value.hVal / 10000000);
  const unsigned dur = unsigned(m_llDuration / 10000000);
  QString text;
  if (m_llDuration < kOneHour100ns) {
    text = TwoDigits(pos / 60 % 60) + QLatin1Char(':') + TwoDigits(pos % 60) + QStringLiteral(" / ") +
           TwoDigits(dur / 60 % 60) + QLatin1Char(':') + TwoDigits(dur % 60);
  } else {
    text = QString::number(pos / 3600) + QLatin1Char(':') + TwoDigits(pos / 60 % 60) + QLatin1Char(':') +
           TwoDigits(pos % 60) + QStringLiteral(" / ") + QString::number(dur / 3600) + QLatin1Char(':') +
           TwoDigits(dur / 60 % 60) + QLatin1Char(':') + TwoDigits(dur % 60);
  }
  pCmdUI->SetText(text);
}

// --- pointer and mouse -----------------------------------------------------------------------------

void CVorlixView::OnSetCursor() {
  if (theApp.m_bFullScreen && theApp.m_bControlsHidden)
    setCursor(Qt::BlankCursor);
  else
    unsetCursor();
}

void CVorlixView::mouseMoveEvent(QMouseEvent *e) {
  const QPoint p = e->position().toPoint();
  OnMouseMove(POINT{p.x(), p.y()});
  fw::View::mouseMoveEvent(e);
}

void CVorlixView::OnMouseMove(POINT pt) {
  if (theApp.m_bFullScreen && !(pt == m_ptLastMouse)) {
    if (auto *frame = dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd())) {
      if (frame->m_pFloatingTimeline && frame->m_pFloatingTimeline->isHidden()) {
        frame->m_pFloatingTimeline->show();
        theApp.m_bControlsHidden = FALSE;
      }
      frame->SetTimer(IDT_FULLSCREEN_AUTOHIDE, 1500);
    }
    m_ptLastMouse = pt;
  }
  OnSetCursor();
}

void CVorlixView::mouseDoubleClickEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton) OnLButtonDblClk();
  fw::View::mouseDoubleClickEvent(e);
}
