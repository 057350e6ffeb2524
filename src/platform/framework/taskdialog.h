#pragma once
// The task dialog: a title, a main instruction, content text that may hold links
// (<a href="...">text</a>), an icon and a button row. A clicked link goes to
// OnHyperlinkClicked. Modal; tests answer it through the message-box hook's sibling below.
#include "platform/base/wintypes.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace fw {

// Common buttons of a task dialog (combinable).
constexpr DWORD TDCBF_OK_BUTTON = 0x1;
constexpr DWORD TDCBF_YES_BUTTON = 0x2;
constexpr DWORD TDCBF_NO_BUTTON = 0x4;
constexpr DWORD TDCBF_CANCEL_BUTTON = 0x8;

class TaskDialog {
 public:
  virtual ~TaskDialog() = default;
  void SetWindowTitle(const QString &t) { m_title = t; }
  void SetMainInstruction(const QString &t) { m_instruction = t; }
  void SetContent(const QString &t) { m_content = t; }
  void SetMainIcon(const QIcon &i) { m_icon = i; }
  // Width of the dialog in pixels at 96 dpi (scaled to the screen's DPI).
  void SetWidth(int width96) { m_width = width96; }
  void EnableHyperlinks(bool on = true) { m_links = on; }
  // The button row: TDCBF_ bits; OK alone when never set.
  void SetCommonButtons(DWORD buttons) { m_buttons = buttons; }
  DWORD GetCommonButtons() const { return m_buttons; }
  // The system's warning sign as the main icon.
  void SetWarningIcon();
  bool HasWarningIcon() const { return m_warning; }
  // Shows the dialog modally, owned by GetSafeOwner(owner) and above it; returns the button's
  // IDOK, IDYES, IDNO or IDCANCEL (Esc and the close box give IDCANCEL).
  int DoModal(QWidget *owner);
  // While DoModal runs: ends it with `result` as if that button had been pressed, or brings it
  // to the user (shown, raised, with the keyboard). Nothing when it does not run.
  void EndDialog(int result);
  void BringToFront();
  bool IsRunning() const { return !m_running.isNull(); }
  virtual void OnHyperlinkClicked(const QString &href) { (void)href; }
  // Ends a running DoModal as IDCANCEL (the dialog's subject went); nothing when none runs.
  void Close();

  const QString &GetWindowTitle() const { return m_title; }
  const QString &GetMainInstruction() const { return m_instruction; }
  const QString &GetContent() const { return m_content; }
  const QIcon &GetMainIcon() const { return m_icon; }

 private:
  QString m_title, m_instruction, m_content;
  QIcon m_icon;
  int m_width = 0;
  bool m_links = false;
  DWORD m_buttons = TDCBF_OK_BUTTON;
  bool m_warning = false;
  QPointer<QDialog> m_running;  // while DoModal shows it
  int *m_result = nullptr;      // its answer, while DoModal runs
};

// Tests: called instead of showing a task dialog; returns the dialog's result.
using TaskDialogHook = std::function<int(TaskDialog &)>;
TaskDialogHook SetTaskDialogHook(TaskDialogHook hook);

}  // namespace fw
