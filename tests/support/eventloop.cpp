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
  // What was seen decides: a condition met once counts even if it no longer holds a moment later
  // (a position read while the player moves on, a window that went again).
  bool met = cond();
  while (!met && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    met = cond();
  }
  return met;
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
