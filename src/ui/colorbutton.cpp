/*
 * The colour swatch: DrawItem fills the item rectangle with m_crColor, and ChooseColor runs the
 * colour dialog seeded with that colour and stores the result through SetColor.
 */
#include "ui/colorbutton.h"

#include "platform/framework/colordialog.h"
#include "platform/framework/icons.h"

#include <QPainter>

// One array for the whole process, handed to every swatch's dialog; it starts as sixteen whites
// and lives only in memory.
COLORREF CColorButton::s_crCustomColors[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                               0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                               0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

CColorButton::CColorButton(QWidget *parent) : fw::OwnerDrawButton(parent) {
  setCursor(fw::LoadCursorImage(fw::IDC_HAND));
  setAttribute(Qt::WA_OpaquePaintEvent);  // paints every pixel itself: nothing erased first
}

// The template's caption is cleared; the swatch shows only its colour.
void CColorButton::PreSubclassWindow() { setText(QString()); }

void CColorButton::DrawItem(QPainter &p, const fw::DrawItemInfo &info) {
  const QRect r = info.rcItem;
  // COLORREF holds red in the low byte, read out by GetRValue and the others; e.g. 0x0000FF is
  // pure red.
  p.fillRect(r, QColor(GetRValue(m_crColor), GetGValue(m_crColor), GetBValue(m_crColor)));
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // A rectangle drawn with a 1-px pen covers one pixel more than its width and height, so it is
  // shrunk by one on the right and bottom to keep the frame inside r.
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

BOOL CColorButton::ChooseColor() {
  fw::ColorDialog dlg(m_crColor, fw::CC_RGBINIT | fw::CC_FULLOPEN, parentWidget(), s_crCustomColors);
  // On cancel, the colour and the swatch stay as they were.
  if (dlg.DoModal() != platform::IDOK) return FALSE;
  SetColor(dlg.GetColor());
  return TRUE;
}

void CColorButton::SetColor(COLORREF color) {
  m_crColor = color;
  update();
}
