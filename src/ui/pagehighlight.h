#pragma once
// The "Highlight Cursor" page of the Preferences dialog (template 165): size, opacity and colour
// of the disc under the pointer. User-interface thread only.
#include "ui/colorbutton.h"
#include "ui/colorpicker.h"
#include "ui/settingspage.h"

class CPageHighlight : public CSettingsPage {
 public:
  CPageHighlight();

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void OnHScroll(UINT code, UINT pos, QWidget *control) override;
  LRESULT OnColorPicked(WPARAM id, LPARAM color);
  void Apply() override;

  CColorButton m_btnColor;
  CColorPicker m_btnPicker;
};
