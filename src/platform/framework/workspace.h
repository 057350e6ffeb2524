#pragma once
// The work area's background: what a window shows behind its documents (the main view's empty
// area, around the video). The visual style decides the colour through the paint manager's named
// colour "Workspace" / "Background"; without one it is a dark grey (0x202020). Every window that
// paints the work area fills it through FillWorkspace, so a style change reaches all of them.
//
// User-interface thread only.
#include <QColor>

class QPainter;
class QRegion;

namespace fw {

QColor GetWorkspaceColor();
// Fills `area` (in the painter's coordinates) with the work area's background.
void FillWorkspace(QPainter &painter, const QRegion &area);

}  // namespace fw
