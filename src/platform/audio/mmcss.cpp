#include "platform/audio/mmcss.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::audio {

struct MmcssTask {
  int oldNice = 0;
  bool niceChanged = false;
};

HANDLE_MMCSS AvSetMmThreadCharacteristicsW(const wchar_t *taskName, DWORD *taskIndex) {
  if (!taskName || !*taskName) return nullptr;
  auto *task = new MmcssTask;
  // Per-thread nice value (Linux keeps it per task). Lowering it needs a privilege; without one
  // the thread keeps its priority, which is fine for 10 ms audio periods.
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  errno = 0;
  const int old = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && ::setpriority(PRIO_PROCESS, tid, old - 10) == 0) {
    task->oldNice = old;
    task->niceChanged = true;
  }
  if (taskIndex) *taskIndex = 1;
  return task;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE_MMCSS handle) {
  if (!handle) return FALSE;
  if (handle->niceChanged) {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, handle->oldNice);
  }
  delete handle;
  return TRUE;
}

}  // namespace platform::audio
