#include "platform/shell/taskbar.h"

#include <map>

namespace platform::shell {
namespace {
std::vector<JumpListTask> &Tasks() {
  static std::vector<JumpListTask> tasks;
  return tasks;
}
std::map<HWND, OverlayState> &Overlays() {
  static std::map<HWND, OverlayState> overlays;
  return overlays;
}
}  // namespace

void SetJumpListTasks(const std::vector<JumpListTask> &tasks) { Tasks() = tasks; }
std::vector<JumpListTask> GetJumpListTasks() { return Tasks(); }

void SetOverlayIcon(HWND hwnd, UINT iconId, const QString &description) {
  if (iconId == 0)
    Overlays().erase(hwnd);
  else
    Overlays()[hwnd] = OverlayState{iconId, description};
}

OverlayState GetOverlayIcon(HWND hwnd) {
  auto it = Overlays().find(hwnd);
  return it == Overlays().end() ? OverlayState{} : it->second;
}

}  // namespace platform::shell
