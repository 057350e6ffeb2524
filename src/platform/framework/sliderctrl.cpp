/*
 * Turns QSlider's user actions into trackbar notifications. The actionTriggered handler records
 * the code of the coming move in m_pending, and the valueChanged handler consumes it and calls
 * Send, so a value change with no pending code counts as the program's and stays silent. SetRange
 * and SetPos clear m_pending for that reason, and each input event override clears it after the
 * base handler has run. The release, key-up and wheel overrides use m_moved and m_dragMoved to
 * close a move with TB_THUMBPOSITION and TB_ENDTRACK. Send goes to the move handler when one is
 * set, else to the parent.
 */
#include "platform/framework/sliderctrl.h"

#include "platform/framework/dialogtemplate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

namespace fw {

SliderCtrl::SliderCtrl(QWidget *parent, UINT id, bool vertical) : QSlider(parent), Control(this, id) {
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  setRange(0, 100);
  setPageStep(20);
  setSingleStep(1);
  setTickPosition(QSlider::TicksBelow);
  // The action is announced before the value changes; the notification waits for the change.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // "Add" actions raise the value, so they map to the DOWN codes: SliderPageStepAdd becomes
    // TB_PAGEDOWN. Any other action leaves nothing pending.
    switch (action) {
      case SliderSingleStepAdd: m_pending = TB_LINEDOWN; break;
      case SliderSingleStepSub: m_pending = TB_LINEUP; break;
      case SliderPageStepAdd: m_pending = TB_PAGEDOWN; break;
      case SliderPageStepSub: m_pending = TB_PAGEUP; break;
      case SliderToMinimum: m_pending = TB_TOP; break;
      case SliderToMaximum: m_pending = TB_BOTTOM; break;
      case SliderMove: m_pending = TB_THUMBTRACK; break;
      default: m_pending = kNone; break;
    }
  });
  connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
    // An action that does not move the value (Right at the maximum) emits no valueChanged, so its
    // code stays in m_pending until an event override clears it.
    if (m_pending == kNone) return;  // a program change
    const UINT code = m_pending;
    m_pending = kNone;
    m_moved = true;
    // m_dragMoved makes the mouse release send TB_THUMBPOSITION.
    if (code == TB_THUMBTRACK) {
      m_dragMoved = true;
      if (m_tips) QToolTip::showText(QCursor::pos(), QString::number(value()), this);
    }
    Send(code);
  });
}

void SliderCtrl::ApplyStyle(std::uint64_t style) {
  if (style & cs::NoTicks) setTickPosition(QSlider::NoTicks);
  m_tips = (style & cs::Tooltips) != 0;
}

void SliderCtrl::Send(UINT code) {
  if (m_handler) {
    m_handler(code, value());
    return;
  }
  // MAKEWPARAM puts the code in the low word and the position in the high word.
  SendToParent(orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, UINT(value())),
               reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void SliderCtrl::SetRange(int minimum, int maximum, bool) {
  // The redraw flag is ignored. Clearing the pending code keeps a range clamp that moves the value
  // silent.
  m_pending = kNone;
  setRange(minimum, maximum);
}

void SliderCtrl::SetPos(int pos) {
  m_pending = kNone;
  // std::max keeps the upper bound no lower than the lower one, as std::clamp requires. With range
  // 0 to 100, SetPos(150) sets 100.
  setValue(std::clamp(pos, minimum(), std::max(minimum(), maximum())));
}

void SliderCtrl::SetTicFreq(int freq) { setTickInterval(freq); }

int SliderCtrl::SetPageSize(int size) {
  const int old = pageStep();
  setPageStep(size);
  return old;
}

int SliderCtrl::SetLineSize(int size) {
  const int old = singleStep();
  setSingleStep(size);
  return old;
}

// Every user event handler forgets an action that did not move the position, so that a later
// program change cannot pass for the user's.
void SliderCtrl::keyPressEvent(QKeyEvent *e) {
  // The base handler steps the value synchronously, so any notification has already gone out when
  // m_pending is cleared.
  QSlider::keyPressEvent(e);
  m_pending = kNone;
}

void SliderCtrl::keyReleaseEvent(QKeyEvent *e) {
  QSlider::keyReleaseEvent(e);
  // Auto-repeat releases are skipped, so TB_ENDTRACK goes out once, on the real key release, and
  // only after a move.
  if (m_moved && !e->isAutoRepeat()) {
    m_moved = false;
    Send(TB_ENDTRACK);
  }
}

void SliderCtrl::mousePressEvent(QMouseEvent *e) {
  // Flags are reset before the base press, because a click on the track may page the value at once
  // and set m_moved.
  m_moved = m_dragMoved = false;
  QSlider::mousePressEvent(e);
  m_pending = kNone;
}

void SliderCtrl::mouseMoveEvent(QMouseEvent *e) {
  QSlider::mouseMoveEvent(e);
  m_pending = kNone;
}

void SliderCtrl::mouseReleaseEvent(QMouseEvent *e) {
  QSlider::mouseReleaseEvent(e);
  m_pending = kNone;
  // TB_THUMBPOSITION comes before TB_ENDTRACK, and both flags are reset for the next press.
  if (m_dragMoved) Send(TB_THUMBPOSITION);
  if (m_moved) Send(TB_ENDTRACK);
  m_moved = m_dragMoved = false;
}

void SliderCtrl::wheelEvent(QWheelEvent *e) {
  QSlider::wheelEvent(e);
  m_pending = kNone;
  // A wheel step has no release, so TB_ENDTRACK follows immediately after a step that moved.
  if (m_moved) {
    m_moved = false;
    Send(TB_ENDTRACK);
  }
}

void SliderCtrl::timerEvent(QTimerEvent *e) {
  QSlider::timerEvent(e);  // repeated page steps while the button is held on the track
  m_pending = kNone;
}

}  // namespace fw
