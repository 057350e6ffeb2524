#include "platform/base/regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString Why(const QString &path, const char *what) { return QStringLiteral("%1: %2").arg(path, QString::fromUtf8(what)); }
}  // namespace

ReadFileResult ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray *out, QString *error) {
  auto fail = [&](ReadFileResult r, const char *what) {
    if (error) *error = Why(path, what);
    return r;
  };
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // A look before opening: opening a device may have effects of its own (a tape rewinds).
  if (::stat(native.constData(), &st) != 0) {
    const int err = errno;
    return err == ENOENT || err == ENOTDIR ? fail(ReadFileResult::Missing, strerror(err))
                                           : fail(ReadFileResult::Failed, strerror(err));
  }
  if (!S_ISREG(st.st_mode)) return fail(ReadFileResult::NotRegular, "not a regular file");
  if (st.st_size > maxBytes) return fail(ReadFileResult::TooLarge, "larger than any such file can be");
  // O_NONBLOCK: should the name have become a FIFO since the look, the open does not wait for a
  // writer. For a regular file it changes nothing.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    return err == ENOENT ? fail(ReadFileResult::Missing, strerror(err)) : fail(ReadFileResult::Failed, strerror(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return fail(ReadFileResult::Failed, strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(ReadFileResult::NotRegular, "not a regular file");
  if (st.st_size > maxBytes) return fail(ReadFileResult::TooLarge, "larger than any such file can be");
  QByteArray data;
  data.resize(qsizetype(st.st_size) + 1);  // one more: a file that grew since shows itself
  qsizetype have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have > maxBytes) return fail(ReadFileResult::TooLarge, "grew beyond any such file while read");
      data.resize(std::min<qsizetype>(qsizetype(maxBytes) + 1, std::max<qsizetype>(have * 2, 4096)));
    }
    const ssize_t n = ::read(fd, data.data() + have, size_t(data.size() - have));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFileResult::Failed, strerror(errno));
    }
    have += n;
  }
  if (have > maxBytes) return fail(ReadFileResult::TooLarge, "grew beyond any such file while read");
  data.truncate(have);
  if (out) *out = std::move(data);
  return ReadFileResult::Ok;
}

}  // namespace platform
