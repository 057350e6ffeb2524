#pragma once
// An up-down control (two arrows) of a dialog template, usually with a buddy edit beside it.
//
// Position: SetRange32 / SetPos32 (also as UDM_SETRANGE32 / UDM_SETPOS32 messages) set it silently,
// clamped to the range; with "setbuddyint" the buddy then shows the number (the buddy's
// SetWindowText, so an edit buddy notifies EN_CHANGE). GetPos32 (UDM_GETPOS32) reads the buddy's
// text when there is a buddy with "setbuddyint": a number outside the range reads as the nearest
// end of the range, text that is not a number as the last position; both set the error flag.
//
// User moves (an arrow clicked or held, Up/Down in the buddy with "arrowkeys"): the position read
// from the buddy moves one step towards the clicked end (wrapping with "wrap", else stopping at the
// ends); before that the parent gets WM_NOTIFY UDN_DELTAPOS (a non-zero answer refuses the move),
// after it the buddy shows the new number and the parent gets WM_VSCROLL SB_THUMBPOSITION with
// the position, and SB_ENDSCROLL when the button or key is released.
//
// User-interface thread only.
#include "platform/framework/control.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace fw {

class SpinButtonCtrl : public QWidget, public Control {
 public:
  explicit SpinButtonCtrl(QWidget *parent = nullptr, UINT id = 0xFFFF);
  void ApplyStyle(std::uint64_t style);

  // `lower` is the position at the down arrow's end, `upper` at the up arrow's end (either may be
  // the larger).
  void SetRange32(int lower, int upper);
  void GetRange32(int &lower, int &upper) const;
  // Returns the previous position.
  int SetPos32(int pos);
  int GetPos32(BOOL *error = nullptr);
  // The buddy window; with "alignright"/"alignleft" the up-down moves to its right/left edge and
  // the buddy narrows by the up-down's width.
  void SetBuddy(QWidget *buddy);
  QWidget *GetBuddy() const { return m_buddy; }
  void SetBuddyInt(bool on) { m_setBuddyInt = on; }
  void SetThousands(bool on) { m_thousands = on; }
  void SetWrap(bool on) { m_wrap = on; }
  void SetArrowKeys(bool on) { m_arrowKeys = on; }

  QSize sizeHint() const override;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void paintEvent(QPaintEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

 private:
  void Step(int direction);  // +1 towards upper, -1 towards lower
  void EndScroll();
  QString Format(int value) const;
  int m_lower = 0, m_upper = 100, m_pos = 0;
  QPointer<QWidget> m_buddy;
  bool m_setBuddyInt = false, m_thousands = true, m_wrap = false, m_arrowKeys = false;
  int m_align = 0;  // 1 right, -1 left
  int m_held = 0;   // arrow held: +1 up, -1 down
  bool m_moved = false;
  QTimer m_repeat;
};

}  // namespace fw
