#pragma once
// CColorButton: a colour swatch bound to a template push button. It paints its colour inside a
// black one-pixel frame (no pressed, hot, focus or disabled look) and shows the hand pointer; its
// owner calls ChooseColor when it is clicked. Every swatch of the process offers the same sixteen
// custom colours, white at start and never saved.
//
// User-interface thread only (the custom colours too, without a lock).
#include "platform/framework/button.h"

class CColorButton : public fw::OwnerDrawButton {
 public:
  explicit CColorButton(QWidget *parent = nullptr);

  void PreSubclassWindow() override;
  void DrawItem(QPainter &painter, const fw::DrawItemInfo &info) override;

  // The colour dialog on m_crColor with the shared custom colours; TRUE when the user confirmed,
  // and the swatch then shows the new colour.
  BOOL ChooseColor();
  // Sets the colour and repaints.
  void SetColor(COLORREF color);

  COLORREF m_crColor = 0xFFFFFF;
  static COLORREF s_crCustomColors[16];
};
