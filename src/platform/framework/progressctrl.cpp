/*
 * A progress bar that keeps its own range, position and step, so the range may be given in either
 * order. It passes the values to QProgressBar with the minimum and maximum sorted. Every position
 * change goes through SetPos, which clamps into the sorted range.
 */
#include "platform/framework/progressctrl.h"

#include <algorithm>

namespace fw {

ProgressCtrl::ProgressCtrl(QWidget *parent, UINT id, bool vertical) : QProgressBar(parent), Control(this, id) {
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  setTextVisible(false);
  setRange(0, 100);
  setValue(0);
}

void ProgressCtrl::SetRange32(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  // A lower end above the upper end is kept as given, which is what GetRange returns, while the
  // bar gets the two sorted. Setting the position again clamps it into the new range.
  setRange(std::min(lower, upper), std::max(lower, upper));
  SetPos(m_pos);
}

void ProgressCtrl::GetRange(int &lower, int &upper) const {
  lower = m_lower;
  upper = m_upper;
}

int ProgressCtrl::SetPos(int pos) {
  const int old = m_pos;
  m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
  setValue(m_pos);
  return old;
}

int ProgressCtrl::SetStep(int step) {
  const int old = m_step;
  m_step = step;
  return old;
}

int ProgressCtrl::StepIt() {
  const int old = m_pos;
  int next = m_pos + m_step;
  // The overshoot wraps around. With range 0..100, position 95 and step 10, next is 105, which
  // becomes 0 + 5 = 5. A negative step is not wrapped; SetPos clamps it.
  if (next > std::max(m_lower, m_upper)) next = std::min(m_lower, m_upper) + (next - std::max(m_lower, m_upper));
  SetPos(next);
  return old;
}

}  // namespace fw
