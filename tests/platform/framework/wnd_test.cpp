// Window handles, posted and sent messages, timers and the message sink of the framework.
#include "platform/base/messaging.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/wnd.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using platform::WM_APP;

using vorlix::test::SpinUntil;

struct Msg {
  UINT msg;
  WPARAM w;
  LPARAM l;
  bool onUiThread;
};

class TestWindow : public QWidget, public fw::Wnd {
 public:
  TestWindow() : fw::Wnd(this) {}
  std::vector<Msg> messages;
  std::vector<UINT_PTR> timers;
  std::function<void(UINT_PTR)> onTimer;
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    messages.push_back({msg, w, l, QThread::currentThread() == qApp->thread()});
    return LRESULT(w + 1000);
  }
  void OnTimer(UINT_PTR id) override {
    timers.push_back(id);
    if (onTimer) onTimer(id);
  }
};

class WndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
  }
};

TEST_F(WndTest, HandlesAreUniqueAndStaleHandlesFindNothing) {
  HWND old;
  {
    TestWindow w;
    old = w.GetSafeHwnd();
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(fw::IsWindow(old));
    EXPECT_EQ(fw::Wnd::FromHandle(old), &w);
    EXPECT_EQ(fw::WidgetFromHandle(old), &w);
    QWidget child(&w);
    EXPECT_EQ(fw::HandleFromWidget(&child), old);
  }
  EXPECT_FALSE(fw::IsWindow(old));
  EXPECT_EQ(fw::Wnd::FromHandle(old), nullptr);
  EXPECT_FALSE(fw::PostMessage(old, WM_APP + 1, 0, 0));
  EXPECT_EQ(fw::SendMessage(old, WM_APP + 1, 5, 0), 0);
  // A new window never receives the old window's handle.
  TestWindow next;
  EXPECT_NE(next.GetSafeHwnd(), old);
  EXPECT_FALSE(fw::PostMessage(nullptr, WM_APP, 0, 0));
}

TEST_F(WndTest, PostFromWorkerThreadsArrivesInOrderOnUiThread) {
  TestWindow w;
  const HWND h = w.GetSafeHwnd();
  std::thread worker([h] {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(fw::PostMessage(h, WM_APP + 7, WPARAM(i), LPARAM(-i)));
  });
  worker.join();
  ASSERT_TRUE(SpinUntil([&] { return w.messages.size() == 100; }, 10000));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(w.messages[i].msg, WM_APP + 7);
    EXPECT_EQ(w.messages[i].w, WPARAM(i));
    EXPECT_EQ(w.messages[i].l, LPARAM(-i));
    EXPECT_TRUE(w.messages[i].onUiThread);
  }
}

TEST_F(WndTest, PostedMessagesToAWindowDestroyedBeforeDispatchAreDropped) {
  auto *w = new TestWindow;
  const HWND h = w->GetSafeHwnd();
  ASSERT_TRUE(fw::PostMessage(h, WM_APP, 1, 2));
  delete w;  // would crash on dispatch if the event survived its window
  QCoreApplication::processEvents();
  EXPECT_FALSE(fw::PostMessage(h, WM_APP, 1, 2));
}

TEST_F(WndTest, SendOnOwnThreadIsADirectCall) {
  TestWindow w;
  EXPECT_EQ(w.SendMessage(WM_APP + 2, 5, 6), 1005);
  ASSERT_EQ(w.messages.size(), 1u);  // handled before SendMessage returned, no event loop needed
  EXPECT_EQ(w.messages[0].l, 6);
}

TEST_F(WndTest, SendFromWorkerBlocksUntilHandledAndReturnsTheResult) {
  TestWindow w;
  const HWND h = w.GetSafeHwnd();
  std::atomic<LRESULT> result{-1};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    result = fw::SendMessage(h, WM_APP + 3, 42, 0);
    returned = true;
  });
  // The worker cannot return before the UI thread runs its loop and handles the message.
  QThread::msleep(50);
  EXPECT_FALSE(returned.load());
  ASSERT_TRUE(SpinUntil([&] { return returned.load(); }, 10000));
  worker.join();
  EXPECT_EQ(result.load(), 1042);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_TRUE(w.messages[0].onUiThread);
}

TEST_F(WndTest, SendToAWindowDestroyedBeforeHandlingReturnsZeroInsteadOfHanging) {
  auto *w = new TestWindow;
  const HWND h = w->GetSafeHwnd();
  std::atomic<LRESULT> result{-1};
  std::atomic<bool> queued{false};
  std::thread worker([&] {
    queued = true;
    result = fw::SendMessage(h, WM_APP + 3, 42, 0);
  });
  // Wait until the message sits in the window's queue, then destroy the window unhandled. The
  // wait must not run the event loop, or the message would be handled before the delete.
  while (!queued.load()) std::this_thread::yield();
  QThread::msleep(100);
  delete w;
  worker.join();  // must not hang
  EXPECT_EQ(result.load(), 0);
}

TEST_F(WndTest, SendMessageTimeoutGivesUpWhenTheWindowThreadIsBusy) {
  TestWindow w;
  const HWND h = w.GetSafeHwnd();
  std::atomic<BOOL> ok{TRUE};
  QElapsedTimer clock;
  std::atomic<qint64> tookMs{0};
  std::thread worker([&] {
    clock.start();
    LRESULT r = 0;
    ok = fw::SendMessageTimeout(h, WM_APP, 1, 0, 200, &r);
    tookMs = clock.elapsed();
  });
  worker.join();  // the UI thread never ran its loop meanwhile
  EXPECT_FALSE(ok.load());
  EXPECT_GE(tookMs.load(), 190);
  EXPECT_LT(tookMs.load(), 5000);
}

TEST_F(WndTest, TimersFireByIdAndSettingAnIdAgainReplacesIt) {
  TestWindow w;
  EXPECT_EQ(w.SetTimer(0, 10), 0u);  // id 0 is not a timer
  EXPECT_EQ(w.SetTimer(7, 0), 7u);   // 0 ms: as soon as the loop runs dry
  ASSERT_TRUE(SpinUntil([&] { return w.timers.size() >= 3; }, 10000));
  for (UINT_PTR id : w.timers) EXPECT_EQ(id, 7u);
  // Restarting id 7 with a long period replaces the 0 ms timer: no more expiries for a while.
  EXPECT_EQ(w.SetTimer(7, 60000), 7u);
  w.timers.clear();
  w.SetTimer(8, 30);
  ASSERT_TRUE(SpinUntil([&] { return w.timers.size() >= 2; }, 10000));
  for (UINT_PTR id : w.timers) EXPECT_EQ(id, 8u);
  EXPECT_TRUE(w.KillTimer(8));
  EXPECT_FALSE(w.KillTimer(8));
  EXPECT_TRUE(w.HasTimer(7));
  EXPECT_FALSE(w.HasTimer(8));
}

TEST_F(WndTest, KillTimerFromInsideOnTimerStopsIt) {
  TestWindow w;
  w.onTimer = [&](UINT_PTR id) { w.KillTimer(id); };
  w.SetTimer(3, 0);
  ASSERT_TRUE(SpinUntil([&] { return !w.timers.empty(); }, 10000));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.timers.size(), 1u);
}

TEST_F(WndTest, PlatformPostMessageAndMessageBoxGoThroughTheFramework) {
  fw::InstallMessageSink();
  TestWindow w;
  std::thread worker([h = w.GetSafeHwnd()] { EXPECT_TRUE(platform::PostMessage(h, WM_APP + 9, 1, 2)); });
  worker.join();
  ASSERT_TRUE(SpinUntil([&] { return !w.messages.empty(); }, 10000));
  EXPECT_EQ(w.messages[0].msg, WM_APP + 9);

  struct Shown {
    HWND owner;
    QString text, caption;
    UINT type;
    bool onUiThread;
  };
  std::vector<Shown> shown;
  fw::SetMessageBoxHook([&](HWND owner, const QString &text, const QString &caption, UINT type) {
    shown.push_back({owner, text, caption, type, QThread::currentThread() == qApp->thread()});
    return platform::IDYES;
  });
  EXPECT_EQ(platform::MessageBox(w.GetSafeHwnd(), "Save?", "", platform::MB_YESNO), platform::IDYES);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, w.GetSafeHwnd());
  EXPECT_EQ(shown[0].caption, platform::AppName());  // empty caption = the application's name
  EXPECT_EQ(shown[0].type, platform::MB_YESNO);
  fw::SetMessageBoxHook({});
  fw::RemoveMessageSink();
  EXPECT_FALSE(platform::PostMessage(w.GetSafeHwnd(), WM_APP, 0, 0));
}

}  // namespace
