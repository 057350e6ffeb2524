/*
 * Provides DPI helpers plus a scope that turns Qt's own scale factors into a font DPI. ScaleDpi
 * enlarges values given at 96 dpi and never shrinks them. SystemDpiX/Y read the primary screen's
 * logical DPI, and DesktopXftDpi reads Xft.dpi from the root window's resources. DesktopDpiScope
 * folds QT_SCALE_FACTOR and the first QT_SCREEN_SCALE_FACTORS entry into one factor, turns Qt
 * scaling off and sets QT_FONT_DPI to base × factor. Every environment change is recorded and
 * undone in reverse order by the destructor.
 */
#include "platform/framework/dpi.h"

#include "platform/base/xconnect.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace fw {

int ScaleDpi(int n, int dpi) {
  // At 96 dpi or below values stay as given. At 144 dpi 16 becomes 24; at 120 dpi 10 gives 12.5,
  // which rounds to 13.
  if (dpi <= 96) return n;
  return int(std::lround(double(n) * dpi / 96.0));
}

int SystemDpiX() {
  const QScreen *s = QGuiApplication::primaryScreen();
  // With no primary screen, 96 is assumed.
  return s ? int(std::lround(s->logicalDotsPerInchX())) : 96;
}

int SystemDpiY() {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? int(std::lround(s->logicalDotsPerInchY())) : 96;
}

int ScaleX(int n) { return ScaleDpi(n, SystemDpiX()); }
int ScaleY(int n) { return ScaleDpi(n, SystemDpiY()); }

int DesktopXftDpi(const char *display) {
  int screenNumber = 0;
  xcb_connection_t *c = platform::ConnectX(display, &screenNumber);
  int dpi = 0;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // If the display has fewer roots than screenNumber, it.rem ends at 0 and the result stays 0.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) {
      // The resources are one text of "name:\tvalue" lines, as xrdb writes them (a few KiB).
      xcb_get_property_reply_t *reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, it.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20),
          nullptr);
      if (reply) {
        const QByteArray text(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        for (const QByteArray &line : text.split('\n')) {
          const int colon = line.indexOf(':');
          // The key is compared after trimming, and when several lines match the last valid one
          // wins.
          if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi") continue;
          bool ok = false;
          const double value = line.mid(colon + 1).trimmed().toDouble(&ok);
          // A value of 96.5 becomes 97. Anything outside (0, 10000) is ignored, and 0 means no
          // value was found.
          if (ok && value > 0 && value < 10000) dpi = int(std::lround(value));
        }
        free(reply);
      }
    }
  }
  xcb_disconnect(c);
  return dpi;
}

namespace {

std::optional<QByteArray> Env(const char *name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

// A positive factor, or 1 for none or nonsense.
double Factor(const QByteArray &text) {
  bool ok = false;
  const double f = text.trimmed().toDouble(&ok);
  // For example "2" gives 2, while "abc", "0" or "250" give 1.
  return ok && f > 0 && f < 100 ? f : 1.0;
}

}  // namespace

DesktopDpiScope::DesktopDpiScope() {
  double factor = 1.0;
  if (const auto f = Env("QT_SCALE_FACTOR")) factor *= Factor(*f);
  // "1.5;2" or "HDMI-1=1.5;DP-1=2": one DPI serves every screen, the first entry's.
  if (const auto f = Env("QT_SCREEN_SCALE_FACTORS"); f && !f->isEmpty()) {
    const QByteArray first = f->split(';').front();
    // Without '=', indexOf returns -1 and mid(0) takes the whole entry; "HDMI-1=1.5" yields "1.5".
    factor *= Factor(first.mid(first.indexOf('=') + 1));
  }
  // Scaling is off so the factor acts only through the font DPI set below.
  Set("QT_ENABLE_HIGHDPI_SCALING", "0");
  Unset("QT_SCALE_FACTOR");
  Unset("QT_SCREEN_SCALE_FACTORS");
  Unset("QT_AUTO_SCREEN_SCALE_FACTOR");
  if (std::abs(factor - 1.0) > 1e-6) {
    int base = 0;
    // A non-numeric QT_FONT_DPI yields 0 and falls through to Xft.dpi, then to 96. With base 96
    // and factor 1.5 the font DPI becomes 144.
    if (const auto f = Env("QT_FONT_DPI")) base = f->trimmed().toInt();
    if (base <= 0) base = DesktopXftDpi();
    if (base <= 0) base = 96;
    fontDpi_ = int(std::lround(base * factor));
    Set("QT_FONT_DPI", QByteArray::number(fontDpi_));
  }
}

DesktopDpiScope::~DesktopDpiScope() {
  // Restoring in reverse means a name recorded twice ends with its earliest saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      qputenv(it->first.constData(), *it->second);
    else
      qunsetenv(it->first.constData());
  }
}

void DesktopDpiScope::Set(const char *name, const QByteArray &value) {
  // A name unset before is recorded as nullopt, so the destructor unsets it again.
  saved_.emplace_back(name, Env(name));
  qputenv(name, value);
}

void DesktopDpiScope::Unset(const char *name) {
  if (!qEnvironmentVariableIsSet(name)) return;
  saved_.emplace_back(name, Env(name));
  qunsetenv(name);
}

}  // namespace fw
