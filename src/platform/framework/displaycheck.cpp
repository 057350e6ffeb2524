/*
 * Checks the X server before the program depends on it. CanOpenDisplay tests $DISPLAY and tries a
 * connection. MissingDisplayFeatures opens its own connection, queries each required extension and
 * the X Input version, and collects the names of whatever the server lacks. Each function opens
 * and closes its own connection, and nothing is kept between calls.
 */
#include "platform/framework/displaycheck.h"
#include "platform/base/xconnect.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>

namespace fw {

namespace {

bool HasExtension(xcb_connection_t *c, const char *name) {
  auto cookie = xcb_query_extension(c, uint16_t(std::strlen(name)), name);
  xcb_query_extension_reply_t *r = xcb_query_extension_reply(c, cookie, nullptr);
  // A failed request gives a null reply, which counts as absent; the reply is freed either way.
  const bool present = r && r->present;
  std::free(r);
  return present;
}

}  // namespace

bool CanOpenDisplay(QString *reason) {
  const char *name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (reason) *reason = QStringLiteral("no X display (DISPLAY is not set)");
    return false;
  }
  xcb_connection_t *c = platform::ConnectX(name, nullptr);
  const int err = xcb_connection_has_error(c);
  // The connection is closed before the result is reported, on error too.
  xcb_disconnect(c);
  if (err) {
    if (reason) *reason = QStringLiteral("cannot open the X display \"%1\"").arg(QString::fromLocal8Bit(name));
    return false;
  }
  return true;
}

QStringList MissingDisplayFeatures() {
  QStringList missing;
  xcb_connection_t *c = platform::ConnectX(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    // Without a connection no extension can be queried, so the whole answer is this one entry.
    return {QStringLiteral("an X11 display")};
  }
  for (const char *ext : {"MIT-SHM", "XFIXES", "RANDR"})
    if (!HasExtension(c, ext)) missing << QString::fromLatin1(ext);
  bool xi22 = false;
  if (HasExtension(c, "XInputExtension")) {
    // The server answers with the version it supports. That version counts if it is 2.2 or later:
    // 2.1 is reported missing, 3.0 passes.
    auto cookie = xcb_input_xi_query_version(c, 2, 2);
    xcb_input_xi_query_version_reply_t *r = xcb_input_xi_query_version_reply(c, cookie, nullptr);
    xi22 = r && (r->major_version > 2 || (r->major_version == 2 && r->minor_version >= 2));
    std::free(r);
  }
  if (!xi22) missing << QStringLiteral("XInputExtension 2.2");
  xcb_disconnect(c);
  return missing;
}

}  // namespace fw
