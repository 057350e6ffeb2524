#pragma once
// Click tracking for the click-ring effect: a thread with a system-wide mouse hook records when
// (milliseconds since its owner's start time) and where (virtual-screen coordinates) the left and
// right buttons were last pressed, in process-wide state that the effects compositor reads while
// it draws frames. One tracker at a time: a tracking thread that starts while another tracker
// owns the state ends at once and leaves that tracker's state alone.
//
// Threads: the state is written by the tracking thread (in the hook) and by CClickTracker::Stop
// of the owning tracker after that thread has ended; the compositor reads it without a lock. Each
// value is one atomic 32-bit word (the position two of them), so a reader may see a press time and
// a position from different presses.
#include "platform/base/wintypes.h"
#include "platform/input/mousehook.h"

#include <atomic>
#include <memory>

// The installed hook; null when none.
extern std::atomic<platform::input::HHOOK> g_hClickHook;
// The owner's start time (milliseconds of the process clock), read at every press; null when no
// tracker owns the state.
extern std::atomic<const DWORD *> g_pClickStartTime;
// Bit 0x1: the left button is down; bit 0x2: the right button is down.
extern std::atomic<DWORD> g_nClickButtons;
// Time of the last left / right press, milliseconds since the start time; 0 = no press.
extern std::atomic<DWORD> g_nLeftClickTime;
extern std::atomic<DWORD> g_nRightClickTime;

// Screen position of the pointer at the last press of either button, virtual-screen coordinates.
struct ClickPoint {
  std::atomic<LONG> x{0};
  std::atomic<LONG> y{0};
  POINT Load() const { return POINT{x.load(std::memory_order_relaxed), y.load(std::memory_order_relaxed)}; }
  void Store(POINT p) {
    x.store(p.x, std::memory_order_relaxed);
    y.store(p.y, std::memory_order_relaxed);
  }
};
extern ClickPoint g_ptClick;

// The tracking thread's procedure; param is the owner's start time (const DWORD*), which must stay
// valid and unchanged until the tracker is stopped. Returns 1 when it did not track (another
// tracker owns the state, or the hook cannot be installed), 0 after a normal end.
unsigned ClickTrackerThread(void *param);
// The hook procedure: records presses, never swallows input.
LRESULT ClickHookProc(int code, WPARAM message, LPARAM data);

// The handle of one owner's tracking thread (the first member of each CVideoEffects).
// Use from the owner's thread only.
class CClickTracker {
 public:
  ~CClickTracker() { Stop(); }

  // Stops a running thread, then starts ClickTrackerThread with startTime.
  void Start(const DWORD *startTime);
  // Ends the thread (a quit that reaches it even when it has not started its loop yet) and waits
  // for it; then, when this tracker's thread owned the process-wide state, clears it. Nothing
  // happens without a thread.
  void Stop();

  std::unique_ptr<platform::input::HookThread> m_hThread;  // null when none
};
