#pragma once
// The child window of the view into which the player renders its video: black until the first
// frame, never erased (no flicker). The player's video widget covers it.
#include "platform/framework/wnd.h"

#include <QWidget>

class CPlayerWnd : public QWidget, public fw::Wnd {
 public:
  // A visible child of parent with an empty rectangle; the view moves it over the video area.
  explicit CPlayerWnd(QWidget *parent);

 protected:
  void paintEvent(QPaintEvent *event) override;
};
