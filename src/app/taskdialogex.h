#pragma once
// CTaskDialogEx: the About box, a task dialog whose link opens the program's web page.
#include "platform/framework/taskdialog.h"

class CTaskDialogEx : public fw::TaskDialog {
 public:
  // Opens the link's target with the desktop's opener (web addresses only).
  void OnHyperlinkClicked(const QString &href) override;
};
