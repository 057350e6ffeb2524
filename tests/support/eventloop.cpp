#include "support/eventloop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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

}  // namespace vorlix::test
