#pragma once
// The Output page of the Preferences (template 168): output folder, file-name pattern, frame
// rate, quality and the behaviour of Save. User-interface thread only.
#include "platform/framework/combobox.h"
#include "ui/settingspage.h"

constexpr UINT IDD_PAGE_EXPORT = 168;

class CPageExport : public CSettingsPage {
 public:
  CPageExport() : CSettingsPage(IDD_PAGE_EXPORT) {}

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  // Folder and pattern as typed, frame rate, quality and the two Save-As bits.
  void Apply() override;
  // Browse... (1245): the folder browser, starting at the folder shown.
  void OnBrowse();

  fw::ComboBox *m_cbFps = nullptr;
  fw::ComboBox *m_cbQuality = nullptr;
  fw::ComboBox *m_cbSaveAs = nullptr;
};

// Value tables of the page (selection <-> option value).
// The frame-rate item for a stored rate: the first offered rate not below it, else the last.
int FpsIndexForRate(UINT fps);
// The rate of a frame-rate item; no selection (or an index outside the list) gives 30.
UINT FpsRateForIndex(int index);
// The stored quality of a quality item; no selection gives Medium, never an out-of-range value.
UINT QualityForIndex(int index);
// The Save-As item for the option bits (ALWAYS wins over NEVER), and the bits for an item (other
// bits kept; item 1 or none clears both).
int SaveAsIndexForFlags(DWORD flags);
DWORD FlagsForSaveAsIndex(DWORD flags, int index);
