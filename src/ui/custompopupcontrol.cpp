/*
 * Tool buttons that open a pop-up when pressed and paint the drop-down glyph over their face after
 * the base painting. Clone goes through the virtual CreateObject, so a copy is always of the
 * original's own class, and the colour control reuses the base copy before resetting its colour.
 * The colour control paints its own face: the style's button without icon, text or menu arrow,
 * then the swatch from SwatchRect, then the glyph.
 */
#include "ui/custompopupcontrol.h"

#include "platform/framework/syscolors.h"
#include "platform/framework/toolbar.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

CCustomPopupControl::CCustomPopupControl(QWidget *parent) : QToolButton(parent) {
  // A button that opens its pop-up when pressed, showing its icon only.
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
}

CCustomPopupControl *CCustomPopupControl::Clone(BOOL recursive) const {
  // The virtual factory makes the copy of this object's class, created without a parent.
  CCustomPopupControl *copy = CreateObject();
  copy->m_nID = m_nID;
  copy->setIcon(icon());
  copy->setIconSize(iconSize());
  copy->setText(text());
  copy->setToolTip(toolTip());
  copy->setEnabled(isEnabled());
  copy->setCheckable(isCheckable());
  copy->setChecked(isChecked());
  copy->resize(size());
  // Only with `recursive` does the copy get a pop-up: a new menu owned by the copy that holds the
  // original menu's actions, so both menus trigger the same QAction objects.
  if (recursive && menu()) {
    auto *m = new QMenu(copy);
    m->addActions(menu()->actions());
    copy->setMenu(m);
  }
  return copy;
}

void CCustomPopupControl::DrawDropDownGlyph(QPainter &painter) { fw::DrawDropDownGlyph(painter, rect(), isEnabled()); }

void CCustomPopupControl::paintEvent(QPaintEvent *e) {
  QToolButton::paintEvent(e);
  QPainter p(this);
  DrawDropDownGlyph(p);
}

CCustomPopupControl *CCustomColorControl::Clone(BOOL recursive) const {
  // The cast holds because CCustomColorControl overrides CreateObject to make its own class.
  auto *copy = static_cast<CCustomColorControl *>(CCustomPopupControl::Clone(recursive));
  copy->m_clrColor = 0;
  return copy;
}

QRect CCustomColorControl::SwatchRect() const {
  const int w = iconSize().width() - 6, h = iconSize().height() - 6;
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void CCustomColorControl::paintEvent(QPaintEvent *) {
  // The button face as for any control, without its icon.
  QStylePainter sp(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  opt.icon = QIcon();
  opt.text.clear();
  // Without HasMenu the style draws no arrow of its own; the glyph drawn at the end stands for the
  // pop-up.
  opt.features &= ~QStyleOptionToolButton::HasMenu;
  sp.drawComplexControl(QStyle::CC_ToolButton, opt);
  sp.end();

  QPainter p(this);
  const QRect r = SwatchRect();
  COLORREF fill, border;
  if (!isEnabled()) {
    fill = 0xB4B4B4;
    border = 0xA0A0A0;
  } else if (m_clrColor == 0xFFFFFFFF) {
    fill = 0xFFFFFF;
    border = 0xA0A0A0;
  } else {
    fill = m_clrColor;
    border = 0x000000;
  }
  p.fillRect(r, fw::ToQColor(fill));
  p.setPen(QPen(fw::ToQColor(border), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));  // one pixel on each side, inside the swatch
  if (isEnabled() && m_clrColor == 0xFFFFFFFF) {
    // No colour: a red line across, from (left + 2, bottom - 3) to (right - 3, top + 2) with the
    // right and bottom edges exclusive.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    // Example: icon size 16x16 in a 24x22 control gives the swatch at (7,6), 10x10, so the line
    // runs from (9,13) to (14,8).
    p.setPen(QPen(QColor(255, 0, 0), 2));
    p.drawLine(QPoint(r.left() + 2, bottom - 3), QPoint(right - 3, r.top() + 2));
  }
  // Last, so the glyph lies over the swatch where they overlap.
  DrawDropDownGlyph(p);
}
