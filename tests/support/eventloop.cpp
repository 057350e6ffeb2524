#include "support/eventloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace vorlix::test {

bool SpinUntil(const std::function<bool()> &cond, int ms) {
  QDeadlineTimer deadline(ms);
  QTimer tick;
  tick.start(5);
  while (!cond() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return cond();
}

bool WaitFor(const std::function<bool()> &cond, int ms) {
  constexpr int kLookEveryMs = 20;
  QDeadlineTimer deadline(ms);
  while (!cond()) {
    if (deadline.hasExpired()) return false;
    if (QCoreApplication::instance())
      SpinUntil([] { return false; }, kLookEveryMs);
    else
      QThread::msleep(kLookEveryMs);
  }
  return true;
}

}  // namespace vorlix::test
