/*
 * Reads and requests the state of top-level client windows through the window manager's EWMH and
 * ICCCM properties. The private Conn singleton holds one xcb connection, its root window and a
 * cache of interned atoms; each public function takes its mutex through LOCKED_CONN, obtains the
 * connection (reopened after the server went away) and reads properties with Cardinals.
 * IsWindowHung opens a connection of its own so that waiting for its answer takes no events from
 * the shared one. ActivateWindow releases the lock before it polls GetActiveWindow, which takes
 * the same lock again. The enumeration functions at the end are built only on TopLevelWindows and
 * ChildWindows.
 */
#include "platform/screen/toplevel.h"

#include "platform/base/xcbreply.h"
#include "platform/base/xconnect.h"

#include <poll.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::screen {
namespace {

// Lets the reply type be deduced from the pointer, so each call site wraps an xcb reply without
// naming its type.
template <typename T>
platform::XcbReply<T> Own(T *p) {
  return platform::XcbReply<T>(p);
}

// Constructed on the first Get as a function-local static; every member except the mutex is
// touched only while the mutex is held.
class Conn {
 public:
  static Conn &Get() {
    static Conn conn;
    return conn;
  }
  std::mutex mutex;

  // Called with the lock held. Opens (again, when the server went away) the connection.
  xcb_connection_t *c() {
    // A connection in error does not recover. The atom cache goes with it because a new server may
    // intern the same names under other ids.
    if (conn_ && xcb_connection_has_error(conn_)) {
      xcb_disconnect(conn_);
      conn_ = nullptr;
      atoms_.clear();
    }
    if (!conn_) {
      xcb_connection_t *c = platform::ConnectX(nullptr, nullptr);
      // On failure nothing is kept, so the caller's LOCKED_CONN returns its failure value and the
      // next call tries to connect again.
      if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
      }
      conn_ = c;
      root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    return conn_;
  }
  xcb_window_t root() const { return root_; }

  // Linear search of the cache by name; a miss costs one round trip. A failed intern is cached as
  // XCB_ATOM_NONE and is not asked again until a reconnect. conn_ must already be open, so c() has
  // to run first.
  xcb_atom_t Atom(const char *name) {
    for (const auto &a : atoms_)
      if (a.first == name) return a.second;
    auto reply = Own(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms_.emplace_back(name, atom);
    return atom;
  }

  // 32-bit items of a property (CARDINAL, WINDOW, ATOM arrays).
  std::vector<std::uint32_t> Cardinals(xcb_window_t w, const char *prop, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    // The length is counted in 32-bit units, so properties longer than 4096 items are cut off. A
    // type mismatch returns no value, and the format check rejects 8- and 16-bit and missing
    // properties, so each of these gives an empty list.
    auto reply = Own(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom(prop), type, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return out;
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    out.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
    return out;
  }

  // One round trip per call; IsWindowMaximized therefore makes two.
  bool HasState(xcb_window_t w, const char *state) {
    const xcb_atom_t a = Atom(state);
    for (std::uint32_t s : Cardinals(w, "_NET_WM_STATE", XCB_ATOM_ATOM))
      if (s == a) return true;
    return false;
  }

 private:
  Conn() = default;
  ~Conn() {
    if (conn_) xcb_disconnect(conn_);
  }
  xcb_connection_t *conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::vector<std::pair<std::string, xcb_atom_t>> atoms_;
};

// Declares cn, lock and c in the caller's scope and holds the lock until the caller returns, so
// code inside must not call the public functions here, which would lock the same non-recursive
// mutex again.
#define LOCKED_CONN(fail)         \
  Conn &cn = Conn::Get();         \
  std::lock_guard lock(cn.mutex); \
  xcb_connection_t *c = cn.c();   \
  if (!c) return fail

// The geometry's x and y are relative to the parent (the manager's frame), so the origin comes
// from translating (0, 0) to the root. Example: dst (100, 50) and 640 x 480 give {100, 50, 740,
// 530}.
bool ClientRectLocked(Conn &cn, xcb_connection_t *c, XWindow w, RECT *r) {
  auto geo = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!geo) return false;
  auto tr = Own(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, w, cn.root(), 0, 0), nullptr));
  if (!tr) return false;
  *r = RECT{tr->dst_x, tr->dst_y, tr->dst_x + geo->width, tr->dst_y + geo->height};
  return true;
}

std::vector<std::uint32_t> Extents(Conn &cn, XWindow w, const char *prop) {
  std::vector<std::uint32_t> e = cn.Cardinals(w, prop, XCB_ATOM_CARDINAL);
  // Any property that is not exactly four items reads as zeros, so callers may index 0 to 3
  // without checks.
  if (e.size() != 4) e.assign(4, 0);
  return e;  // left, right, top, bottom
}

}  // namespace

std::vector<XWindow> TopLevelWindows() {
  LOCKED_CONN({});
  std::vector<std::uint32_t> stacking =
      cn.Cardinals(cn.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
  // The property lists windows from the bottom of the stack up; the reversal puts the top first.
  return std::vector<XWindow>(stacking.rbegin(), stacking.rend());
}

std::vector<XWindow> ChildWindows(XWindow parent) {
  LOCKED_CONN({});
  auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
  if (!tree) return {};
  const xcb_window_t *kids = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  std::vector<XWindow> out(kids, kids + n);
  // QueryTree lists children bottom to top, so this is reversed as well.
  return std::vector<XWindow>(out.rbegin(), out.rend());
}

XWindow ParentWindow(XWindow w) {
  LOCKED_CONN(0);
  auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree || tree->parent == cn.root()) return 0;
  // A managed top-level sits in the manager's frame: report no parent for it.
  for (std::uint32_t client : cn.Cardinals(cn.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
    if (client == w) return 0;
  return tree->parent;
}

bool IsWindowAlive(XWindow w) {
  LOCKED_CONN(false);
  // The attributes reply is null when the window does not exist.
  return Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) !=
         nullptr;
}

bool IsWindowVisible(XWindow w) {
  LOCKED_CONN(false);
  auto attr = Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  // Both must hold: viewable, and not marked hidden by the manager.
  if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  return !cn.HasState(w, "_NET_WM_STATE_HIDDEN");
}

bool IsWindowMinimized(XWindow w) {
  LOCKED_CONN(false);
  return cn.HasState(w, "_NET_WM_STATE_HIDDEN");
}

bool IsWindowMaximized(XWindow w) {
  LOCKED_CONN(false);
  return cn.HasState(w, "_NET_WM_STATE_MAXIMIZED_VERT") &&
         cn.HasState(w, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool IsWindowFramed(XWindow w) {
  LOCKED_CONN(false);
  for (std::uint32_t v : Extents(cn, w, "_NET_FRAME_EXTENTS"))
    if (v) return true;
  return false;
}

bool GetClientRect(XWindow w, RECT *rootRect) {
  LOCKED_CONN(false);
  return ClientRectLocked(cn, c, w, rootRect);
}

bool GetFrameRect(XWindow w, RECT *rootRect) {
  LOCKED_CONN(false);
  RECT r;
  if (!ClientRectLocked(cn, c, w, &r)) return false;
  const auto frame = Extents(cn, w, "_NET_FRAME_EXTENTS");
  const auto shadow = Extents(cn, w, "_GTK_FRAME_EXTENTS");
  // Example: client {100, 50, 740, 530}, frame {2, 2, 30, 2}, no shadow gives {98, 20, 742, 532};
  // a GTK shadow of 20 on each side with no frame gives {120, 70, 720, 510}.
  r.left += LONG(shadow[0]) - LONG(frame[0]);
  r.right -= LONG(shadow[1]) - LONG(frame[1]);
  r.top += LONG(shadow[2]) - LONG(frame[2]);
  r.bottom -= LONG(shadow[3]) - LONG(frame[3]);
  // A shadow wider than the window would invert the rectangle; the clamps leave it empty instead.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  *rootRect = r;
  return true;
}

bool RequestClientRect(XWindow w, const RECT &rootClient) {
  LOCKED_CONN(false);
  // WM_NORMAL_HINTS (ICCCM 4.1.2.3): 18 items, flags first; PWinGravity (bit 9) says item 17 holds
  // the gravity. Without it the gravity is NorthWest: the position asked for is the frame's.
  constexpr std::uint32_t kPWinGravity = 1u << 9;
  const std::vector<std::uint32_t> hints = cn.Cardinals(w, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
  // Item 17 is win_gravity; with Static gravity the position refers to the client window itself,
  // so no frame offset is subtracted.
  const bool staticGravity = hints.size() >= 18 && (hints[0] & kPWinGravity) && hints[17] == XCB_GRAVITY_STATIC;
  const auto frame = Extents(cn, w, "_NET_FRAME_EXTENTS");
  // Example: left 100, top 80, frame left 2 and top 30 give x 98, y 50.
  const int x = int(rootClient.left) - (staticGravity ? 0 : int(frame[0]));
  const int y = int(rootClient.top) - (staticGravity ? 0 : int(frame[2]));
  // X rejects a zero width or height, hence the floor of 1.
  const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y), std::uint32_t(std::max<LONG>(1, rootClient.Width())),
                                  std::uint32_t(std::max<LONG>(1, rootClient.Height()))};
  // The checked request makes the call wait for the server; a null error means it was accepted,
  // not that the manager placed the window there.
  auto done = Own(xcb_request_check(
      c, xcb_configure_window_checked(
             c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values)));
  return !done;
}

std::string GetWindowClassName(XWindow w, std::size_t maxChars) {
  LOCKED_CONN({});
  // 1024 units is up to 4096 bytes of "instance\0class\0".
  auto reply = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024), nullptr));
  if (!reply || reply->format != 8) return {};
  const char *v = static_cast<const char *>(xcb_get_property_value(reply.get()));
  const int len = xcb_get_property_value_length(reply.get());
  // "instance\0class\0"
  const char *end = v + len;
  const char *sep = static_cast<const char *>(std::memchr(v, 0, std::size_t(len)));
  // With no separator or nothing after it the result is "". strnlen keeps the class inside the
  // property bytes when the final NUL is missing. Example: "xterm\0XTerm\0" gives "XTerm".
  if (!sep || sep + 1 >= end) return {};
  std::string cls(sep + 1, strnlen(sep + 1, std::size_t(end - sep - 1)));
  if (cls.size() > maxChars) cls.resize(maxChars);
  return cls;
}

std::uint32_t GetWindowPid(XWindow w) {
  LOCKED_CONN(0);
  auto v = cn.Cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
  return v.empty() ? 0 : v[0];
}

bool IsWindowHung(XWindow w, int timeoutMs) {
  // A connection of its own: the answer is an event on the root window, and waiting for it must
  // not take events from anyone else.
  xcb_connection_t *c = platform::ConnectX(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  // Interns on this connection, without Conn's cache, because atom lookups must use the connection
  // they are sent on.
  auto intern = [c](const char *name) {
    auto r = Own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  };
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t protocols = intern("WM_PROTOCOLS");
  const xcb_atom_t ping = intern("_NET_WM_PING");
  bool supported = false;
  if (auto p = Own(xcb_get_property_reply(
          c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 64), nullptr))) {
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(p.get()));
    for (int i = 0; i < xcb_get_property_value_length(p.get()) / 4; ++i)
      supported |= atoms[i] == ping;
  }
  if (!supported) {
    xcb_disconnect(c);
    return false;
  }
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The client sends its answer to the root window, so this connection selects SubstructureNotify
  // there to receive it; the flush below carries this request too.
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = protocols;
  ev.data.data32[0] = ping;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // The window goes in data32[2] so that the answer can be matched to it below.
  ev.data.data32[2] = w;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
  xcb_flush(c);

  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!answered) {
    while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
      // The mask clears the bit that marks events delivered through SendEvent, which is how the
      // answer arrives.
      if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        auto *cm = reinterpret_cast<xcb_client_message_event_t *>(e);
        if (cm->type == protocols && cm->data.data32[0] == ping && cm->data.data32[2] == w)
          answered = true;
      }
      std::free(e);
    }
    if (answered) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The deadline and a broken connection both end the wait unanswered, which reports the window
    // as hung.
    if (left <= 0 || xcb_connection_has_error(c)) break;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    // Sleeps until data arrives or the remaining time runs out, then the inner loop drains events
    // again.
    poll(&pfd, 1, int(left));
  }
  xcb_disconnect(c);
  return !answered;
}

XWindow GetActiveWindow() {
  LOCKED_CONN(0);
  auto v = cn.Cardinals(cn.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return v.empty() ? 0 : v[0];
}

bool ActivateWindow(XWindow w, int timeoutMs) {
  {
    // The braces release the lock before the wait loop, since GetActiveWindow locks again.
    LOCKED_CONN(false);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = cn.Atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;  // source: a pager, which managers obey without focus-stealing checks
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // The EWMH request goes to the root with the substructure masks so that the window manager
    // receives it.
    xcb_send_event(c, 0, cn.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (GetActiveWindow() == w) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Checks every 10 ms; with a timeout of 0 the active window is still checked once.
    poll(nullptr, 0, 10);
  }
}

namespace {

// Adds or removes one _NET_WM_STATE atom: through the window manager while the window is mapped,
// on the property itself while it is not (the manager reads it when the window is mapped).
bool RequestState(Conn &cn, xcb_connection_t *c, XWindow w, const char *name, bool on) {
  const xcb_atom_t state = cn.Atom("_NET_WM_STATE");
  const xcb_atom_t atom = cn.Atom(name);
  auto attr = Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  if (!attr) return false;
  // Only an unmapped window has its property written; a mapped but unviewable one goes through the
  // manager.
  if (attr->map_state == XCB_MAP_STATE_UNMAPPED) {
    std::vector<std::uint32_t> states = cn.Cardinals(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    // Erasing first means adding never duplicates the atom: it ends up present exactly once.
    std::erase(states, atom);
    if (on) states.push_back(atom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
  } else {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = state;
    ev.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.data.data32[1] = atom;
    ev.data.data32[2] = 0;
    ev.data.data32[3] = 1;  // source: a normal application
    xcb_send_event(c, 0, cn.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ev));
  }
  // No reply is awaited: true means the request was sent, not that the manager acted on it.
  xcb_flush(c);
  return true;
}

}  // namespace

bool IsWindowAbove(XWindow w) {
  LOCKED_CONN(false);
  return cn.HasState(w, "_NET_WM_STATE_ABOVE");
}

bool SetWindowAbove(XWindow w, bool above) {
  LOCKED_CONN(false);
  return RequestState(cn, c, w, "_NET_WM_STATE_ABOVE", above);
}

bool SetWindowMapsNormal(XWindow w) {
  LOCKED_CONN(false);
  // WM_HINTS (ICCCM 4.1.2.4): flags, input, initial_state, then icon and group fields; nine
  // 32-bit items. StateHint (bit 1) says initial_state is set; NormalState is 1.
  constexpr std::uint32_t kStateHint = 1u << 1, kNormalState = 1;
  std::vector<std::uint32_t> hints = cn.Cardinals(w, "WM_HINTS", XCB_ATOM_WM_HINTS);
  // Pads a missing or short property to nine zero items so items 0 and 2 exist; an absent WM_HINTS
  // becomes StateHint with NormalState and zeros elsewhere.
  hints.resize(9, 0);
  // Already a normal mapping: nothing is written.
  if ((hints[0] & kStateHint) && hints[2] == kNormalState) return true;
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  auto done = Own(xcb_request_check(
      c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                                     uint32_t(hints.size()), hints.data())));
  return !done;
}

bool IsWindowFullScreen(XWindow w) {
  LOCKED_CONN(false);
  return cn.HasState(w, "_NET_WM_STATE_FULLSCREEN");
}

bool SetWindowFullScreen(XWindow w, bool fullScreen) {
  LOCKED_CONN(false);
  return RequestState(cn, c, w, "_NET_WM_STATE_FULLSCREEN", fullScreen);
}

bool GetWorkArea(RECT *rootRect) {
  LOCKED_CONN(false);
  auto desk = cn.Cardinals(cn.root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
  // Without _NET_CURRENT_DESKTOP desktop 0 is used.
  const std::size_t d = desk.empty() ? 0 : desk[0];
  auto wa = cn.Cardinals(cn.root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
  // Four numbers per desktop up to d are needed; desktop 1 needs eight.
  if (wa.size() < (d + 1) * 4) return false;
  const auto *a = &wa[d * 4];
  *rootRect = RECT{LONG(a[0]), LONG(a[1]), LONG(a[0] + a[2]), LONG(a[1] + a[3])};
  return true;
}

}  // namespace platform::screen

namespace platform::screen {
namespace {
// Returns false when the callback asked to stop.
bool EnumDescendants(XWindow parent, WNDENUMPROC proc, LPARAM data, int depth) {
  // Recursion stops below depth 100 but the walk continues with siblings.
  if (depth > 100) return true;
  // ChildWindows takes and releases the lock itself, so the lock is not held while callbacks run
  // and they may call the functions here.
  for (XWindow child : ChildWindows(parent)) {
    if (!proc(child, data)) return false;
    if (!EnumDescendants(child, proc, data, depth + 1)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
  // The list is taken once before any callback; windows closed meanwhile are still passed.
  for (XWindow w : TopLevelWindows())
    if (!proc(w, data)) return FALSE;
  return TRUE;
}

BOOL EnumChildWindows(XWindow parent, WNDENUMPROC proc, LPARAM data) {
  return EnumDescendants(parent, proc, data, 0) ? TRUE : FALSE;
}

}  // namespace platform::screen
