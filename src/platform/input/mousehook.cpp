#include "platform/input/mousehook.h"

#include "platform/screen/screen.h"
#include "platform/base/xconnect.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::input {

namespace {

thread_local HookThread *t_currentThread = nullptr;
thread_local MouseHook *t_threadHook = nullptr;

xcb_window_t RootOf(xcb_connection_t *c, int screenNumber) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  return it.rem ? it.data->root : XCB_NONE;
}

// Pointer mapping: entry p - 1 is the logical button that physical button p produces (0 = off).
std::vector<BYTE> ReadPointerMapping(xcb_connection_t *c) {
  std::vector<BYTE> map;
  if (auto *r = xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr)) {
    const uint8_t *m = xcb_get_pointer_mapping_map(r);
    map.assign(m, m + xcb_get_pointer_mapping_map_length(r));
    std::free(r);
  }
  return map;
}

int LogicalButton(const std::vector<BYTE> &map, uint32_t physical) {
  if (physical == 0) return 0;
  return physical <= map.size() ? map[physical - 1] : int(physical);
}

// One connection for the button-state queries of any thread; reopened when the server went away.
std::mutex g_queryMutex;
xcb_connection_t *g_queryConn = nullptr;
xcb_window_t g_queryRoot = XCB_NONE;

xcb_connection_t *QueryConnectionLocked() {
  if (g_queryConn && xcb_connection_has_error(g_queryConn)) {
    xcb_disconnect(g_queryConn);
    g_queryConn = nullptr;
  }
  if (!g_queryConn) {
    int screen = 0;
    xcb_connection_t *c = platform::ConnectX(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return nullptr;
    }
    g_queryConn = c;
    g_queryRoot = RootOf(c, screen);
  }
  return g_queryConn;
}

}  // namespace

// The hook: its own connection with raw button events selected on the root.
class MouseHook {
 public:
  xcb_connection_t *conn = nullptr;
  xcb_window_t root = XCB_NONE;
  uint8_t xiOpcode = 0;
  MouseHookProc proc = nullptr;
  std::vector<BYTE> mapping;

  ~MouseHook() {
    if (conn) xcb_disconnect(conn);
  }

  void Handle(xcb_generic_event_t *ev) {
    const uint8_t type = ev->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
      auto *m = reinterpret_cast<xcb_mapping_notify_event_t *>(ev);
      if (m->request == XCB_MAPPING_POINTER) mapping = ReadPointerMapping(conn);
      return;
    }
    if (type != XCB_GE_GENERIC) return;
    auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(ev);
    if (ge->extension != xiOpcode) return;
    if (ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS && ge->event_type != XCB_INPUT_RAW_BUTTON_RELEASE) return;
    auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(ev);
    const bool down = ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
    UINT message = 0;
    switch (LogicalButton(mapping, raw->detail)) {
      case 1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
      case 2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
      case 3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
      default: return;  // wheel steps and extra buttons
    }
    // Raw events carry no position: ask where the pointer is now.
    MouseHookData data{};
    data.time = raw->time;
    if (auto *q = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr)) {
      POINT origin{0, 0};
      platform::screen::VirtualOrigin(&origin);  // (0, 0) when it cannot be had
      data.pt = POINT{q->root_x - origin.x, q->root_y - origin.y};
      std::free(q);
    }
    proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&data));
  }
};

HHOOK SetMouseHook(MouseHookProc proc) {
  if (!proc || !HookThread::Current() || t_threadHook) return nullptr;
  auto hook = std::make_unique<MouseHook>();
  hook->proc = proc;
  int screen = 0;
  hook->conn = platform::ConnectX(nullptr, &screen);
  if (xcb_connection_has_error(hook->conn)) return nullptr;
  xcb_connection_t *c = hook->conn;
  hook->root = RootOf(c, screen);
  const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
  if (!ext || !ext->present) return nullptr;
  hook->xiOpcode = ext->major_opcode;
  // Raw events reach every client that selects them on the root since XInput 2.1; we ask for 2.2.
  auto *ver = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
  if (!ver) return nullptr;
  const bool ok = ver->major_version > 2 || (ver->major_version == 2 && ver->minor_version >= 2);
  std::free(ver);
  if (!ok) return nullptr;

  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{};
  mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;  // master devices only: one event per press
  mask.head.mask_len = 1;
  mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
  if (xcb_generic_error_t *err = xcb_request_check(c, xcb_input_xi_select_events_checked(c, hook->root, 1, &mask.head))) {
    std::free(err);
    return nullptr;
  }
  hook->mapping = ReadPointerMapping(c);
  t_threadHook = hook.release();
  return t_threadHook;
}

BOOL UnhookMouseHook(HHOOK hook) {
  if (!hook) return FALSE;
  if (t_threadHook == hook) t_threadHook = nullptr;
  delete hook;
  return TRUE;
}

int RunMessageLoop() {
  HookThread *self = HookThread::Current();
  if (!self) return -1;
  for (;;) {
    MouseHook *hook = t_threadHook;
    if (hook) {
      // Handle what is queued first: replies read during earlier calls may have queued events.
      while (xcb_generic_event_t *ev = xcb_poll_for_event(hook->conn)) {
        hook->Handle(ev);
        std::free(ev);
        if (self->QuitPosted()) return 0;
      }
      if (xcb_connection_has_error(hook->conn)) return -1;
    }
    if (self->QuitPosted()) return 0;
    pollfd fds[2];
    nfds_t n = 0;
    if (self->WakeFd() >= 0) fds[n++] = pollfd{self->WakeFd(), POLLIN, 0};
    if (hook) fds[n++] = pollfd{xcb_get_file_descriptor(hook->conn), POLLIN, 0};
    // Without a wake-up descriptor the quit flag is looked at every 100 ms.
    const int rc = poll(fds, n, self->WakeFd() >= 0 ? -1 : 100);
    if (rc < 0 && errno != EINTR) return -1;
    if (self->WakeFd() >= 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] ssize_t got = read(self->WakeFd(), &count, sizeof count);
    }
  }
}

HookThread::HookThread(Proc proc, void *param) {
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_thread = std::thread([this, proc, param] {
    t_currentThread = this;
    m_result = proc(param);
    // A hook the procedure left installed goes with its thread.
    if (t_threadHook) UnhookMouseHook(t_threadHook);
    t_currentThread = nullptr;
  });
}

HookThread::~HookThread() {
  PostQuit();
  Join();
  if (m_wakeFd >= 0) close(m_wakeFd);
}

void HookThread::PostQuit() {
  m_quit.store(true);
  if (m_wakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t put = write(m_wakeFd, &one, sizeof one);
  }
}

unsigned HookThread::Join() {
  if (m_thread.joinable()) m_thread.join();
  return m_result;
}

HookThread *HookThread::Current() { return t_currentThread; }

short GetAsyncMouseButtonState(int vk) {
  int physical;
  switch (vk) {
    case VK_LBUTTON: physical = 1; break;
    case VK_MBUTTON: physical = 2; break;
    case VK_RBUTTON: physical = 3; break;
    default: return 0;
  }
  std::lock_guard lock(g_queryMutex);
  xcb_connection_t *c = QueryConnectionLocked();
  if (!c) return 0;
  const int logical = LogicalButton(ReadPointerMapping(c), physical);
  if (logical < 1 || logical > 5) return 0;
  auto *q = xcb_query_pointer_reply(c, xcb_query_pointer(c, g_queryRoot), nullptr);
  if (!q) return 0;
  const bool down = q->mask & (XCB_BUTTON_MASK_1 << (logical - 1));
  std::free(q);
  return down ? short(0x8000) : 0;
}

bool MouseButtonsSwapped() {
  std::lock_guard lock(g_queryMutex);
  xcb_connection_t *c = QueryConnectionLocked();
  if (!c) return false;
  const std::vector<BYTE> map = ReadPointerMapping(c);
  return !map.empty() && map[0] == 3;
}

}  // namespace platform::input
