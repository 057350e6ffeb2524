#pragma once
// Opening a web page with the desktop's opener. Only http and https addresses are ever opened:
// anything else (file:, javascript:, a bare path, a command) is refused.
#include <QString>

#include <functional>

namespace platform::shell {

// True when the address is an absolute http(s) URL with a host.
bool IsWebAddress(const QString &url);
// Opens the page; false when the address is refused or the desktop could not open it.
bool OpenWebPage(const QString &url);
// Tests: receives the addresses instead of the desktop (empty function restores the desktop).
void SetWebPageOpenerForTesting(std::function<bool(const QString &)> opener);

}  // namespace platform::shell
