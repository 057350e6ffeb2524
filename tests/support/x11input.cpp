/*
 * Each helper drives the test display either through its own XCB connection or through xdotool in
 * a shell. ClickTarget holds its connection and window for its whole life, while SendDeleteWindow
 * and SetButtonsSwapped open a connection and close it before returning. A request followed by a
 * get-input-focus round trip has been carried out by the server before the helper goes on.
 * WaitForCondition polls the caller's test without touching X.
 */
#include "support/x11input.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace vorlix::test {

// m_conn is kept even when the connection failed, so the destructor still disconnects it; m_ok
// stays false, so no window is destroyed.
ClickTarget::ClickTarget(int x, int y, int w, int h) {
  int screenNum = 0;
  xcb_connection_t *c = xcb_connect(nullptr, &screenNum);
  m_conn = c;
  if (xcb_connection_has_error(c)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that the display string chose: for ":0.1", screenNum is 1 and one screen
  // is skipped.
  for (int i = 0; i < screenNum; ++i) xcb_screen_next(&it);
  xcb_screen_t *screen = it.data;
  m_window = xcb_generate_id(c);
  // The values must follow the ascending bit order of the mask below: background,
  // override-redirect, event mask. Selecting the button events stops clicks from propagating on to
  // the root window.
  const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, m_window);
  const uint32_t top[] = {XCB_STACK_MODE_ABOVE};
  // Raises the window above its siblings, so the clicks land on it and not on windows mapped
  // before it.
  xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, top);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: mapped now
  m_ok = true;
}

// The flush sends the destroy request out before the connection closes.
ClickTarget::~ClickTarget() {
  auto *c = static_cast<xcb_connection_t *>(m_conn);
  if (m_ok) {
    xcb_destroy_window(c, m_window);
    xcb_flush(c);
  }
  xcb_disconnect(c);
}

// 0 only when the shell ran and xdotool exited with status 0.
bool Xdotool(const std::string &args) { return std::system(("xdotool " + args).c_str()) == 0; }

void SendDeleteWindow(unsigned window) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  auto atom = [&](const char *name) {
    // only_if_exists is 0, so a missing atom is created; a failed request gives XCB_NONE.
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = xcb_window_t(window);
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask and no propagation, the event goes only to the client that created
  // the window.
  xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: carried out
  xcb_disconnect(c);
}

// The condition is checked before the clock, so it can hold even with a zero timeout; one last
// check may run up to about 2 ms past the deadline.
bool WaitForCondition(const std::function<bool()> &cond, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool SetButtonsSwapped(bool swapped) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  // The new map must be as long as the current one.
  auto *cur = xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr);
  // With no reply, n is 0, the retry loop never runs and false is returned.
  const int n = cur ? xcb_get_pointer_mapping_map_length(cur) : 0;
  free(cur);
  std::vector<uint8_t> map;
  for (int i = 1; i <= n; ++i) map.push_back(uint8_t(i));
  // With n = 5 the map becomes {3, 2, 1, 4, 5}; a map shorter than 3 stays the identity.
  if (swapped && n >= 3) std::swap(map[0], map[2]);
  bool ok = false;
  // The server answers Busy while a button is down; retry briefly.
  for (int attempt = 0; attempt < 200 && !ok && n > 0; ++attempt) {
    auto *r = xcb_set_pointer_mapping_reply(c, xcb_set_pointer_mapping(c, uint8_t(n), map.data()), nullptr);
    ok = r && r->status == XCB_MAPPING_STATUS_SUCCESS;
    free(r);
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  xcb_disconnect(c);
  return ok;
}

}  // namespace vorlix::test
