#pragma once
// Toolbar controls of the pop-up kind that draw the drop-down glyph (icon 144, 145 when disabled)
// in their bottom-right corner, so that a button which opens a pop-up looks unlike the others.
// CCustomPopupControl: a tool button showing its icon only that opens its pop-up when pressed.
// CCustomColorControl: the same with a colour swatch in place of the icon (an owner's colour
// button; the program itself makes none).
//
// The record pane's Region button is the toolkit's pop-up button (fw::ToolBar::SetControlPopup),
// which draws the same glyph through fw::DrawDropDownGlyph.
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QToolButton>

class CCustomPopupControl : public QToolButton {
 public:
  explicit CCustomPopupControl(QWidget *parent = nullptr);

  // A new control of the same class with this one's command id, icon, texts, state and pop-up
  // (the pop-up's items are shared only when `recursive`).
  virtual CCustomPopupControl *Clone(BOOL recursive) const;
  // The glyph at the control's bottom-right corner, enabled or disabled as the control is.
  virtual void DrawDropDownGlyph(QPainter &painter);

  UINT GetID() const { return m_nID; }
  void SetID(UINT id) { m_nID = id; }

 protected:
  virtual CCustomPopupControl *CreateObject() const { return new CCustomPopupControl; }
  void paintEvent(QPaintEvent *e) override;

 private:
  UINT m_nID = 0;
};

class CCustomColorControl : public CCustomPopupControl {
 public:
  explicit CCustomColorControl(QWidget *parent = nullptr) : CCustomPopupControl(parent) {}

  // The clone starts with colour 0: the colour is not part of what a copy takes.
  CCustomPopupControl *Clone(BOOL recursive) const override;
  // The swatch: the icon size less 6 pixels each way, centred in the control.
  QRect SwatchRect() const;

  COLORREF m_clrColor = 0;  // shown in the swatch; 0xFFFFFFFF (-1) means no colour

 protected:
  CCustomPopupControl *CreateObject() const override { return new CCustomColorControl; }
  void paintEvent(QPaintEvent *e) override;
};
