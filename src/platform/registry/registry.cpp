#include "platform/registry/registry.h"

#include "platform/base/hresult.h"
#include "platform/base/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSaveFile>
#include <QtDebug>

#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::registry {

namespace {

struct Value {
  QString name;
  DWORD type = REG_NONE;
  QByteArray data;
};

// Value names ignore case: they are found by their case-folded form.
QString FoldName(const QString &name) { return name.toCaseFolded(); }

struct KeyNode {
  QString path;  // as first created, for the file
  std::vector<Value> values;  // in the store's order
  QHash<QString, size_t> index;  // folded name -> position in values

  Value *Find(const QString &name) {
    const auto it = index.constFind(FoldName(name));
    return it == index.cend() ? nullptr : &values[*it];
  }
  // Replaces the value of that name, or appends it: constant time, so that loading a file is
  // linear in its number of values.
  void Set(const Value &v) {
    const QString folded = FoldName(v.name);
    if (const auto it = index.constFind(folded); it != index.cend()) {
      values[*it].type = v.type;
      values[*it].data = v.data;
      return;
    }
    index.insert(folded, values.size());
    values.push_back(v);
  }
  bool Erase(const QString &name) {
    const auto it = index.constFind(FoldName(name));
    if (it == index.cend()) return false;
    const size_t at = *it;
    values.erase(values.begin() + qsizetype(at));
    index.erase(it);
    for (auto &pos : index)
      if (pos > at) --pos;
    return true;
  }
};

// Key paths compare ignoring case; the map is keyed by the folded path.
using Tree = QMap<QString, KeyNode>;

QString NormalizePath(const QString &subKey) {
  const QStringList parts = subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  return parts.join(QLatin1Char('\\'));
}
QString Fold(const QString &path) { return path.toCaseFolded(); }

bool IsRunKey(const QString &normalized) {
  return normalized.compare(kRunKey, Qt::CaseInsensitive) == 0;
}

QByteArray StringBytes(const QString &text) {
  QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  bytes.append(2, '\0');
  return bytes;
}

// The text of string-typed bytes: up to the first zero unit; an odd trailing byte is ignored.
QString BytesText(const QByteArray &bytes) {
  const int units = bytes.size() / 2;
  QString text;
  text.reserve(units);
  for (int i = 0; i < units; ++i) {
    const char16_t u = char16_t(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8));
    if (u == 0) break;
    text.append(QChar(u));
  }
  return text;
}

// A string value that is exactly "text + one terminating zero" is kept readable in the file.
bool IsPlainString(const QByteArray &bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  const int units = bytes.size() / 2;
  for (int i = 0; i < units; ++i) {
    const bool zero = bytes[2 * i] == 0 && bytes[2 * i + 1] == 0;
    if (zero != (i == units - 1)) return false;
  }
  return true;
}

QString TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    default: return QString::number(type);
  }
}

std::optional<DWORD> TypeFromJson(const QJsonValue &v) {
  if (v.isString()) {
    const QString s = v.toString();
    if (s == QLatin1String("REG_SZ")) return REG_SZ;
    if (s == QLatin1String("REG_EXPAND_SZ")) return REG_EXPAND_SZ;
    if (s == QLatin1String("REG_BINARY")) return REG_BINARY;
    if (s == QLatin1String("REG_DWORD")) return REG_DWORD;
    bool ok = false;
    const uint n = s.toUInt(&ok);
    if (ok) return DWORD(n);
    return std::nullopt;
  }
  return std::nullopt;
}

QJsonObject ValueToJson(const Value &v) {
  QJsonObject o;
  o.insert(QStringLiteral("type"), TypeName(v.type));
  if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD d;
    std::memcpy(&d, v.data.constData(), 4);
    o.insert(QStringLiteral("data"), double(d));
  } else if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && IsPlainString(v.data)) {
    o.insert(QStringLiteral("data"), BytesText(v.data));
  } else {
    o.insert(QStringLiteral("hex"), QString::fromLatin1(v.data.toHex()));
  }
  return o;
}

std::optional<Value> ValueFromJson(const QString &name, const QJsonValue &jv) {
  if (!jv.isObject()) return std::nullopt;
  const QJsonObject o = jv.toObject();
  const auto type = TypeFromJson(o.value(QStringLiteral("type")));
  if (!type) return std::nullopt;
  Value v{name, *type, {}};
  if (o.contains(QStringLiteral("hex"))) {
    const QJsonValue h = o.value(QStringLiteral("hex"));
    if (!h.isString()) return std::nullopt;
    const QByteArray hex = h.toString().toLatin1();
    if (hex.size() % 2 != 0) return std::nullopt;
    for (char c : hex)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v.data = QByteArray::fromHex(hex);
    return v;
  }
  const QJsonValue d = o.value(QStringLiteral("data"));
  if (*type == REG_DWORD && d.isDouble()) {
    const double x = d.toDouble();
    if (x < 0 || x > 4294967295.0 || x != double(qint64(x))) return std::nullopt;
    const DWORD n = DWORD(qint64(x));
    v.data = QByteArray(reinterpret_cast<const char *>(&n), 4);
    return v;
  }
  if ((*type == REG_SZ || *type == REG_EXPAND_SZ) && d.isString()) {
    v.data = StringBytes(d.toString());
    return v;
  }
  return std::nullopt;
}

enum class OpKind { CreateKey, SetValue, DeleteValue, DeleteTree };
struct Op {
  OpKind kind;
  QString path;  // normalised
  Value value;   // name, type, data as needed
};

void Apply(Tree &tree, const Op &op) {
  const QString folded = Fold(op.path);
  switch (op.kind) {
    case OpKind::CreateKey: {
      // Parents exist whenever a child does, as in the registry.
      const QStringList parts = op.path.split(QLatin1Char('\\'));
      QString p;
      for (const QString &part : parts) {
        p = p.isEmpty() ? part : p + QLatin1Char('\\') + part;
        const QString f = Fold(p);
        if (!tree.contains(f)) tree.insert(f, KeyNode{p, {}, {}});
      }
      break;
    }
    case OpKind::SetValue: {
      if (!tree.contains(folded)) Apply(tree, Op{OpKind::CreateKey, op.path, {}});
      tree[folded].Set(op.value);
      break;
    }
    case OpKind::DeleteValue: {
      auto it = tree.find(folded);
      if (it == tree.end()) break;
      it->Erase(op.value.name);
      break;
    }
    case OpKind::DeleteTree: {
      const QString prefix = folded + QLatin1Char('\\');
      for (auto it = tree.begin(); it != tree.end();) {
        if (it.key() == folded || it.key().startsWith(prefix))
          it = tree.erase(it);
        else
          ++it;
      }
      break;
    }
  }
}

QByteArray Serialize(const Tree &tree, QJsonDocument::JsonFormat format) {
  QJsonObject keys;
  for (const KeyNode &node : tree) {
    QJsonObject values;
    for (const Value &v : node.values) values.insert(v.name, ValueToJson(v));
    keys.insert(node.path, values);
  }
  QJsonObject root;
  root.insert(QStringLiteral("format"), 1);
  root.insert(QStringLiteral("keys"), keys);
  return QJsonDocument(root).toJson(format);
}

std::optional<Tree> Parse(const QByteArray &bytes) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  if (root.value(QStringLiteral("format")).toInt(0) != 1) return std::nullopt;
  const QJsonValue keysValue = root.value(QStringLiteral("keys"));
  if (!keysValue.isObject()) return std::nullopt;
  Tree tree;
  const QJsonObject keys = keysValue.toObject();
  for (auto k = keys.begin(); k != keys.end(); ++k) {
    // A key or value that does not fit its kind is left out alone, as if it were missing: the
    // reader gives it its default and every other value still loads.
    const QString path = NormalizePath(k.key());
    if (path.isEmpty() || !k.value().isObject()) {
      qWarning("Settings key \"%s\" is not an object; ignored", qPrintable(k.key()));
      continue;
    }
    Apply(tree, Op{OpKind::CreateKey, path, {}});
    const QJsonObject values = k.value().toObject();
    for (auto v = values.begin(); v != values.end(); ++v) {
      auto value = ValueFromJson(v.key(), v.value());
      if (!value) {
        qWarning("Settings value \"%s\" of key \"%s\" does not fit its type; read as missing",
                 qPrintable(v.key()), qPrintable(path));
        continue;
      }
      Apply(tree, Op{OpKind::SetValue, path, *value});
    }
  }
  return tree;
}

// The largest settings file read. The program's own file holds some hundred values (a few KiB);
// 16 MiB leaves room for thousands of times that, and parses in well under a second, while a
// file beyond it is no settings file this program wrote.
constexpr qint64 kMaxStoreFileBytes = 16 * 1024 * 1024;

// True when anything has that name, a dangling link included.
bool NameTaken(const QString &path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Replaces the file at path by `bytes` in one step: they go to a temporary file beside it (user
// only), which is synced and renamed over the file only once it is whole. On any failure (a full
// disk shows in a write or in the sync) the temporary file goes and the file stays as it was;
// *why says what failed.
LSTATUS ReplaceFileWhole(const QString &path, const QByteArray &bytes, QString *why) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    *why = QStringLiteral("%1: cannot make the folder").arg(folder);
    return LSTATUS(ERROR_ACCESS_DENIED);
  }
  QSaveFile file(path);
  // Unbuffered: each write reaches the file system at once and its failure is seen here. Buffered,
  // the last block was written only by the commit, which does not report that it failed, and a
  // full disk left an empty file in place of the settings.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    *why = QStringLiteral("%1: %2").arg(path, file.errorString());
    return LSTATUS(ERROR_ACCESS_DENIED);
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  auto fail = [&](const QString &reason, bool diskFull) {
    *why = QStringLiteral("%1: %2").arg(path, reason);
    file.cancelWriting();  // the temporary file is removed, the file itself not touched
    return LSTATUS(diskFull ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  };
  if (file.write(bytes) != bytes.size())
    return fail(file.errorString(), file.error() == QFileDevice::ResourceError);
  // Some file systems (network ones, ext4 with delayed allocation under quota) report a lack of
  // room only when the data is written out.
  if (::fsync(int(file.handle())) != 0 && errno != EINVAL && errno != EROFS) {
    const int err = errno;
    return fail(QString::fromLocal8Bit(strerror(err)), err == ENOSPC || err == EDQUOT);
  }
  if (!file.commit()) return fail(file.errorString(), false);
  return ERROR_SUCCESS;
}

struct FileSignature {
  bool exists = false;
  qint64 size = -1;
  qint64 mtimeNs = 0;
  quint64 inode = 0;
  bool operator==(const FileSignature &) const = default;
};

FileSignature SignatureOf(const QString &path) {
  FileSignature s;
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
  }
  return s;
}

// The process-wide view of the store file. Every member is guarded by m_mutex.
class Store {
 public:
  static Store &Instance() {
    static Store store;
    return store;
  }

  std::mutex m_mutex;

  // Makes the in-memory tree reflect the current file, unless this process has changes that
  // are not yet written (those are merged on flush).
  void Refresh() {
    const QString path = StoreFilePath();
    if (path != m_path) {
      if (!m_pending.empty()) FlushLocked();
      m_path = path;
      m_loaded = false;
      m_pending.clear();
    }
    if (!m_loaded || (m_pending.empty() && SignatureOf(m_path) != m_signature)) Load();
  }

  bool WriteBlocked() const { return m_writeBlocked; }
  Tree &TreeRef() { return m_tree; }

  void Record(Op op) {
    Apply(m_tree, op);
    m_pending.push_back(std::move(op));
  }

  LSTATUS FlushLocked() {
    if (m_pending.empty()) return ERROR_SUCCESS;
    if (m_writeBlocked) return LSTATUS(ERROR_ACCESS_DENIED);
    // Another process may have written the file since we read it: merge our changes onto it.
    if (SignatureOf(m_path) != m_signature) {
      std::vector<Op> ops = std::move(m_pending);
      Load();
      if (m_writeBlocked) return LSTATUS(ERROR_ACCESS_DENIED);
      for (const Op &op : ops) Apply(m_tree, op);
      m_pending = std::move(ops);
    }
    // What is written is read back: indented for people while that stays within the size the
    // reader takes, else compact; a store too large even so is not written at all.
    QByteArray bytes = Serialize(m_tree, QJsonDocument::Indented);
    if (bytes.size() > kMaxStoreFileBytes) bytes = Serialize(m_tree, QJsonDocument::Compact);
    if (bytes.size() > kMaxStoreFileBytes) {
      qWarning("Settings not saved: %s would take %lld bytes, more than the %lld a settings file may "
               "hold; the previous file is kept",
               qPrintable(m_path), static_cast<long long>(bytes.size()), static_cast<long long>(kMaxStoreFileBytes));
      return LSTATUS(ERROR_FILE_TOO_LARGE);
    }
    // The changes stay pending on failure: a later flush (the disk has room again) writes them.
    QString why;
    if (const LSTATUS rc = ReplaceFileWhole(m_path, bytes, &why); rc != ERROR_SUCCESS) {
      qWarning("Settings not saved: %s; the previous file is kept", qPrintable(why));
      return rc;
    }
    m_pending.clear();
    m_signature = SignatureOf(m_path);
    return ERROR_SUCCESS;
  }

 private:
  void Load() {
    m_loaded = true;
    m_writeBlocked = false;
    m_tree.clear();
    m_signature = SignatureOf(m_path);
    if (!m_signature.exists) return;
    // Only a regular file of sane size is read: a FIFO or a link to a device in its place would
    // hold the start forever or fill the memory. Anything else is kept aside as a broken file is.
    QByteArray bytes;
    QString why;
    const ReadFileResult read = ReadRegularFile(m_path, kMaxStoreFileBytes, &bytes, &why);
    if (read == ReadFileResult::Missing) {
      m_signature = FileSignature{};
      return;
    }
    std::optional<Tree> tree;
    if (read == ReadFileResult::Ok) tree = Parse(bytes);
    else qWarning("Settings file: %s", qPrintable(why));
    if (tree) {
      m_tree = std::move(*tree);
      return;
    }
    // Never overwrite a file we cannot understand: keep it aside under a new name and start over.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; NameTaken(aside); ++n)
      aside = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    // The name itself moves (a link stays a link); never a copy, which would read what it names.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
      qWarning("Settings file %s could not be read; kept as %s, starting with defaults",
               qPrintable(m_path), qPrintable(aside));
      m_signature = SignatureOf(m_path);
    } else {
      qWarning("Settings file %s could not be read nor moved aside; settings will not be saved",
               qPrintable(m_path));
      m_writeBlocked = true;
    }
  }

  QString m_path;
  bool m_loaded = false;
  bool m_writeBlocked = false;
  FileSignature m_signature;
  Tree m_tree;
  std::vector<Op> m_pending;
};

// --- The Run key: XDG autostart entries ------------------------------------------------------

bool ValidEntryName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The Exec value of an autostart entry, or nothing when the file is missing or has none.
std::optional<QString> ReadExec(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  bool inEntry = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    if (line.left(eq).trimmed() == QLatin1String("Exec")) return line.mid(eq + 1).trimmed();
  }
  return std::nullopt;
}

LSTATUS QueryRunValue(const QString &name, DWORD *type, void *data, DWORD *cbData) {
  if (!ValidEntryName(name)) return LSTATUS(ERROR_FILE_NOT_FOUND);
  const auto exec = ReadExec(AutostartFilePath(name));
  if (!exec) return LSTATUS(ERROR_FILE_NOT_FOUND);
  QStringList parts;
  for (const QString &arg : ParseExecLine(*exec)) {
    // Ordinary switches are written bare, as the program writes them.
    const bool plain = !arg.isEmpty() && !arg.contains(QLatin1Char(' ')) &&
                       !arg.contains(QLatin1Char('\t')) && !arg.contains(QLatin1Char('"'));
    parts << (parts.isEmpty() || !plain ? QuoteCommandLineArgument(arg) : arg);
  }
  const QByteArray bytes = StringBytes(parts.join(QLatin1Char(' ')));
  if (type) *type = REG_SZ;
  if (!cbData) return data ? LSTATUS(ERROR_INVALID_PARAMETER) : LSTATUS(ERROR_SUCCESS);
  const DWORD need = DWORD(bytes.size());
  if (data && *cbData < need) {
    *cbData = need;
    return LSTATUS(ERROR_MORE_DATA);
  }
  if (data) std::memcpy(data, bytes.constData(), need);
  *cbData = need;
  return ERROR_SUCCESS;
}

LSTATUS SetRunValue(const QString &name, DWORD type, const void *data, DWORD cbData) {
  if (!ValidEntryName(name) || (type != REG_SZ && type != REG_EXPAND_SZ))
    return LSTATUS(ERROR_INVALID_PARAMETER);
  const QString commandLine =
      BytesText(QByteArray(static_cast<const char *>(data), data ? int(cbData) : 0));
  const QStringList args = SplitCommandLine(commandLine);
  if (args.isEmpty()) return LSTATUS(ERROR_INVALID_PARAMETER);
  QStringList quoted;
  for (const QString &a : args) quoted << QuoteExecArgument(a);
  const QString path = AutostartFilePath(name);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return LSTATUS(ERROR_ACCESS_DENIED);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return LSTATUS(ERROR_ACCESS_DENIED);
  QByteArray text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EscapeDesktopString(name).toUtf8() + "\n";
  text += "Exec=" + EscapeDesktopString(quoted.join(QLatin1Char(' '))).toUtf8() + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  if (file.write(text) != text.size() || !file.commit()) return LSTATUS(ERROR_WRITE_FAULT);
  return ERROR_SUCCESS;
}

LSTATUS DeleteRunValue(const QString &name) {
  if (!ValidEntryName(name)) return LSTATUS(ERROR_FILE_NOT_FOUND);
  const QString path = AutostartFilePath(name);
  if (!QFileInfo::exists(path)) return LSTATUS(ERROR_FILE_NOT_FOUND);
  return QFile::remove(path) ? ERROR_SUCCESS : LSTATUS(ERROR_ACCESS_DENIED);
}

QString ConfigHome() {
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  // The XDG rules: a relative path is invalid and is ignored.
  if (!xdg.isEmpty() && xdg.startsWith('/')) return QFile::decodeName(xdg);
  return QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.config");
}

}  // namespace

QString StoreFilePath() { return ConfigHome() + QStringLiteral("/Wirrowhal/Vorlix.json"); }

QString AutostartFilePath(const QString &valueName) {
  return ConfigHome() + QStringLiteral("/autostart/") + valueName + QStringLiteral(".desktop");
}

// --- Quoting -----------------------------------------------------------------------------------

QString QuoteExecArgument(const QString &arg) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool needQuotes = arg.isEmpty();
  for (QChar c : arg)
    if (reserved.contains(c)) needQuotes = true;
  QString out;
  if (needQuotes) out += QLatin1Char('"');
  for (QChar c : arg) {
    if (needQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                       c == QLatin1Char('\\')))
      out += QLatin1Char('\\');
    out += c;
    if (c == QLatin1Char('%')) out += QLatin1Char('%');  // field codes: "%%" is a literal "%"
  }
  if (needQuotes) out += QLatin1Char('"');
  return out;
}

QString EscapeDesktopString(const QString &value) {
  QString out;
  for (QChar c : value) {
    switch (c.unicode()) {
      case '\\': out += QStringLiteral("\\\\"); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      default: out += c;
    }
  }
  return out;
}

QStringList ParseExecLine(const QString &escapedValue, bool *ok) {
  if (ok) *ok = true;
  auto fail = [&] {
    if (ok) *ok = false;
  };
  // 1. The string-value escapes.
  QString v;
  for (int i = 0; i < escapedValue.size(); ++i) {
    const QChar c = escapedValue[i];
    if (c == QLatin1Char('\\') && i + 1 < escapedValue.size()) {
      const QChar n = escapedValue[i + 1];
      if (n == QLatin1Char('s')) { v += QLatin1Char(' '); ++i; continue; }
      if (n == QLatin1Char('n')) { v += QLatin1Char('\n'); ++i; continue; }
      if (n == QLatin1Char('t')) { v += QLatin1Char('\t'); ++i; continue; }
      if (n == QLatin1Char('r')) { v += QLatin1Char('\r'); ++i; continue; }
      if (n == QLatin1Char('\\')) { v += QLatin1Char('\\'); ++i; continue; }
    }
    v += c;
  }
  // 2. Arguments with their quoting, then 3. the field codes of each.
  QStringList args;
  int i = 0;
  const int n = v.size();
  while (i < n) {
    while (i < n && (v[i] == QLatin1Char(' ') || v[i] == QLatin1Char('\t'))) ++i;
    if (i >= n) break;
    QString arg;
    if (v[i] == QLatin1Char('"')) {
      ++i;
      bool closed = false;
      while (i < n) {
        const QChar c = v[i];
        if (c == QLatin1Char('"')) { closed = true; ++i; break; }
        if (c == QLatin1Char('\\') && i + 1 < n &&
            QStringLiteral("\"`$\\").contains(v[i + 1])) {
          arg += v[i + 1];
          i += 2;
          continue;
        }
        arg += c;
        ++i;
      }
      if (!closed) fail();
    } else {
      while (i < n && v[i] != QLatin1Char(' ') && v[i] != QLatin1Char('\t')) arg += v[i++];
    }
    QString expanded;
    for (int k = 0; k < arg.size(); ++k) {
      if (arg[k] == QLatin1Char('%')) {
        if (k + 1 < arg.size() && arg[k + 1] == QLatin1Char('%')) {
          expanded += QLatin1Char('%');
          ++k;
        } else {
          fail();  // a field code: nothing to substitute at login
          ++k;
        }
        continue;
      }
      expanded += arg[k];
    }
    args << expanded;
  }
  return args;
}

QString QuoteCommandLineArgument(const QString &arg) {
  QString out(QLatin1Char('"'));
  int backslashes = 0;
  for (QChar c : arg) {
    if (c == QLatin1Char('\\')) {
      ++backslashes;
      continue;
    }
    if (c == QLatin1Char('"')) {
      out += QString(2 * backslashes + 1, QLatin1Char('\\'));
    } else {
      out += QString(backslashes, QLatin1Char('\\'));
    }
    backslashes = 0;
    out += c;
  }
  out += QString(2 * backslashes, QLatin1Char('\\'));
  out += QLatin1Char('"');
  return out;
}

QStringList SplitCommandLine(const QString &commandLine) {
  QStringList args;
  QString cur;
  bool inArg = false, inQuotes = false;
  const int n = commandLine.size();
  for (int i = 0; i < n;) {
    const QChar c = commandLine[i];
    if (!inQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inArg) args << cur;
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('\\')) {
      int count = 0;
      while (i < n && commandLine[i] == QLatin1Char('\\')) ++count, ++i;
      if (i < n && commandLine[i] == QLatin1Char('"')) {
        cur += QString(count / 2, QLatin1Char('\\'));
        if (count % 2) {
          cur += QLatin1Char('"');
          ++i;
        }
      } else {
        cur += QString(count, QLatin1Char('\\'));
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      inQuotes = !inQuotes;
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  if (inArg) args << cur;
  return args;
}

// --- Key -----------------------------------------------------------------------------------------

Key::~Key() { Close(); }

Key::Key(Key &&o) noexcept
    : m_open(std::exchange(o.m_open, false)),
      m_writable(o.m_writable),
      m_dirty(std::exchange(o.m_dirty, false)),
      m_path(std::move(o.m_path)) {}

Key &Key::operator=(Key &&o) noexcept {
  if (this != &o) {
    Close();
    m_open = std::exchange(o.m_open, false);
    m_writable = o.m_writable;
    m_dirty = std::exchange(o.m_dirty, false);
    m_path = std::move(o.m_path);
  }
  return *this;
}

LSTATUS Key::Open(const QString &subKey, Access access, Key *out) {
  if (!out) return LSTATUS(ERROR_INVALID_PARAMETER);
  out->Close();
  const QString path = NormalizePath(subKey);
  if (path.isEmpty()) return LSTATUS(ERROR_INVALID_PARAMETER);
  const bool writable = access != Access::Read;
  if (!IsRunKey(path)) {
    Store &s = Store::Instance();
    std::lock_guard lock(s.m_mutex);
    s.Refresh();
    if (!s.TreeRef().contains(Fold(path))) return LSTATUS(ERROR_FILE_NOT_FOUND);
    if (writable && s.WriteBlocked()) return LSTATUS(ERROR_ACCESS_DENIED);
  }
  out->m_open = true;
  out->m_writable = writable;
  out->m_dirty = false;
  out->m_path = path;
  return ERROR_SUCCESS;
}

LSTATUS Key::Create(const QString &subKey, Key *out) {
  if (!out) return LSTATUS(ERROR_INVALID_PARAMETER);
  out->Close();
  const QString path = NormalizePath(subKey);
  if (path.isEmpty()) return LSTATUS(ERROR_INVALID_PARAMETER);
  bool dirty = false;
  if (!IsRunKey(path)) {
    Store &s = Store::Instance();
    std::lock_guard lock(s.m_mutex);
    s.Refresh();
    if (s.WriteBlocked()) return LSTATUS(ERROR_ACCESS_DENIED);
    if (!s.TreeRef().contains(Fold(path))) {
      s.Record(Op{OpKind::CreateKey, path, {}});
      dirty = true;
    }
  }
  out->m_open = true;
  out->m_writable = true;
  out->m_dirty = dirty;
  out->m_path = path;
  return ERROR_SUCCESS;
}

LSTATUS Key::DeleteTree(const QString &subKey) {
  const QString path = NormalizePath(subKey);
  if (path.isEmpty() || IsRunKey(path)) return LSTATUS(ERROR_ACCESS_DENIED);
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  s.Refresh();
  if (!s.TreeRef().contains(Fold(path))) return LSTATUS(ERROR_FILE_NOT_FOUND);
  if (s.WriteBlocked()) return LSTATUS(ERROR_ACCESS_DENIED);
  s.Record(Op{OpKind::DeleteTree, path, {}});
  return s.FlushLocked();
}

LSTATUS Key::QueryValue(const QString &name, DWORD *type, void *data, DWORD *cbData) const {
  if (!m_open) return LSTATUS(ERROR_INVALID_HANDLE);
  if (data && !cbData) return LSTATUS(ERROR_INVALID_PARAMETER);
  if (IsRunKey(m_path)) return QueryRunValue(name, type, data, cbData);
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  s.Refresh();
  auto it = s.TreeRef().find(Fold(m_path));
  if (it == s.TreeRef().end()) return LSTATUS(ERROR_KEY_DELETED);
  const Value *v = it->Find(name);
  if (!v) return LSTATUS(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->type;
  if (!cbData) return ERROR_SUCCESS;
  const DWORD need = DWORD(v->data.size());
  if (data && *cbData < need) {
    *cbData = need;
    return LSTATUS(ERROR_MORE_DATA);
  }
  if (data && need) std::memcpy(data, v->data.constData(), need);
  *cbData = need;
  return ERROR_SUCCESS;
}

LSTATUS Key::SetValue(const QString &name, DWORD type, const void *data, DWORD cbData) {
  if (!m_open) return LSTATUS(ERROR_INVALID_HANDLE);
  if (!m_writable) return LSTATUS(ERROR_ACCESS_DENIED);
  if (!data && cbData) return LSTATUS(ERROR_INVALID_PARAMETER);
  if (IsRunKey(m_path)) return SetRunValue(name, type, data, cbData);
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  s.Refresh();
  if (s.WriteBlocked()) return LSTATUS(ERROR_ACCESS_DENIED);
  if (!s.TreeRef().contains(Fold(m_path))) return LSTATUS(ERROR_KEY_DELETED);
  s.Record(Op{OpKind::SetValue, m_path,
              Value{name, type, QByteArray(static_cast<const char *>(data), int(cbData))}});
  m_dirty = true;
  return ERROR_SUCCESS;
}

LSTATUS Key::DeleteValue(const QString &name) {
  if (!m_open) return LSTATUS(ERROR_INVALID_HANDLE);
  if (!m_writable) return LSTATUS(ERROR_ACCESS_DENIED);
  if (IsRunKey(m_path)) return DeleteRunValue(name);
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  s.Refresh();
  auto it = s.TreeRef().find(Fold(m_path));
  if (it == s.TreeRef().end() || !it->Find(name)) return LSTATUS(ERROR_FILE_NOT_FOUND);
  if (s.WriteBlocked()) return LSTATUS(ERROR_ACCESS_DENIED);
  s.Record(Op{OpKind::DeleteValue, m_path, Value{name, REG_NONE, {}}});
  m_dirty = true;
  return ERROR_SUCCESS;
}

LSTATUS Key::EnumValue(DWORD index, QString *name, DWORD *type) const {
  if (!m_open) return LSTATUS(ERROR_INVALID_HANDLE);
  if (IsRunKey(m_path)) {
    const QStringList entries =
        QDir(QFileInfo(AutostartFilePath(QStringLiteral("x"))).absolutePath())
            .entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    if (index >= DWORD(entries.size())) return LSTATUS(ERROR_NO_MORE_ITEMS);
    if (name) *name = entries[int(index)].chopped(8);
    if (type) *type = REG_SZ;
    return ERROR_SUCCESS;
  }
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  s.Refresh();
  auto it = s.TreeRef().find(Fold(m_path));
  if (it == s.TreeRef().end()) return LSTATUS(ERROR_KEY_DELETED);
  if (index >= it->values.size()) return LSTATUS(ERROR_NO_MORE_ITEMS);
  if (name) *name = it->values[index].name;
  if (type) *type = it->values[index].type;
  return ERROR_SUCCESS;
}

LSTATUS Key::QueryDword(const QString &name, DWORD *value) const {
  DWORD type = REG_NONE, d = 0, cb = sizeof d;
  const LSTATUS rc = QueryValue(name, &type, &d, &cb);
  if (rc == LSTATUS(ERROR_MORE_DATA)) return LSTATUS(ERROR_INVALID_DATA);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || cb != sizeof d) return LSTATUS(ERROR_INVALID_DATA);
  if (value) *value = d;
  return ERROR_SUCCESS;
}

LSTATUS Key::QueryString(const QString &name, QString *value, DWORD *typeOut) const {
  DWORD type = REG_NONE, cb = 0;
  LSTATUS rc = QueryValue(name, &type, nullptr, &cb);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return LSTATUS(ERROR_INVALID_DATA);
  QByteArray bytes(int(cb), '\0');
  // The value may grow between the two reads (another thread); ask again with the new size.
  while ((rc = QueryValue(name, &type, bytes.data(), &cb)) == LSTATUS(ERROR_MORE_DATA))
    bytes.resize(int(cb));
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return LSTATUS(ERROR_INVALID_DATA);
  bytes.resize(int(cb));
  if (value) *value = BytesText(bytes);
  if (typeOut) *typeOut = type;
  return ERROR_SUCCESS;
}

LSTATUS Key::SetDword(const QString &name, DWORD value) {
  return SetValue(name, REG_DWORD, &value, sizeof value);
}

LSTATUS Key::SetString(const QString &name, const QString &value, DWORD type) {
  const QByteArray bytes = StringBytes(value);
  return SetValue(name, type, bytes.constData(), DWORD(bytes.size()));
}

LSTATUS Key::SetBinary(const QString &name, const QByteArray &bytes) {
  return SetValue(name, REG_BINARY, bytes.constData(), DWORD(bytes.size()));
}

LSTATUS Key::Flush() {
  if (!m_open) return LSTATUS(ERROR_INVALID_HANDLE);
  if (!m_dirty) return ERROR_SUCCESS;
  Store &s = Store::Instance();
  std::lock_guard lock(s.m_mutex);
  const LSTATUS rc = s.FlushLocked();
  if (rc == ERROR_SUCCESS) m_dirty = false;
  return rc;
}

LSTATUS Key::Close() {
  if (!m_open) return ERROR_SUCCESS;
  const LSTATUS rc = Flush();
  m_open = false;
  m_dirty = false;
  return rc;
}

}  // namespace platform::registry
