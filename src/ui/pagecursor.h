#pragma once
// The "Show Cursor" page of the Preferences dialog (template 164). Its controls and their options
// come with the effect pages' own work; until then the page is empty and collects nothing.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageCursor : public CSettingsPage {
 public:
  CPageCursor() : CSettingsPage(164) {}
};
