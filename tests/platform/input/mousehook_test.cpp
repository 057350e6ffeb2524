/*
 * Drives a mouse hook on a HookThread with input injected through Xdotool. HookLoop installs
 * RecordingProc with SetMouseHook, sets g_installed, and runs RunMessageLoop until the owner calls
 * PostQuit; Join returns the thread function's value. RecordingProc appends each message and point
 * to g_seen under g_mutex, and the tests poll a copy of it with WaitForCondition. Further tests
 * cover swapped buttons, asynchronous button state, a quit posted before the loop starts, and hook
 * failure without a display.
 */
#include "support/x11input.h"
#include "platform/input/mousehook.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace platform::input;
using vorlix::test::WaitForCondition;
using vorlix::test::Xdotool;

namespace {

// One hook callback: the message as delivered and the pointer position it carried.
struct Seen {
  UINT message;
  POINT pt;
};
// The hook thread writes g_seen while the test thread reads it, so both go through g_mutex.
// g_installed is atomic because the test thread polls it.
std::mutex g_mutex;
std::vector<Seen> g_seen;
std::atomic<bool> g_installed{false};

// The point is copied out during the call, since data is only read inside the callback. Returning
// 0 hands the event on unchanged.
LRESULT RecordingProc(int code, WPARAM message, LPARAM data) {
  EXPECT_EQ(code, HC_ACTION);
  std::lock_guard lock(g_mutex);
  g_seen.push_back({UINT(message), reinterpret_cast<const MouseHookData *>(data)->pt});
  return 0;
}

// Exit codes tell Join's caller what went wrong: 1 means no hook, 2 means the loop failed, and 0
// means both worked. The hook is removed on its own thread once the loop has ended.
unsigned HookLoop(void *) {
  HHOOK hook = SetMouseHook(RecordingProc);
  if (!hook) return 1;
  g_installed = true;
  const int rc = RunMessageLoop();
  UnhookMouseHook(hook);
  return rc == 0 ? 0 : 2;
}

// Returns a copy so callers can index it without holding the lock while the hook thread keeps
// appending.
std::vector<Seen> SeenNow() {
  std::lock_guard lock(g_mutex);
  return g_seen;
}

class MouseHookTest : public ::testing::Test {
 protected:
  // The globals outlive each test, so they are reset here before any hook thread starts.
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    std::lock_guard lock(g_mutex);
    g_seen.clear();
    g_installed = false;
  }
  // Runs even when an ASSERT ended the test early, so a failed swap test cannot leave the buttons
  // swapped for later tests.
  void TearDown() override { vorlix::test::SetButtonsSwapped(false); }
};

}  // namespace

// Buttons 1, 3 and 2 give left, right and middle down/up pairs, and button 4 is a wheel step. That
// makes six expected messages, all at the pointer position set by mousemove.
TEST_F(MouseHookTest, ReportsPressesAndReleasesOfEveryWindowInOrderWithPosition) {
  vorlix::test::ClickTarget target(0, 0, 800, 600);
  ASSERT_TRUE(target.ok());
  HookThread thread(HookLoop, nullptr);
  // Waiting for installation keeps the injected clicks from arriving before the hook exists.
  ASSERT_TRUE(WaitForCondition([] { return g_installed.load(); }));
  ASSERT_TRUE(Xdotool("mousemove 123 234 click 1 click 3 click 2 click 4"));
  // Waits for at least six, then after Join asserts exactly six, so a seventh message from the
  // wheel step would fail the test.
  ASSERT_TRUE(WaitForCondition([] { return SeenNow().size() >= 6; }));
  thread.PostQuit();
  EXPECT_EQ(thread.Join(), 0u);
  const auto seen = SeenNow();
  const UINT want[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP};
  ASSERT_EQ(seen.size(), 6u);  // the wheel step (button 4) is not reported
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(seen[i].message, want[i]) << i;
    EXPECT_EQ(seen[i].pt, (POINT{123, 234})) << i;
  }
}

// With the mapping swapped, physical button 1 is reported as the right button.
// GetAsyncMouseButtonState still reports the physical button, and a change of mapping made while
// the hook runs takes effect for the next click.
TEST_F(MouseHookTest, SwappedButtonsReportLogicalMessagesAndPhysicalKeyState) {
  vorlix::test::ClickTarget target(0, 0, 800, 600);
  ASSERT_TRUE(target.ok());
  EXPECT_FALSE(MouseButtonsSwapped());
  ASSERT_TRUE(vorlix::test::SetButtonsSwapped(true));
  EXPECT_TRUE(MouseButtonsSwapped());
  HookThread thread(HookLoop, nullptr);
  ASSERT_TRUE(WaitForCondition([] { return g_installed.load(); }));
  // Physical button 1 (left) now gives the right button.
  ASSERT_TRUE(Xdotool("mousemove 50 60 mousedown 1"));
  ASSERT_TRUE(WaitForCondition([] { return SeenNow().size() >= 1; }));
  EXPECT_EQ(SeenNow()[0].message, WM_RBUTTONDOWN);
  // The key state is physical: the left button is the one held.
  EXPECT_TRUE(GetAsyncMouseButtonState(VK_LBUTTON) & 0x8000);
  EXPECT_FALSE(GetAsyncMouseButtonState(VK_RBUTTON) & 0x8000);
  ASSERT_TRUE(Xdotool("mouseup 1"));
  ASSERT_TRUE(WaitForCondition([] { return SeenNow().size() >= 2; }));
  EXPECT_EQ(SeenNow()[1].message, WM_RBUTTONUP);
  EXPECT_FALSE(GetAsyncMouseButtonState(VK_LBUTTON) & 0x8000);
  // A mapping change while the hook runs is followed.
  ASSERT_TRUE(vorlix::test::SetButtonsSwapped(false));
  ASSERT_TRUE(Xdotool("click 1"));
  ASSERT_TRUE(WaitForCondition([] { return SeenNow().size() >= 4; }));
  EXPECT_EQ(SeenNow()[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(SeenNow()[3].message, WM_LBUTTONUP);
  thread.PostQuit();
  EXPECT_EQ(thread.Join(), 0u);
}

// No hook thread is needed here: the state is queried directly after each injected press or
// release. Bit 0x8000 marks a held button, and 0 means nothing is held.
TEST_F(MouseHookTest, KeyStateFollowsHeldButtons) {
  vorlix::test::ClickTarget target(0, 0, 800, 600);
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(GetAsyncMouseButtonState(VK_LBUTTON), 0);
  ASSERT_TRUE(Xdotool("mousemove 10 10 mousedown 3"));
  EXPECT_TRUE(GetAsyncMouseButtonState(VK_RBUTTON) & 0x8000);
  EXPECT_FALSE(GetAsyncMouseButtonState(VK_LBUTTON) & 0x8000);
  ASSERT_TRUE(Xdotool("mouseup 3"));
  EXPECT_EQ(GetAsyncMouseButtonState(VK_RBUTTON), 0);
  EXPECT_EQ(GetAsyncMouseButtonState(0x41), 0);  // not a mouse button
}

namespace {
// g_loopResult starts at -100 so that a loop which never ran cannot pass for one that returned 0.
std::atomic<bool> g_release{false};
std::atomic<int> g_loopResult{-100};
// The value 7 shows that Join returns whatever the thread function returned.
unsigned LateLoop(void *) {
  // The loop starts only after the owner has already posted its quit.
  while (!g_release) std::this_thread::yield();
  g_loopResult = RunMessageLoop();
  return 7;
}
}  // namespace

// PostQuit runs while LateLoop is still spinning, and only then is it released. The loop must find
// the quit already queued and return 0.
TEST(HookThreadTest, QuitPostedBeforeTheLoopStartsEndsItAtOnce) {
  g_release = false;
  HookThread thread(LateLoop, nullptr);
  thread.PostQuit();
  g_release = true;
  EXPECT_EQ(thread.Join(), 7u);
  EXPECT_EQ(g_loopResult.load(), 0);
  // Outside a HookThread there is no queue and no hook.
  EXPECT_EQ(RunMessageLoop(), -1);
  EXPECT_EQ(SetMouseHook(RecordingProc), nullptr);
}

namespace {
// Returns 1 if a hook was created unexpectedly. Otherwise it still runs the loop to show the queue
// works without a hook.
unsigned NoDisplayHook(void *) {
  HHOOK hook = SetMouseHook(RecordingProc);
  if (hook) {
    UnhookMouseHook(hook);
    return 1;
  }
  return RunMessageLoop() == 0 ? 0 : 2;  // the queue still works without a hook
}
}  // namespace

// Points DISPLAY at :9999, which the test expects to have no server. The inner scope joins the
// thread before DISPLAY is restored, or unset when it had been unset.
TEST(HookThreadTest, HookFailsWithoutADisplay) {
  const char *saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  setenv("DISPLAY", ":9999", 1);
  {
    HookThread thread(NoDisplayHook, nullptr);
    thread.PostQuit();
    EXPECT_EQ(thread.Join(), 0u);
  }
  if (saved) setenv("DISPLAY", display.c_str(), 1); else unsetenv("DISPLAY");
}
