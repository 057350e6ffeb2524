// Global hotkeys against the real X server: grabs, BadAccess from another client's grab, the
// lock-key variants, and WM_HOTKEY for a synthetic key press (xdotool through XTEST).
#include "platform/base/messaging.h"
#include "platform/input/hotkeys.h"
#include "platform/input/vkeys.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

using namespace platform::input;

namespace {

struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class RecordingSink : public platform::MessageSink {
 public:
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard lock(mutex_);
    posted_.push_back({hwnd, msg, wParam, lParam});
    cv_.notify_all();
    return true;
  }
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return platform::IDOK; }

  // Waits up to `timeout` for the next posted message.
  bool Next(Posted *out, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return !posted_.empty(); })) return false;
    *out = posted_.front();
    posted_.pop_front();
    return true;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    posted_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Posted> posted_;
};

HWND FakeHwnd(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    platform::SetMessageSink(&sink_);
  }
  void TearDown() override { platform::SetMessageSink(nullptr); }
  RecordingSink sink_;
};

// Another X client that holds a key combination on the root window.
class OtherClient {
 public:
  OtherClient(std::uint32_t keysym, std::uint16_t mods) {
    conn_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(conn_);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, keysym);
    code_ = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(syms);
    mods_ = mods;
    grabbed_ = !xcb_request_check(
        conn_, xcb_grab_key_checked(conn_, 1, root_, mods_, code_, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
  }
  ~OtherClient() { xcb_disconnect(conn_); }
  bool grabbed() const { return grabbed_; }

 private:
  xcb_connection_t *conn_;
  xcb_window_t root_;
  xcb_keycode_t code_ = 0;
  std::uint16_t mods_ = 0;
  bool grabbed_ = false;
};

int Xdotool(const char *args) { return std::system((std::string("xdotool ") + args).c_str()); }

TEST_F(Hotkeys, PressPostsHotkeyToTheRegisteringWindow) {
  const HWND wnd = FakeHwnd(0x1234);
  ASSERT_TRUE(RegisterHotKey(wnd, 8000, MOD_WIN | MOD_SHIFT, VK_F12));
  ASSERT_EQ(0, Xdotool("key super+shift+F12"));
  Posted p{};
  ASSERT_TRUE(sink_.Next(&p));
  EXPECT_EQ(wnd, p.hwnd);
  EXPECT_EQ(WM_HOTKEY, p.msg);
  EXPECT_EQ(8000u, p.wParam);
  EXPECT_EQ(LPARAM((VK_F12 << 16) | MOD_WIN | MOD_SHIFT), p.lParam);

  // The same hotkey with Num Lock and Caps Lock on still arrives.
  ASSERT_EQ(0, Xdotool("key Num_Lock Caps_Lock"));
  ASSERT_EQ(0, Xdotool("key super+shift+F12"));
  ASSERT_TRUE(sink_.Next(&p));
  EXPECT_EQ(8000u, p.wParam);
  ASSERT_EQ(0, Xdotool("key Num_Lock Caps_Lock"));

  // Other modifiers or no modifier are not the hotkey.
  ASSERT_EQ(0, Xdotool("key super+F12 ctrl+shift+F12"));
  EXPECT_FALSE(sink_.Next(&p, std::chrono::milliseconds(500)));

  EXPECT_TRUE(UnregisterHotKey(wnd, 8000));
  EXPECT_FALSE(UnregisterHotKey(wnd, 8000));
  ASSERT_EQ(0, Xdotool("key super+shift+F12"));
  EXPECT_FALSE(sink_.Next(&p, std::chrono::milliseconds(500)));
}

TEST_F(Hotkeys, CombinationHeldByAnotherClientFails) {
  const HWND wnd = FakeHwnd(0x55);
  {
    OtherClient other(KeysymFromVk(0x78 /* F9 */), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    ASSERT_TRUE(other.grabbed());
    EXPECT_FALSE(RegisterHotKey(wnd, 8001, MOD_CONTROL | MOD_ALT, 0x78));
    // A different combination of the same key is free.
    EXPECT_TRUE(RegisterHotKey(wnd, 8002, MOD_CONTROL, 0x78));
    EXPECT_TRUE(UnregisterHotKey(wnd, 8002));
  }
  // Once the server has seen the other client go, the combination can be had.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool registered = false;
  while (!(registered = RegisterHotKey(wnd, 8001, MOD_CONTROL | MOD_ALT, 0x78)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(registered);
  EXPECT_TRUE(UnregisterHotKey(wnd, 8001));
}

TEST_F(Hotkeys, DuplicateIdsAndCombinationsAndUnmappableKeysFail) {
  const HWND wnd = FakeHwnd(0x77);
  ASSERT_TRUE(RegisterHotKey(wnd, 1, MOD_WIN | MOD_SHIFT, 0x41));
  EXPECT_FALSE(RegisterHotKey(wnd, 1, MOD_WIN, 0x42));               // same id, same window
  EXPECT_FALSE(RegisterHotKey(FakeHwnd(0x78), 2, MOD_WIN | MOD_SHIFT, 0x41));  // same keys
  EXPECT_TRUE(RegisterHotKey(FakeHwnd(0x78), 1, MOD_WIN, 0x42));     // same id, other window
  EXPECT_FALSE(RegisterHotKey(wnd, 3, MOD_WIN, 0x01));               // mouse button: no key
  EXPECT_TRUE(UnregisterHotKey(wnd, 1));
  EXPECT_TRUE(UnregisterHotKey(FakeHwnd(0x78), 1));
}

}  // namespace
