#pragma once
// The "Highlight Cursor" page of the Preferences dialog (template 165). Its controls and their options
// come with the effect pages' own work; until then the page is empty and collects nothing.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageHighlight : public CSettingsPage {
 public:
  CPageHighlight() : CSettingsPage(165) {}
};
