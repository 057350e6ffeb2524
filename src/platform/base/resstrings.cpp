/*
 * Serves user-visible texts by id from built-in XML tables, which are parsed on the first lookup
 * or existence check, with language-file overrides taking precedence. One process-wide
 * StringTables, guarded by its mutex, holds both tables, and each lookup takes the lock and loads
 * the built-ins first.
 */
#include "platform/base/resstrings.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <mutex>

namespace platform {

namespace {

struct StringTables {
  std::mutex lock;
  bool loaded = false;
  QHash<UINT, QString> builtIn;
  QHash<UINT, QString> overrides;
};

StringTables &Tables() {
  static StringTables t;
  return t;
}

// Reads every built-in table once; called with the lock held.
void EnsureLoadedLocked(StringTables &t) {
  if (t.loaded) return;
  // Set before parsing, so a table that fails to open or parse is not retried on later lookups.
  t.loaded = true;
  const QDir dir(QStringLiteral(":/strings"));
  // Files are taken in name order, and an id found in several files keeps the text from the last
  // one.
  for (const QString &name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QString error;
    // A file that fails to parse adds none of its entries, because the parser merges only a
    // complete document.
    if (!ParseStringTableXml(f.readAll(), &t.builtIn, &error))
      qWarning("built-in string table %s: %s", qPrintable(name), qPrintable(error));
  }
}

}  // namespace

bool ParseStringTableXml(const QByteArray &xml, QHash<UINT, QString> *out, QString *error) {
  QXmlStreamReader r(xml);
  QHash<UINT, QString> read;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement() && r.name() == QLatin1String("string")) {
      bool ok = false;
      const UINT id = r.attributes().value(QLatin1String("id")).toUInt(&ok);
      if (!ok) {
        if (error) *error = QStringLiteral("line %1: bad string id").arg(r.lineNumber());
        return false;
      }
      // A repeated id within one document keeps its last text.
      read.insert(id, r.readElementText());
    }
  }
  if (r.hasError()) {
    if (error) *error = QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
    return false;
  }
  // The merge happens only after the whole document parsed, so on any failure `out` is left
  // unchanged. Existing keys are overwritten.
  out->insert(read);
  return true;
}

QString LoadResString(UINT id) {
  auto &t = Tables();
  std::lock_guard lock(t.lock);
  EnsureLoadedLocked(t);
  // Overrides win over built-ins, and an id in neither gets an empty QString from value().
  auto it = t.overrides.constFind(id);
  if (it != t.overrides.constEnd()) return *it;
  return t.builtIn.value(id);
}

bool HasResString(UINT id) {
  auto &t = Tables();
  std::lock_guard lock(t.lock);
  EnsureLoadedLocked(t);
  return t.overrides.contains(id) || t.builtIn.contains(id);
}

void SetStringOverrides(const QHash<UINT, QString> &overrides) {
  auto &t = Tables();
  std::lock_guard lock(t.lock);
  t.overrides = overrides;
}

}  // namespace platform
