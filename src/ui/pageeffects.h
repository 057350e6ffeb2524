#pragma once
// The "Effects" page of the Preferences dialog (template 163): whether the record pane's effect
// switches are remembered or start from four defaults. The value is only stored with the options;
// nothing applies it. User-interface thread only.
#include "ui/settingspage.h"

class CPageEffects : public CSettingsPage {
 public:
  CPageEffects();

  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  void Apply() override;
  // The four boxes are enabled exactly when "Use the following defaults:" is checked.
  void OnDefaultsRadio();
};
