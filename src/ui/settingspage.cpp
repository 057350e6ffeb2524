/*
 * Turns the Preferences dialog's Apply button on or off on behalf of one of its pages.
 */
#include "ui/settingspage.h"

#include <QWidget>

void EnableParentApply(QWidget *page, BOOL enable) {
  if (!page) return;
  auto *parent = dynamic_cast<fw::Dialog *>(page->parentWidget());
  if (!parent) return;
  if (QWidget *apply = parent->GetDlgItem(IDC_SETTINGS_APPLY)) apply->setEnabled(enable != FALSE);
}
