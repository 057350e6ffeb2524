#pragma once
// The program's diagnostics go through Qt logging categories named "vorlix.<area>". A category made
// with VORLIX_LOGGING_CATEGORY prints its warnings and errors always, but its debug and info
// messages (timings, late frames, counts) only when asked for with a logging rule, e.g.
//   QT_LOGGING_RULES="vorlix.*=true"                 every diagnostic
//   QT_LOGGING_RULES="vorlix.preview.debug=true"     the live preview's late frames
// so that an idle program keeps the terminal quiet. Any thread may log.
#include <QLoggingCategory>

#define VORLIX_LOGGING_CATEGORY(name, id) Q_LOGGING_CATEGORY(name, id, QtWarningMsg)
