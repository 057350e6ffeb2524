#pragma once
// CColorPicker: an eyedropper bound to a template push button. While the left button is held
// down on it, it grabs the pointer with the eyedropper cursor and, on every move, reads the screen
// pixel under the pointer and posts WM_COLOR_PICKED (wParam = its id, lParam = the COLORREF) to
// its parent. Any pixel of any monitor can be picked, also outside the program's windows.
//
// The grab is released on button up and whenever the eyedropper is hidden or destroyed (a dialog
// closed with Esc mid-drag), so the pointer is never left grabbed. A grab lost to another client
// does not end picking: moves still delivered to the button keep posting until the next button up.
// A pixel that cannot be read is not posted.
//
// User-interface thread only.
#include "platform/framework/button.h"

constexpr UINT WM_COLOR_PICKED = 0x0400 + 0x78;

class CColorPicker : public fw::OwnerDrawButton {
 public:
  explicit CColorPicker(QWidget *parent = nullptr);
  ~CColorPicker() override;

  void PreSubclassWindow() override;
  void DrawItem(QPainter &painter, const fw::DrawItemInfo &info) override;

  HICON m_hIcon = nullptr;
  HCURSOR m_hCursor = nullptr;
  BOOL m_bPicking = FALSE;

 protected:
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void hideEvent(QHideEvent *e) override;

 private:
  void EndGrab();
};
