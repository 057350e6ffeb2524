#pragma once
// Dialog templates: the layout of a dialog in dialog units, kept in the resource XML beside menus and
// strings (res/strings/*.xml; docs/language-files.md describes the format):
//
//   <dialog id="160" caption="Preferences" size="369,226" font="MS Shell Dlg,8"
//           style="popup caption sysmenu modalframe">
//     <control id="1100" kind="tree" rect="7,7,90,213" style="border tabstop"/>
//     <control id="1" kind="button" rect="189,204,56,16" style="default tabstop">OK</control>
//     <control kind="static" rect="16,90,96,8">A label nobody addresses</control>
//   </dialog>
//
// A language file's <dialog> of the same id replaces the caption and control texts (by control id,
// or by `index` = position in the built-in template for controls without an id) and, optionally,
// the dialog's size and control rectangles; everything else stays as built in.
//
// Dialog units: a horizontal unit is a quarter of the base width and a vertical unit an eighth of
// the base height; the base is 6 × 13 pixels at 96 dpi. A coordinate becomes pixels at 96 dpi
// rounded to the nearest (halves away from zero), then the DPI rule of dpi.h applies.
//
// User-interface thread only (the resource manager behind LoadDialog is).
#include "platform/base/wintypes.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QXmlStreamReader;

namespace fw {

// The id of controls that nobody addresses (labels, group boxes).
constexpr UINT IDC_STATIC = 0xFFFF;

enum class ControlKind {
  None,       // a language file's override: kind taken from the built-in template
  Button,     // push button
  CheckBox,   // automatic check box
  Radio,      // automatic radio button; "group" starts a new group
  GroupBox,
  Static,     // text
  Picture,    // an icon: text names it ("warning", "error", "information", "question") or is empty
  Edit,
  Combo,      // "dropdownlist" (no edit field), "dropdown" (with edit field) or "simple"
  List,       // list view, report style with columns
  Tree,
  UpDown,     // up-down arrows, usually with a buddy edit
  Trackbar,   // slider
  Link,       // link text: a click notifies like a button
  Progress,
};

// Style bits of a control, written as lower-case words in the template's `style` attribute.
namespace cs {
enum : std::uint64_t {
  Group = 1ull << 0,        // starts a group (radio buttons; arrow-key navigation)
  TabStop = 1ull << 1,
  Hidden = 1ull << 2,       // not visible when created
  Disabled = 1ull << 3,
  Default = 1ull << 4,      // push button: the default button (Enter)
  OwnerDraw = 1ull << 5,    // button painted by its class (DrawItem)
  DropDownButton = 1ull << 6,  // push button that notifies CBN_DROPDOWN when pressed
  Left = 1ull << 7,         // text alignment
  Right = 1ull << 8,
  Center = 1ull << 9,
  ReadOnly = 1ull << 10,    // edit
  Number = 1ull << 11,      // edit: digits only
  Password = 1ull << 12,
  AutoHScroll = 1ull << 13,
  Border = 1ull << 14,
  DropDown = 1ull << 15,    // combo with an edit field
  DropDownList = 1ull << 16,
  Simple = 1ull << 17,
  Sort = 1ull << 18,        // combo: items kept sorted (case-insensitive)
  VScroll = 1ull << 19,
  AutoBuddy = 1ull << 20,   // up-down: the control before it in the template is its buddy
  SetBuddyInt = 1ull << 21, // up-down: the position is written into the buddy as a number
  AlignRight = 1ull << 22,  // up-down: sits at the buddy's right edge, the buddy shrinks
  AlignLeft = 1ull << 23,
  ArrowKeys = 1ull << 24,   // up-down: Up and Down in the buddy move the position
  NoThousands = 1ull << 25, // up-down: no group separators in the buddy's number
  Wrap = 1ull << 26,        // up-down: wraps around at the ends of the range
  NoTicks = 1ull << 27,     // trackbar
  Vertical = 1ull << 28,    // trackbar, progress
  Tooltips = 1ull << 29,    // trackbar: the position shows while dragging
  Notify = 1ull << 30,      // static: a click notifies STN_CLICKED
  NoPrefix = 1ull << 31,    // static: "&" is shown as it stands
  Report = 1ull << 32,      // list: columns with a header
  SingleSel = 1ull << 33,
  ShowSelAlways = 1ull << 34,
  NoColumnHeader = 1ull << 35,
  FullRowSelect = 1ull << 36,
  HasButtons = 1ull << 37,  // tree: expand buttons
  HasLines = 1ull << 38,
  LinesAtRoot = 1ull << 39,
  NoScroll = 1ull << 40,
  NoHScroll = 1ull << 41,
  NonEvenHeight = 1ull << 42,  // tree: items of any height
  Multiline = 1ull << 43,
  WantReturn = 1ull << 44,
  Smooth = 1ull << 45,      // progress
  CenterImage = 1ull << 46,
  VCenter = 1ull << 47,
};
}  // namespace cs

// Dialog style bits (`style` of <dialog>).
namespace ds {
enum : std::uint32_t {
  Child = 1u << 0,       // a child dialog (page, pane): no frame, hidden until shown
  Popup = 1u << 1,
  Caption = 1u << 2,
  SysMenu = 1u << 3,
  ModalFrame = 1u << 4,
  ThickFrame = 1u << 5,  // the user may resize it
  Visible = 1u << 6,
  Control = 1u << 7,     // takes part in its parent's keyboard navigation
};
}  // namespace ds

// One control as a resource file gives it. Fields a language file leaves out stay empty.
struct DialogControlResource {
  UINT id = IDC_STATIC;
  int index = -1;  // language files: position in the built-in template (controls without an id)
  ControlKind kind = ControlKind::None;
  std::optional<QRect> rect;  // dialog units
  std::optional<QString> text;
  std::uint64_t style = 0;
};

// A <dialog> as one resource file gives it: a whole template (built in) or overrides (language).
struct DialogResource {
  QString caption;
  std::map<UINT, QString> controls;  // control id -> text (also of templates)
  std::optional<QSize> size;         // dialog units
  QString fontFace;
  int fontPointSize = 0;
  std::uint32_t style = 0;
  bool hasStyle = false;
  std::vector<DialogControlResource> items;  // in template order
};

// A resolved template, ready to build a dialog from.
struct DialogItemTemplate {
  UINT id = IDC_STATIC;
  ControlKind kind = ControlKind::Static;
  QRect rect;  // dialog units
  QString text;
  std::uint64_t style = 0;
};

struct DialogTemplate {
  UINT id = 0;
  QString caption;
  QSize size;  // dialog units
  QString fontFace;
  int fontPointSize = 8;
  std::uint32_t style = 0;
  std::vector<DialogItemTemplate> items;
  const DialogItemTemplate *Find(UINT controlId) const;
};

// Reads a <dialog> element whose start the reader stands on, up to its end element. Raises a reader
// error (naming the fault) on an unknown kind or style word or a malformed number list.
void ReadDialogElement(QXmlStreamReader &r, DialogResource *out);

// The built-in template `builtIn` with a language file's overrides applied (`language` may be null).
DialogTemplate ResolveDialog(UINT id, const DialogResource &builtIn, const DialogResource *language);

// Dialog units -> pixels at `dpi` (see above). Edges convert one by one, so neighbours stay flush.
int DluToPixelsX(int dlu, int dpi);
int DluToPixelsY(int dlu, int dpi);
QRect DluToPixels(const QRect &dlu, int dpiX, int dpiY);
QSize DluToPixels(const QSize &dlu, int dpiX, int dpiY);

}  // namespace fw
