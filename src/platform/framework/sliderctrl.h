#pragma once
// A trackbar (slider) of a dialog template. The program's SetRange and SetPos are silent. A user
// move (drag, click on the track, arrow, page, Home and End keys, wheel) notifies its parent with
// WM_HSCROLL (WM_VSCROLL when vertical) — wParam = MAKEWPARAM(code, position), lParam = the
// trackbar's handle — only once the position has actually moved: the code of the move (TB_LINEUP,
// TB_PAGEDOWN, TB_THUMBTRACK while dragging, ...), then TB_THUMBPOSITION when a drag that moved
// ends, and TB_ENDTRACK when the key or button that moved it is released. An owner that names
// its own notification (a slider in a toolbar) sets SetUserMoveHandler instead; it then gets the
// same calls and the parent gets nothing.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QSlider>

#include <functional>

namespace fw {

class SliderCtrl : public QSlider, public Control {
 public:
  explicit SliderCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF, bool vertical = false);
  void ApplyStyle(std::uint64_t style);

  void SetRange(int minimum, int maximum, bool redraw = true);
  void SetRangeMin(int minimum, bool redraw = true) { SetRange(minimum, maximum(), redraw); }
  void SetRangeMax(int maximum, bool redraw = true) { SetRange(minimum(), maximum, redraw); }
  int GetRangeMin() const { return minimum(); }
  int GetRangeMax() const { return maximum(); }
  // Clamped to the range; silent.
  void SetPos(int pos);
  int GetPos() const { return value(); }
  void SetTicFreq(int freq);
  int SetPageSize(int size);
  int SetLineSize(int size);
  // Shows the position in a tip while the user drags.
  void SetShowTips(bool on) { m_tips = on; }

  using MoveHandler = std::function<void(UINT code, int pos)>;
  void SetUserMoveHandler(MoveHandler handler) { m_handler = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void wheelEvent(QWheelEvent *e) override;
  void timerEvent(QTimerEvent *e) override;

 private:
  void Send(UINT code);
  static constexpr UINT kNone = 0xFFFFFFFF;
  UINT m_pending = kNone;  // the code of the user's action that is about to move the position
  bool m_moved = false;     // moved since the key or button went down
  bool m_dragMoved = false;
  bool m_tips = false;
  MoveHandler m_handler;
};

}  // namespace fw
