#pragma once
// The task dialog: a title, a main instruction, content text that may hold links
// (<a href="...">text</a>), an icon and a button row. A clicked link goes to
// OnHyperlinkClicked. Modal; tests answer it through the message-box hook's sibling below.
#include "platform/base/wintypes.h"

#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

namespace fw {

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
  // Shows the dialog modally; returns IDOK (or IDCANCEL when closed with Esc).
  int DoModal(QWidget *owner);
  virtual void OnHyperlinkClicked(const QString &href) { (void)href; }

  const QString &GetWindowTitle() const { return m_title; }
  const QString &GetMainInstruction() const { return m_instruction; }
  const QString &GetContent() const { return m_content; }
  const QIcon &GetMainIcon() const { return m_icon; }

 private:
  QString m_title, m_instruction, m_content;
  QIcon m_icon;
  int m_width = 0;
  bool m_links = false;
};

// Tests: called instead of showing a task dialog; returns the dialog's result.
using TaskDialogHook = std::function<int(TaskDialog &)>;
TaskDialogHook SetTaskDialogHook(TaskDialogHook hook);

}  // namespace fw
