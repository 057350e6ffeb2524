// CMainFrame: the Preferences command.
#include "ui/mainfrm.h"
#include "ui/settingsdlg.h"

void CMainFrame::OnPreferences() {
  // The dialog's nested run may outlive this window (-exit, Exit from the tray menu): nothing
  // touches the frame after it.
  RunPreferencesDialog();
}
