/*
 * An eyedropper button. Pressing the left button grabs the mouse with the eyedropper cursor. Each
 * move while it is held reads the screen pixel under the pointer and posts it to the parent as
 * WM_COLOR_PICKED. Releasing the button or hiding the widget ends the grab. The icon and cursor
 * are loaded in the constructor and freed in the destructor, after any grab is released.
 */
#include "ui/colorpicker.h"

#include "platform/framework/icons.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/wnd.h"
#include "platform/screen/screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

CColorPicker::CColorPicker(QWidget *parent) : fw::OwnerDrawButton(parent) {
  m_hIcon = fw::LoadIconResource(fw::IDI_EYEDROPPER, fw::SmallIconSize());
  m_hCursor = fw::LoadCursorResource(fw::IDC_EYEDROPPER);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CColorPicker::~CColorPicker() {
  EndGrab();
  fw::DestroyIcon(m_hIcon);
  fw::DestroyCursor(m_hCursor);
}

void CColorPicker::PreSubclassWindow() { setText(QString()); }

void CColorPicker::DrawItem(QPainter &p, const fw::DrawItemInfo &info) {
  // The parent's background; a parent without one gives the button face.
  const QWidget *parent = parentWidget();
  // Filling with the parent's own background colour makes the button blend into the dialog.
  const QColor back = parent ? parent->palette().color(parent->backgroundRole())
                             : fw::SysColor(fw::COLOR_BTNFACE);
  p.fillRect(info.rcItem, back);
  if (info.itemState & fw::ODS_FOCUS) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = info.rcItem;
    o.backgroundColor = back;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
  const int size = fw::SmallIconSize();
  const QRect r = info.rcItem;
  // Centres the icon as left + (width - size) / 2 in a single division; e.g. left 10, width 24 and
  // a 16-px icon give x = (10 + 10 + 24 - 16) / 2 = 14.
  const int x = (r.left() + r.left() + r.width() - size) / 2;
  const int y = (r.top() + r.top() + r.height() - size) / 2;
  fw::IconFromHandle(m_hIcon).paint(&p, QRect(x, y, size, size));
}

void CColorPicker::mousePressEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton) {
    // Picking starts on the left button only; the base handler still runs for every button.
    m_bPicking = TRUE;
    grabMouse(fw::CursorFromHandle(m_hCursor));
  }
  fw::OwnerDrawButton::mousePressEvent(e);
}

void CColorPicker::mouseMoveEvent(QMouseEvent *e) {
  // The base handler runs first; moves while not picking go only to the button.
  fw::OwnerDrawButton::mouseMoveEvent(e);
  if (!m_bPicking) return;
  // The pointer's position from the server: screen pixels, whatever Qt's scaling.
  POINT pt;
  if (!platform::screen::GetCursorPos(&pt)) return;
  const COLORREF color = platform::screen::GetScreenPixel(pt);
  // An unreadable pixel would otherwise arrive as the colour 0xFFFFFFFF.
  if (color == platform::screen::CLR_INVALID) return;
  // Only a parent that is a fw::Wnd receives the colour. wParam carries the control id, so a
  // parent with several pickers can tell them apart, and lParam carries the COLORREF.
  if (auto *parent = dynamic_cast<fw::Wnd *>(parentWidget()))
    parent->PostMessage(WM_COLOR_PICKED, WPARAM(GetDlgCtrlID()), LPARAM(color));
}

void CColorPicker::mouseReleaseEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton) {
    // Only the left button's release ends picking; other buttons go straight to the base handler.
    m_bPicking = FALSE;
    EndGrab();
  }
  fw::OwnerDrawButton::mouseReleaseEvent(e);
}

void CColorPicker::hideEvent(QHideEvent *e) {
  // Hiding releases the grab, so a hidden widget does not keep the mouse.
  EndGrab();
  fw::OwnerDrawButton::hideEvent(e);
}

void CColorPicker::EndGrab() {
  // Releases the mouse only when this widget holds the grab, so calling it from the destructor or
  // on hide leaves another widget's grab alone.
  if (QWidget::mouseGrabber() == this) releaseMouse();
}
