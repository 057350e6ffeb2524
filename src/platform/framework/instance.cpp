#include "platform/framework/instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw {

namespace {
constexpr int kWordBytes = 4;
constexpr int kReceiveTimeoutMs = 3000;  // a connection that sends nothing is dropped after this
// A foldable request runs once no other has joined it for kFoldQuietMs, at most kFoldMaxMs after
// it came: a flood is one run, and a single request is late by a moment only.
constexpr int kFoldQuietMs = 50;
constexpr int kFoldMaxMs = 300;
}  // namespace

QString InstanceSocketPath(const QString &windowClass) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(dir).filePath(windowClass);
}

long PeerUid(QLocalSocket *socket) {
  const qintptr fd = socket->socketDescriptor();
  if (fd < 0) return -1;
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return -1;
  return long(cred.uid);
}

HandOverResult HandOverToRunningInstance(const QString &windowClass, DWORD word, bool wait, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  QLocalSocket socket;
  socket.connectToServer(InstanceSocketPath(windowClass));
  if (!socket.waitForConnected(std::min(timeoutMs, 2000))) return HandOverResult::NoInstance;
  char bytes[kWordBytes];
  qToLittleEndian<quint32>(word, bytes);
  socket.write(bytes, kWordBytes);
  if (!socket.waitForBytesWritten(std::max(1, timeoutMs - int(clock.elapsed())))) {
    return wait ? HandOverResult::TimedOut : HandOverResult::Posted;
  }
  if (!wait) {
    socket.disconnectFromServer();
    return HandOverResult::Posted;
  }
  while (socket.bytesAvailable() < 1) {
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || socket.state() != QLocalSocket::ConnectedState) return HandOverResult::TimedOut;
    if (!socket.waitForReadyRead(left)) {
      if (socket.bytesAvailable() < 1) return HandOverResult::TimedOut;
    }
  }
  return HandOverResult::Handled;
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire(const QString &windowClass) {
  if (m_fd >= 0) return true;
  const QByteArray path = QFile::encodeName(InstanceSocketPath(windowClass) + QStringLiteral(".lock"));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    qWarning("cannot open the instance lock %s: %s", path.constData(), strerror(errno));
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void InstanceLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // drops the lock
  m_fd = -1;
}

HandOverResult HandOverOrTakeLock(const QString &windowClass, InstanceLock *lock, DWORD word, bool wait,
                                  int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    const int left = timeoutMs - int(clock.elapsed());
    if (lock->TryAcquire(windowClass)) {
      // Nobody else is starting. Something that listens without the lock (a stale socket does not
      // answer) still gets the command, as before the lock existed.
      const HandOverResult r = HandOverToRunningInstance(windowClass, word, wait, std::max(left, 1));
      if (r != HandOverResult::NoInstance) lock->Release();
      return r;
    }
    const HandOverResult r = HandOverToRunningInstance(windowClass, word, wait, std::max(left, 1));
    if (r != HandOverResult::NoInstance) return r;
    if (clock.elapsed() >= timeoutMs) return HandOverResult::TimedOut;
    // The holder has not listened yet: look again shortly (its start-up takes a moment).
    QThread::msleep(20);
  }
}

InstanceServer::InstanceServer(std::function<void(DWORD)> handler, QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_handler(std::move(handler)) {
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
}

InstanceServer::~InstanceServer() { Close(); }

bool InstanceServer::Listen(const QString &windowClass) {
  const QString path = InstanceSocketPath(windowClass);
  // A user-only server is made in a private folder and renamed onto the path, which would silently
  // take the name from a live instance: ask first. Nobody answering means a stale socket.
  {
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) return false;
  }
  QLocalServer::removeServer(path);
  return m_server->listen(path);
}

void InstanceServer::Close() {
  if (m_server->isListening()) m_server->close();
}

bool InstanceServer::IsListening() const { return m_server->isListening(); }

void InstanceServer::OnConnection() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Only the same user may command this instance.
    if (PeerUid(socket) != long(getuid())) {
      ++m_refused;
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    // A connection that sends nothing is dropped; once its word came, the sender's own time-out
    // decides how long it waits for the answer, so the timer stops then (OnReadable).
    auto *silence = new QTimer(socket);
    silence->setObjectName(QStringLiteral("fw_silence"));
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, socket, [socket] { socket->abort(); });
    silence->start(kReceiveTimeoutMs);
    if (socket->bytesAvailable() > 0) OnReadable(socket);
  }
}

void InstanceServer::OnReadable(QLocalSocket *socket) {
  if (socket->property("fw_done").toBool()) {
    // Anything after the word breaks the format: refuse (the word was handled already).
    socket->readAll();
    return;
  }
  if (socket->bytesAvailable() < kWordBytes) return;
  if (socket->bytesAvailable() > kWordBytes) {
    ++m_refused;
    socket->abort();
    return;
  }
  char bytes[kWordBytes];
  socket->read(bytes, kWordBytes);
  socket->setProperty("fw_done", true);
  if (auto *silence = socket->findChild<QTimer *>(QStringLiteral("fw_silence"), Qt::FindDirectChildrenOnly))
    silence->stop();
  const DWORD word = qFromLittleEndian<quint32>(bytes);
  ++m_accepted;
  const bool foldable = m_foldable && m_foldable(word);
  if (foldable && !m_queue.empty() && m_queue.back()->foldable) {
    // The same request waits to run already, last in the queue: answered with it.
    m_queue.back()->senders.emplace_back(socket);
    m_queue.back()->lastJoined.start();
    ++m_folded;
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->word = word;
  batch->foldable = foldable;
  batch->senders.emplace_back(socket);
  batch->queued.start();
  batch->lastJoined.start();
  m_queue.push_back(batch);
  ScheduleDispatch(foldable ? kFoldQuietMs : 0);
}

void InstanceServer::ScheduleDispatch(int ms) {
  // The command may open a box, a dialog or a nested loop, or end the program: it runs from the
  // event queue once the socket's handlers have returned, and it never holds a socket, which its
  // nested loop may delete when the sender hangs up. One dispatch per batch keeps their order.
  QTimer::singleShot(ms, this, [this] { Dispatch(); });
}

void InstanceServer::Dispatch() {
  if (m_queue.empty()) return;
  const std::shared_ptr<Batch> head = m_queue.front();
  if (head->foldable) {
    // A flood of requests comes over many connections, each taken and read on its own turn of
    // the event loop: the batch waits until they have been quiet a moment (never long).
    const qint64 left =
        std::min<qint64>(kFoldQuietMs - head->lastJoined.elapsed(), kFoldMaxMs - head->queued.elapsed());
    if (left > 0) {
      ScheduleDispatch(int(left));
      return;
    }
  }
  m_queue.pop_front();
  RunCommand(head);
}

void InstanceServer::RunCommand(const std::shared_ptr<Batch> &batch) {
  // The handler may end the program, and with it this object: work from copies.
  const QPointer<InstanceServer> self(this);
  const std::function<void(DWORD)> handler = m_handler;
  if (handler) handler(batch->word);
  if (!self) return;
  // Acknowledge after handling; a sender that did not wait, or stopped waiting, has gone already
  // and its socket with it, which is fine.
  for (const QPointer<QLocalSocket> &socket : batch->senders) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState) continue;
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
  }
}

}  // namespace fw
