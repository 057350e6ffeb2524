#pragma once
// The "Show Cursor" page of the Preferences dialog (template 164): the pointer scale.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageCursor : public CSettingsPage {
 public:
  CPageCursor() : CSettingsPage(164) {}

  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void OnHScroll(UINT code, UINT pos, QWidget *control) override;
  void Apply() override;
};
