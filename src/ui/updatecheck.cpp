/*
 * Checks online whether a newer release exists. The worker downloads the version text into a
 * private temporary file, reads at most 31 bytes and parses up to four numbers. It then records
 * the time of the check as "LastUpdate" and posts WM_UPDATE_RESULT with the packed version to the
 * main window. A failed download, or a text that is not a version, returns 1 and posts nothing.
 * NewVersionText unpacks major and minor again for the question shown to the user.
 */
#include "ui/updatecheck.h"

#include "platform/framework/wnd.h"
#include "platform/net/download.h"
#include "platform/registry/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace reg = platform::registry;

namespace {

// strtol's reading of a decimal integer at p: blanks, a sign, digits; 0 without digits.
int ReadInteger(const char *&p) {
  char *end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end != p) p = end;
  return int(v);
}

}  // namespace

bool ParseVersionText(const char *text, std::size_t n, int version[4]) {
  char buf[32] = {};
  // At most 31 bytes are copied, so buf always keeps a terminating zero even when text has none.
  std::memcpy(buf, text, n < 31 ? n : 31);
  const char *s = buf;
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
  // Only a version text counts: digits, a dot, digits at its start.
  const char *q = s;
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
  // " 1.6\r\n" passes, while "<html>" fails the first digit test and "12" fails for lack of a dot.
  if (*q != '.' || !std::isdigit(static_cast<unsigned char>(q[1]))) return false;
  const char *p = s;
  version[0] = ReadInteger(p);
  for (int i = 1; i < 4; ++i) {
    while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    // Any non-digits separate the numbers, and missing fields become 0, so "1.6" gives 1, 6, 0, 0.
    version[i] = *p ? ReadInteger(p) : 0;
  }
  return true;
}

bool IsNewerVersion(const int v[4]) {
  const int own[4] = {1, 5, 0, 0};
  for (int i = 0; i < 4; ++i)
    if (v[i] != own[i]) return v[i] > own[i];
  return false;
}

LPARAM PackVersion(const int v[4]) {
  return LPARAM((DWORD(v[0] & 0xFF) << 24) | (DWORD(v[1] & 0xFF) << 16) | (DWORD(v[2] & 0xFF) << 8) | DWORD(v[3] & 0xFF));
}

QString NewVersionText(const QString &pattern, LPARAM packed) {
  const DWORD v = DWORD(packed);
  const QString numbers[2] = {QString::number(v >> 24), QString::number((v >> 16) & 0xFF)};
  QString out = pattern;
  int from = 0;
  for (const QString &n : numbers) {
    const int at = out.indexOf(QLatin1String("%d"), from);
    if (at < 0) break;
    out.replace(at, 2, n);
    // The next search starts after the inserted number, and a third "%d" stays as it is.
    from = at + int(n.size());
  }
  return out;
}

UINT UpdateCheckThreadProc(UINT reportUpToDate, const UpdateCheckContext &ctx) {
  // A private file (0600, made exclusively) in the temporary folder, removed on every path.
  QByteArray tmpl = QFile::encodeName(QDir::tempPath() + QStringLiteral("/verXXXXXX"));
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return 1;
  ::close(fd);
  const QString path = QFile::decodeName(tmpl);
  const HRESULT hr = platform::net::URLDownloadToFile(platform::net::SiteUrl(QLatin1String(kVersionTextPath)), path, ctx.abort);
  QByteArray text;
  if (SUCCEEDED(hr)) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) text = f.read(31);
  }
  QFile::remove(path);
  // The file is removed before the result is tested, so failure paths also leave nothing behind.
  if (FAILED(hr)) return 1;

  int version[4] = {};
  if (!ParseVersionText(text.constData(), std::size_t(text.size()), version)) return 1;

  // "LastUpdate": the time of this check as a FILETIME (100 ns since 1601-01-01 UTC).
  const qint64 unix100ns = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 10000;
  // Adds the 1601-to-1970 offset in 100 ns units, turning the Unix count into a FILETIME.
  const quint64 filetime = quint64(unix100ns) + 116444736000000000ULL;
  QByteArray bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = char((filetime >> (8 * i)) & 0xFF);
  reg::Key key;
  if (reg::Key::Create(reg::kOptionsKey, &key) == reg::LSTATUS(ERROR_SUCCESS)) {
    key.SetBinary(QStringLiteral("LastUpdate"), bytes);
    key.Close();
  }

  const bool newer = IsNewerVersion(version);
  // When there is no newer version, only an explicit check reports anything.
  if (!newer && !reportUpToDate) return 0;
  // Once the abort flag is set, nothing is posted.
  if (ctx.abort && ctx.abort->load()) return 0;
  fw::PostMessage(ctx.mainWnd, WM_UPDATE_RESULT, newer ? 1 : 0, PackVersion(version));
  return 0;
}
