/*
 * Gives tests a size-limited tmpfs by running mount and umount, and checks a file by decoding it
 * with ffmpeg. SmallDisk mounts in its constructor and keeps the tool's error text when mounting
 * fails. Its destructor unmounts the disk and deletes the folder. Fill and Free add and remove a
 * single filler file in between.
 */
#include "support/smalldisk.h"

#include "support/testenv.h"

#include <QProcess>
#include <QStringList>

#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vorlix::test {

namespace {
// Makes each disk folder name unique within the process; the pid in the name keeps processes
// apart.
std::atomic<int> g_disks{0};

bool RunTool(const QString &program, const QStringList &args, std::string *err) {
  QProcess p;
  p.start(program, args);
  // Waits up to 30 s; on failure err, when given, receives the tool's stderr.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
    return false;
  }
  return true;
}
}  // namespace

SmallDisk::SmallDisk(int megabytes) {
  path_ = TestHome() + "/smalldisk-" + std::to_string(getpid()) + "-" + std::to_string(g_disks++);
  std::filesystem::create_directories(path_);
  mounted_ = RunTool("mount", {"-t", "tmpfs", "-o", QString("size=%1m,mode=0700").arg(megabytes), "tmpfs",
                               QString::fromStdString(path_)},
                     &why_);
}

SmallDisk::~SmallDisk() {
  if (mounted_) RunTool("umount", {"-l", QString::fromStdString(path_)}, nullptr);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool SmallDisk::Fill(long long leaveBytes) {
  struct statvfs vfs {};
  if (statvfs(path_.c_str(), &vfs) != 0) return false;
  // Free space for unprivileged writers is f_bavail blocks of f_frsize bytes; e.g. 10 MiB free and
  // leaveBytes 4096 writes 10 MiB minus 4 KiB.
  long long take = (long long)vfs.f_bavail * (long long)vfs.f_frsize - leaveBytes;
  std::ofstream f(path_ + "/filler", std::ios::binary);
  std::vector<char> block(1 << 16, 'x');
  // Writes 64 KiB blocks and stops early when a write fails; the flush result then reports it.
  while (take > 0 && f) {
    const long long n = std::min<long long>(take, (long long)block.size());
    f.write(block.data(), std::streamsize(n));
    take -= n;
  }
  return bool(f.flush());
}

void SmallDisk::Free() {
  std::error_code ec;
  std::filesystem::remove(path_ + "/filler", ec);
}

bool DecodesCleanly(const std::string &path, std::string *errors) {
  QProcess p;
  p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(path), "-f", "null", "-"});
  const bool ended = p.waitForFinished(120000);
  const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
  if (errors) *errors = said.toStdString();
  // Any text on stderr counts as failure, even with exit code 0.
  return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && said.isEmpty();
}

}  // namespace vorlix::test
