#include "document/vorlixview.h"

#include <QPainter>

CVorlixView::CVorlixView() {
  setObjectName(QStringLiteral("view"));
  setMinimumSize(64, 48);
  setAutoFillBackground(false);
}

void CVorlixView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
}
