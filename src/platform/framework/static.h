#pragma once
// Static controls of dialog templates: text labels (word-wrapped within their rectangle, "&" marks a
// mnemonic that moves the focus to the next control), pictures (an icon) and group boxes. A static
// with the "notify" style sends WM_COMMAND STN_CLICKED when clicked; the others send nothing.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>

namespace fw {

class Static : public QLabel, public Control {
 public:
  explicit Static(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text);
  QString GetWindowText() const { return m_text; }
  // "&" shown as it stands (no mnemonic).
  void SetNoPrefix(bool on);
  void SetNotify(bool on) { m_notify = on; }
  // A picture static: shows `icon` at `sizePx`, centred in the control when `centre`, else at its
  // top-left corner.
  void SetIcon(const QIcon &icon, int sizePx);
  const QIcon &GetIcon() const { return m_icon; }
  // The control that a mnemonic focuses.
  void SetMnemonicBuddy(QWidget *buddy);

 protected:
  void mouseReleaseEvent(QMouseEvent *e) override;

 private:
  void Show();
  QString m_text;
  QIcon m_icon;
  bool m_noPrefix = false;
  bool m_notify = false;
};

class GroupBox : public QGroupBox, public Control {
 public:
  explicit GroupBox(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text) { setTitle(text); }
  QString GetWindowText() const { return title(); }
};

// A standard icon by the name a template's picture static gives ("warning", "error",
// "information", "question"); a null icon for other names.
QIcon StandardIcon(const QString &name);

}  // namespace fw
