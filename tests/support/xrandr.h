#pragma once
// Changing the test display's monitor layout. Tests that split the one Xvfb screen into monitors
// A and B (`xrandr --setmonitor`) take RESOURCE_LOCK x11input and put the layout back on every
// path.
#include <string>

namespace vorlix::test {
// Runs a shell command with its output discarded; returns std::system's status.
int Shell(const std::string &cmd);
// Removes the test monitors A and B, leaving the screen's own layout.
void RemoveTestMonitors();
}  // namespace vorlix::test
