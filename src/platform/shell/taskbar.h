#pragma once
// The taskbar's jump list and overlay icon. Linux desktops have neither in a form we can rely on,
// so these calls keep what the program asked for (one task list and one overlay per window) for
// tests and diagnostics; the task list's command still works from a launcher or a shell, because
// starting the program with the task's arguments is all that a task does.
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QString>

#include <vector>

namespace platform::shell {

struct JumpListTask {
  QString path;       // executable
  QString arguments;  // e.g. "-record"
  QString title;
  int iconIndex = 0;  // index of the icon in the executable's icon resources
};

// Replaces the whole task list (a new list committed at once).
void SetJumpListTasks(const std::vector<JumpListTask> &tasks);
std::vector<JumpListTask> GetJumpListTasks();

// Sets the overlay of a window's taskbar button; iconId 0 removes it.
void SetOverlayIcon(HWND hwnd, UINT iconId, const QString &description);
struct OverlayState {
  UINT iconId = 0;
  QString description;
};
OverlayState GetOverlayIcon(HWND hwnd);

}  // namespace platform::shell
