#include "engine/clicktracker.h"
#include "platform/base/clock.h"
#include "support/testenv.h"
#include "support/x11input.h"

#include <gtest/gtest.h>

using namespace platform::input;
using vorlix::test::WaitForCondition;
using vorlix::test::Xdotool;

namespace {

void ExpectClearedState() {
  EXPECT_EQ(g_hClickHook.load(), nullptr);
  EXPECT_EQ(g_pClickStartTime.load(), nullptr);
  EXPECT_EQ(g_nClickButtons.load(), 0u);
  EXPECT_EQ(g_nLeftClickTime.load(), 0u);
  EXPECT_EQ(g_nRightClickTime.load(), 0u);
  EXPECT_EQ(g_ptClick.Load(), (POINT{0, 0}));
}

}  // namespace

// The hook procedure alone, on a pinned clock.
TEST(ClickHookProcTest, PressesCountOnceAndRecordTimeSinceStartAndPosition) {
  platform::VirtualClock clock(10'000 * 10'000);  // 10 000 ms
  platform::SetSystemClock(&clock);
  const DWORD start = 9'000;
  g_pClickStartTime = &start;
  g_nClickButtons = 0;
  g_nLeftClickTime = g_nRightClickTime = 0;
  MouseHookData at{{40, -7}, 0};
  struct Step { UINT msg; LONG x; int advanceMs; DWORD buttons, left, right; LONG ptX; } steps[] = {
      {WM_LBUTTONDOWN, 40, 0, 0x1, 1000, 0, 40},
      {WM_LBUTTONDOWN, 41, 5, 0x1, 1000, 0, 40},    // still down: not a new press
      {WM_RBUTTONDOWN, 42, 5, 0x3, 1000, 1010, 42},
      {WM_LBUTTONUP, 43, 5, 0x2, 1000, 1010, 42},
      {WM_MBUTTONDOWN, 44, 5, 0x2, 1000, 1010, 42},  // not tracked
      {WM_LBUTTONDOWN, 45, 5, 0x3, 1025, 1010, 45},
      {WM_RBUTTONUP, 46, 0, 0x1, 1025, 1010, 45},
  };
  for (const auto &s : steps) {
    clock.AdvanceMs(s.advanceMs);
    at.pt.x = s.x;
    EXPECT_EQ(ClickHookProc(HC_ACTION, s.msg, reinterpret_cast<LPARAM>(&at)), 0);
    EXPECT_EQ(g_nClickButtons.load(), s.buttons) << s.msg;
    EXPECT_EQ(g_nLeftClickTime.load(), s.left) << s.msg;
    EXPECT_EQ(g_nRightClickTime.load(), s.right) << s.msg;
    EXPECT_EQ(g_ptClick.Load(), (POINT{s.ptX, -7})) << s.msg;
  }
  // Another code than HC_ACTION is passed on untouched.
  ClickHookProc(1, WM_RBUTTONDOWN, reinterpret_cast<LPARAM>(&at));
  EXPECT_EQ(g_nClickButtons.load(), 0x1u);
  // A press in the very millisecond of the start gives time 0: no animation.
  g_nClickButtons = 0;
  const DWORD now = clock.TimeMs();
  g_pClickStartTime = &now;
  ClickHookProc(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&at));
  EXPECT_EQ(g_nLeftClickTime.load(), 0u);
  // Without a start time (no owner) a press is ignored instead of read through a null pointer.
  g_pClickStartTime = nullptr;
  g_nClickButtons = 0;
  g_nRightClickTime = 0;
  ClickHookProc(HC_ACTION, WM_RBUTTONDOWN, reinterpret_cast<LPARAM>(&at));
  EXPECT_EQ(g_nRightClickTime.load(), 0u);
  platform::SetSystemClock(nullptr);
  g_nClickButtons = 0;
  g_nLeftClickTime = 0;
  g_ptClick.Store({0, 0});
}

class ClickTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    m_target = std::make_unique<vorlix::test::ClickTarget>(0, 0, 900, 700);
    ASSERT_TRUE(m_target->ok());
    // Press times are relative to a start one second ago, so no press can give 0.
    m_start = platform::SystemClock().TimeMs() - 1000;
  }
  void TearDown() override {
    Xdotool("mouseup 1 mouseup 3");
    vorlix::test::SetButtonsSwapped(false);
  }
  static bool WaitHook() { return WaitForCondition([] { return g_hClickHook.load() != nullptr; }); }

  std::unique_ptr<vorlix::test::ClickTarget> m_target;
  DWORD m_start = 0;
};

TEST_F(ClickTrackerTest, RecordsRealClicksAndStopClearsEverything) {
  CClickTracker tracker;
  tracker.Start(&m_start);
  ASSERT_TRUE(WaitHook());
  EXPECT_EQ(g_pClickStartTime.load(), &m_start);
  const DWORD before = platform::SystemClock().TimeMs() - m_start;
  ASSERT_TRUE(Xdotool("mousemove 300 400 click 1"));
  ASSERT_TRUE(WaitForCondition([] { return g_nLeftClickTime.load() != 0 && g_nClickButtons.load() == 0; }));
  EXPECT_GE(g_nLeftClickTime.load(), before);
  EXPECT_LE(g_nLeftClickTime.load(), platform::SystemClock().TimeMs() - m_start);
  EXPECT_EQ(g_ptClick.Load(), (POINT{300, 400}));
  EXPECT_EQ(g_nRightClickTime.load(), 0u);
  ASSERT_TRUE(Xdotool("mousemove 310 420 click 3"));
  ASSERT_TRUE(WaitForCondition([] { return g_nRightClickTime.load() != 0; }));
  ASSERT_TRUE(WaitForCondition([] { return g_ptClick.Load() == POINT{310, 420}; }));
  EXPECT_GE(g_nRightClickTime.load(), g_nLeftClickTime.load());
  tracker.Stop();
  EXPECT_EQ(tracker.m_hThread, nullptr);
  ExpectClearedState();
  tracker.Stop();  // again: nothing happens
}

TEST_F(ClickTrackerTest, ButtonHeldAtStartIsNotAnimatedButTheNextPressIs) {
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "normal");
    ASSERT_TRUE(vorlix::test::SetButtonsSwapped(swapped));
    ASSERT_TRUE(Xdotool("mousemove 200 200 mousedown 1"));
    CClickTracker tracker;
    tracker.Start(&m_start);
    ASSERT_TRUE(WaitHook());
    // Physical left held: logical left, or logical right with swapped buttons.
    const DWORD bit = swapped ? 0x2 : 0x1;
    EXPECT_EQ(g_nClickButtons.load(), bit);
    ASSERT_TRUE(Xdotool("mouseup 1"));
    ASSERT_TRUE(WaitForCondition([] { return g_nClickButtons.load() == 0; }));
    EXPECT_EQ(g_nLeftClickTime.load(), 0u);
    EXPECT_EQ(g_nRightClickTime.load(), 0u);
    ASSERT_TRUE(Xdotool("click 1"));
    auto &pressTime = swapped ? g_nRightClickTime : g_nLeftClickTime;
    ASSERT_TRUE(WaitForCondition([&] { return pressTime.load() != 0; }));
    tracker.Stop();
  }
}

TEST_F(ClickTrackerTest, SecondTrackerLeavesTheOwnersStateAlone) {
  CClickTracker owner, intruder;
  owner.Start(&m_start);
  ASSERT_TRUE(WaitHook());
  const DWORD otherStart = m_start - 5000;
  intruder.Start(&otherStart);
  intruder.Stop();  // its thread found the state taken and ended with 1
  EXPECT_NE(g_hClickHook.load(), nullptr);
  EXPECT_EQ(g_pClickStartTime.load(), &m_start);
  ASSERT_TRUE(Xdotool("mousemove 100 120 click 1"));
  ASSERT_TRUE(WaitForCondition([] { return g_nLeftClickTime.load() != 0; }));
  EXPECT_LT(g_nLeftClickTime.load(), 4000u);  // measured from the owner's start, not the intruder's
  owner.Stop();
  ExpectClearedState();
  // The state is free again for a new tracker.
  intruder.Start(&m_start);
  ASSERT_TRUE(WaitHook());
  intruder.Stop();
  ExpectClearedState();
}

TEST_F(ClickTrackerTest, StopRightAfterStartNeverHangs) {
  // The quit may be posted before the thread has reached its loop; each Stop must still return.
  for (int i = 0; i < 50; ++i) {
    CClickTracker tracker;
    tracker.Start(&m_start);
    tracker.Stop();
    ExpectClearedState();
  }
  CClickTracker neverStarted;
  g_ptClick.Store({5, 6});
  neverStarted.Stop();
  EXPECT_EQ(g_ptClick.Load(), (POINT{5, 6}));
  g_ptClick.Store({0, 0});
}
