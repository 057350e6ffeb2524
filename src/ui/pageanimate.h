#pragma once
// The "Animate Clicks" page of the Preferences dialog (template 166). Its controls and their options
// come with the effect pages' own work; until then the page is empty and collects nothing.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageAnimate : public CSettingsPage {
 public:
  CPageAnimate() : CSettingsPage(166) {}
};
