#include "platform/framework/wnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace fw {

namespace detail {

// What a cross-thread SendMessage waits on. Completed exactly once: by the handler, or with 0
// when the event dies unhandled (the window went away), so a sender can never hang on a dead window.
struct SendState {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  LRESULT result = 0;
  void Finish(LRESULT r) {
    {
      std::lock_guard g(lock);
      if (finished) return;
      finished = true;
      result = r;
    }
    done.notify_all();
  }
};

class MessageEvent : public QEvent {
 public:
  MessageEvent(UINT m, WPARAM w, LPARAM l, std::shared_ptr<SendState> s)
      : QEvent(QEvent::Type(MessageEventType())), msg(m), wParam(w), lParam(l), send(std::move(s)) {}
  ~MessageEvent() override {
    if (send) send->Finish(0);
  }
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<SendState> send;
};

// The QObject that receives a window's posted messages and timer events in the window's thread.
// A separate object keeps fw::Wnd a plain mix-in (no second QObject base next to the widget).
class WndReceiver : public QObject {
 public:
  explicit WndReceiver(Wnd *owner) : m_owner(owner) {}
  bool event(QEvent *e) override {
    if (e->type() == MessageEventType()) {
      auto *m = static_cast<MessageEvent *>(e);
      const LRESULT r = Deliver(m->msg, m->wParam, m->lParam);
      if (m->send) m->send->Finish(r);
      return true;
    }
    if (e->type() == QEvent::Timer) {
      if (m_owner) m_owner->DispatchTimer(static_cast<QTimerEvent *>(e)->timerId());
      return true;
    }
    return QObject::event(e);
  }
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_owner ? m_owner->OnMessage(msg, wParam, lParam) : 0;
  }
  Wnd *m_owner;
};

}  // namespace detail

namespace {

// The process-wide window table. Handles count up from 1 and are never reused.
struct WindowTable {
  std::mutex lock;
  std::uintptr_t next = 1;
  std::unordered_map<std::uintptr_t, Wnd *> windows;
  std::unordered_map<std::uintptr_t, detail::WndReceiver *> receivers;
};

WindowTable &Table() {
  static WindowTable *t = new WindowTable;  // never destroyed: windows may outlive static teardown
  return *t;
}

std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// Queues `e` for the window's receiver; takes ownership of `e` either way. False when gone.
bool PostToHandle(HWND hwnd, detail::MessageEvent *e) {
  auto &t = Table();
  std::lock_guard g(t.lock);
  auto it = t.receivers.find(Key(hwnd));
  if (it == t.receivers.end()) {
    delete e;
    return false;
  }
  // postEvent is thread-safe; holding the table lock keeps the receiver alive until it is queued.
  // Should the receiver die before the event runs, Qt deletes the event and ~MessageEvent
  // releases any waiting sender.
  QCoreApplication::postEvent(it->second, e);
  return true;
}

// The live receiver of a handle if it belongs to the calling thread, else nullptr.
detail::WndReceiver *LocalReceiver(HWND hwnd) {
  auto &t = Table();
  std::lock_guard g(t.lock);
  auto it = t.receivers.find(Key(hwnd));
  if (it == t.receivers.end()) return nullptr;
  return it->second->thread() == QThread::currentThread() ? it->second : nullptr;
}

}  // namespace

int MessageEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

Wnd::Wnd(QWidget *widget) : m_widget(widget), m_receiver(std::make_unique<detail::WndReceiver>(this)) {
  if (widget) widget->setProperty("fw_hwnd", QVariant::fromValue<qulonglong>(0));
  auto &t = Table();
  std::lock_guard g(t.lock);
  const std::uintptr_t id = t.next++;
  m_hWnd = reinterpret_cast<HWND>(id);
  t.windows[id] = this;
  t.receivers[id] = m_receiver.get();
  if (widget) widget->setProperty("fw_hwnd", QVariant::fromValue<qulonglong>(id));
}

Wnd::~Wnd() {
  DetachHandle();
  for (auto &[id, qtId] : m_timers) m_receiver->killTimer(qtId);
  m_timers.clear();
  m_receiver.reset();  // drops pending posted events; waiting senders get 0
}

void Wnd::DetachHandle() {
  if (!m_receiver || !m_receiver->m_owner) return;
  {
    auto &t = Table();
    std::lock_guard g(t.lock);
    t.windows.erase(Key(m_hWnd));
    t.receivers.erase(Key(m_hWnd));
  }
  m_receiver->m_owner = nullptr;  // messages already queued are dropped, not dispatched
  // Release senders blocked on messages still queued for this window.
  QCoreApplication::removePostedEvents(m_receiver.get(), MessageEventType());
}

BOOL Wnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return fw::PostMessage(m_hWnd, msg, wParam, lParam);
}

LRESULT Wnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return fw::SendMessage(m_hWnd, msg, wParam, lParam);
}

UINT_PTR Wnd::SetTimer(UINT_PTR id, UINT elapseMs) {
  if (id == 0 || !m_receiver) return 0;
  auto it = m_timers.find(id);
  if (it != m_timers.end()) {
    m_receiver->killTimer(it->second);
    m_timers.erase(it);
  }
  const int qtId = m_receiver->startTimer(std::chrono::milliseconds(elapseMs), Qt::PreciseTimer);
  if (qtId == 0) return 0;
  m_timers[id] = qtId;
  return id;
}

BOOL Wnd::KillTimer(UINT_PTR id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return FALSE;
  m_receiver->killTimer(it->second);
  m_timers.erase(it);
  return TRUE;
}

void Wnd::DispatchTimer(int qtTimerId) {
  for (const auto &[id, qtId] : m_timers) {
    if (qtId == qtTimerId) {
      OnTimer(id);
      return;
    }
  }
}

LRESULT Wnd::OnMessage(UINT, WPARAM, LPARAM) { return 0; }
void Wnd::OnTimer(UINT_PTR) {}

Wnd *Wnd::FromHandle(HWND hwnd) {
  auto &t = Table();
  std::lock_guard g(t.lock);
  auto it = t.windows.find(Key(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return FALSE;
  return PostToHandle(hwnd, new detail::MessageEvent(msg, wParam, lParam, nullptr)) ? TRUE : FALSE;
}

BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                        LRESULT *result) {
  if (result) *result = 0;
  if (!hwnd) return FALSE;
  if (detail::WndReceiver *local = LocalReceiver(hwnd)) {
    // Same thread: a direct call, as the window kit does.
    const LRESULT r = local->Deliver(msg, wParam, lParam);
    if (result) *result = r;
    return TRUE;
  }
  auto state = std::make_shared<detail::SendState>();
  if (!PostToHandle(hwnd, new detail::MessageEvent(msg, wParam, lParam, state))) return FALSE;
  std::unique_lock g(state->lock);
  const auto finished = [&] { return state->finished; };
  if (timeoutMs == UINT(-1)) {
    state->done.wait(g, finished);
  } else if (!state->done.wait_for(g, std::chrono::milliseconds(timeoutMs), finished)) {
    return FALSE;
  }
  if (result) *result = state->result;
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  SendMessageTimeout(hwnd, msg, wParam, lParam, UINT(-1), &r);
  return r;
}

bool IsWindow(HWND hwnd) { return hwnd && Wnd::FromHandle(hwnd) != nullptr; }

QWidget *WidgetFromHandle(HWND hwnd) {
  Wnd *w = Wnd::FromHandle(hwnd);
  return w ? w->GetWidget() : nullptr;
}

HWND HandleFromWidget(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const qulonglong id = w->property("fw_hwnd").toULongLong();
    if (id && IsWindow(reinterpret_cast<HWND>(id))) return reinterpret_cast<HWND>(id);
  }
  return nullptr;
}

}  // namespace fw
