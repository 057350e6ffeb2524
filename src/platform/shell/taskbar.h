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

// Progress on a window's taskbar button, kept like the overlay (no desktop shows it reliably).
constexpr DWORD TBPF_NOPROGRESS = 0x0;
constexpr DWORD TBPF_INDETERMINATE = 0x1;
constexpr DWORD TBPF_NORMAL = 0x2;
constexpr DWORD TBPF_ERROR = 0x4;
constexpr DWORD TBPF_PAUSED = 0x8;
struct ProgressState {
  DWORD state = TBPF_NOPROGRESS;
  ULONGLONG completed = 0;
  ULONGLONG total = 0;
};
void SetProgressState(HWND hwnd, DWORD state);
// The value as given, not limited to the total.
void SetProgressValue(HWND hwnd, ULONGLONG completed, ULONGLONG total);
ProgressState GetProgress(HWND hwnd);

}  // namespace platform::shell
