/*
 * Serialises every xcb_connect through one process-wide mutex that other authority readers share.
 */
#include "platform/base/xconnect.h"

#include <xcb/xcb.h>

namespace platform {

std::mutex &XAuthorityLock() {
  static std::mutex lock;
  return lock;
}

xcb_connection_t *ConnectX(const char *display, int *screen) {
  std::lock_guard<std::mutex> hold(XAuthorityLock());
  return xcb_connect(display, screen);
}

}  // namespace platform
