/*
 * Emulates system colours and the message font from the Qt palette. State() holds one snapshot of
 * a colour per colour index, marked known only for the indices that kRoles lists, plus the font.
 * EnsureCaptured fills it on first use and installs a ThemeWatcher on the application, which
 * captures again on palette, font or theme changes and posts WM_THEMECHANGED to the main frame
 * when the snapshot differs. When the program applies its own palette, DesktopPalette briefly
 * removes it to read the desktop's. The switching flag keeps the watcher from reacting to these
 * deliberate swaps.
 */
#include "platform/framework/syscolors.h"

#include "platform/framework/framewnd.h"
#include "platform/framework/winapp.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <array>
#include <cmath>
#include <optional>

namespace fw {
namespace {

// Which palette role plays the part of each system colour. Captions and borders have no role of
// their own on the desktop; they take the roles a window manager theme derives them from.
struct RoleOf {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// Indices missing from this table stay unknown, and GetSysColor returns 0 for them.
constexpr RoleOf kRoles[] = {
    {COLOR_SCROLLBAR, QPalette::Active, QPalette::Midlight},
    {COLOR_BACKGROUND, QPalette::Active, QPalette::Dark},
    {COLOR_ACTIVECAPTION, QPalette::Active, QPalette::Highlight},
    {COLOR_INACTIVECAPTION, QPalette::Active, QPalette::Mid},
    {COLOR_MENU, QPalette::Active, QPalette::Window},
    {COLOR_WINDOW, QPalette::Active, QPalette::Base},
    {COLOR_WINDOWFRAME, QPalette::Active, QPalette::Shadow},
    {COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
    {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
    {COLOR_CAPTIONTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_ACTIVEBORDER, QPalette::Active, QPalette::Button},
    {COLOR_INACTIVEBORDER, QPalette::Active, QPalette::Button},
    {COLOR_APPWORKSPACE, QPalette::Active, QPalette::Dark},  // what a workspace area paints
    {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
    {COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
    {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
    {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
    {COLOR_INACTIVECAPTIONTEXT, QPalette::Disabled, QPalette::WindowText},
    {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
    {COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
    {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
    {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
    {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
    {COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
    {COLOR_GRADIENTACTIVECAPTION, QPalette::Active, QPalette::Highlight},
    {COLOR_GRADIENTINACTIVECAPTION, QPalette::Active, QPalette::Midlight},
    {COLOR_MENUHILIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_MENUBAR, QPalette::Active, QPalette::Window},
};

// The arrays are indexed directly by colour index, from 0 through COLOR_MENUBAR.
constexpr int kCount = COLOR_MENUBAR + 1;

struct Captured {
  bool valid = false;
  std::array<COLORREF, kCount> colors{};
  // known tells a listed colour that happens to be black (0) apart from an index with no role.
  std::array<bool, kCount> known{};
  QFont font;
  std::optional<QPalette> testPalette;
  std::optional<QPalette> appPalette;  // the program's own palette, while one is applied
  bool switching = false;              // the application palette is being swapped on purpose
};

Captured &State() {
  static Captured s;
  return s;
}

// Watches the application for theme, palette and font changes and captures again.
class ThemeWatcher : public QObject {
 public:
  bool eventFilter(QObject *obj, QEvent *e) override {
    // Only application-wide events count. The switching flag ignores the palette changes made by
    // this file's own setPalette calls.
    if (obj == QCoreApplication::instance() && !State().switching) {
      switch (e->type()) {
        case QEvent::ApplicationPaletteChange:
        case QEvent::ApplicationFontChange:
        case QEvent::ThemeChange: OnChange(); break;
        default: break;
      }
    }
    // Returning false lets every event continue to its target.
    return false;
  }
  static void OnChange() {
    const auto before = State().colors;
    const QFont font = State().font;
    Capture();
    // A change that touches no mapped role and not the font posts nothing.
    if (before == State().colors && font == State().font) return;
    // The message is posted rather than handled here; with no main frame, nothing is sent.
    if (FrameWnd *frame = AfxGetMainWnd()) frame->PostMessage(WM_THEMECHANGED);
  }
  // The palette the desktop gives: the application's, unless the program applied its own; then
  // the one Qt resolves with no palette of ours (an empty palette resolves to the desktop's).
  static QPalette DesktopPalette() {
    Captured &s = State();
    // A QGuiApplication-only program cannot swap the widget palette, so it reads the palette as it
    // stands.
    if (!s.appPalette || !qobject_cast<QApplication *>(QCoreApplication::instance())) return QGuiApplication::palette();
    s.switching = true;
    QApplication::setPalette(QPalette());
    QPalette desktop = QGuiApplication::palette();
    QApplication::setPalette(*s.appPalette);
    s.switching = false;
    return desktop;
  }
  static void Capture() {
    Captured &s = State();
    const QPalette pal = s.testPalette ? *s.testPalette : DesktopPalette();
    s.colors.fill(0);
    s.known.fill(false);
    for (const RoleOf &r : kRoles) {
      s.colors[size_t(r.index)] = ToColorRef(pal.color(r.group, r.role));
      s.known[size_t(r.index)] = true;
    }
    s.font = QGuiApplication::font();
    s.valid = true;
  }
};

void EnsureCaptured() {
  Captured &s = State();
  if (s.valid) return;
  // The watcher is created once per application instance. Its destroyed handler clears both the
  // pointer and the snapshot, so a later application gets a new watcher and a fresh capture.
  // Moving the watcher to the application's thread puts it on the same thread as the object it
  // filters.
  static ThemeWatcher *watcher = nullptr;
  if (!watcher && QCoreApplication::instance()) {
    watcher = new ThemeWatcher;
    watcher->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::instance()->installEventFilter(watcher);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
      watcher = nullptr;
      State().valid = false;
    });
  }
  ThemeWatcher::Capture();
}

}  // namespace

bool IsSysColorIndex(int index) {
  // Out-of-range indices return before any capture happens.
  if (index < 0 || index >= kCount) return false;
  EnsureCaptured();
  return State().known[size_t(index)];
}

COLORREF GetSysColor(int index) {
  if (!IsSysColorIndex(index)) return 0;
  return State().colors[size_t(index)];
}

QColor SysColor(int index) { return ToQColor(GetSysColor(index)); }

QFont GetMessageFont() {
  EnsureCaptured();
  return State().font;
}

int GetMessageFontHeight() {
  const QFont f = GetMessageFont();
  // A font sized in points is converted at the primary screen's logical DPI, or at 96 without a
  // screen: 9 pt at 96 DPI gives 12 pixels.
  if (f.pixelSize() > 0) return f.pixelSize();
  const QScreen *screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return int(std::lround(f.pointSizeF() * dpi / 72.0));
}

void RefreshSystemColors() {
  EnsureCaptured();
  // Captures again now, and posts WM_THEMECHANGED when the snapshot differs.
  ThemeWatcher::OnChange();
}

void SetApplicationPalette(const QPalette *palette) {
  EnsureCaptured();
  Captured &s = State();
  // The switching flag hides this palette change from the watcher. The palette is kept in
  // appPalette so that DesktopPalette can put it back after reading the desktop's palette.
  s.switching = true;
  if (palette) {
    s.appPalette = *palette;
    QApplication::setPalette(*palette);
  } else {
    s.appPalette.reset();
    QApplication::setPalette(QPalette());
  }
  s.switching = false;
}

void SetSystemPaletteForTesting(const QPalette *palette) {
  EnsureCaptured();
  // A test palette takes the place of the desktop palette in every capture until it is reset with
  // null.
  if (palette) State().testPalette = *palette;
  else State().testPalette.reset();
  ThemeWatcher::OnChange();
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A COLORREF holds only red, green and blue, so alpha is dropped.
COLORREF ToColorRef(const QColor &c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); }

}  // namespace fw
