/*
 * Drives the tray icon, task list and overlay code with a recording message sink in place of real
 * message posting, then reads back the state it keeps per window handle and icon id. The fixture
 * skips without a display, installs the sink before each test and removes it afterwards, so
 * messages posted by simulated clicks land in sink_ in order. An icon is added, given a new
 * picture, shown and cleared a balloon, clicked and deleted, and each step is checked against
 * GetTrayIconState.
 */
#include "platform/base/messaging.h"
#include "platform/shell/icons.h"
#include "platform/shell/taskbar.h"
#include "platform/shell/trayicon.h"
#include "support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace platform::shell;

namespace {

// One PostMessage call exactly as the code under test made it.
struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class Sink : public platform::MessageSink {
 public:
  // Records every call and reports success; the simulated clicks below are checked from this list.
  bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) override {
    posted.push_back({hwnd, msg, w, l});
    return true;
  }
  int MessageBox(HWND, const QString &, const QString &, UINT) override { return platform::IDOK; }
  std::vector<Posted> posted;
};

class TrayIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    platform::SetMessageSink(&sink_);
  }
  void TearDown() override { platform::SetMessageSink(nullptr); }
  Sink sink_;
};

const HWND kWnd = reinterpret_cast<HWND>(0x42);

TEST_F(TrayIcon, AddModifyBalloonAndDeleteKeepTheIconsState) {
  HICON idle = LoadIconResource(IDI_APP, SmallIconSize());
  HICON rec = LoadIconResource(IDI_APP_RECORDING, SmallIconSize());
  ASSERT_NE(nullptr, idle);
  EXPECT_EQ(nullptr, LoadIconResource(999, 16));

  NOTIFYICONDATA d;
  d.hWnd = kWnd;
  d.uID = 128;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = 0x5A2;
  d.hIcon = idle;
  // A 200-character tip; the kept state holds only its first 128 characters.
  d.szTip = QString(200, QChar('x'));
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, d));
  // A second add for the same window and id fails instead of replacing the icon.
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, d));
  auto st = GetTrayIconState(kWnd, 128);
  ASSERT_TRUE(st);
  EXPECT_EQ(IDI_APP, st->iconResourceId);
  EXPECT_EQ(128, st->tip.size());
  // The test session runs a tray host.
  if (IsTrayAvailable()) {
    EXPECT_TRUE(st->visible);
  }

  d.hIcon = rec;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, d));
  EXPECT_EQ(IDI_APP_RECORDING, GetTrayIconState(kWnd, 128)->iconResourceId);

  NOTIFYICONDATA b;
  b.hWnd = kWnd;
  b.uID = 128;
  b.uFlags = NIF_INFO;
  b.szInfoTitle = "Title";
  b.szInfo = "Body";
  b.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  b.uTimeout = 3000;
  // NIF_INFO alone: only the balloon fields are taken from b, the icon and tip stay.
  ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, b));
  st = GetTrayIconState(kWnd, 128);
  EXPECT_EQ("Title", st->balloonTitle);
  EXPECT_EQ("Body", st->balloonText);
  EXPECT_EQ(NIIF_INFO | NIIF_NOSOUND, st->balloonFlags);
  EXPECT_EQ(1, st->balloonsShown);
  // Empty title and text clear the balloon; balloonsShown stays at 1, so clearing does not count
  // as showing one.
  b.szInfoTitle.clear();
  b.szInfo.clear();
  b.dwInfoFlags = 0;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, b));
  st = GetTrayIconState(kWnd, 128);
  EXPECT_TRUE(st->balloonText.isEmpty());
  EXPECT_EQ(1, st->balloonsShown);
  EXPECT_EQ(IDI_APP_RECORDING, st->iconResourceId);  // a balloon leaves the picture alone

  // Left click, then right click: each posts the icon's callback message with uID in wParam and
  // the button-up message in lParam.
  SimulateTrayClick(kWnd, 128, false);
  SimulateTrayClick(kWnd, 128, true);
  ASSERT_EQ(2u, sink_.posted.size());
  EXPECT_EQ(0x5A2u, sink_.posted[0].msg);
  EXPECT_EQ(128u, sink_.posted[0].wParam);
  EXPECT_EQ(LPARAM(WM_LBUTTONUP), sink_.posted[0].lParam);
  EXPECT_EQ(LPARAM(WM_RBUTTONUP), sink_.posted[1].lParam);

  ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, d));
  EXPECT_FALSE(GetTrayIconState(kWnd, 128));
  // Once deleted, both another delete and a modify fail.
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, d));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, d));
  DestroyIcon(idle);
  DestroyIcon(rec);
}

TEST_F(TrayIcon, TaskListAndOverlayAreRecorded) {
  SetJumpListTasks({{"/usr/bin/vorlix", "-record", "Record", 3}});
  ASSERT_EQ(1u, GetJumpListTasks().size());
  EXPECT_EQ("-record", GetJumpListTasks()[0].arguments);
  SetOverlayIcon(kWnd, IDI_TASK_STOP, "Recording");
  EXPECT_EQ(IDI_TASK_STOP, GetOverlayIcon(kWnd).iconId);
  // Id 0 with empty text clears the overlay.
  SetOverlayIcon(kWnd, 0, "");
  EXPECT_EQ(0u, GetOverlayIcon(kWnd).iconId);
  EXPECT_TRUE(GetOverlayIcon(kWnd).description.isEmpty());
}

}  // namespace
