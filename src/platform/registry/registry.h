#pragma once
// The per-user settings store: keys below HKEY_CURRENT_USER holding typed values (DWORD, SZ,
// EXPAND_SZ, BINARY) with exact byte counts. Backed by one JSON document,
// $XDG_CONFIG_HOME/Wirrowhal/Vorlix.json (XDG_CONFIG_HOME re-read on every open, ~/.config when it
// is unset), replaced atomically on every flush: a flush that fails (a full disk) leaves the file as
// it was, prints why, and keeps the changes pending for the next flush. The store never writes a
// file larger than it reads (16 MiB): indented when that fits, else compact, else not at all
// (ERROR_FILE_TOO_LARGE). A file that cannot be read, is no JSON object or is
// not of this store's format (a "format" of 1 and an object "keys") is renamed to
// "Vorlix.json.corrupt-<UTC time>" and the store starts empty; when it cannot be moved aside, the
// store refuses writes rather than overwrite it. Inside a readable file, a key that is no object or
// a value whose JSON kind does not fit its type (a string or a negative, fractional or too large
// number for REG_DWORD, an unknown type name, bad hex) is left out on its own and reads as missing.
//
// The values of the Run key ("Software\Microsoft\Windows\CurrentVersion\Run") are XDG autostart
// entries instead: value "Vorlix" is $XDG_CONFIG_HOME/autostart/Vorlix.desktop, whose Exec line is
// the value's command line ("<executable>" /startup) quoted as the Desktop Entry specification asks.
//
// Strings are stored as the registry does: UTF-16 code units, normally with a terminating zero that
// counts in the byte count. Thread-safe: any thread may open keys and read or write values; one
// Key object is used by one thread at a time.
#include "platform/base/wintypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform::registry {

// Result codes of the Win32 registry calls (ERROR_SUCCESS = 0, ...).
using LSTATUS = LONG;

// Value types, with their registry numbers.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// The options key of the program and the key whose values start programs at login.
inline const QString kOptionsKey = QStringLiteral("Software\\Wirrowhal\\Vorlix");
inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

enum class Access { Read, Write, ReadWrite };



// An open key. Writes through a key become visible to the whole process at once and reach the
// file when the key is flushed or closed (its destructor closes it).
class Key {
 public:
  Key() = default;
  ~Key();
  Key(Key &&o) noexcept;
  Key &operator=(Key &&o) noexcept;
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;

  // Opens an existing key of the current user: ERROR_FILE_NOT_FOUND when it does not exist.
  static LSTATUS Open(const QString &subKey, Access access, Key *out);
  // Opens the key, creating it and its parents when missing.
  static LSTATUS Create(const QString &subKey, Key *out);
  // Deletes a key with its values and subkeys: ERROR_FILE_NOT_FOUND when there is none.
  static LSTATUS DeleteTree(const QString &subKey);

  bool IsOpen() const { return m_open; }
  const QString &Path() const { return m_path; }

  // Reads a value as the registry does. type and cbData may be null. With data null, *cbData
  // receives the size. With a buffer of *cbData bytes that is too small: ERROR_MORE_DATA and
  // *cbData = the size needed (the buffer's content is then undefined). A missing value:
  // ERROR_FILE_NOT_FOUND. Value names ignore case.
  LSTATUS QueryValue(const QString &name, DWORD *type, void *data, DWORD *cbData) const;
  // Stores cbData bytes under the type, replacing any value of that name.
  LSTATUS SetValue(const QString &name, DWORD type, const void *data, DWORD cbData);
  // ERROR_FILE_NOT_FOUND when the value does not exist.
  LSTATUS DeleteValue(const QString &name);
  // The index-th value's name and type (names in the store's order): ERROR_NO_MORE_ITEMS past the end.
  LSTATUS EnumValue(DWORD index, QString *name, DWORD *type) const;

  // Typed forms. QueryDword succeeds only for a REG_DWORD of four bytes (ERROR_INVALID_DATA for
  // another type or size). QueryString succeeds for REG_SZ and REG_EXPAND_SZ (not expanded): the
  // text up to the first zero, or all of it when it has none; an empty value is the empty text.
  LSTATUS QueryDword(const QString &name, DWORD *value) const;
  LSTATUS QueryString(const QString &name, QString *value, DWORD *type = nullptr) const;
  LSTATUS SetDword(const QString &name, DWORD value);
  // Stores the text with its terminating zero (REG_SZ or REG_EXPAND_SZ).
  LSTATUS SetString(const QString &name, const QString &value, DWORD type = REG_SZ);
  LSTATUS SetBinary(const QString &name, const QByteArray &bytes);

  // Writes this key's changes to the file now; the result of the atomic replace (ERROR_DISK_FULL,
  // ERROR_WRITE_FAULT, ERROR_FILE_TOO_LARGE ... when the file stayed as it was).
  LSTATUS Flush();
  // Flushes and closes; the key is then not open. Returns the flush's result.
  LSTATUS Close();

 private:
  bool m_open = false;
  bool m_writable = false;
  bool m_dirty = false;
  QString m_path;  // key path as opened, backslash-separated
};

// The file that holds the current user's store (follows $XDG_CONFIG_HOME).
QString StoreFilePath();
// The autostart entry that the Run key's value of that name stands for.
QString AutostartFilePath(const QString &valueName);

// Desktop Entry quoting: one argument as it must appear in an Exec line (quoted when needed, with
// the reserved characters escaped, "%" doubled), and the whole Exec value escaped as a string
// value of a desktop file. ParseExecLine undoes both, giving the arguments.
QString QuoteExecArgument(const QString &arg);
QString EscapeDesktopString(const QString &value);
QStringList ParseExecLine(const QString &escapedValue, bool *ok = nullptr);

// Command lines as the Run value holds them ("<executable>" /startup), with the usual rules of
// that format: blanks separate arguments outside double quotes; a quote preceded by an odd number
// of backslashes is literal; 2n backslashes before a quote stand for n. QuoteCommandLineArgument
// always quotes, so an ordinary path gives exactly "<path>"; Split undoes it for any text.
QString QuoteCommandLineArgument(const QString &arg);
QStringList SplitCommandLine(const QString &commandLine);

}  // namespace platform::registry
