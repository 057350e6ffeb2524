#include "engine/videoeffects.h"

#include "app/vorlixapp.h"
#include "engine/deskdup.h"
#include "platform/base/mathutil.h"
#include "util/alphablur.h"
#include "util/outlinetext.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// x / 255 rounded down for 0 <= x <= 255 * 255.
inline unsigned Div255(unsigned x) { return (x + (x >> 8) + 1) >> 8; }

// A painter set up as every effect picture is drawn: transparent start, source-over, smooth edges.
bool BeginEffectPainter(QPainter &painter, CDirectBitmap &bitmap) {
  bitmap.m_hBitmap.fill(0);
  if (!painter.begin(&bitmap.m_hBitmap)) return false;
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::Antialiasing, true);
  return true;
}

// Index of the ring frame shown timeMs after a press at pressMs (both on the recording's clock):
// frames advance at the frame rate, and a frame half a frame period into the animation already
// shows frame 1. A frame not after the press shows frame 0. Computed in 64 bits, so a press long
// ago never wraps around into a small index again.
std::uint64_t RingIndex(UINT timeMs, DWORD pressMs, UINT fps) {
  if (timeMs <= pressMs) return 0;
  return (std::uint64_t(500 / fps) + (timeMs - pressMs)) * fps / 1000;
}

// The screen's vertical logical resolution, dots per inch (96 without a screen).
int ScreenDpiY() {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const int dpi = int(std::lround(screen->logicalDotsPerInchY()));
    if (dpi > 0) return dpi;
  }
  return 96;
}

}  // namespace

CVideoEffects::~CVideoEffects() { Free(); }

void CVideoEffects::Free() {
  m_clickTracker.Stop();
  m_arrLeftRing.clear();
  m_arrRightRing.clear();
  m_bmpHighlight.Destroy();
  m_bmpWatermark.Destroy();
}

void CVideoEffects::Prepare() {
  // A copy: the Preferences dialog may rewrite the options (strings too) meanwhile.
  const EFFECT_SETTINGS fx = theApp.m_effects.Snapshot();
  const DWORD effects = fx.nEffects.load();

  // Highlight disc under the pointer.
  m_bmpHighlight.Destroy();
  if ((effects & EFFECT_HIGHLIGHT) && (effects & EFFECT_CURSOR)) {
    const int side = fx.nCursorZoom * 32 + fx.nHlSize - 30;
    if (side > 2 && m_bmpHighlight.Create(side, side)) {
      QPainter painter;
      if (BeginEffectPainter(painter, m_bmpHighlight)) {
        const int alpha = fx.nHlOpacity * 255 / 100;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(GetRValue(fx.crHlColor), GetGValue(fx.crHlColor), GetBValue(fx.crHlColor),
                                std::clamp(alpha, 0, 255)));
        painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
      }
    }
  }

  // Click rings: n frames per button, from a small opaque ring to a wide faint one.
  m_arrLeftRing.clear();
  m_arrRightRing.clear();
  if (effects & EFFECT_CLICKS) {
    float pen = float(fx.nCursorZoom + 2);
    if (fx.nAniSize >= 56) pen += 1;
    if (fx.nAniSize >= 92) pen += 2;
    const int frames = int((theApp.m_nRecFPS + 1) / 2);
    const int divisor = frames <= 2 ? 1 : frames - 1;
    const int side = fx.nAniSize + 6;
    // With the smallest sizes and a large pointer scale the span would be negative; the rings then
    // keep the smallest diameter, which always fits the picture.
    const int span = std::max(0, fx.nAniSize - int(pen) - 6);
    for (int i = 0; i < frames && side > 0; ++i) {
      const int diameter = (i * span) / divisor + 4;
      const BYTE alpha = BYTE(255 - (255 / frames) * i);
      for (int button = 0; button < 2; ++button) {
        const COLORREF color = button == 0 ? fx.crLbColor : fx.crRbColor;
        auto bitmap = std::make_unique<CDirectBitmap>();
        if (!bitmap->Create(side, side)) continue;
        {
          QPainter painter;
          if (!BeginEffectPainter(painter, *bitmap)) continue;
          const QColor penColor(GetRValue(color), GetGValue(color), GetBValue(color), alpha);
          const int at = (side - diameter) / 2;
          if (pen >= float(diameter)) {
            // A pen at least as wide as the circle covers its inside too: the stroke is the disc
            // out to its outer edge (a stroke this wide would otherwise leave a hole).
            const qreal outer = diameter + pen;
            const qreal from = at - pen / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(penColor);
            painter.drawEllipse(QRectF(from, from, outer, outer));
          } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(penColor, pen));
            painter.drawEllipse(QRectF(at, at, diameter, diameter));
          }
        }
        const DWORD rgb = DWORD(GetRValue(color)) << 16 | DWORD(GetGValue(color)) << 8 | GetBValue(color);
        BlurAlphaChannel(bitmap->m_pBits, side, side, rgb);
        (button == 0 ? m_arrLeftRing : m_arrRightRing).push_back(std::move(bitmap));
      }
    }
  }

  // Watermark picture with its opacity applied once.
  m_bmpWatermark.Destroy();
  if (effects & EFFECT_WATERMARK) {
    QImage picture;
    if (fx.nStFlags & ST_TEXT)
      picture = CreateWatermarkTextBitmap(fx);
    else if (!fx.strStFile.isEmpty() && QFileInfo(fx.strStFile).isFile())
      picture = QImage(fx.strStFile);  // a file that cannot be read gives a null image
    if (!picture.isNull()) picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (!picture.isNull() && m_bmpWatermark.Create(picture.width(), picture.height())) {
      const int w = picture.width(), h = picture.height();
      const unsigned k = unsigned(std::clamp(fx.nStOpacity * 255 / 100, 0, 255));
      for (int y = 0; y < h; ++y) {
        const BYTE *src = picture.constScanLine(y);
        BYTE *dst = m_bmpWatermark.m_pBits + std::size_t(y) * w * 4;
        if (fx.nStOpacity >= 100) {
          std::memcpy(dst, src, std::size_t(w) * 4);
        } else {
          // All four bytes scale alike, so the picture stays premultiplied.
          for (int i = 0; i < w * 4; ++i) dst[i] = BYTE(Div255(src[i] * k));
        }
      }
    }
  }
}

void CVideoEffects::Draw(BYTE *frame, int width, int height, UINT timeMs, const DESKDUP_CURSOR_INFO *cursor) {
  if (!frame || width <= 0 || height <= 0) return;
  const EFFECT_SETTINGS &fx = theApp.m_effects;
  const DWORD effects = fx.nEffects.load();
  const bool showPointer = (effects & EFFECT_CURSOR) && cursor && cursor->bVisible && cursor->bHasPixels;

  // 1. Highlight disc centred on the hot spot.
  if (showPointer && m_bmpHighlight.m_pBits) {
    const int x = cursor->ptPosition.x + cursor->shapeInfo.HotSpot.x - m_bmpHighlight.m_nWidth / 2;
    const int y = cursor->ptPosition.y + cursor->shapeInfo.HotSpot.y - m_bmpHighlight.m_nHeight / 2;
    if (m_pUndo) m_pUndo->Save(frame, width, height, x, y, m_bmpHighlight.m_nWidth, m_bmpHighlight.m_nHeight);
    AlphaBlendBitmap(frame, width, height, m_bmpHighlight.m_pBits, m_bmpHighlight.m_nWidth,
                     m_bmpHighlight.m_nHeight, x, y);
  }

  // 2. At most one click ring: the right button's while its animation runs, else the left's.
  const UINT fps = theApp.m_nRecFPS;
  if ((effects & EFFECT_CURSOR) && (effects & EFFECT_CLICKS) && fps > 0) {
    const CDirectBitmap *ring = nullptr;
    const DWORD right = g_nRightClickTime.load(std::memory_order_relaxed);
    if (right != 0) {
      const std::uint64_t i = RingIndex(timeMs, right, fps);
      if (i < m_arrRightRing.size()) ring = m_arrRightRing[i].get();
    }
    if (!ring) {
      const DWORD left = g_nLeftClickTime.load(std::memory_order_relaxed);
      if (left != 0) {
        const std::uint64_t i = RingIndex(timeMs, left, fps);
        if (i < m_arrLeftRing.size()) ring = m_arrLeftRing[i].get();
      }
    }
    if (ring) {
      // The press position is on the screen; the frame shows the record rectangle.
      const POINT at = g_ptClick.Load();
      const RECT &rc = theApp.m_rcRecord;
      if (m_pUndo)
        m_pUndo->Save(frame, width, height, at.x - ring->m_nWidth / 2 - rc.left, at.y - ring->m_nHeight / 2 - rc.top,
                      ring->m_nWidth, ring->m_nHeight);
      AlphaBlendBitmap(frame, width, height, ring->m_pBits, ring->m_nWidth, ring->m_nHeight,
                       at.x - ring->m_nWidth / 2 - rc.left, at.y - ring->m_nHeight / 2 - rc.top);
    }
  }

  // 3. The pointer.
  if (showPointer) {
    if (m_pUndo) {
      // The whole shape buffer's extent, enlarged about the hot spot: never smaller than the drawing.
      const long long s = std::max(1, fx.nCursorZoom);
      const auto &si = cursor->shapeInfo;
      m_pUndo->Save(frame, width, height, cursor->ptPosition.x - (long long)si.HotSpot.x * (s - 1),
                    cursor->ptPosition.y - (long long)si.HotSpot.y * (s - 1), (long long)si.Width * s,
                    (long long)si.Height * s);
    }
    if (fx.nCursorZoom > 1)
      DrawPointerShapeScaled(frame, width, height, cursor, fx.nCursorZoom);
    else
      DrawPointerShape(frame, width, height, cursor);
  }

  // 4. Watermark at its anchor: left wins over right, top over bottom, none = centred.
  if (m_bmpWatermark.m_pBits) {
    const int ww = m_bmpWatermark.m_nWidth, wh = m_bmpWatermark.m_nHeight;
    const int o = fx.nStOffsetX;
    const DWORD st = fx.nStFlags;
    const int x = (st & ST_LEFT) ? o : (st & ST_RIGHT) ? width - ww - o : (width - ww) / 2;
    const int y = (st & ST_TOP) ? o : (st & ST_BOTTOM) ? height - wh - o : (height - wh) / 2;
    if (m_pUndo) m_pUndo->Save(frame, width, height, x, y, ww, wh);
    AlphaBlendBitmap(frame, width, height, m_bmpWatermark.m_pBits, ww, wh, x, y);
  }
}

void AlphaBlendBitmap(BYTE *dst, int dstWidth, int dstHeight, const BYTE *src, int srcWidth, int srcHeight,
                      int x, int y) {
  if (!dst || !src || srcWidth <= 0 || srcHeight <= 0) return;
  // Intersect (x, y, x + srcWidth, y + srcHeight) with the frame, in 64 bits so that far-off
  // positions cannot overflow.
  const long long left = std::max<long long>(x, 0), top = std::max<long long>(y, 0);
  const long long right = std::min<long long>((long long)x + srcWidth, dstWidth);
  const long long bottom = std::min<long long>((long long)y + srcHeight, dstHeight);
  if (left >= right || top >= bottom) return;
  const int cols = int(right - left);
  for (long long row = top; row < bottom; ++row) {
    const BYTE *s = src + ((std::size_t(row - y) * srcWidth) + std::size_t(left - x)) * 4;
    BYTE *d = dst + (std::size_t(row) * dstWidth + std::size_t(left)) * 4;
    for (int i = 0; i < cols; ++i, s += 4, d += 4) {
      const unsigned a = s[3];
      if (a == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;  // transparent: unchanged
      const unsigned inv = 255 - a;
      d[0] = BYTE(Div255(s[0] * 255u + d[0] * inv));
      d[1] = BYTE(Div255(s[1] * 255u + d[1] * inv));
      d[2] = BYTE(Div255(s[2] * 255u + d[2] * inv));
    }
  }
}

QImage CreateWatermarkTextBitmap() { return CreateWatermarkTextBitmap(theApp.m_effects.Snapshot()); }

QImage CreateWatermarkTextBitmap(const EFFECT_SETTINGS &fx) {
  if (fx.strStText.isEmpty()) return QImage();
  // Fonts need the application's font database.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return QImage();

  const int pixels = platform::MulDiv(fx.nStTextSize, ScreenDpiY(), 72);
  if (pixels <= 0) return QImage();
  // An unknown family falls back to the generic sans-serif face (fontconfig's substitution).
  auto *font = new QFont(fx.strStTextFont);
  font->setStyleHint(QFont::SansSerif);
  font->setPixelSize(pixels);
  font->setBold(fx.nStTextStyle & 1);
  font->setItalic(fx.nStTextStyle & 2);
  font->setUnderline(fx.nStTextStyle & 4);
  font->setStrikeOut(fx.nStTextStyle & 8);

  COutlineText text;
  text.SetFont(font);
  text.m_crTop = text.m_crBottom = 0xFF000000u | DWORD(GetRValue(fx.crStTextColor)) << 16 |
                                   DWORD(GetGValue(fx.crStTextColor)) << 8 | GetBValue(fx.crStTextColor);
  text.SetDefaultFormat();
  text.m_nShadowOffset = 0;
  text.m_crShadow = 0xFF000000u;

  QSizeF size;
  {
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&probe);
    if (!text.Measure(&painter, fx.strStText, &size)) return QImage();
  }
  if (size.width() <= 0 && size.height() <= 0) return QImage();
  const int w = int(size.width() + 1.5), h = int(size.height() + 1.5);
  QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return QImage();
  picture.fill(0);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const RECT layout{0, 0, w, h};  // left, top, width, height
    text.Draw(&painter, fx.strStText, &layout);
  }
  return picture;
}
