#pragma once
// A colour selector: a grid of colour swatches (the standard set of 40 colours, eight a row)
// with the current colour framed. Clicking a swatch makes it the current colour, closes the
// pop-up menus around the selector and sends WM_NOTIFY to the owner window (wParam the selector's
// id, lParam an NMCOLORSELECTOR with code CSN_SELCHANGE); the owner answers 1 when it took the colour.
// The content of a colour pop-up beside a "More Colors..." button (ColorPopup below).
//
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "platform/framework/control.h"

#include <QWidget>

#include <vector>

namespace fw {

constexpr UINT CSN_SELCHANGE = 100;  // WM_NOTIFY code: the user picked a colour

// The record a selector's WM_NOTIFY carries.
struct NMCOLORSELECTOR {
  NMHDR hdr;
  COLORREF color = 0;  // the picked colour
};

class ColorSelector : public QWidget {
 public:
  ColorSelector(UINT id, HWND owner, QWidget *parent = nullptr);

  UINT GetID() const { return m_id; }
  COLORREF GetColor() const { return m_color; }
  void SetColor(COLORREF color);
  // The swatch colours, row by row.
  static const std::vector<COLORREF> &StandardColors();
  // The swatch's rectangle, widget pixels (index into StandardColors).
  QRect SwatchRect(int index) const;
  // What a click on swatch `index` does; the owner's WM_NOTIFY result.
  LRESULT Select(int index);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;

 private:
  UINT m_id;
  HWND m_owner;
  COLORREF m_color = 0;
};

// A colour pop-up's content: a ColorSelector (`selectorId`) above a "More Colors..." button that
// runs command `moreColorsId` through the owner's routing after closing the menus. The button's
// caption is the string of `moreColorsId`.
QWidget *CreateColorPopup(UINT selectorId, UINT moreColorsId, COLORREF current, HWND owner);

}  // namespace fw
