#pragma once
// The "Effects" page of the Preferences dialog (template 163). Its controls and their options
// come with the effect pages' own work; until then the page is empty and collects nothing.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageEffects : public CSettingsPage {
 public:
  CPageEffects() : CSettingsPage(163) {}
};
