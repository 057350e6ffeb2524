#pragma once
// The hotkey error dialog (template 171): lists the global hotkeys whose registration failed
// (bit 31 of their words) and offers "Don't show this message again". Shown modally, without a
// parent, by the main frame when it registers the hotkeys. User-interface thread only.
#include "platform/base/wintypes.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QTreeWidget;

constexpr UINT IDD_HKERROR = 171;
constexpr UINT IDC_HKERROR_ICON = 1027;
constexpr UINT IDC_HKERROR_TEXT = 1028;
constexpr UINT IDC_HKERROR_LIST = 1029;
constexpr UINT IDC_HKERROR_DONTSHOW = 1030;

class CHkErrorDlg : public QDialog {
 public:
  explicit CHkErrorDlg(QWidget *parent = nullptr);
  ~CHkErrorDlg() override;

  // Shows the dialog modally; the result is not used.
  int DoModal();
  // Tests: answers DoModal in place of the user (gets the set-up dialog, returns its result).
  // Returns the previous hook; an empty function restores the real dialog.
  using ModalHook = std::function<int(CHkErrorDlg &)>;
  static ModalHook SetModalHookForTest(ModalHook hook);
  // Fills the list; called when the dialog is set up (and by DoModal).
  BOOL OnInitDialog();
  // The check box was clicked: OPT_NOHOTKEYWARNING follows its state.
  void OnDontShowAgain();

  QTreeWidget *m_list = nullptr;  // control 1029: column 0 the hotkey's description, 1 its text
  QCheckBox *m_check = nullptr;   // control 1030
  QLabel *m_icon = nullptr;       // control 1027
  QLabel *m_text = nullptr;       // control 1028
};
