/*
 * Draws the program's icons at run time with QPainter instead of loading images. LoadIconImage
 * picks which drawn parts make up each resource id, and LoadIconResource puts the result in a heap
 * record whose pointer serves as the HICON. IconFromHandle and IconResourceId read that record
 * back, and DestroyIcon frees it, so each handle from LoadIconResource needs one DestroyIcon.
 * SmallIconSize scales 16 px by the primary screen's logical DPI.
 */
#include "platform/shell/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace platform::shell {
namespace {

// The record an HICON points at: the id it was loaded for and the icon drawn for it.
struct IconHandle {
  UINT id;
  QIcon icon;
};

// A film frame in the program's blue; `dot` adds the red record mark, `stop` a square instead.
QPixmap Draw(int size, bool dot, bool stop, bool frame) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  if (frame) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x6F, 0xD9));
    p.drawRoundedRect(QRectF(0, s * 0.15, s, s * 0.7), s * 0.12, s * 0.12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.22, s * 0.22);
  }
  if (dot) {
    p.setPen(QPen(Qt::white, std::max(1.0, s / 16)));
    p.setBrush(QColor(0xE0, 0x20, 0x20));
    // With the frame, the dot is small (a fifth of the size) and sits in the lower right corner, 1
    // px from the edges; without it, the dot fills most of the pixmap, centred. E.g. s = 16 with
    // frame: r = 3.2, centre (11.8, 11.8).
    const qreal r = frame ? s * 0.2 : s * 0.42;
    const QPointF c = frame ? QPointF(s - r - 1, s - r - 1) : QPointF(s / 2, s / 2);
    p.drawEllipse(c, r, r);
  }
  if (stop) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRoundedRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7), s * 0.1, s * 0.1);
  }
  return pm;
}

}  // namespace

QIcon LoadIconImage(UINT id, int size) {
  // A zero or negative size falls back to 16 px.
  if (size <= 0) size = 16;
  switch (id) {
    case IDI_APP: return QIcon(Draw(size, false, false, true));
    case IDI_APP_RECORDING: return QIcon(Draw(size, true, false, true));
    case IDI_TASK_RECORD: return QIcon(Draw(size, true, false, false));
    case IDI_TASK_STOP: return QIcon(Draw(size, false, true, false));
    default: return QIcon();
  }
}

HICON LoadIconResource(UINT id, int size) {
  QIcon icon = LoadIconImage(id, size);
  if (icon.isNull()) return nullptr;
  // An unknown id gives a null icon, so the result is nullptr with nothing allocated.
  return reinterpret_cast<HICON>(new IconHandle{id, icon});
}

void DestroyIcon(HICON icon) { delete reinterpret_cast<IconHandle *>(icon); }

QIcon IconFromHandle(HICON icon) {
  return icon ? reinterpret_cast<IconHandle *>(icon)->icon : QIcon();
}

UINT IconResourceId(HICON icon) { return icon ? reinterpret_cast<IconHandle *>(icon)->id : 0; }

int SmallIconSize() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  const qreal dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  // Rounded to the nearest pixel and never below 16: 144 DPI gives 16 * 1.5 = 24, while 96 DPI and
  // below stay at 16.
  return dpi > 96.0 ? int(16 * dpi / 96.0 + 0.5) : 16;
}

}  // namespace platform::shell
