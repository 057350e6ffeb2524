#pragma once
// The resource manager: menus, accelerator tables and dialog texts by id, next to the string table
// (platform/base/resstrings.h). The built-in English resources are the XML files under res/strings/
// (compiled in); a language file in the same format replaces any of them. One format serves both;
// docs/language-files.md describes it.
//
// User-interface thread only (strings themselves may be read from any thread).
#include "platform/base/wintypes.h"
#include "platform/framework/dialogtemplate.h"

#include <QHash>
#include <QKeySequence>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace fw {

struct MenuItem {
  enum Kind { Item, Separator, Popup };
  Kind kind = Item;
  UINT id = 0;       // command id of an Item
  QString text;      // with "&" marking the mnemonic
  std::vector<MenuItem> children;  // of a Popup
};

struct MenuResource {
  std::vector<MenuItem> items;  // top level: usually popups (the menu bar's titles)
};

struct AccelEntry {
  QKeySequence key;
  UINT id = 0;
};

// A toolbar: button command ids in order, 0 = separator.
struct ToolBarResource {
  std::vector<UINT> buttons;
};

// Everything one XML document defines.
struct ResourceSet {
  QHash<UINT, QString> strings;
  std::map<UINT, MenuResource> menus;
  std::map<UINT, std::vector<AccelEntry>> accelerators;
  std::map<UINT, DialogResource> dialogs;
  std::map<UINT, ToolBarResource> toolbars;
};

// Parses a resource document. Accepts the root <resources> (or <strings> for a table of strings
// only). False, with a message naming the line, on malformed XML, an unknown root, a bad id or
// key, or elements nested deeper than 32 levels. `out` is left untouched on failure. Linear in
// the size of the document.
bool ParseResourceXml(const QByteArray &xml, ResourceSet *out, QString *error = nullptr);

class ResourceManager {
 public:
  // Reads a language file and, when it parses, installs it over the built-in resources (replacing
  // the previous language). On failure nothing changes and `error` says why.
  static bool InstallLanguageFile(const QString &path, QString *error = nullptr);
  // Drops any language file: the built-in English resources again.
  static void InstallBuiltIn();
  // The installed language file's path, empty for the built-in resources.
  static QString InstalledFile();

  // Resources by id (the language file's version when it has one). nullopt / empty when unknown.
  static std::optional<MenuResource> LoadMenu(UINT id);
  static std::vector<AccelEntry> LoadAccelerators(UINT id);
  static std::optional<ToolBarResource> LoadToolBar(UINT id);
  static QString DialogCaption(UINT dialogId, const QString &fallback = QString());
  static QString DialogText(UINT dialogId, UINT controlId, const QString &fallback = QString());
  // A dialog template: the built-in one with the language file's texts, size and rectangles.
  // nullopt when no built-in resource file defines a template (a size) of that id.
  static std::optional<DialogTemplate> LoadDialog(UINT id);
  // The ids of every built-in dialog template, ascending.
  static std::vector<UINT> DialogTemplateIds();
};

}  // namespace fw
