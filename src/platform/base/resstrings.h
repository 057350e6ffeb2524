#pragma once
// The string table: user-visible texts by resource id. The built-in English texts are the XML
// files under res/strings/ (compiled into the program); a language file replaces entries through
// SetStringOverrides. Thread-safe: any thread may look up a string.
#include "platform/base/wintypes.h"

#include <QHash>
#include <QString>

namespace platform {

// The text of a string resource, or an empty string when the id is unknown.
QString LoadResString(UINT id);
// True when the id exists (built-in or overridden).
bool HasResString(UINT id);
// Replaces the texts of the given ids (a loaded language file); an empty table restores English.
void SetStringOverrides(const QHash<UINT, QString> &overrides);
// Parses one string-table XML document (<strings><string id="N">text</string>...</strings>)
// into `out`. Returns false on malformed XML or a bad id.
bool ParseStringTableXml(const QByteArray &xml, QHash<UINT, QString> *out, QString *error = nullptr);

}  // namespace platform
