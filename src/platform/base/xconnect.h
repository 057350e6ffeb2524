#pragma once
// Opening X connections from several threads. xcb_connect reads the X authority through libXau,
// which keeps the authority file's name in a static buffer that it frees and allocates again
// without a lock: two threads connecting at once (a recording's capture, click and sound threads
// all start together) write into freed memory and corrupt the heap. Every connection of ours
// opens through ConnectX, one at a time; other code that may read the authority (the sound
// client library reads its settings from the display when a context is made) holds
// XAuthorityLock() meanwhile. Any thread may call both.
#include <mutex>

struct xcb_connection_t;

namespace platform {

std::mutex &XAuthorityLock();
// xcb_connect under XAuthorityLock(); its result as it stands (check xcb_connection_has_error).
xcb_connection_t *ConnectX(const char *display, int *screen);

}  // namespace platform
