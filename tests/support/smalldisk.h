#pragma once
// A small file system of its own (tmpfs) for tests that fill a disk, and the plain decode check
// that users' players amount to.
#include <string>

namespace vorlix::test {

// Mounts a tmpfs of `megabytes` on a new folder below the test's HOME; unmounts it (lazily, so a
// file still open cannot keep it) when destroyed. Needs the right to mount (root).
class SmallDisk {
 public:
  explicit SmallDisk(int megabytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  bool Mounted() const { return mounted_; }
  const std::string &Path() const { return path_; }
  const std::string &Why() const { return why_; }  // why mounting failed
  // Takes all free space but `leaveBytes` with a file "filler"; Free() removes it.
  bool Fill(long long leaveBytes);
  void Free();

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// `ffmpeg -v error -i path -f null -`: true when it decodes the whole file without a word;
// `errors` receives what ffmpeg said.
bool DecodesCleanly(const std::string &path, std::string *errors = nullptr);

}  // namespace vorlix::test
