#pragma once
// A single-line edit of a dialog template. Notifies its parent with WM_COMMAND:
//  - EN_CHANGE after every change of its text: the user's typing, pasting and deleting, and every
//    SetWindowText, also one that sets the text it already has;
//  - EN_SETFOCUS / EN_KILLFOCUS when it gains / loses the keyboard focus.
// Set the text through SetWindowText (QLineEdit::setText is silent when the text stays the same).
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QLineEdit>

namespace fw {

class Edit : public QLineEdit, public Control {
 public:
  explicit Edit(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void SetWindowText(const QString &text);
  QString GetWindowText() const { return text(); }
  // At most `chars` characters may be typed (0: the default of 30000). Longer program texts stay.
  void LimitText(int chars);
  int GetLimitText() const { return maxLength(); }
  void SetReadOnly(bool on = true) { setReadOnly(on); }
  // Digits only (typed text; the program may set anything).
  void SetNumberOnly(bool on);
  // Selects characters start..end-1; end -1 or past the text = to the end; start -1 = none.
  void SetSel(int start, int end);

 protected:
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
};

}  // namespace fw
