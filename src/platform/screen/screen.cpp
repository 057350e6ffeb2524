/*
 * Answers monitor, pointer and pixel questions from the X server over one shared xcb connection
 * guarded by g_mutex, reopened when it has failed, or from a test fake set by
 * SetFakeScreenForTest. QueryMonitors is the core path: it takes RandR monitors (or the whole root
 * window) in root coordinates and shifts them so the primary monitor's top-left corner becomes
 * (0,0) in virtual coordinates. The pointer and pixel calls convert between virtual and root
 * coordinates by adding or subtracting that origin. ChangeWatcher keeps a separate connection of
 * its own, selects RandR events on it and also compares the monitor list on each check; it reports
 * nothing until Start has succeeded.
 */
#include "platform/screen/screen.h"

#include "platform/base/xcbreply.h"
#include "platform/base/xconnect.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::screen {
namespace {

template <typename T>
using Reply = platform::XcbReply<T>;

std::mutex g_mutex;  // guards everything below
// When set, the monitor and pointer calls answer from it and never contact the server, while the
// pixel calls and the compositing check report failure.
std::optional<FakeScreen> g_fake;
// Shared by all the free functions; EnsureConnection replaces it once it reports an error.
xcb_connection_t *g_conn = nullptr;
xcb_window_t g_root = 0;
int g_screenNum = 0;
// Zero when interning failed; RootWorkArea then reports no work area.
xcb_atom_t g_atomWorkArea = 0;
xcb_atom_t g_atomCurrentDesktop = 0;

// With only_if_exists 0 the server creates the atom if needed; 0 means no reply arrived, which
// callers treat as no atom.
xcb_atom_t InternAtom(xcb_connection_t *c, const char *name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
  return r ? r->atom : 0;
}

// Opens (or reopens after a server loss) the shared connection. Caller holds g_mutex.
bool EnsureConnection() {
  // A connection in error is dropped and a new one opened, so the calls recover after the server
  // was lost or restarted.
  if (g_conn && !xcb_connection_has_error(g_conn)) return true;
  if (g_conn) xcb_disconnect(g_conn);
  g_conn = nullptr;
  int screenNum = 0;
  xcb_connection_t *c = platform::ConnectX(nullptr, &screenNum);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The screen number from the display name selects the screen; when the setup lists fewer
  // screens, it.rem reaches 0 and the connection is closed.
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  g_conn = c;
  g_root = it.data->root;
  g_screenNum = screenNum;
  // Interned again for each new connection, since a new server may number atoms differently.
  g_atomWorkArea = InternAtom(c, "_NET_WORKAREA");
  g_atomCurrentDesktop = InternAtom(c, "_NET_CURRENT_DESKTOP");
  return true;
}

// The EWMH work area of the current desktop in root coordinates, when the window manager sets one.
std::optional<RECT> RootWorkArea() {
  if (!g_atomWorkArea) return std::nullopt;
  uint32_t desktop = 0;
  // Without a readable _NET_CURRENT_DESKTOP, desktop 0 is used.
  if (g_atomCurrentDesktop) {
    Reply<xcb_get_property_reply_t> cur(xcb_get_property_reply(
        g_conn, xcb_get_property(g_conn, 0, g_root, g_atomCurrentDesktop, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (cur && cur->format == 32 && xcb_get_property_value_length(cur.get()) >= 4)
      desktop = *static_cast<uint32_t *>(xcb_get_property_value(cur.get()));
  }
  // _NET_WORKAREA holds four CARDINALs (x, y, width, height) per desktop, and the offset counts
  // 32-bit units: desktop 2 reads units 8 to 11.
  Reply<xcb_get_property_reply_t> wa(xcb_get_property_reply(
      g_conn,
      xcb_get_property(g_conn, 0, g_root, g_atomWorkArea, XCB_ATOM_CARDINAL, desktop * 4, 4),
      nullptr));
  if (!wa || wa->format != 32 || xcb_get_property_value_length(wa.get()) < 16) return std::nullopt;
  const uint32_t *v = static_cast<uint32_t *>(xcb_get_property_value(wa.get()));
  // Converts to edges: x 0, y 30, width 1920, height 1050 give {0, 30, 1920, 1080}.
  return RECT{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
}

// Monitors from RandR in root coordinates, virtual coordinates filled in. Without `details` the
// names and work areas are left out (fewer round trips, for the pointer position). Caller holds
// g_mutex.
HRESULT QueryMonitors(std::vector<Monitor> *out, POINT *origin, bool details = true) {
  out->clear();
  // Fake monitors are returned as given, with their rcMonitor and rcWork not recomputed, and the
  // origin is zero.
  if (g_fake) {
    *out = g_fake->monitors;
    *origin = POINT{};
    return S_OK;
  }
  if (!EnsureConnection()) return E_FAIL;
  Reply<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(g_conn, xcb_randr_get_monitors(g_conn, g_root, 1), nullptr));
  if (r) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t *m = it.data;
      Monitor mon;
      // Names are fetched only with details; otherwise the reply is null and the name stays empty.
      Reply<xcb_get_atom_name_reply_t> name(
          details ? xcb_get_atom_name_reply(g_conn, xcb_get_atom_name(g_conn, m->name), nullptr) : nullptr);
      if (name)
        mon.name.assign(xcb_get_atom_name_name(name.get()),
                        size_t(xcb_get_atom_name_name_length(name.get())));
      mon.rcRoot = RECT{m->x, m->y, LONG(m->x + m->width), LONG(m->y + m->height)};
      mon.primary = m->primary != 0;
      out->push_back(std::move(mon));
    }
  }
  if (out->empty()) {
    // RandR without monitors (or none at all): the whole root window is the one monitor.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(g_conn));
    for (; it.rem; xcb_screen_next(&it)) {
      if (it.data->root != g_root) continue;
      Monitor mon;
      mon.name = "screen";
      // The root window's size in pixels stands in for the monitor.
      mon.rcRoot = RECT{0, 0, it.data->width_in_pixels, it.data->height_in_pixels};
      mon.primary = true;
      out->push_back(mon);
    }
    if (out->empty()) return E_FAIL;
  }
  // Example: a primary at root (1920,0) with another monitor at (0,0) gives origin (1920,0), so
  // the other monitor's rcMonitor becomes {-1920, 0, 0, h}; virtual coordinates can be negative.
  auto primary = std::find_if(out->begin(), out->end(), [](const Monitor &m) { return m.primary; });
  const Monitor &first = primary != out->end() ? *primary : out->front();
  *origin = POINT{first.rcRoot.left, first.rcRoot.top};
  // One work area covers the whole root; each monitor's rcWork is its overlap with it, and without
  // details rcWork equals rcMonitor.
  const std::optional<RECT> work = details ? RootWorkArea() : std::nullopt;
  for (Monitor &m : *out) {
    m.rcMonitor = m.rcRoot;
    OffsetRect(&m.rcMonitor, -origin->x, -origin->y);
    RECT w = m.rcRoot;
    // A monitor that lies outside the work area keeps its whole rectangle as work area.
    if (work && !IntersectRect(&w, m.rcRoot, *work)) w = m.rcRoot;
    OffsetRect(&w, -origin->x, -origin->y);
    m.rcWork = w;
  }
  return S_OK;
}

}  // namespace

HRESULT EnumMonitors(std::vector<Monitor> *out) {
  std::lock_guard lock(g_mutex);
  POINT origin;
  return QueryMonitors(out, &origin);
}

// Skips names and the work area; *rootOrigin is zero when the query fails.
HRESULT VirtualOrigin(POINT *rootOrigin) {
  std::lock_guard lock(g_mutex);
  std::vector<Monitor> mons;
  *rootOrigin = POINT{};
  return QueryMonitors(&mons, rootOrigin, false);
}

// Bounding box of all monitors in virtual coordinates, empty when enumeration fails; EnumMonitors
// takes the lock.
RECT VirtualScreenRect() {
  std::vector<Monitor> mons;
  RECT all{};
  if (FAILED(EnumMonitors(&mons))) return all;
  for (const Monitor &m : mons) UnionRect(&all, all, m.rcMonitor);
  return all;
}

// Size of the primary monitor, or of the first one when none is marked primary; zero on failure.
SIZE PrimaryScreenSize() {
  std::vector<Monitor> mons;
  if (FAILED(EnumMonitors(&mons)) || mons.empty()) return SIZE{};
  auto p = std::find_if(mons.begin(), mons.end(), [](const Monitor &m) { return m.primary; });
  const Monitor &m = p != mons.end() ? *p : mons.front();
  return SIZE{m.rcMonitor.Width(), m.rcMonitor.Height()};
}

// The server reports the pointer in root coordinates; subtracting the origin turns them into
// virtual ones.
BOOL GetCursorPos(POINT *pt) {
  std::lock_guard lock(g_mutex);
  *pt = POINT{};
  if (g_fake) {
    *pt = g_fake->cursor;
    return TRUE;
  }
  std::vector<Monitor> mons;
  POINT origin;
  if (FAILED(QueryMonitors(&mons, &origin, false))) return FALSE;
  Reply<xcb_query_pointer_reply_t> r(
      xcb_query_pointer_reply(g_conn, xcb_query_pointer(g_conn, g_root), nullptr));
  if (!r) return FALSE;
  *pt = POINT{r->root_x - origin.x, r->root_y - origin.y};
  return TRUE;
}

// The selection _NET_WM_CM_S<n> has an owner while a compositing manager runs for screen n; the
// answer is always false with a fake screen.
bool IsCompositingManagerRunning() {
  std::lock_guard lock(g_mutex);
  if (g_fake || !EnsureConnection()) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(g_screenNum);
  const xcb_atom_t atom = InternAtom(g_conn, name.c_str());
  if (!atom) return false;
  Reply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(g_conn, xcb_get_selection_owner(g_conn, atom), nullptr));
  return r && r->owner != XCB_NONE;
}

BOOL SetCursorPos(POINT pt) {
  std::lock_guard lock(g_mutex);
  if (g_fake) {
    g_fake->cursor = pt;
    return TRUE;
  }
  std::vector<Monitor> mons;
  POINT origin;
  if (FAILED(QueryMonitors(&mons, &origin, false))) return FALSE;
  // With no source window the pointer moves to an absolute position on the root.
  xcb_warp_pointer(g_conn, XCB_NONE, g_root, 0, 0, 0, 0, int16_t(pt.x + origin.x), int16_t(pt.y + origin.y));
  // The warp is done when the server has answered a request sent after it.
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(g_conn, xcb_get_input_focus(g_conn), nullptr));
  return sync ? TRUE : FALSE;
}

// Chooses the smallest squared distance to the rectangle's nearest pixel, and the first monitor
// wins ties; -1 for an empty list. Example: {0,0,1920,1080} and point (2000,500) give dx =
// 2000-1919 = 81, dy = 0, d = 6561.
int MonitorFromPointNearest(const std::vector<Monitor> &monitors, POINT pt) {
  int best = -1;
  long long bestDistance = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT &r = monitors[i].rcMonitor;
    // Distance along each axis to the half-open rectangle (0 inside).
    const long long dx = pt.x < r.left ? r.left - pt.x : (pt.x >= r.right ? pt.x - (r.right - 1) : 0);
    const long long dy = pt.y < r.top ? r.top - pt.y : (pt.y >= r.bottom ? pt.y - (r.bottom - 1) : 0);
    const long long d = dx * dx + dy * dy;
    if (best < 0 || d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  return best;
}

// The first monitor whose rectangle contains the point, or -1 when none does.
int MonitorFromPoint(const std::vector<Monitor> &monitors, POINT pt) {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (PtInRect(monitors[i].rcMonitor, pt)) return int(i);
  return -1;
}

// Largest overlap wins and ties keep the earlier monitor; -1 when the rectangle touches none.
// Example: 100 columns on monitor 0 and 300 on monitor 1 at equal height select 1.
int MonitorFromRect(const std::vector<Monitor> &monitors, const RECT &rc) {
  int best = -1;
  long long bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT o;
    if (!IntersectRect(&o, monitors[i].rcMonitor, rc)) continue;
    const long long area = (long long)o.Width() * o.Height();
    if (area > bestArea) {
      best = int(i);
      bestArea = area;
    }
  }
  return best;
}

COLORREF RefreshScreenPixel(POINT pt) {
  std::lock_guard lock(g_mutex);
  if (g_fake) return CLR_INVALID;
  std::vector<Monitor> mons;
  POINT origin;
  if (FAILED(QueryMonitors(&mons, &origin, false))) return CLR_INVALID;
  const int x = pt.x + origin.x, y = pt.y + origin.y;
  // One pixel, once per duplication set-up: a plain GetImage is fine here.
  Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
      g_conn,
      xcb_get_image(g_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, g_root, int16_t(x), int16_t(y), 1, 1, ~0u),
      nullptr));
  if (!img || xcb_get_image_data_length(img.get()) < 4) return CLR_INVALID;
  uint32_t pixel;
  // The first four bytes are read as one native 32-bit value whose bits 16 to 23, 8 to 15 and 0 to
  // 7 are red, green and blue: 0x00336699 gives RGB(0x33,0x66,0x99).
  std::memcpy(&pixel, xcb_get_image_data(img.get()), 4);
  // Draw the same value over everything at that point, so the server records damage there.
  const xcb_gcontext_t gc = xcb_generate_id(g_conn);
  const uint32_t values[] = {pixel, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
  // Subwindow mode INCLUDE_INFERIORS lets drawing on the root cover the child windows above it as
  // well.
  xcb_create_gc(g_conn, gc, g_root, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
  const xcb_point_t p{int16_t(x), int16_t(y)};
  xcb_poly_point(g_conn, XCB_COORD_MODE_ORIGIN, g_root, gc, 1, &p);
  xcb_free_gc(g_conn, gc);
  // A round trip: once it returns, the server has drawn and queued the damage events.
  std::free(xcb_get_input_focus_reply(g_conn, xcb_get_input_focus(g_conn), nullptr));
  return RGB(BYTE(pixel >> 16), BYTE(pixel >> 8), BYTE(pixel));
}

COLORREF GetScreenPixel(POINT pt) {
  std::lock_guard lock(g_mutex);
  if (g_fake) return CLR_INVALID;
  std::vector<Monitor> mons;
  POINT origin;
  if (FAILED(QueryMonitors(&mons, &origin, false))) return CLR_INVALID;
  const long long x = (long long)pt.x + origin.x, y = (long long)pt.y + origin.y;
  // The request carries coordinates as 16-bit signed numbers and the root starts at 0, so only 0
  // to 32767 are sent.
  if (x < 0 || y < 0 || x > 32767 || y > 32767) return CLR_INVALID;
  // Outside the root window the server answers with an error, which gives no reply.
  Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
      g_conn, xcb_get_image(g_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, g_root, int16_t(x), int16_t(y), 1, 1, ~0u),
      nullptr));
  if (!img || xcb_get_image_data_length(img.get()) < 4) return CLR_INVALID;
  uint32_t pixel;
  std::memcpy(&pixel, xcb_get_image_data(img.get()), 4);
  return RGB(BYTE(pixel >> 16), BYTE(pixel >> 8), BYTE(pixel));
}

// Passing nullopt returns every call to the real server.
void SetFakeScreenForTest(std::optional<FakeScreen> fake) {
  std::lock_guard lock(g_mutex);
  g_fake = std::move(fake);
}

// ---------------------------------------------------------------------------------------------

struct ChangeWatcher::Impl {
  // A connection of its own, apart from g_conn, so the events selected here arrive only here and
  // it is used without g_mutex.
  xcb_connection_t *conn = nullptr;
  xcb_window_t root = 0;
  uint8_t randrEventBase = 0;
  // Compared as a whole, so a change of order or of the primary flag also counts.
  std::vector<std::pair<RECT, bool>> layout;  // last seen monitor rectangles (root) and primary flags

  std::vector<std::pair<RECT, bool>> QueryLayout() const {
    std::vector<std::pair<RECT, bool>> l;
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), nullptr));
    // No reply gives an empty list, which differs from any non-empty earlier layout and so reads
    // as a change.
    if (!r) return l;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
         xcb_randr_monitor_info_next(&it))
      l.emplace_back(RECT{it.data->x, it.data->y, LONG(it.data->x + it.data->width),
                          LONG(it.data->y + it.data->height)},
                     it.data->primary != 0);
    return l;
  }
  ~Impl() {
    if (conn) xcb_disconnect(conn);
  }
};

ChangeWatcher::ChangeWatcher() : m_impl(std::make_unique<Impl>()) {}
ChangeWatcher::~ChangeWatcher() = default;

HRESULT ChangeWatcher::Start() {
  // Returns S_OK at once while a connection is held.
  if (m_impl->conn) return S_OK;
  int screenNum = 0;
  xcb_connection_t *c = platform::ConnectX(nullptr, &screenNum);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return E_FAIL;
  }
  m_impl->conn = c;
  const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return E_FAIL;
  // RandR event codes are offsets from this base.
  m_impl->randrEventBase = ext->first_event;
  // Announces RandR 1.5, which the server expects before other RandR requests; the reply is only
  // freed.
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return E_FAIL;
  m_impl->root = it.data->root;
  xcb_randr_select_input(c, it.data->root,
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
  // Baseline, so the first TakeChange reports only later changes.
  m_impl->layout = m_impl->QueryLayout();
  return xcb_connection_has_error(c) ? E_FAIL : S_OK;
}

// For poll or an event loop; -1 before Start has opened a connection.
int ChangeWatcher::FileDescriptor() const {
  return m_impl->conn ? xcb_get_file_descriptor(m_impl->conn) : -1;
}

bool ChangeWatcher::TakeChange() {
  if (!m_impl->conn) return false;
  bool changed = false;
  // Drains every queued event, so a later poll on the descriptor waits for new data.
  while (xcb_generic_event_t *ev = xcb_poll_for_event(m_impl->conn)) {
    // The high bit marks events sent with SendEvent; masking it counts those too.
    const uint8_t type = ev->response_type & 0x7F;
    if (type == m_impl->randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
        type == m_impl->randrEventBase + XCB_RANDR_NOTIFY)
      changed = true;
    std::free(ev);
  }
  // Monitors defined with RandR 1.5 SetMonitor/DeleteMonitor send no event: compare the list too.
  auto now = m_impl->QueryLayout();
  if (now != m_impl->layout) {
    m_impl->layout = std::move(now);
    changed = true;
  }
  return changed;
}

// True as soon as a change is seen; false at the timeout or without a connection, and a timeout of
// 0 checks only once.
bool ChangeWatcher::WaitForChange(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (TakeChange()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !m_impl->conn) return false;
    // Wake on events, and at least every 50 ms to look at the monitor list.
    pollfd p{FileDescriptor(), POLLIN, 0};
    ::poll(&p, 1, int(std::min<long long>(left.count(), 50)));
  }
}

}  // namespace platform::screen
