#include "platform/input/hotkeys.h"

#include "platform/base/messaging.h"
#include "platform/input/vkeys.h"
#include "platform/base/xconnect.h"

#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::input {
namespace {

constexpr std::uint8_t kBadAccess = 10;  // X error code

struct Registration {
  HWND hwnd;
  int id;
  UINT modifiers;  // MOD_* bits
  UINT vk;
  std::uint16_t xmods;  // X modifier mask without the lock keys
  std::vector<xcb_keycode_t> keycodes;
};

// One X connection for every grab of the process, and the thread that reads its key presses.
class HotkeyServer {
 public:
  static HotkeyServer &Get() {
    static HotkeyServer server;
    return server;
  }

  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk) {
    std::lock_guard lock(mutex_);
    if (!Open()) return FALSE;
    for (const Registration &r : regs_)
      if (r.hwnd == hwnd && r.id == id) return FALSE;
    Registration reg{hwnd, id, modifiers & 0xF, vk & 0xFF, XModifiers(modifiers), {}};
    const std::uint32_t keysym = KeysymFromVk(vk);
    if (keysym == 0) return FALSE;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms_, keysym);
    if (codes) {
      for (xcb_keycode_t *c = codes; *c != XCB_NO_SYMBOL; ++c) reg.keycodes.push_back(*c);
      std::free(codes);
    }
    if (reg.keycodes.empty()) return FALSE;
    // Our own combinations: the server would not refuse a second grab by the same client, but a
    // hotkey can only belong to one registration.
    for (const Registration &r : regs_)
      if (r.xmods == reg.xmods && r.vk == reg.vk) return FALSE;

    // Grab every keycode in every lock-key state; check each reply so that a BadAccess (the
    // combination belongs to someone else) is seen now and not as a stray error later.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : reg.keycodes)
      for (std::uint16_t lock : LockVariants())
        cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, reg.xmods | lock, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t *err = xcb_request_check(conn_, cookie)) {
        if (err->error_code != kBadAccess)
          std::fprintf(stderr, "hotkeys: grab failed with X error %d\n", err->error_code);
        ok = false;
        std::free(err);
      }
    }
    if (!ok) {
      // Release whatever part of the combination we did get; it is not ours to keep. Ungrabbing
      // a grab that another client holds does nothing to theirs.
      Ungrab(reg);
      Wake();
      return FALSE;
    }
    regs_.push_back(std::move(reg));
    Wake();
    return TRUE;
  }

  BOOL Unregister(HWND hwnd, int id) {
    std::lock_guard lock(mutex_);
    for (auto it = regs_.begin(); it != regs_.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        if (conn_) Ungrab(*it);
        regs_.erase(it);
        return TRUE;
      }
    }
    return FALSE;
  }

 private:
  HotkeyServer() = default;
  ~HotkeyServer() {
    if (thread_.joinable()) {
      const char quit = 'q';
      [[maybe_unused]] ssize_t n = write(wake_[1], &quit, 1);
      thread_.join();
    }
    if (syms_) xcb_key_symbols_free(syms_);
    if (conn_) xcb_disconnect(conn_);
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
  }

  // Opens the connection on first use. Called with the lock held.
  bool Open() {
    if (conn_) return true;
    xcb_connection_t *c = platform::ConnectX(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    if (pipe(wake_) != 0) {
      xcb_disconnect(c);
      return false;
    }
    conn_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    syms_ = xcb_key_symbols_alloc(conn_);
    numLockMask_ = FindNumLockMask();
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // Replies read on the calling thread may have pulled events into xcb's queue without the
  // reader thread's poll() seeing the socket become readable: let it look at the queue again.
  void Wake() {
    const char look = 'e';
    [[maybe_unused]] ssize_t n = write(wake_[1], &look, 1);
  }

  static std::uint16_t XModifiers(UINT modifiers) {
    std::uint16_t m = 0;
    if (modifiers & MOD_ALT) m |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN) m |= XCB_MOD_MASK_4;
    return m;
  }

  std::vector<std::uint16_t> LockVariants() const {
    std::vector<std::uint16_t> v{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_) {
      v.push_back(numLockMask_);
      v.push_back(numLockMask_ | XCB_MOD_MASK_LOCK);
    }
    return v;
  }

  void Ungrab(const Registration &reg) {
    for (xcb_keycode_t code : reg.keycodes)
      for (std::uint16_t lock : LockVariants())
        xcb_ungrab_key(conn_, code, root_, reg.xmods | lock);
    xcb_flush(conn_);
  }

  // The modifier bit that Num Lock sets (usually Mod2), from the server's modifier map.
  std::uint16_t FindNumLockMask() {
    std::uint16_t mask = 0;
    xcb_keycode_t *numCodes = xcb_key_symbols_get_keycode(syms_, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t *map =
        xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr);
    if (numCodes && map) {
      const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
      const int perMod = map->keycodes_per_modifier;
      for (int mod = 0; mod < 8 && !mask; ++mod)
        for (int k = 0; k < perMod && !mask; ++k)
          for (xcb_keycode_t *n = numCodes; *n != XCB_NO_SYMBOL; ++n)
            if (codes[mod * perMod + k] == *n && *n != 0) {
              mask = std::uint16_t(1u << mod);
              break;
            }
    }
    std::free(numCodes);
    std::free(map);
    return mask;
  }

  void Run() {
    const int xfd = xcb_get_file_descriptor(conn_);
    for (;;) {
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) {
        char cmd = 0;
        if (read(wake_[0], &cmd, 1) == 1 && cmd == 'q') return;
      }
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
      std::unique_lock lock(mutex_);
      while (xcb_generic_event_t *ev = xcb_poll_for_event(conn_)) {
        const std::uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
          auto *kp = reinterpret_cast<xcb_key_press_event_t *>(ev);
          Dispatch(kp->detail, kp->state);
        } else if (type == XCB_MAPPING_NOTIFY) {
          xcb_refresh_keyboard_mapping(syms_, reinterpret_cast<xcb_mapping_notify_event_t *>(ev));
        }
        std::free(ev);
      }
      if (xcb_connection_has_error(conn_)) return;
    }
  }

  // Called with the lock held. Presses act at once (a synthetic Win+F12 releases Win before F12).
  void Dispatch(xcb_keycode_t code, std::uint16_t state) {
    const std::uint16_t relevant =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    for (const Registration &r : regs_) {
      if ((state & relevant) != r.xmods) continue;
      for (xcb_keycode_t c : r.keycodes) {
        if (c == code) {
          platform::PostMessage(r.hwnd, WM_HOTKEY, WPARAM(r.id),
                                LPARAM((r.vk << 16) | r.modifiers));
          return;
        }
      }
    }
  }

  std::mutex mutex_;
  xcb_connection_t *conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t *syms_ = nullptr;
  std::uint16_t numLockMask_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Registration> regs_;
};

}  // namespace

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  return HotkeyServer::Get().Register(hwnd, id, modifiers, vk);
}

BOOL UnregisterHotKey(HWND hwnd, int id) { return HotkeyServer::Get().Unregister(hwnd, id); }

}  // namespace platform::input
