#include "util/errorholder.h"

QString CErrorHolder::SystemMessageText(HRESULT hr) {
  if (auto msg = platform::SystemMessage(hr)) {
    QString text = *msg;
    // One trailing line feed, then one carriage return before it.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
  }
  const std::uint32_t code = std::uint32_t(hr);
  if (code >= 0x80040201u && code <= 0x8004FFFFu)
    return QStringLiteral("IDispatch error #%1").arg(code - 0x80040200u);
  return QStringLiteral("Unknown error 0x") + QString::number(code, 16).toUpper();
}

QString CErrorHolder::FormatHr(HRESULT hr, const char *location) {
  // Built with QString, not a wide printf: the text and the location keep their roles
  // whatever the C library's reading of %s and %S.
  const QString code =
      QStringLiteral("0x") + QStringLiteral("%1").arg(std::uint32_t(hr), 8, 16, QLatin1Char('0')).toUpper();
  QString text = SystemMessageText(hr) + QStringLiteral(" (") + code + QLatin1Char(')');
  if (location && *location) text += QLatin1Char(' ') + QString::fromUtf8(location);
  text += QLatin1Char('.');
  return text;
}

BOOL CErrorHolder::SetError(const QString *text) {
  std::lock_guard lock(m_lock);
  if (!text) {
    m_strError.clear();
    return TRUE;
  }
  if (!m_strError.isEmpty()) return FALSE;
  m_strError = *text;
  return TRUE;
}

BOOL CErrorHolder::SetErrorHr(HRESULT hr, const char *location) {
  const QString text = FormatHr(hr, location);  // formatted outside the lock
  return SetError(&text);
}

BOOL CErrorHolder::ShowError() {
  const QString text = GetError();
  if (text.isEmpty()) return FALSE;
  platform::MessageBox(m_hWnd, text, platform::AppName(), platform::MB_OK | platform::MB_ICONERROR);
  return TRUE;
}

BOOL CErrorHolder::HasError() {
  std::lock_guard lock(m_lock);
  return m_strError.isEmpty() ? FALSE : TRUE;
}

QString CErrorHolder::GetError() {
  std::lock_guard lock(m_lock);
  return m_strError;
}

void CErrorHolder::NotifyOwner() {
  if (m_hWnd && HasError()) platform::PostMessage(m_hWnd, WM_RECORDING_ERROR, 0, 0);
}
