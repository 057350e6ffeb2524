#pragma once
// The General page of the Preferences (template 161): interface language, start-up, window,
// notification-area, preview, playback and deletion switches, and the length of the recent-file
// list. User-interface thread only.
#include "platform/framework/combobox.h"
#include "platform/framework/edit.h"
#include "platform/framework/linkctrl.h"
#include "platform/framework/spinbuttonctrl.h"
#include "ui/settingspage.h"

#include <QStringList>

constexpr UINT IDD_PAGE_GENERAL = 161;

class CPageGeneral : public CSettingsPage {
 public:
  CPageGeneral() : CSettingsPage(IDD_PAGE_GENERAL) {}

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  // Pending language, the eight option bits and the recent-file list's length.
  void Apply() override;

  fw::ComboBox *m_cbLanguage = nullptr;
  fw::LinkCtrl *m_linkLanguages = nullptr;
  fw::Edit *m_editRecentFiles = nullptr;
  fw::SpinButtonCtrl *m_spinRecentFiles = nullptr;
};

// The language names offered: the base names of the regular files in `folder` whose names end
// exactly in ".xml" (the loader opens "<name>.xml" case-sensitively), sorted by name. Empty when
// the folder does not exist.
QStringList ListLanguageFiles(const QString &folder);

// Makes the application's recent-file list `size` entries long (0: no list), keeping the newest
// entries: the list is written to the profile and read back at its new length.
void ResizeRecentFileList(UINT size);
