#include "util/outlinetext.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

int StringFormat::QtFlags() const {
  int f = 0;
  switch (alignment) {
    case Near: f |= Qt::AlignLeft; break;
    case Center: f |= Qt::AlignHCenter; break;
    case Far: f |= Qt::AlignRight; break;
  }
  switch (lineAlignment) {
    case Near: f |= Qt::AlignTop; break;
    case Center: f |= Qt::AlignVCenter; break;
    case Far: f |= Qt::AlignBottom; break;
  }
  if (!(flags & NoWrap)) f |= Qt::TextWordWrap;
  if (flags & NoClip) f |= Qt::TextDontClip;
  if (flags & MeasureTrailingSpaces) f |= Qt::TextIncludeTrailingSpaces;
  return f;
}

COutlineText::~COutlineText() {
  delete m_pFormat;
  delete m_pFont;
}

BOOL COutlineText::SetFont(QFont *font) {
  delete m_pFormat;
  m_pFormat = nullptr;
  delete m_pFont;
  m_pFont = font;
  m_pFormat = new StringFormat(StringFormat::GenericTypographic());
  return m_pFont && m_pFormat;
}

void COutlineText::SetDefaultFormat() {
  if (!m_pFormat) return;
  m_pFormat->alignment = StringFormat::Near;
  m_pFormat->lineAlignment = StringFormat::Near;
  m_pFormat->flags = StringFormat::NoWrap;
  m_pFormat->trimming = StringFormat::TrimmingNone;
}

BOOL COutlineText::Measure(QPainter *g, const QString &text, QSizeF *size) {
  if (!m_pFont || !m_pFormat || !g) return FALSE;
  const int savedFlags = m_pFormat->flags;
  m_pFormat->flags = savedFlags | StringFormat::MeasureTrailingSpaces;
  // Measure against the painter's device, so its resolution applies to point-sized fonts.
  QPaintDevice *device = g->device();
  const QFontMetricsF metrics = device ? QFontMetricsF(*m_pFont, device) : QFontMetricsF(*m_pFont);
  // An empty layout rectangle has no width to wrap at: the text is measured as one line.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 0, 0), m_pFormat->QtFlags() & ~Qt::TextWordWrap, text);
  m_pFormat->flags = savedFlags;
  if (size) {
    const qreal extra = 2.0 * m_nOutlineWidth + m_nShadowOffset;
    *size = QSizeF(bounds.width() + extra, bounds.height() + extra);
  }
  return TRUE;
}

BOOL COutlineText::Draw(QPainter *g, const QString &text, const RECT *layout) {
  if (!g || !layout || !m_pFont || !m_pFormat) return TRUE;
  // layout holds left, top, width, height (not right and bottom).
  const qreal x = layout->left, y = layout->top, w = layout->right, h = layout->bottom;
  const int flags = m_pFormat->QtFlags();
  g->save();
  g->setFont(*m_pFont);
  g->setBrush(Qt::NoBrush);
  auto pass = [&](const QBrush &brush, qreal dx, qreal dy) {
    // Text is painted with the pen's brush.
    g->setPen(QPen(brush, 0));
    g->drawText(QRectF(x + dx, y + dy, w, h), flags, text);
  };

  if (m_nShadowOffset != 0) {
    const int outline = m_nOutlineWidth > 0 ? m_nOutlineWidth : 0;
    const qreal d = m_nShadowOffset > 0 ? m_nShadowOffset + outline + 0.5 : m_nShadowOffset - outline - 0.5;
    pass(QColor::fromRgba(m_crShadow), d, d);
  }
  if (m_nOutlineWidth > 0) {
    // The outline is always one pixel away diagonally; its width only switches it on.
    const QBrush outline(QColor::fromRgba(m_crOutline));
    pass(outline, -1, -1);
    pass(outline, +1, -1);
    pass(outline, -1, +1);
    pass(outline, +1, +1);
  }
  if (m_crTop == m_crBottom) {
    pass(QColor::fromRgba(m_crTop), 0, 0);
  } else {
    // The gradient spans the layout rectangle, not the glyphs, and repeats beyond it.
    QLinearGradient gradient(QPointF(0, y), QPointF(0, y + h));
    gradient.setColorAt(0, QColor::fromRgba(m_crTop));
    gradient.setColorAt(1, QColor::fromRgba(m_crBottom));
    gradient.setSpread(QGradient::RepeatSpread);
    pass(QBrush(gradient), 0, 0);
  }
  g->restore();
  return TRUE;
}
