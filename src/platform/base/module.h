#pragma once
#include <QString>

namespace platform {
// Full path of the running executable (from /proc/self/exe, at any length); empty on failure.
QString ModuleFileName();
}  // namespace platform
