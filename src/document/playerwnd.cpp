#include "document/playerwnd.h"

#include <QPainter>
#include <QPaintEvent>

CPlayerWnd::CPlayerWnd(QWidget *parent) : QWidget(parent), fw::Wnd(this) {
  // The whole client area is painted black on every paint: no background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Like a static control: pointer moves and double clicks over the picture reach the view.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(0, 0, 0, 0);
  show();
}

void CPlayerWnd::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}
