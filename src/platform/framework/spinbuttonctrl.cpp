/*
 * Implements an up-down control. The position lives in m_pos, but with a buddy and the setbuddyint
 * style the buddy's text is what GetPos32 reads and what SetPos32 and Step write. A left press or
 * a buddy Up/Down key calls Step, which reads the position, asks the parent with UDN_DELTAPOS,
 * moves one step clamped or wrapped, updates the buddy and sends WM_VSCROLL SB_THUMBPOSITION. The
 * release calls EndScroll, which sends SB_ENDSCROLL only when a step moved. While the arrow is
 * held, m_repeat repeats the step, first after 400 ms and then every 50 ms.
 */
#include "platform/framework/spinbuttonctrl.h"

#include "platform/framework/dialog.h"
#include "platform/framework/dialogtemplate.h"
#include "platform/framework/dpi.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace fw {

SpinButtonCtrl::SpinButtonCtrl(QWidget *parent, UINT id) : QWidget(parent), Control(this, id) {
  // NoFocus keeps the keyboard focus in the buddy when an arrow is clicked.
  setFocusPolicy(Qt::NoFocus);
  m_repeat.setInterval(50);
  connect(&m_repeat, &QTimer::timeout, this, [this] {
    // mousePressEvent starts the timer at 400 ms, so the first timeout sets the interval back to
    // 50 ms.
    m_repeat.setInterval(50);
    if (m_held) Step(m_held);
  });
}

void SpinButtonCtrl::ApplyStyle(std::uint64_t style) {
  m_setBuddyInt = (style & cs::SetBuddyInt) != 0;
  m_thousands = !(style & cs::NoThousands);
  m_wrap = (style & cs::Wrap) != 0;
  m_arrowKeys = (style & cs::ArrowKeys) != 0;
  // When both alignment styles are set, AlignRight wins.
  m_align = style & cs::AlignRight ? 1 : style & cs::AlignLeft ? -1 : 0;
}

QSize SpinButtonCtrl::sizeHint() const { return QSize(ScaleX(17), ScaleY(21)); }

void SpinButtonCtrl::SetRange32(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
}

void SpinButtonCtrl::GetRange32(int &lower, int &upper) const {
  lower = m_lower;
  upper = m_upper;
}

QString SpinButtonCtrl::Format(int value) const {
  return m_thousands ? QLocale().toString(value) : QString::number(value);
}

int SpinButtonCtrl::SetPos32(int pos) {
  const int old = m_pos;
  // The bounds are ordered because lower may exceed upper. With range 100 to 0, SetPos32(150)
  // stores 100.
  m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
  if (m_buddy && m_setBuddyInt) SetControlText(m_buddy, Format(m_pos));
  return old;
}

int SpinButtonCtrl::GetPos32(BOOL *error) {
  if (error) *error = FALSE;
  if (!m_buddy || !m_setBuddyInt) return m_pos;
  QString text = GetControlText(m_buddy).trimmed();
  // Group separators are removed so that text written with thousands separators, such as "1,234"
  // in an English locale, parses as 1234.
  if (m_thousands) text.remove(QLocale().groupSeparator());
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok, 10);
  if (!ok) {
    if (error) *error = TRUE;
    return m_pos;  // not a number: the last position
  }
  // The comparison is done in qlonglong, so text beyond the int range clamps to an end instead of
  // overflowing. With range 0 to 100, "250" returns 100 and sets the error flag, and "abc" returns
  // m_pos.
  const qlonglong lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
  if (v < lo || v > hi) {
    if (error) *error = TRUE;
  }
  m_pos = int(std::clamp(v, lo, hi));
  return m_pos;
}

void SpinButtonCtrl::SetBuddy(QWidget *buddy) {
  // The old buddy stops forwarding its arrow keys to this control.
  if (m_buddy) m_buddy->removeEventFilter(this);
  m_buddy = buddy;
  if (!buddy) return;
  buddy->installEventFilter(this);
  if (m_align != 0) {
    QRect b = buddy->geometry();
    // Before the control is laid out, its width comes from sizeHint. For example, a buddy at x 10
    // and 80 wide with a 17-pixel control aligned right puts the control at x 73 and narrows the
    // buddy to 63.
    const int w = width() > 0 ? width() : sizeHint().width();
    if (m_align > 0) {
      setGeometry(b.right() + 1 - w, b.top(), w, b.height());
      b.setWidth(b.width() - w);
    } else {
      setGeometry(b.left(), b.top(), w, b.height());
      b.setLeft(b.left() + w);
    }
    buddy->setGeometry(b);
  }
}

LRESULT SpinButtonCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case UDM_SETRANGE32:
      SetRange32(int(wParam), int(lParam));
      return 0;
    case UDM_GETRANGE32:
      // Both parameters are int pointers, and a null one is skipped.
      if (wParam) *reinterpret_cast<int *>(wParam) = m_lower;
      if (lParam) *reinterpret_cast<int *>(lParam) = m_upper;
      return 0;
    case UDM_SETPOS32:
      return SetPos32(int(lParam));
    case UDM_GETPOS32:
      return GetPos32(reinterpret_cast<BOOL *>(lParam));
    default:
      return 0;
  }
}

void SpinButtonCtrl::Step(int direction) {
  const int pos = GetPos32();
  // The delta is flipped when upper is below lower, so the up arrow always moves towards upper.
  // With range 10 to 0, up from 5 gives 4.
  const int delta = m_upper >= m_lower ? direction : -direction;
  NMUPDOWN nm;
  nm.iPos = pos;
  nm.iDelta = delta;
  if (NotifyParent(nm.hdr, UDN_DELTAPOS) != 0) return;  // the parent refused
  const int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
  // The next position is computed from nm.iDelta as it stands after the notification, in long long
  // so that no addition overflows. With range 0 to 100, 100 plus 1 gives 0 with wrap, or stays at
  // 100 without it, which returns and sends nothing.
  long long next = (long long)pos + nm.iDelta;
  if (next > hi) next = m_wrap ? lo : hi;
  if (next < lo) next = m_wrap ? hi : lo;
  if (next == pos) return;
  m_pos = int(next);
  if (m_buddy && m_setBuddyInt) SetControlText(m_buddy, Format(m_pos));
  m_moved = true;
  // The message is WM_VSCROLL whatever the control's shape, with the position in the high word.
  SendToParent(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, UINT(m_pos)), reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void SpinButtonCtrl::EndScroll() {
  if (!m_moved) return;
  m_moved = false;
  SendToParent(WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, UINT(m_pos)), reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void SpinButtonCtrl::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Two stacked arrow buttons filling the control.
  const QRect up(0, 0, width(), height() / 2), down(0, height() / 2, width(), height() - height() / 2);
  for (int half = 0; half < 2; ++half) {
    QStyleOptionButton b;
    b.initFrom(this);
    b.rect = half == 0 ? up : down;
    if ((half == 0 && m_held > 0) || (half == 1 && m_held < 0)) b.state |= QStyle::State_Sunken;
    else b.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &b, &p, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    // The arrow is 4 pixels smaller than the button's shorter side, but never smaller than 3.
    const int s = std::max(3, std::min(b.rect.width(), b.rect.height()) - 4);
    arrow.rect = QRect(b.rect.center().x() - s / 2, b.rect.center().y() - s / 2, s, s);
    style()->drawPrimitive(half == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
  }
}

void SpinButtonCtrl::mousePressEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  // A press in the upper half steps up (+1); one in the lower half steps down.
  m_held = e->position().y() < height() / 2.0 ? 1 : -1;
  m_moved = false;
  update();
  Step(m_held);
  m_repeat.start(400);  // then every 50 ms while held
}

void SpinButtonCtrl::mouseReleaseEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton) return;
  m_repeat.stop();
  m_held = 0;
  update();
  EndScroll();
}

bool SpinButtonCtrl::eventFilter(QObject *watched, QEvent *e) {
  // Only the buddy's Up and Down keys are handled, and only with the arrowkeys style. Returning
  // true consumes them, each auto-repeat press steps again, and auto-repeat releases are ignored.
  if (watched == m_buddy && m_arrowKeys && isEnabled() &&
      (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
      if (e->type() == QEvent::KeyPress)
        Step(k->key() == Qt::Key_Up ? 1 : -1);
      else if (!k->isAutoRepeat())
        EndScroll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace fw
