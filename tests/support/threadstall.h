#pragma once
// Makes chosen threads of another process stand still for a while, the others running on, as a
// loaded machine stalls one thread at a time (kill -STOP stops a whole process). The threads are
// found by name (platform::NameThisThread, /proc/<pid>/task/<tid>/comm) and held in a ptrace stop:
// wherever they are, in a system call or not, they go on where they were when released.
//
// The caller must be allowed to trace the process (its parent is, on this system). Thread-safe;
// blocks the calling thread for the stall.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace vorlix::test {

// Holds every thread of `pid` named `name` for `stall` (all at once) and lets them go. The number
// of threads held; 0 when none has that name or none could be traced.
int StallThreads(pid_t pid, const std::string &name, std::chrono::milliseconds stall);

}  // namespace vorlix::test
