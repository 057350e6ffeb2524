#include "platform/framework/shutdownsignals.h"

#include <QObject>
#include <QSocketNotifier>
#include <QtDebug>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cerrno>

namespace fw {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void OnSignal(int signo) {
  const int saved = errno;
  if (g_received.fetch_add(1) + 1 >= 3) {
    // The third: the default action (the end of the process) once this handler returns.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
  } else {
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

bool InstallShutdownSignals(QObject *context, std::function<void(int)> onClose) {
  if (g_pipe[0] >= 0) return false;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
  auto done = std::make_shared<bool>(false);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [context, done, onClose = std::move(onClose)] {
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
    if (!last) return;
    if (*done) {
      qInfo("signal %d while closing: the close goes on", last);
      return;
    }
    *done = true;
    qInfo("signal %d: closing", last);
    // The close may open a box or end the program: it runs from the event queue once the
    // notifier's handler has returned, never inside it.
    QMetaObject::invokeMethod(context, [onClose, last] { onClose(last); }, Qt::QueuedConnection);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = true;
  for (int s : {SIGTERM, SIGHUP, SIGINT}) ok &= ::sigaction(s, &sa, nullptr) == 0;
  return ok;
}

int ShutdownSignalsReceived() { return g_received.load(); }

}  // namespace fw
