#pragma once
// What the program needs from the display: an X11 display with MIT-SHM, XFIXES, RANDR and the X
// Input extension 2.2 (screen grabs, pointer shapes, monitor changes, raw clicks).
#include <QString>
#include <QStringList>

namespace fw {

// Opens the display named by $DISPLAY. False (with the reason) when there is none.
bool CanOpenDisplay(QString *reason);
// The required extensions the display lacks ("MIT-SHM", "XFIXES", "RANDR", "XInputExtension 2.2");
// empty when everything is there.
QStringList MissingDisplayFeatures();

}  // namespace fw
