#pragma once
// fw::Wnd: the window side of the framework. A window class of the program is a Qt widget that
// also derives from fw::Wnd, e.g.
//
//   class CMainFrame : public QMainWindow, public fw::Wnd {
//     CMainFrame() : fw::Wnd(this) {}
//     LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
//     void OnTimer(UINT_PTR id) override;
//   };
//
// List QWidget first and fw::Wnd second, so the handle is withdrawn before the widget part dies.
//
// Every Wnd gets a handle (HWND): an id from a process-wide table, never a pointer. Ids are never
// reused, so a handle kept after its window is gone simply finds nothing: posting to it fails
// quietly (returns FALSE), sending returns 0, IsWindow() is false.
//
// Messages: PostMessage may be called from any thread; the message is queued as one custom QEvent
// for the window's thread and dispatched to OnMessage(msg, wParam, lParam). SendMessage on the
// window's own thread calls OnMessage directly; from another thread it queues the message and
// blocks until the window's thread has handled it (or the window is destroyed, giving 0).
//
// Timers: SetTimer(id, ms) starts (or restarts, replacing) the timer `id` of this window; 0 ms is
// allowed and fires whenever the event loop has run dry. Each expiry calls OnTimer(id) on the
// window's thread until KillTimer(id). Timer calls belong to the window's thread.
#include "platform/base/wintypes.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <map>
#include <memory>

class QWidget;

namespace fw {

class Wnd;

namespace detail {
class WndReceiver;
}

// The custom event type that carries posted and sent messages.
int MessageEventType();

class Wnd {
 public:
  // `widget` may be null for a window without a widget (a message-only window); the window then
  // belongs to the thread that constructs it.
  explicit Wnd(QWidget *widget);
  virtual ~Wnd();
  Wnd(const Wnd &) = delete;
  Wnd &operator=(const Wnd &) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  QWidget *GetWidget() const { return m_widget; }

  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  // Returns `id` (never 0 for a valid id) on success; 0 when id is 0.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
  // FALSE when no such timer runs.
  BOOL KillTimer(UINT_PTR id);
  bool HasTimer(UINT_PTR id) const { return m_timers.count(id) != 0; }

  // The window behind a handle, or nullptr when it is gone. Only meaningful on the window's own
  // thread (the window may die at any moment otherwise).
  static Wnd *FromHandle(HWND hwnd);

 protected:
  // Handlers, called on the window's thread. OnMessage's result is SendMessage's result.
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void OnTimer(UINT_PTR id);

  // Withdraws the handle early (before the derived destructor tears down state that handlers
  // use). Afterwards posts and sends to the old handle find nothing. Idempotent.
  void DetachHandle();

 private:
  friend class detail::WndReceiver;
  void DispatchTimer(int qtTimerId);

  HWND m_hWnd = nullptr;
  QWidget *m_widget = nullptr;
  std::unique_ptr<detail::WndReceiver> m_receiver;
  std::map<UINT_PTR, int> m_timers;  // our id -> Qt timer id
};

// Handle-based calls, usable from any thread (SendMessage blocks across threads, see above).
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Like SendMessage, but gives up after `timeoutMs` (the message may still be handled later).
// Returns FALSE on time-out or when the window is gone; *result receives OnMessage's result.
BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                        LRESULT *result);
bool IsWindow(HWND hwnd);
// The widget of a live window (nullptr when gone). UI thread only.
QWidget *WidgetFromHandle(HWND hwnd);
// The handle of a widget that is a Wnd (or of its nearest Wnd ancestor); nullptr otherwise.
HWND HandleFromWidget(const QWidget *widget);

}  // namespace fw
