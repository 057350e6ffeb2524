#pragma once
// Crash-safe MP4 writing, the file side of the sink writer.
//
// While a recording runs, its MP4 is fragmented: the header (ftyp and a moov without samples)
// comes first and every fragment (moof + mdat, about one second, cut at least at each key frame)
// is complete in the file once the muxer returns from the packet that closed it. Whatever ends
// the process (a kill, a lost display, power loss after the page cache reached the disk), the
// file plays up to its last whole fragment. A write that fails (disk full) leaves the file cut
// back to its last whole fragment (FragmentedFile::TruncateToLastFragment).
//
// At a clean stop, FinishFragmentedMp4 rewrites the file as a regular MP4 (one moov holding the
// whole index, no fragments) into an unnamed temporary file beside it that replaces it by rename
// only once complete. The cost is one copy of the file: read and write of its whole size. When
// the file system lacks room for that copy the fragmented file stays as it is; it plays too.
//
// A writer may also leave that rewrite to its caller (WrittenMp4, FinishWrittenMp4), e.g. to run
// it off the user-interface thread. The caller then holds the file's open descriptor, so that a
// file whose folder was removed while it was written (the descriptor holds its only copy) is
// saved again instead of vanishing when the descriptor closes.
//
// Thread rules: a FragmentedFile is used by one thread at a time (the sink writer serialises);
// FinishFragmentedMp4 and FinishWrittenMp4 may run on any thread, on a file nobody writes any more.
#include "platform/base/hresult.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>

extern "C" {
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
}

#include <cstdint>

namespace platform::media {

// The output file as a raw descriptor: libavformat writes and seeks through callbacks, so no URL
// protocol is ever involved and the descriptor keeps the exclusively created file.
class FragmentedFile {
 public:
  FragmentedFile() = default;
  ~FragmentedFile();
  FragmentedFile(const FragmentedFile &) = delete;
  FragmentedFile &operator=(const FragmentedFile &) = delete;

  // Takes ownership of the descriptor of the new, empty file at `path`.
  void Adopt(int fd, const QByteArray &path);
  // An I/O context writing to the file (owned here); nullptr when out of memory.
  AVIOContext *Io();
  // Adds the muxer options that make MP4 output fragmented; false for containers that are
  // written as they are (Matroska).
  static bool AddFragmentOptions(const char *formatName, AVDictionary **options);

  // After the muxer returned from a packet or the header: pushes what it wrote to the file and,
  // when that succeeded, remembers the file's length as the end of the last whole fragment.
  void AfterMuxerWrote();
  // The errno of the first failed write or seek, 0 while none failed.
  int LastErrno() const { return m_lastErrno; }
  // Cuts the file back to the end of its last whole fragment (after a failed write).
  void TruncateToLastFragment();
  // Flushes and closes the descriptor: 0 or the errno of the failure.
  int Close();
  // Flushes and hands the descriptor over instead of closing it (*fd, -1 when there is none):
  // 0 or the errno of a failed write or flush.
  int Release(int *fd);
  const QByteArray &Path() const { return m_path; }
  int64_t WholeFragmentsEnd() const { return m_goodEnd; }

  // libavformat callbacks.
  static int Write(void *opaque, uint8_t *buf, int size);
  static int64_t Seek(void *opaque, int64_t offset, int whence);

 private:
  int m_fd = -1;
  int m_lastErrno = 0;
  int64_t m_goodEnd = 0;
  QByteArray m_path;
  AVIOContext *m_io = nullptr;
};

// Rewrites the fragmented MP4 at `path` as a regular one in place (see the header comment).
// S_OK: rewritten. S_FALSE: kept fragmented because the file system has no room for the copy (or
// the copy ran out of room). An error: the copy failed otherwise; the fragmented file is kept.
// `tookMs` receives the time spent, when given. The regular file is written in the muxer named
// `formatName` ("mp4", "mov"), or the one the path's extension names (MP4 when none does).
HRESULT FinishFragmentedMp4(const QByteArray &path, int64_t *tookMs = nullptr, const char *formatName = nullptr);

// A file a writer has finished writing, left to FinishWrittenMp4.
struct WrittenMp4 {
  QByteArray path;           // the name it was written under
  int fd = -1;               // a readable descriptor of its data; owned by whoever holds this
  bool makeRegular = false;  // a fragmented MP4 written to its end: to be rewritten as a regular one
  QByteArray formatName;     // the muxer it was written in ("mp4", "mov"); empty: by its extension
};

// Calls a FinishWrittenMp4 off from another thread (the user discarded the recording meanwhile).
// Once Cancel has returned, that finish gives no name to anything any more: no rename over the
// file, no copy saved again, no folder made; a copy under way stops at its next packet. Whatever
// it renamed before stays (the canceller removes the file by its name after Cancel).
// Thread rules: Cancel and Cancelled from any thread.
class FinishCancel {
 public:
  void Cancel();
  bool Cancelled() const { return m_cancelled.load(); }
  // Runs `giveName` (a rename or link that makes a finished copy visible) unless cancelled first;
  // false when cancelled. Cancel waits for one that runs.
  template <typename F>
  bool Commit(F &&giveName) {
    std::lock_guard lock(m_commitLock);
    if (m_cancelled.load()) return false;
    giveName();
    return true;
  }

 private:
  std::mutex m_commitLock;  // held while a name is given and while cancelling
  std::atomic<bool> m_cancelled{false};
};

// Where FinishWrittenMp4 left a file.
struct FinishedMp4 {
  // S_OK: done (made regular when asked); S_FALSE: kept fragmented, no room for the regular copy;
  // a failure: what kept the file from being finished or saved again.
  HRESULT hr = S_OK;
  QByteArray path;           // where the file is now; empty when it could not be kept anywhere
  bool lostItsName = false;  // removed while it was written: its data was saved again at `path`
  int64_t tookMs = 0;
};

// Finishes a written file and closes its descriptor. While the file has its name it is made
// regular in place when asked (as FinishFragmentedMp4 does). When it lost its name (removed with
// its folder while it was written), its data is saved again under the same name: in its own
// folder, made anew, or else in the first of `fallbackFolders` that takes it (" (2)" and so on
// added when the name is taken there); as a regular MP4 when asked and possible, else as written.
// A file moved elsewhere while it was written is left where it went (hr ERROR_FILE_NOT_FOUND).
// Called off through `cancel` (may be null): hr E_ABORT, path empty, and the file's name is left
// to the canceller (the rewrite, if it already replaced the file, stays).
FinishedMp4 FinishWrittenMp4(WrittenMp4 file, const QList<QByteArray> &fallbackFolders,
                             FinishCancel *cancel = nullptr);

// True when the MP4 at `path` holds fragments (a moof box at its top level).
bool IsFragmentedMp4(const QByteArray &path);

}  // namespace platform::media
