/*
 * Parses resource XML (strings, menus, accelerator tables, dialogs, toolbars) into ResourceSets
 * and answers lookups from two sets. The built-in set is read from the Qt resource directory
 * :/strings on the first lookup that needs it; the other set is the installed language file. Each
 * lookup tries the language set first and falls back to the built-in one. Dialog templates are the
 * exception: they must exist in the built-in set and are resolved together with any language
 * entry. A document is first checked for depth, then parsed into a scratch set that is merged into
 * the target only when the whole document parsed, so a bad file changes nothing.
 */
#include "platform/framework/resources.h"

#include "platform/base/regularfile.h"
#include "platform/base/resstrings.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace fw {

namespace {

// The largest language file read. A full translation of the built-in texts is some 40 KB; 4 MiB
// is a hundred times that and parses in a fraction of a second.
constexpr qint64 kMaxLanguageFileBytes = 4 * 1024 * 1024;

// `path` is empty while the built-in texts are in use.
struct Installed {
  bool builtInLoaded = false;
  ResourceSet builtIn;
  ResourceSet language;
  QString path;
};

Installed &State() {
  static Installed s;
  return s;
}

const ResourceSet &BuiltIn() {
  Installed &s = State();
  if (!s.builtInLoaded) {
    // Marked loaded before any parsing, so files that fail to open or parse are warned about once
    // and not retried on every lookup; whatever parsed is kept.
    s.builtInLoaded = true;
    const QDir dir(QStringLiteral(":/strings"));
    // Files are read in name order and each one merges into builtIn. A later file's menus,
    // accelerator tables, dialogs and toolbars replace an earlier file's with the same id.
    for (const QString &name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (!f.open(QIODevice::ReadOnly)) continue;
      QString error;
      if (!ParseResourceXml(f.readAll(), &s.builtIn, &error))
        qWarning("built-in resources %s: %s", qPrintable(name), qPrintable(error));
    }
  }
  return s.builtIn;
}

// A missing id yields 0. When the id is required, that is an error; otherwise it counts as
// success. An id that is present but not an unsigned number is always an error. The function
// returns false exactly when the caller should stop.
bool ReadId(QXmlStreamReader &r, UINT *id, bool required = true) {
  const auto v = r.attributes().value(QLatin1String("id"));
  if (v.isEmpty()) {
    *id = 0;
    if (required) r.raiseError(QStringLiteral("<%1> without an id").arg(r.name().toString()));
    return !required;
  }
  bool ok = false;
  *id = v.toUInt(&ok);
  if (!ok) r.raiseError(QStringLiteral("bad id \"%1\"").arg(v.toString()));
  return ok;
}

// Reads the children of a <menu> or <popup> up to its end element.
void ReadMenuItems(QXmlStreamReader &r, std::vector<MenuItem> *items) {
  // readNextStartElement returns false at this element's end or once the reader holds an error,
  // which ends this loop and then the recursive loops above it.
  while (r.readNextStartElement()) {
    MenuItem item;
    const auto name = r.name();
    if (name == QLatin1String("item")) {
      item.kind = MenuItem::Item;
      // On a bad id the item is dropped, and the error is left in the reader for ParseResourceXml
      // to report.
      if (!ReadId(r, &item.id)) return;
      item.text = r.attributes().value(QLatin1String("text")).toString();
      r.skipCurrentElement();
    } else if (name == QLatin1String("separator")) {
      item.kind = MenuItem::Separator;
      r.skipCurrentElement();
    } else if (name == QLatin1String("popup")) {
      item.kind = MenuItem::Popup;
      item.text = r.attributes().value(QLatin1String("text")).toString();
      // The recursion consumes the popup's children and its end element. ElementDepthError has
      // already bounded how deep this can go.
      ReadMenuItems(r, &item.children);
    } else {
      r.raiseError(QStringLiteral("unexpected <%1> in a menu").arg(name.toString()));
      return;
    }
    items->push_back(std::move(item));
  }
}

// The deepest nesting of elements a resource document may have (the root counts as 1). Menus are
// read and built recursively: a deeper file would take the stack, and the time to show a menu,
// with it. The built-in documents nest at most 5 deep.
constexpr int kMaxElementDepth = 32;

// Empty when no element of xml lies deeper than kMaxElementDepth, else why, with the line. One
// pass that stops at the first element too deep, so its cost stays linear in the size. XML that is
// not well-formed is left to the parser proper, which reports it.
QString ElementDepthError(const QByteArray &xml) {
  QXmlStreamReader scan(xml);
  int depth = 0;
  while (!scan.atEnd()) {
    const auto token = scan.readNext();
    // Depth counts start and end tokens only, so with the limit of 32 an element at depth 33
    // fails. A document that is not well-formed ends the loop at its error with no message here.
    if (token == QXmlStreamReader::StartElement && ++depth > kMaxElementDepth)
      return QStringLiteral("line %1: elements nested deeper than %2 levels").arg(scan.lineNumber()).arg(kMaxElementDepth);
    if (token == QXmlStreamReader::EndElement) --depth;
  }
  return QString();
}

}  // namespace

bool ParseResourceXml(const QByteArray &xml, ResourceSet *out, QString *error) {
  // A separate pass before any parsing, so the recursive menu reading never meets a document
  // deeper than the limit.
  if (const QString tooDeep = ElementDepthError(xml); !tooDeep.isEmpty()) {
    if (error) *error = tooDeep;
    return false;
  }
  QXmlStreamReader r(xml);
  ResourceSet read;
  if (!r.readNextStartElement()) {
    if (!r.hasError()) r.raiseError(QStringLiteral("no root element"));
  } else if (r.name() != QLatin1String("resources") && r.name() != QLatin1String("strings")) {
    r.raiseError(QStringLiteral("the root element is <%1>, not <resources>").arg(r.name().toString()));
  } else {
    while (!r.hasError() && r.readNextStartElement()) {
      const auto name = r.name();
      // Only the five known kinds require an id. Other elements may omit it and are skipped below,
      // but an id that is present and malformed still stops the parse.
      UINT id = 0;
      if (!ReadId(r, &id, name == QLatin1String("string") || name == QLatin1String("menu") ||
                              name == QLatin1String("accelerators") || name == QLatin1String("dialog") ||
                              name == QLatin1String("toolbar")))
        break;
      if (name == QLatin1String("string")) {
        read.strings.insert(id, r.readElementText());
      } else if (name == QLatin1String("menu")) {
        MenuResource menu;
        ReadMenuItems(r, &menu.items);
        read.menus[id] = std::move(menu);
      } else if (name == QLatin1String("accelerators")) {
        std::vector<AccelEntry> table;
        while (r.readNextStartElement()) {
          AccelEntry a;
          const QString key = r.attributes().value(QLatin1String("key")).toString();
          // Any child that is not <accel> with a good id ends the table with an error. The error
          // stays in the reader, so the whole file is rejected below.
          if (r.name() != QLatin1String("accel") || !ReadId(r, &a.id)) {
            if (!r.hasError()) r.raiseError(QStringLiteral("unexpected <%1> in accelerators").arg(r.name().toString()));
            break;
          }
          a.key = QKeySequence::fromString(key, QKeySequence::PortableText);
          // A key Qt cannot parse in portable text form, an empty one included, rejects the file.
          if (a.key.isEmpty()) {
            r.raiseError(QStringLiteral("bad key \"%1\"").arg(key));
            break;
          }
          table.push_back(a);
          r.skipCurrentElement();
        }
        // Stored even after an error, but only in the scratch set, which an error discards.
        read.accelerators[id] = std::move(table);
      } else if (name == QLatin1String("dialog")) {
        DialogResource dlg;
        ReadDialogElement(r, &dlg);
        read.dialogs[id] = std::move(dlg);
      } else if (name == QLatin1String("toolbar")) {
        ToolBarResource bar;
        while (r.readNextStartElement()) {
          UINT bid = 0;
          if (r.name() == QLatin1String("separator")) {
            // A separator is stored as button id 0.
            bar.buttons.push_back(0);
          } else if (r.name() == QLatin1String("button") && ReadId(r, &bid)) {
            bar.buttons.push_back(bid);
          } else {
            if (!r.hasError()) r.raiseError(QStringLiteral("unexpected <%1> in a toolbar").arg(r.name().toString()));
            break;
          }
          r.skipCurrentElement();
        }
        read.toolbars[id] = std::move(bar);
      } else {
        r.skipCurrentElement();  // room for later kinds of resources
      }
    }
  }
  if (!r.hasError()) {
    // Nothing may follow the root element.
    while (!r.atEnd()) r.readNext();
  }
  if (r.hasError()) {
    if (error) *error = QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
    return false;
  }
  // Merged only after success. Menus, accelerator tables, dialogs and toolbars with an id already
  // in `out` replace the old entry, and the rest are kept, so several documents can add to one
  // set.
  out->strings.insert(read.strings);
  for (auto &[k, v] : read.menus) out->menus[k] = std::move(v);
  for (auto &[k, v] : read.accelerators) out->accelerators[k] = std::move(v);
  for (auto &[k, v] : read.dialogs) out->dialogs[k] = std::move(v);
  for (auto &[k, v] : read.toolbars) out->toolbars[k] = std::move(v);
  return true;
}

bool ResourceManager::InstallLanguageFile(const QString &path, QString *error) {
  // Only a regular file of sane size: a FIFO or a link to a device under the language's name
  // would hold the start forever or fill the memory.
  QByteArray xml;
  // A read failure fills `error` and leaves the installed language and path as they were.
  if (platform::ReadRegularFile(path, kMaxLanguageFileBytes, &xml, error) != platform::ReadFileResult::Ok) return false;
  ResourceSet set;
  if (!ParseResourceXml(xml, &set, error)) return false;
  Installed &s = State();
  s.language = std::move(set);
  s.path = path;
  // The language strings are handed to platform::SetStringOverrides; the other kinds are answered
  // by the lookups below from s.language.
  platform::SetStringOverrides(s.language.strings);
  return true;
}

void ResourceManager::InstallBuiltIn() {
  Installed &s = State();
  // With the language set empty, every lookup falls back to the built-in set.
  s.language = ResourceSet();
  s.path.clear();
  platform::SetStringOverrides({});
}

QString ResourceManager::InstalledFile() { return State().path; }

std::optional<MenuResource> ResourceManager::LoadMenu(UINT id) {
  const Installed &s = State();
  // The language version replaces the built-in menu whole, not item by item.
  if (auto it = s.language.menus.find(id); it != s.language.menus.end()) return it->second;
  const ResourceSet &b = BuiltIn();
  if (auto it = b.menus.find(id); it != b.menus.end()) return it->second;
  return std::nullopt;
}

std::vector<AccelEntry> ResourceManager::LoadAccelerators(UINT id) {
  const Installed &s = State();
  if (auto it = s.language.accelerators.find(id); it != s.language.accelerators.end()) return it->second;
  const ResourceSet &b = BuiltIn();
  if (auto it = b.accelerators.find(id); it != b.accelerators.end()) return it->second;
  return {};
}

std::optional<ToolBarResource> ResourceManager::LoadToolBar(UINT id) {
  const Installed &s = State();
  if (auto it = s.language.toolbars.find(id); it != s.language.toolbars.end()) return it->second;
  const ResourceSet &b = BuiltIn();
  if (auto it = b.toolbars.find(id); it != b.toolbars.end()) return it->second;
  return std::nullopt;
}

// A language dialog with an empty caption falls through to the built-in caption, and then to
// `fallback`.
QString ResourceManager::DialogCaption(UINT dialogId, const QString &fallback) {
  const Installed &s = State();
  if (auto it = s.language.dialogs.find(dialogId); it != s.language.dialogs.end() && !it->second.caption.isEmpty())
    return it->second.caption;
  const ResourceSet &b = BuiltIn();
  if (auto it = b.dialogs.find(dialogId); it != b.dialogs.end() && !it->second.caption.isEmpty())
    return it->second.caption;
  return fallback;
}

QString ResourceManager::DialogText(UINT dialogId, UINT controlId, const QString &fallback) {
  // Unlike the caption, a control text found in the language set is returned even when it is
  // empty.
  for (const ResourceSet *set : {static_cast<const ResourceSet *>(&State().language), &BuiltIn()}) {
    auto it = set->dialogs.find(dialogId);
    if (it == set->dialogs.end()) continue;
    auto c = it->second.controls.find(controlId);
    if (c != it->second.controls.end()) return c->second;
  }
  return fallback;
}

std::optional<DialogTemplate> ResourceManager::LoadDialog(UINT id) {
  const ResourceSet &b = BuiltIn();
  auto it = b.dialogs.find(id);
  // A built-in dialog without a size yields no template, whatever the language file holds for that
  // id.
  if (it == b.dialogs.end() || !it->second.size) return std::nullopt;
  const Installed &s = State();
  auto lang = s.language.dialogs.find(id);
  return ResolveDialog(id, it->second, lang == s.language.dialogs.end() ? nullptr : &lang->second);
}

// Lists exactly the ids LoadDialog accepts: built-in dialogs that have a size.
std::vector<UINT> ResourceManager::DialogTemplateIds() {
  std::vector<UINT> ids;
  for (const auto &[id, dialog] : BuiltIn().dialogs)
    if (dialog.size) ids.push_back(id);
  return ids;
}

}  // namespace fw
