/*
 * Walks /proc/<pid>/task and reads each thread's comm name. Every thread with a matching name is
 * seized and interrupted with ptrace, then waited on until it is reported stopped. After sleeping
 * for the stall it detaches all held threads together, which lets them run on.
 */
#include "support/threadstall.h"

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace vorlix::test {

int StallThreads(pid_t pid, const std::string &name, std::chrono::milliseconds stall) {
  std::vector<pid_t> held;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR *dir = ::opendir(tasks.c_str())) {
    while (dirent *e = ::readdir(dir)) {
      const pid_t tid = pid_t(std::atoi(e->d_name));
      // Skips "." and "..", which atoi reads as 0.
      if (tid <= 0) continue;
      std::string comm;
      std::getline(std::ifstream(tasks + "/" + e->d_name + "/comm"), comm);
      if (comm != name) continue;
      // Seized, not attached: no signal is sent, and the interrupt stops this thread alone.
      if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
      if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        continue;
      }
      int status = 0;
      pid_t got;
      // __WALL is needed to wait on a thread that is not a child process; a wait cut short by
      // EINTR is retried.
      while ((got = ::waitpid(tid, &status, __WALL)) < 0 && errno == EINTR) {
      }
      if (got == tid && WIFSTOPPED(status))
        held.push_back(tid);
      else
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    ::closedir(dir);
  }
  if (held.empty()) return 0;
  std::this_thread::sleep_for(stall);
  for (pid_t tid : held) ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  return int(held.size());
}

}  // namespace vorlix::test
