/*
 * Checks addresses and passes the accepted ones to QDesktopServices, or to g_opener when a test
 * has set one.
 */
#include "platform/shell/webpage.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::shell {

namespace {
std::function<bool(const QString &)> g_opener;
}

bool IsWebAddress(const QString &url) {
  // StrictMode rejects malformed addresses instead of repairing them. A bare path or a javascript:
  // address has no host and fails here.
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenWebPage(const QString &url) {
  if (!IsWebAddress(url)) return false;
  // The test opener receives the text exactly as given, and only after the check has passed.
  if (g_opener) return g_opener(url);
  return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void SetWebPageOpenerForTesting(std::function<bool(const QString &)> opener) { g_opener = std::move(opener); }

}  // namespace platform::shell
