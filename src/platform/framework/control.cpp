/*
 * Keeps a control's id as a dynamic property on its widget, so any widget, whether a Control or
 * not, can be found by id. Sends the control's notifications to its parent widget's handle.
 */
#include "platform/framework/control.h"

#include "platform/framework/dialogtemplate.h"

#include <QVariant>
#include <QWidget>

namespace fw {

namespace {
const char *const kIdProperty = "fw_ctrl_id";
}

UINT ControlIdOf(const QWidget *widget) {
  if (!widget) return IDC_STATIC;
  const QVariant v = widget->property(kIdProperty);
  // A null widget, or one never given an id, reads as IDC_STATIC.
  return v.isValid() ? v.toUInt() : IDC_STATIC;
}

void SetControlIdOf(QWidget *widget, UINT id) { widget->setProperty(kIdProperty, id); }

QString StripMnemonic(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A single "&" at the very end has no following character and is kept. Example: "&&Save &As"
    // becomes "&Save As".
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;  // "&x" -> "x", "&&" -> "&"
    out += text[i];
  }
  return out;
}

Control::Control(QWidget *self, UINT id) : Wnd(self), m_id(id) { SetControlIdOf(self, id); }

void Control::SetDlgCtrlID(UINT id) {
  m_id = id;
  // Updates the property together with m_id, so ControlIdOf and GetDlgItem find the new id.
  SetControlIdOf(GetWidget(), id);
}

HWND Control::GetParentHandle() const {
  QWidget *w = GetWidget();
  // Uses only the direct parent widget's handle.
  return w ? HandleFromWidget(w->parentWidget()) : nullptr;
}

LRESULT Control::SendToParent(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParentHandle();
  return parent ? fw::SendMessage(parent, msg, wParam, lParam) : 0;
}

LRESULT Control::NotifyCommand(UINT code) {
  // The low word holds the id and the high word the code; the control's own handle goes in lParam.
  return SendToParent(WM_COMMAND, MAKEWPARAM(m_id, code), reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

LRESULT Control::NotifyParent(NMHDR &nm, UINT code) {
  nm.hwndFrom = GetSafeHwnd();
  nm.idFrom = m_id;
  nm.code = code;
  return SendToParent(WM_NOTIFY, m_id, reinterpret_cast<LPARAM>(&nm));
}

}  // namespace fw
