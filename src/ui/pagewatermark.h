#pragma once
// The "Watermark" page of the Preferences dialog (template 167). Its controls and their options
// come with the effect pages' own work; until then the page is empty and collects nothing.
// User-interface thread only.
#include "ui/settingspage.h"

class CPageWatermark : public CSettingsPage {
 public:
  CPageWatermark() : CSettingsPage(167) {}
};
