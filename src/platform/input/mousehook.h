#pragma once
// The system-wide low-level mouse hook and the mouse-button state, on X11.
//
// A hook sees every button press and release of the whole desktop, whichever window has the
// pointer or a grab. It is built on XInput 2 raw button events selected on the root window, on a
// display connection of the installing thread's own. Raw events carry physical button numbers;
// the hook maps them to logical buttons through the pointer mapping (so with swapped buttons the
// physical left button reports right-button messages) and follows changes of the mapping. The
// hook only observes: input always reaches its windows as well.
//
// A hook procedure is called on the thread that installed it, from inside that thread's message
// loop (RunMessageLoop), which must run in a HookThread. A HookThread's queue exists from the
// moment the object is constructed, before the thread runs, so a quit posted at once is never lost.
#include "platform/base/wintypes.h"

#include <atomic>
#include <memory>
#include <thread>

namespace platform::input {

// Mouse messages with the window system's numbers, as the hook procedure receives them.
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;

constexpr int HC_ACTION = 0;

// Virtual-key codes of the mouse buttons.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;

// What the data argument of a hook call points to.
struct MouseHookData {
  POINT pt;    // pointer position when the event was handled, virtual-screen coordinates
  DWORD time;  // the server's event time, milliseconds
};

// code is HC_ACTION, message a WM_ button message, data a const MouseHookData*.
using MouseHookProc = LRESULT (*)(int code, WPARAM message, LPARAM data);

class MouseHook;
using HHOOK = MouseHook *;

// Installs a hook for the calling thread (which must be a HookThread). Returns null when there is
// no display, the server lacks XInput 2.2, or the thread already has a hook.
HHOOK SetMouseHook(MouseHookProc proc);
// Removes a hook installed by the calling thread and closes its connection. FALSE for null.
BOOL UnhookMouseHook(HHOOK hook);

// The calling HookThread's message loop: calls its hook procedures as events arrive, until a quit
// is posted to the thread. Returns 0 after the quit, -1 when the calling thread is no HookThread or
// the display connection broke.
int RunMessageLoop();

// A worker thread with a message queue (see above).
class HookThread {
 public:
  using Proc = unsigned (*)(void *param);
  // Creates the queue, then starts proc(param) on a new thread.
  HookThread(Proc proc, void *param);
  // Posts quit and waits for the thread.
  ~HookThread();
  HookThread(const HookThread &) = delete;
  HookThread &operator=(const HookThread &) = delete;

  // Any thread. Asks the thread's message loop to end; kept until the loop looks, even when the
  // loop has not started yet.
  void PostQuit();
  // Waits until the procedure has returned and gives its result. Call from one thread only.
  unsigned Join();
  // The HookThread the calling thread runs in, or null.
  static HookThread *Current();

  // The queue: a descriptor that becomes readable when a quit is posted.
  int WakeFd() const { return m_wakeFd; }
  bool QuitPosted() const { return m_quit.load(); }

 private:
  int m_wakeFd = -1;  // eventfd
  std::atomic<bool> m_quit{false};
  unsigned m_result = 0;
  std::thread m_thread;
};

// Physical button state: 0x8000 set when the button (VK_LBUTTON = physical left, VK_RBUTTON =
// physical right, VK_MBUTTON) is down now; 0 for other keys or without a display. Thread-safe.
short GetAsyncMouseButtonState(int vk);
// True when the pointer mapping swaps the left and right buttons. Thread-safe.
bool MouseButtonsSwapped();

}  // namespace platform::input
