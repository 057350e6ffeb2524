#pragma once
// The "Animate Clicks" page of the Preferences dialog (template 166): colours of the left and
// right click rings and their size. User-interface thread only.
#include "ui/colorbutton.h"
#include "ui/colorpicker.h"
#include "ui/settingspage.h"

class CPageAnimate : public CSettingsPage {
 public:
  CPageAnimate();

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void OnHScroll(UINT code, UINT pos, QWidget *control) override;
  LRESULT OnColorPicked(WPARAM id, LPARAM color);
  void Apply() override;

  CColorButton m_btnLeftColor;
  CColorPicker m_btnLeftPicker;
  CColorButton m_btnRightColor;
  CColorPicker m_btnRightPicker;
};
