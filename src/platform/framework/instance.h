#pragma once
// Single instance: the running program's main window can be reached by a second process through a
// local socket named after the main window's class, in the user's runtime folder
// ($XDG_RUNTIME_DIR). The socket is user-only and the receiver checks that the peer runs as the
// same user. The payload is exactly one 32-bit word (little-endian); the receiver answers one byte
// after it handled the message, which a sender that waits reads.
#include "platform/base/wintypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace fw {

// The socket's path for a window class name.
QString InstanceSocketPath(const QString &windowClass);

// Who is first: an advisory lock (flock) on a user-only file beside the socket ("<socket>.lock"),
// held for as long as the object lives. The kernel drops it when the process ends, however it
// ends, so a dead instance never blocks a new one. Any thread; one object per process.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;
  // True when this process now holds the lock (or held it already); never waits.
  bool TryAcquire(const QString &windowClass);
  bool IsHeld() const { return m_fd >= 0; }
  void Release();

 private:
  int m_fd = -1;
};

enum class HandOverResult {
  NoInstance,  // nobody listens: this process is the first
  Posted,      // written; not waited for
  Handled,     // the receiver acknowledged after handling it
  TimedOut,    // no acknowledgement within the time-out (or the receiver hung up)
};

// Hands `word` to the running instance. With `wait`, blocks up to `timeoutMs` for the receiver's
// acknowledgement. Any thread; needs no event loop.
HandOverResult HandOverToRunningInstance(const QString &windowClass, DWORD word, bool wait, int timeoutMs);

// A start that may be the second one: takes `lock` when nobody holds it (NoInstance: this process
// is the first and goes on). Otherwise an instance is starting or running: hands `word` over as
// HandOverToRunningInstance does, waiting up to `timeoutMs` for the holder's socket to appear
// (the holder may still be starting). Should the holder end meanwhile, the lock is taken after
// all. TimedOut when the holder never listened within the time-out.
HandOverResult HandOverOrTakeLock(const QString &windowClass, InstanceLock *lock, DWORD word, bool wait,
                                  int timeoutMs);

// The receiving side, owned by the application (it outlives the main window it serves).
class InstanceServer : public QObject {
 public:
  // `handler` runs on the user-interface thread for each accepted word, from the event queue after
  // the socket's handlers have returned, so it may open boxes and nested loops or end the program;
  // its return ends before the acknowledgement is written (unless the sender stopped waiting).
  explicit InstanceServer(std::function<void(DWORD)> handler, QObject *parent = nullptr);
  ~InstanceServer() override;
  // Words for which `foldable` is true ask for the same thing (show the window): one that arrives
  // while another such word is the last command still waiting to run joins it instead of queuing
  // a run of its own. Such a run waits until no word has joined it for 50 ms (300 ms at most), so
  // that a flood of requests is one run. The handler then runs once, with the first word, and
  // every sender of the batch is acknowledged after it. Words of other commands never fold, and a
  // foldable word never joins one queued before another command (the order of commands stays).
  void SetFoldable(std::function<bool(DWORD)> foldable) { m_foldable = std::move(foldable); }
  // Words that joined a waiting one so far; for tests and logs.
  int FoldedCount() const { return m_folded; }
  // Starts listening. A socket left by a crashed instance (nobody answers) is replaced. False
  // when another live instance owns the name or the socket cannot be made.
  bool Listen(const QString &windowClass);
  void Close();
  bool IsListening() const;
  // Words refused so far (wrong user, wrong size) and words taken; for tests and logs.
  int RefusedCount() const { return m_refused; }
  int AcceptedCount() const { return m_accepted; }

 private:
  // One run of the handler and the senders it answers.
  struct Batch {
    DWORD word = 0;
    bool foldable = false;
    std::vector<QPointer<QLocalSocket>> senders;
    QElapsedTimer queued, lastJoined;
  };
  void OnConnection();
  void OnReadable(QLocalSocket *socket);
  void ScheduleDispatch(int ms);
  // Runs the first batch of the queue, or, when it is a foldable one that others may still join,
  // looks again later.
  void Dispatch();
  void RunCommand(const std::shared_ptr<Batch> &batch);
  QLocalServer *m_server;
  std::function<void(DWORD)> m_handler;
  std::function<bool(DWORD)> m_foldable;
  std::deque<std::shared_ptr<Batch>> m_queue;  // commands taken and not yet run, in order
  int m_refused = 0;
  int m_accepted = 0;
  int m_folded = 0;
};

// The uid of the process at the other end of a connected local socket, or -1 when unknown.
long PeerUid(QLocalSocket *socket);

}  // namespace fw
