/*
 * Reads the work area's colour from the current style, falling back to dark grey, and paints
 * regions with it.
 */
#include "platform/framework/workspace.h"

#include "platform/framework/paintmanager.h"
#include "platform/framework/syscolors.h"

#include <QPainter>
#include <QRegion>

namespace fw {

QColor GetWorkspaceColor() {
  const COLORREF c = GetPaintManager()->GetThemeColor(QStringLiteral("Workspace"), QStringLiteral("Background"));
  if (c == PaintManager::kNoColor) return QColor(0x20, 0x20, 0x20);
  return ToQColor(c);
}

void FillWorkspace(QPainter &painter, const QRegion &area) {
  const QColor colour = GetWorkspaceColor();
  // Iterating a region yields its separate rectangles, so only the region itself is filled, not
  // its bounding box.
  for (const QRect &r : area) painter.fillRect(r, colour);
}

}  // namespace fw
