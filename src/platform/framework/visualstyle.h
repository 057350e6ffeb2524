#pragma once
// Visual styles of the program's own: colour sets built into the program, loaded into a paint
// manager, and the application look they give (Fusion with a palette and a style sheet made from
// the set), or the desktop's own look.
//
// A colour set is INI text: sections of "Entry=R G B" lines (decimal 0..255). Section
// "SystemColors" replaces system colours by name (Window, WindowText, BtnFace ...); every other
// section holds named colours looked up with PaintManager::GetThemeColor (DockingPane /
// WordPaneBackground, DatePicker / DayText, DatePicker / ControlBack ...).
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QString>
#include <QStringList>

namespace fw {

class PaintManager;

// The names of the built-in colour sets.
QStringList ColorSetNames();
// The INI text of a built-in colour set; empty when there is none of that name.
QString ColorSetText(const QString &name);
// Parses colour-set text into `pm`: its named colours and system colours are replaced by the
// set's (malformed lines are skipped). False when the text holds no colour at all.
bool LoadColorSetText(PaintManager &pm, const QString &text);
// Loads the built-in set `name` into `pm`; false (and `pm` unchanged) when there is none.
bool LoadColorSet(PaintManager &pm, const QString &name);

// The application's look: with `pm`, the Fusion style, a palette made from pm's colours and a
// style sheet that fills frames and panes with `background`; without, the desktop's style and
// palette and no style sheet. System colours (syscolors.h) stay the desktop's.
void ApplyApplicationLook(const PaintManager *pm, COLORREF background = 0);
// True while a look of a colour set is applied.
bool IsColorSetLookApplied();

}  // namespace fw
