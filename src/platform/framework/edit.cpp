#include "platform/framework/edit.h"

#include <QRegularExpressionValidator>

namespace fw {

Edit::Edit(QWidget *parent, UINT id) : QLineEdit(parent), Control(this, id) {
  setMaxLength(30000);
  connect(this, &QLineEdit::textChanged, this, [this] { NotifyCommand(EN_CHANGE); });
}

void Edit::SetWindowText(const QString &text) {
  if (text == this->text()) {
    NotifyCommand(EN_CHANGE);  // the text is set again all the same
    return;
  }
  // Qt would cut a program text down to the typing limit; the text is kept whole (the user then
  // cannot make it longer).
  if (text.size() > maxLength()) setMaxLength(int(text.size()));
  setText(text);
}

void Edit::LimitText(int chars) { setMaxLength(chars > 0 ? chars : 30000); }

void Edit::SetNumberOnly(bool on) {
  if (on)
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  else
    setValidator(nullptr);
}

void Edit::SetSel(int start, int end) {
  if (start < 0) {
    deselect();
    return;
  }
  const int len = int(text().size());
  if (end < 0 || end > len) end = len;
  setSelection(start, end - start);
}

void Edit::focusInEvent(QFocusEvent *e) {
  QLineEdit::focusInEvent(e);
  NotifyCommand(EN_SETFOCUS);
}

void Edit::focusOutEvent(QFocusEvent *e) {
  QLineEdit::focusOutEvent(e);
  NotifyCommand(EN_KILLFOCUS);
}

}  // namespace fw
