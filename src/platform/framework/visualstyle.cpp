/*
 * Holds built-in colour sets as INI text, parses such text into a PaintManager's system and named
 * colours, and turns a loaded manager into the application's look: Fusion, a palette filled from
 * its system colours and a style sheet painting frames with a background. Loading and applying are
 * separate steps, and ApplyApplicationLook only reads pm. Process-wide state from Look() records
 * whether a look is applied and which desktop style to return to when it is removed.
 */
#include "platform/framework/visualstyle.h"

#include "platform/framework/paintmanager.h"
#include "platform/framework/syscolors.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <map>
#include <optional>
#include <vector>

namespace fw {
namespace {

// The built-in sets. Black is dark, Silver light grey, Blue blue; each names the pane background
// (DockingPane / WordPaneBackground), the text and field colours of date and list controls
// (DatePicker / DayText, ControlBack) and the system colours the look paints with.
struct BuiltInSet {
  // Matched case-insensitively by ColorSetText.
  const char *name;
  const char *text;
};

// Each text is fed unchanged to LoadColorSetText, so its system entries take effect only where
// their names appear in kSysNames.
constexpr BuiltInSet kSets[] = {
    {"OFFICE2010BLACK_INI", R"([DockingPane]
WordPaneBackground=68 68 68
Background=68 68 68
[DatePicker]
DayText=200 200 200
ControlBack=48 48 48
[SystemColors]
Window=38 38 38
WindowText=220 220 220
BtnFace=58 58 58
BtnText=220 220 220
BtnHighlight=90 90 90
3DLight=76 76 76
BtnShadow=30 30 30
3DDkShadow=16 16 16
Menu=58 58 58
MenuText=220 220 220
Highlight=62 96 150
HighlightText=255 255 255
GrayText=130 130 130
InfoBk=50 50 50
InfoText=220 220 220
HotLight=140 180 240
)"},
    {"OFFICE2010SILVER_INI", R"([DockingPane]
WordPaneBackground=233 236 238
Background=233 236 238
[DatePicker]
DayText=59 59 59
ControlBack=255 255 255
[SystemColors]
Window=255 255 255
WindowText=30 30 30
BtnFace=223 227 231
BtnText=30 30 30
BtnHighlight=255 255 255
3DLight=239 241 243
BtnShadow=160 166 173
3DDkShadow=105 110 116
Menu=244 245 246
MenuText=30 30 30
Highlight=252 212 134
HighlightText=0 0 0
GrayText=141 141 141
InfoBk=255 255 255
InfoText=59 59 59
HotLight=0 90 180
)"},
    {"OFFICE2010BLUE_INI", R"([DockingPane]
WordPaneBackground=207 221 238
Background=207 221 238
[DatePicker]
DayText=21 66 139
ControlBack=255 255 255
[SystemColors]
Window=255 255 255
WindowText=21 66 139
BtnFace=214 227 242
BtnText=21 66 139
BtnHighlight=245 249 254
3DLight=228 236 247
BtnShadow=141 167 200
3DDkShadow=91 117 150
Menu=233 240 249
MenuText=21 66 139
Highlight=252 212 134
HighlightText=0 0 0
GrayText=128 140 158
InfoBk=255 255 255
InfoText=21 66 139
HotLight=0 90 180
)"},
};

// Maps an entry name in a SystemColors section to the system colour index it replaces; names not
// listed here are ignored.
struct SysName {
  const char *name;
  int index;
};
constexpr SysName kSysNames[] = {
    {"Window", COLOR_WINDOW},         {"WindowText", COLOR_WINDOWTEXT}, {"BtnFace", COLOR_BTNFACE},
    {"BtnText", COLOR_BTNTEXT},       {"BtnHighlight", COLOR_BTNHIGHLIGHT}, {"3DLight", COLOR_3DLIGHT},
    {"BtnShadow", COLOR_BTNSHADOW},   {"3DDkShadow", COLOR_3DDKSHADOW}, {"Menu", COLOR_MENU},
    {"MenuText", COLOR_MENUTEXT},     {"Highlight", COLOR_HIGHLIGHT},   {"HighlightText", COLOR_HIGHLIGHTTEXT},
    {"GrayText", COLOR_GRAYTEXT},     {"InfoBk", COLOR_INFOBK},         {"InfoText", COLOR_INFOTEXT},
    {"HotLight", COLOR_HOTLIGHT},     {"AppWorkspace", COLOR_APPWORKSPACE}, {"MenuBar", COLOR_MENUBAR},
};

// Needs exactly three decimal integers in 0..255. simplified() folds runs of whitespace, so " 12
// 34 56 " parses, while "12 34" or "12 34 256" give nullopt.
std::optional<COLORREF> ParseRgb(const QString &value) {
  const QStringList parts = value.simplified().split(QLatin1Char(' '));
  if (parts.size() != 3) return std::nullopt;
  int c[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    c[i] = parts[i].toInt(&ok);
    if (!ok || c[i] < 0 || c[i] > 255) return std::nullopt;
  }
  return RGB(BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
}

// Formats a colour for a style sheet: red 10, green 20, blue 30 gives "rgb(10, 20, 30)".
QString Css(COLORREF c) {
  return QStringLiteral("rgb(%1, %2, %3)").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c));
}

// The key QStyleFactory knows a style by ("fusion", "windows" ...).
QString StyleKey(const QStyle *style) {
  // Prefers the style's own name; otherwise the key is derived from the class name, so
  // QFusionStyle becomes "fusion".
  if (!style) return {};
  if (!style->name().isEmpty()) return style->name().toLower();
  QString cls = QString::fromLatin1(style->metaObject()->className());
  if (cls.startsWith(QLatin1Char('Q'))) cls.remove(0, 1);
  if (cls.endsWith(QLatin1String("Style"))) cls.chop(5);
  return cls.toLower();
}

struct LookState {
  // Set by an apply with a manager and cleared when the desktop look is restored.
  bool applied = false;
  QString desktopStyle;  // the style the desktop gave at the first switch
};
// Function-local static: one state per process, created on first use.
LookState &Look() {
  static LookState s;
  return s;
}

}  // namespace

QStringList ColorSetNames() {
  QStringList names;
  for (const BuiltInSet &s : kSets) names << QString::fromLatin1(s.name);
  return names;
}

// Case-insensitive lookup; an unknown name gives an empty string, which LoadColorSet treats as
// failure.
QString ColorSetText(const QString &name) {
  for (const BuiltInSet &s : kSets)
    if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) return QString::fromLatin1(s.text);
  return {};
}

bool LoadColorSetText(PaintManager &pm, const QString &text) {
  struct Named {
    QString section, entry;
    COLORREF color;
  };
  // Colours are collected first and written to pm only after the whole text is parsed, so text
  // with no usable colour leaves pm untouched.
  std::vector<Named> named;
  std::map<int, COLORREF> sys;
  QString section;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    // Blank lines and lines starting with ';' are skipped as comments.
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      section = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines with nothing before '=' and lines before the first section header are skipped.
    if (eq <= 0 || section.isEmpty()) continue;
    const QString entry = line.left(eq).trimmed();
    const std::optional<COLORREF> color = ParseRgb(line.mid(eq + 1));
    if (!color) continue;
    if (section.compare(QLatin1String("SystemColors"), Qt::CaseInsensitive) != 0) {
      named.push_back({section, entry, *color});
      continue;
    }
    // A repeated system entry overwrites the earlier one in the map; an unknown name is dropped.
    for (const SysName &n : kSysNames)
      if (entry.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) sys[n.index] = *color;
  }
  if (named.empty() && sys.empty()) return false;
  // The existing colours are reset only now, after parsing has found at least one colour.
  pm.ResetColors();
  pm.ClearThemeColors();
  for (const auto &[index, color] : sys) pm.SetColor(index, color);
  for (const Named &n : named) pm.SetThemeColor(n.section, n.entry, n.color);
  return true;
}

bool LoadColorSet(PaintManager &pm, const QString &name) {
  const QString text = ColorSetText(name);
  // An unknown name never reaches the parser, so pm stays as it was.
  return !text.isEmpty() && LoadColorSetText(pm, text);
}

void ApplyApplicationLook(const PaintManager *pm, COLORREF background) {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app) return;
  LookState &look = Look();
  // The desktop style is captured only while no set look is in place, so repeated applies keep the
  // original style rather than Fusion.
  if (!look.applied) look.desktopStyle = StyleKey(QApplication::style());
  if (!pm) {
    app->setStyleSheet(QString());
    // The desktop style is restored only after a set look was applied and only if the current
    // style differs, so a first call without a manager changes no style.
    if (look.applied && !look.desktopStyle.isEmpty() && StyleKey(QApplication::style()) != look.desktopStyle)
      QApplication::setStyle(look.desktopStyle);
    SetApplicationPalette(nullptr);
    look.applied = false;
    return;
  }
  // Fusion is chosen once, on the first apply; later applies only refresh the palette and style
  // sheet.
  if (!look.applied && StyleKey(QApplication::style()) != QLatin1String("fusion"))
    QApplication::setStyle(QStringLiteral("Fusion"));
  auto q = [pm](int index) { return pm->GetQColor(index); };
  QPalette pal;
  // All three colour groups get the same mapping; the disabled text roles are then overwritten
  // with the grey text colour below.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Window, q(COLOR_BTNFACE));
    pal.setColor(g, QPalette::WindowText, q(COLOR_MENUTEXT));
    pal.setColor(g, QPalette::Base, q(COLOR_WINDOW));
    pal.setColor(g, QPalette::AlternateBase, q(COLOR_3DLIGHT));
    pal.setColor(g, QPalette::Text, q(COLOR_WINDOWTEXT));
    pal.setColor(g, QPalette::Button, q(COLOR_BTNFACE));
    pal.setColor(g, QPalette::ButtonText, q(COLOR_BTNTEXT));
    pal.setColor(g, QPalette::BrightText, q(COLOR_HIGHLIGHTTEXT));
    pal.setColor(g, QPalette::Light, q(COLOR_BTNHIGHLIGHT));
    pal.setColor(g, QPalette::Midlight, q(COLOR_3DLIGHT));
    // Mid sits between Light and Dark: the button shadow made 15 percent lighter.
    pal.setColor(g, QPalette::Mid, q(COLOR_BTNSHADOW).lighter(115));
    pal.setColor(g, QPalette::Dark, q(COLOR_BTNSHADOW));
    pal.setColor(g, QPalette::Shadow, q(COLOR_3DDKSHADOW));
    pal.setColor(g, QPalette::Highlight, q(COLOR_HIGHLIGHT));
    pal.setColor(g, QPalette::HighlightedText, q(COLOR_HIGHLIGHTTEXT));
    pal.setColor(g, QPalette::ToolTipBase, q(COLOR_INFOBK));
    pal.setColor(g, QPalette::ToolTipText, q(COLOR_INFOTEXT));
    pal.setColor(g, QPalette::Link, q(COLOR_HOTLIGHT));
    pal.setColor(g, QPalette::PlaceholderText, q(COLOR_GRAYTEXT));
  }
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, r, q(COLOR_GRAYTEXT));
  // Disabled controls that draw with the highlight and button colours (a slider's filled groove
  // and handle, a progress bar, a selection) fade towards the face: half way, without colour.
  const QColor face = q(COLOR_BTNFACE);
  // Averages each channel with the face, then drops saturation while keeping lightness: (200, 100,
  // 0) over a face of (100, 100, 100) mixes to (150, 100, 50), lightness 100, which gives grey
  // (100, 100, 100).
  auto faded = [&face](const QColor &c) {
    const QColor mix((c.red() + face.red()) / 2, (c.green() + face.green()) / 2, (c.blue() + face.blue()) / 2);
    return QColor::fromHsl(mix.hslHue(), 0, mix.lightness());
  };
  pal.setColor(QPalette::Disabled, QPalette::Highlight, faded(q(COLOR_HIGHLIGHT)));
  pal.setColor(QPalette::Disabled, QPalette::Button, faded(q(COLOR_BTNFACE)));
  pal.setColor(QPalette::Disabled, QPalette::Light, faded(q(COLOR_BTNHIGHLIGHT)));
  SetApplicationPalette(&pal);
  // Frames, the gaps between panes, the status bar and the panes' own area take the style's
  // background; everything else draws from the palette.
  const QString bg = Css(background);
  app->setStyleSheet(QStringLiteral("QMainWindow, QMainWindow::separator, QStatusBar, QDockWidget > QWidget "
                                    "{ background-color: %1; }")
                         .arg(bg));
  // Marked only after the palette and style sheet are in place; the desktop branch returns before
  // this point.
  look.applied = true;
}

// Reflects only ApplyApplicationLook's calls, not what any paint manager holds.
bool IsColorSetLookApplied() { return Look().applied; }

}  // namespace fw
