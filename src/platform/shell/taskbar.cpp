/*
 * Keeps taskbar state in memory only: one task list for the process and per-window maps for
 * overlays and progress, each a function-local static created on first use. Setters write to these
 * containers, and getters return copies, with default values for a window never set.
 */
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
std::map<HWND, ProgressState> &Progress() {
  static std::map<HWND, ProgressState> progress;
  return progress;
}
}  // namespace

void SetProgressState(HWND hwnd, DWORD state) {
  // TBPF_NOPROGRESS removes the entry, so GetProgress then reports the defaults (no progress, 0 of
  // 0).
  if (state == TBPF_NOPROGRESS)
    Progress().erase(hwnd);
  else
    Progress()[hwnd].state = state;
}

void SetProgressValue(HWND hwnd, ULONGLONG completed, ULONGLONG total) {
  // For a new window, operator[] creates an entry in TBPF_NOPROGRESS, which the next line turns
  // into TBPF_NORMAL; a paused or error state already set is kept.
  ProgressState &p = Progress()[hwnd];
  if (p.state == TBPF_NOPROGRESS) p.state = TBPF_NORMAL;  // a value turns the bar on
  p.completed = completed;
  p.total = total;
}

ProgressState GetProgress(HWND hwnd) {
  auto it = Progress().find(hwnd);
  return it == Progress().end() ? ProgressState{} : it->second;
}

void SetJumpListTasks(const std::vector<JumpListTask> &tasks) { Tasks() = tasks; }
std::vector<JumpListTask> GetJumpListTasks() { return Tasks(); }

void SetOverlayIcon(HWND hwnd, UINT iconId, const QString &description) {
  // Id 0 erases the entry, dropping the description along with it.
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
