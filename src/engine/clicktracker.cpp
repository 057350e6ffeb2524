#include "engine/clicktracker.h"

#include "platform/base/clock.h"

using namespace platform::input;

std::atomic<HHOOK> g_hClickHook{nullptr};
std::atomic<const DWORD *> g_pClickStartTime{nullptr};
std::atomic<DWORD> g_nClickButtons{0};
std::atomic<DWORD> g_nLeftClickTime{0};
std::atomic<DWORD> g_nRightClickTime{0};
ClickPoint g_ptClick;

namespace {
// The thread whose tracker owns the process-wide state; claimed atomically so that two trackers
// starting together cannot both take it, released by the owner's Stop (or by its thread when the
// hook cannot be installed).
std::atomic<HookThread *> g_pClickOwner{nullptr};

void RecordPress(std::atomic<DWORD> &pressTime, const MouseHookData *data) {
  // A stopped tracker leaves no start time: such a press belongs to no recording.
  const DWORD *start = g_pClickStartTime.load();
  if (!start) return;
  pressTime.store(platform::SystemClock().TimeMs() - *start);  // wraps like the 32-bit clock
  if (data) g_ptClick.Store(data->pt);
}
}  // namespace

LRESULT ClickHookProc(int code, WPARAM message, LPARAM data) {
  if (code != HC_ACTION) return 0;
  const auto *d = reinterpret_cast<const MouseHookData *>(data);
  switch (message) {
    case WM_LBUTTONDOWN:
      // A press counts once: repeated downs while the button is marked down change nothing.
      if (!(g_nClickButtons.fetch_or(0x1) & 0x1)) RecordPress(g_nLeftClickTime, d);
      break;
    case WM_LBUTTONUP:
      g_nClickButtons.fetch_and(~DWORD(0x1));
      break;
    case WM_RBUTTONDOWN:
      if (!(g_nClickButtons.fetch_or(0x2) & 0x2)) RecordPress(g_nRightClickTime, d);
      break;
    case WM_RBUTTONUP:
      g_nClickButtons.fetch_and(~DWORD(0x2));
      break;
    default:
      break;
  }
  return 0;  // observation only: the event goes on to its window regardless
}

unsigned ClickTrackerThread(void *param) {
  HookThread *self = HookThread::Current();
  if (!self) return 1;
  HookThread *expected = nullptr;
  if (g_hClickHook.load() || !g_pClickOwner.compare_exchange_strong(expected, self)) return 1;

  g_pClickStartTime.store(static_cast<const DWORD *>(param));
  g_nClickButtons.store(0);
  g_nLeftClickTime.store(0);
  g_nRightClickTime.store(0);

  // Buttons held already are marked down so that their press is not animated. The bits are
  // logical buttons; the key state is physical, so swapped buttons trade sides.
  const bool swapped = MouseButtonsSwapped();
  DWORD held = 0;
  if (GetAsyncMouseButtonState(VK_LBUTTON) & 0x8000) held |= swapped ? 0x2 : 0x1;
  if (GetAsyncMouseButtonState(VK_RBUTTON) & 0x8000) held |= swapped ? 0x1 : 0x2;
  g_nClickButtons.fetch_or(held);

  HHOOK hook = SetMouseHook(ClickHookProc);
  if (!hook) {
    // Leave no trace: the state is free for the next tracker.
    g_pClickStartTime.store(nullptr);
    g_nClickButtons.store(0);
    g_pClickOwner.store(nullptr);
    return 1;
  }
  g_hClickHook.store(hook);
  RunMessageLoop();
  UnhookMouseHook(hook);
  g_hClickHook.store(nullptr);
  return 0;
}

void CClickTracker::Start(const DWORD *startTime) {
  Stop();
  m_hThread = std::make_unique<HookThread>(ClickTrackerThread, const_cast<DWORD *>(startTime));
}

void CClickTracker::Stop() {
  if (!m_hThread) return;
  m_hThread->PostQuit();
  m_hThread->Join();
  HookThread *self = m_hThread.get();
  if (g_pClickOwner.load() == self) {
    g_hClickHook.store(nullptr);
    g_nClickButtons.store(0);
    g_nLeftClickTime.store(0);
    g_nRightClickTime.store(0);
    g_pClickStartTime.store(nullptr);
    g_ptClick.Store(POINT{0, 0});
    g_pClickOwner.store(nullptr);
  }
  m_hThread.reset();
}
