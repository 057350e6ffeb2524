#pragma once
// A progress bar of a dialog template. Positions outside the range are clamped; it notifies
// nothing. User-interface thread only.
#include "platform/framework/control.h"

#include <QProgressBar>

namespace fw {

class ProgressCtrl : public QProgressBar, public Control {
 public:
  explicit ProgressCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF, bool vertical = false);
  // The range (default 0..100); a position outside the new range is clamped.
  void SetRange32(int lower, int upper);
  void GetRange(int &lower, int &upper) const;
  // Returns the previous position.
  int SetPos(int pos);
  int GetPos() const { return m_pos; }
  int OffsetPos(int delta) { return SetPos(m_pos + delta); }
  int SetStep(int step);
  // Advances by the step; past the upper end it starts again from the lower end.
  int StepIt();

 private:
  int m_lower = 0, m_upper = 100, m_pos = 0, m_step = 10;
};

}  // namespace fw
