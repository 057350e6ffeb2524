#pragma once
// The signals that ask a desktop program to end (SIGTERM at logout or from `kill`, SIGHUP when its
// terminal or session goes, SIGINT from Ctrl+C) become one call on the user-interface thread, so
// that the program closes in its own order (a recording stopped and its file finished, the
// options saved) instead of dying mid-write.
//
// The signal handler only counts and writes the signal's number to a pipe (async-signal-safe);
// a socket notifier on the user-interface thread reads it. The first signal runs the handler; a
// second one while that close is still running changes nothing; a third ends the process with
// the signal's default action, for a user who really wants it gone.
#include <functional>

class QObject;

namespace fw {

// Installs the handlers for the rest of the process. `onClose(signo)` runs once, on the thread of
// `context` (the user-interface thread), from its event queue after the notifier's handler
// returned, so it may open boxes and nested loops. Call once; false when the pipe
// or the handlers cannot be made.
bool InstallShutdownSignals(QObject *context, std::function<void(int)> onClose);

// Signals counted so far (for tests and logs).
int ShutdownSignalsReceived();

}  // namespace fw
