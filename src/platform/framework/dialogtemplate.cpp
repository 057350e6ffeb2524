/*
 * Reads the dialog elements of resource XML into DialogResource records, merges a built-in
 * resource with an optional language resource into the DialogTemplate whose items dialogs build
 * their controls from, and converts dialog units to pixels. ReadDialogElement reads the element's
 * attributes and then each <control> child. At the first bad value it raises an error on the
 * reader and returns, leaving `out` partly filled, so callers learn of failure only through the
 * reader's error state. ResolveDialog starts from the built-in resource, fills defaults and keeps
 * only entries with a kind, then lays the language resource's caption, size and per-control text
 * and rectangles over them.
 */
#include "platform/framework/dialogtemplate.h"

#include "platform/base/mathutil.h"
#include "platform/framework/dpi.h"

#include <QXmlStreamReader>

namespace fw {

namespace {

struct Word64 {
  const char *word;
  std::uint64_t bit;
};

// Whole words of a control's style attribute and their bits. Matching is exact, so "dropdown"
// never matches "dropdownlist".
constexpr Word64 kControlStyles[] = {
    {"group", cs::Group},
    {"tabstop", cs::TabStop},
    {"hidden", cs::Hidden},
    {"disabled", cs::Disabled},
    {"default", cs::Default},
    {"ownerdraw", cs::OwnerDraw},
    {"dropdownbutton", cs::DropDownButton},
    {"left", cs::Left},
    {"right", cs::Right},
    {"center", cs::Center},
    {"readonly", cs::ReadOnly},
    {"number", cs::Number},
    {"password", cs::Password},
    {"autohscroll", cs::AutoHScroll},
    {"border", cs::Border},
    {"dropdown", cs::DropDown},
    {"dropdownlist", cs::DropDownList},
    {"simple", cs::Simple},
    {"sort", cs::Sort},
    {"vscroll", cs::VScroll},
    {"autobuddy", cs::AutoBuddy},
    {"setbuddyint", cs::SetBuddyInt},
    {"alignright", cs::AlignRight},
    {"alignleft", cs::AlignLeft},
    {"arrowkeys", cs::ArrowKeys},
    {"nothousands", cs::NoThousands},
    {"wrap", cs::Wrap},
    {"noticks", cs::NoTicks},
    {"vertical", cs::Vertical},
    {"tooltips", cs::Tooltips},
    {"notify", cs::Notify},
    {"noprefix", cs::NoPrefix},
    {"report", cs::Report},
    {"singlesel", cs::SingleSel},
    {"showselalways", cs::ShowSelAlways},
    {"nocolumnheader", cs::NoColumnHeader},
    {"fullrowselect", cs::FullRowSelect},
    {"hasbuttons", cs::HasButtons},
    {"haslines", cs::HasLines},
    {"linesatroot", cs::LinesAtRoot},
    {"noscroll", cs::NoScroll},
    {"nohscroll", cs::NoHScroll},
    {"nonevenheight", cs::NonEvenHeight},
    {"multiline", cs::Multiline},
    {"wantreturn", cs::WantReturn},
    {"smooth", cs::Smooth},
    {"centerimage", cs::CenterImage},
    {"vcenter", cs::VCenter},
};

// The dialog's own style words; the ORed bits are cut to 32 bits when stored.
constexpr Word64 kDialogStyles[] = {
    {"child", ds::Child},           {"popup", ds::Popup},     {"caption", ds::Caption},
    {"sysmenu", ds::SysMenu},       {"modalframe", ds::ModalFrame}, {"thickframe", ds::ThickFrame},
    {"visible", ds::Visible},       {"control", ds::Control},
};

struct KindName {
  const char *word;
  ControlKind kind;
};

constexpr KindName kKinds[] = {
    {"button", ControlKind::Button},   {"checkbox", ControlKind::CheckBox}, {"radio", ControlKind::Radio},
    {"groupbox", ControlKind::GroupBox}, {"static", ControlKind::Static},  {"picture", ControlKind::Picture},
    {"edit", ControlKind::Edit},       {"combo", ControlKind::Combo},       {"list", ControlKind::List},
    {"tree", ControlKind::Tree},       {"updown", ControlKind::UpDown},     {"trackbar", ControlKind::Trackbar},
    {"link", ControlKind::Link},       {"progress", ControlKind::Progress},
};

// Splits the style attribute on spaces, dropping empty parts, so "group  tabstop" sets both bits.
// A missing or empty attribute gives 0 and true. The first unknown word raises an error and
// returns false, with the bits matched before it left in *out.
template <size_t N>
bool ReadWords(QXmlStreamReader &r, const Word64 (&table)[N], std::uint64_t *out) {
  *out = 0;
  const QString text = r.attributes().value(QLatin1String("style")).toString();
  for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    bool found = false;
    for (const Word64 &w : table) {
      if (word == QLatin1String(w.word)) {
        *out |= w.bit;
        found = true;
        break;
      }
    }
    if (!found) {
      r.raiseError(QStringLiteral("unknown style \"%1\"").arg(word));
      return false;
    }
  }
  return true;
}

// "a,b" or "a,b,c,d" of non-negative decimal numbers.
bool ReadNumbers(QXmlStreamReader &r, const char *attribute, int count, int *out) {
  const QString text = r.attributes().value(QLatin1String(attribute)).toString();
  const QStringList parts = text.split(QLatin1Char(','));
  // The count must match exactly, so "10,20,30" fails for size. Parts are trimmed, so "10, 20"
  // reads as 10 and 20, while "10,-1" fails the sign check. On failure, the numbers read before
  // the bad one stay in out.
  bool ok = parts.size() == count;
  for (int i = 0; ok && i < count; ++i) {
    out[i] = parts[i].trimmed().toInt(&ok);
    ok = ok && out[i] >= 0;
  }
  if (!ok) r.raiseError(QStringLiteral("bad %1 \"%2\"").arg(QLatin1String(attribute), text));
  return ok;
}

}  // namespace

// Linear search returning the first item with that id, so a duplicate id resolves to the earliest
// item.
const DialogItemTemplate *DialogTemplate::Find(UINT controlId) const {
  for (const DialogItemTemplate &item : items)
    if (item.id == controlId) return &item;
  return nullptr;
}

// The caption is always assigned, and is empty when the attribute is absent; size, font and style
// change only when their attribute is present.
void ReadDialogElement(QXmlStreamReader &r, DialogResource *out) {
  const auto attrs = r.attributes();
  out->caption = attrs.value(QLatin1String("caption")).toString();
  int numbers[4] = {};
  if (attrs.hasAttribute(QLatin1String("size"))) {
    if (!ReadNumbers(r, "size", 2, numbers)) return;
    out->size = QSize(numbers[0], numbers[1]);
  }
  if (attrs.hasAttribute(QLatin1String("font"))) {
    const QString font = attrs.value(QLatin1String("font")).toString();
    // Splits at the last comma, so "Segoe UI, 9" gives face "Segoe UI" and 9 points. No comma (-1)
    // or a comma at position 0 (empty face) is an error.
    const int comma = font.lastIndexOf(QLatin1Char(','));
    bool ok = comma > 0;
    out->fontFace = font.left(comma).trimmed();
    out->fontPointSize = ok ? font.mid(comma + 1).trimmed().toInt(&ok) : 0;
    if (!ok || out->fontPointSize <= 0) {
      r.raiseError(QStringLiteral("bad font \"%1\" (face,points)").arg(font));
      return;
    }
  }
  if (attrs.hasAttribute(QLatin1String("style"))) {
    std::uint64_t style = 0;
    if (!ReadWords(r, kDialogStyles, &style)) return;
    out->style = std::uint32_t(style);
    // hasStyle records that the attribute was given, so an empty style="" yields style 0, which
    // ResolveDialog keeps instead of its default.
    out->hasStyle = true;
  }
  while (r.readNextStartElement()) {
    if (r.name() != QLatin1String("control")) {
      r.raiseError(QStringLiteral("unexpected <%1> in a dialog").arg(r.name().toString()));
      return;
    }
    DialogControlResource c;
    const auto ca = r.attributes();
    if (ca.hasAttribute(QLatin1String("id"))) {
      bool ok = false;
      c.id = ca.value(QLatin1String("id")).toUInt(&ok);
      // Control ids must fit in 16 bits.
      if (!ok || c.id > 0xFFFF) {
        r.raiseError(QStringLiteral("bad id \"%1\"").arg(ca.value(QLatin1String("id")).toString()));
        return;
      }
    }
    if (ca.hasAttribute(QLatin1String("index"))) {
      bool ok = false;
      c.index = ca.value(QLatin1String("index")).toInt(&ok);
      if (!ok || c.index < 0) {
        r.raiseError(QStringLiteral("bad index \"%1\"").arg(ca.value(QLatin1String("index")).toString()));
        return;
      }
    }
    if (ca.hasAttribute(QLatin1String("kind"))) {
      const auto kind = ca.value(QLatin1String("kind"));
      // The loop runs on without a break; this works because the kind words are distinct.
      for (const KindName &k : kKinds)
        if (kind == QLatin1String(k.word)) c.kind = k.kind;
      if (c.kind == ControlKind::None) {
        r.raiseError(QStringLiteral("unknown control kind \"%1\"").arg(kind.toString()));
        return;
      }
    }
    if (ca.hasAttribute(QLatin1String("rect"))) {
      if (!ReadNumbers(r, "rect", 4, numbers)) return;
      c.rect = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    // Runs for every control; without a style attribute the style is 0.
    if (!ReadWords(r, kControlStyles, &c.style)) return;
    // An entry must be addressable by a real id or an index, or build a control through its kind.
    // A negative index here means none was given, since negative values are rejected above.
    if (c.id == IDC_STATIC && c.index < 0 && c.kind == ControlKind::None) {
      r.raiseError(QStringLiteral("<control> without an id, an index or a kind"));
      return;
    }
    // Reads the element's text and moves the reader past its end tag, ready for the next sibling.
    const QString text = r.readElementText();
    if (r.hasError()) return;
    // An empty element keeps the built-in text; <control ...></control> is empty too, which is
    // what a template without text means anyway.
    if (!text.isEmpty() || c.kind != ControlKind::None) c.text = text;
    // Records the text per id; a later entry with the same id overwrites the earlier one.
    if (c.id != IDC_STATIC && c.text) out->controls[c.id] = *c.text;
    out->items.push_back(std::move(c));
  }
}

DialogTemplate ResolveDialog(UINT id, const DialogResource &builtIn, const DialogResource *language) {
  DialogTemplate t;
  t.id = id;
  t.caption = builtIn.caption;
  t.size = builtIn.size.value_or(QSize());
  t.fontFace = builtIn.fontFace.isEmpty() ? QStringLiteral("MS Shell Dlg") : builtIn.fontFace;
  t.fontPointSize = builtIn.fontPointSize > 0 ? builtIn.fontPointSize : 8;
  // A missing style attribute gives a popup with caption, system menu and modal frame.
  t.style = builtIn.hasStyle ? builtIn.style : (ds::Popup | ds::Caption | ds::SysMenu | ds::ModalFrame);
  for (const DialogControlResource &c : builtIn.items) {
    if (c.kind == ControlKind::None) continue;  // a text-only entry: no control to build
    DialogItemTemplate item;
    item.id = c.id;
    item.kind = c.kind;
    item.rect = c.rect.value_or(QRect());
    item.text = c.text.value_or(QString());
    item.style = c.style;
    t.items.push_back(std::move(item));
  }
  if (!language) return t;
  if (!language->caption.isEmpty()) t.caption = language->caption;
  if (language->size) t.size = *language->size;
  // The language resource can change only caption, size, and control text and rectangles. Its
  // kinds, styles and font are ignored, and it cannot add controls.
  for (const DialogControlResource &c : language->items) {
    DialogItemTemplate *target = nullptr;
    if (c.id != IDC_STATIC) {
      // Without a break, the last template item with that id receives the override, unlike Find,
      // which returns the first.
      for (DialogItemTemplate &item : t.items)
        if (item.id == c.id) target = &item;
    } else if (c.index >= 0 && c.index < int(t.items.size())) {
      target = &t.items[size_t(c.index)];
    }
    if (!target) continue;  // names a control this template does not have
    if (c.text) target->text = *c.text;
    if (c.rect) target->rect = *c.rect;
  }
  return t;
}

// One horizontal unit is 6/4 pixels and one vertical unit is 13/8 pixels before DPI scaling: 100
// dlu gives 150 pixels across, and 40 dlu gives 65 pixels down.
int DluToPixelsX(int dlu, int dpi) { return ScaleDpi(platform::MulDiv(dlu, 6, 4), dpi); }
int DluToPixelsY(int dlu, int dpi) { return ScaleDpi(platform::MulDiv(dlu, 13, 8), dpi); }

// Converts both edges and takes their difference rather than scaling the width, so controls that
// touch in dialog units still touch in pixels. For x 2 and width 6: left 3, right 12, width 9
// (before DPI scaling).
QRect DluToPixels(const QRect &dlu, int dpiX, int dpiY) {
  const int left = DluToPixelsX(dlu.x(), dpiX), top = DluToPixelsY(dlu.y(), dpiY);
  const int right = DluToPixelsX(dlu.x() + dlu.width(), dpiX);
  const int bottom = DluToPixelsY(dlu.y() + dlu.height(), dpiY);
  return QRect(left, top, right - left, bottom - top);
}

// Converts width and height as lengths measured from the origin.
QSize DluToPixels(const QSize &dlu, int dpiX, int dpiY) {
  return QSize(DluToPixelsX(dlu.width(), dpiX), DluToPixelsY(dlu.height(), dpiY));
}

}  // namespace fw
