#include "platform/shell/fileops.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell {

namespace {
QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// Copies from -> to, creating `to` exclusively; removes the partial copy on failure.
HRESULT CopyExclusive(const QByteArray &from, const QByteArray &to) {
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return HresultFromErrno(errno);
  struct stat st {};
  ::fstat(in, &st);
  const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return HresultFromErrno(err);
  }
  int err = 0;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  if (!err && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && !err) err = errno;
  ::close(in);
  if (err) {
    ::unlink(to.constData());
    return HresultFromErrno(err);
  }
  return S_OK;
}
}  // namespace

bool GetFileIdentity(const QString &path, FileIdentity *id) {
  struct stat st {};
  if (path.isEmpty() || ::stat(Native(path).constData(), &st) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  return true;
}

bool IsSameFile(const QString &a, const QString &b) {
  FileIdentity x, y;
  return GetFileIdentity(a, &x) && GetFileIdentity(b, &y) && x.dev == y.dev && x.ino == y.ino;
}

bool IsSameName(const QString &a, const QString &b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QFileInfo x(a), y(b);
  if (QDir::cleanPath(x.absoluteFilePath()) == QDir::cleanPath(y.absoluteFilePath())) return true;
  if (x.fileName() == y.fileName() && IsSameFile(x.absolutePath(), y.absolutePath())) return true;
  return IsSameFile(a, b);
}

bool NameExists(const QString &path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(Native(path).constData(), &st) == 0;
}

bool IsReadOnlyFile(const QString &path) {
  struct stat st {};
  if (::stat(Native(path).constData(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

HRESULT MoveFileNoReplace(const QString &from, const QString &to) {
  const QByteArray src = Native(from), dst = Native(to);
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return S_OK;
  const int err = errno;
  if (err == EEXIST) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  if (err != EXDEV && err != EINVAL && err != ENOSYS) return HresultFromErrno(err);
  // Another file system (or one without RENAME_NOREPLACE): copy without replacing, then unlink.
  HRESULT hr = CopyExclusive(src, dst);
  if (hr == HresultFromErrno(EEXIST)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  if (FAILED(hr)) return hr;
  if (::unlink(src.constData()) != 0) {
    const int e = errno;
    ::unlink(dst.constData());
    return HresultFromErrno(e);
  }
  return S_OK;
}

namespace {
// The trash specification's Path key holds the original name percent-encoded as a URL path ('/'
// kept), byte for byte as the file system spells it. Qt 6.4 writes the name raw, so a name with
// '%' or a line break would restore wrongly: the entry is rewritten with the encoded absolute path
// (absolute paths are valid in every trash, the home one and a volume's own).
bool RewriteTrashInfoPath(const QString &infoPath, const QString &originalPath) {
  QFile in(infoPath);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = in.readAll().split('\n');
  in.close();
  QByteArray out;
  bool wrote = false;
  for (const QByteArray &line : lines) {
    if (line.startsWith("Path=")) {
      out += "Path=" + Native(originalPath).toPercentEncoding("/") + '\n';
      wrote = true;
    } else if (!line.isEmpty()) {
      out += line + '\n';
    }
  }
  if (!wrote) return false;
  // Replaced whole, so that a file manager never reads a half-written entry; the temporary
  // name does not end in ".trashinfo" and is never taken for one.
  QSaveFile file(infoPath);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(out);
  return file.commit();
}
}  // namespace

HRESULT MoveToTrash(const QString &path) {
  // Qt reports success without a trash folder to move into: make it first.
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
  if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info")) return E_ACCESSDENIED;
  if (!NameExists(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const QString original = QFileInfo(path).absoluteFilePath();
  QString inTrash;
  if (!QFile::moveToTrash(path, &inTrash)) return E_FAIL;
  const QFileInfo moved(inTrash);
  if (inTrash.isEmpty() || !moved.exists() || moved.dir().dirName() != QLatin1String("files")) return E_FAIL;
  // The file is in the trash either way; a wrong entry only misleads a later restore.
  const QString info = moved.dir().absoluteFilePath(QStringLiteral("../info/")) + moved.fileName() + ".trashinfo";
  if (!RewriteTrashInfoPath(QDir::cleanPath(info), original))
    qWarning("cannot write the original name into the trash entry %s", qPrintable(info));
  return S_OK;
}

void ShowInFolder(const QString &path) {
  const QString url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{url} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

namespace {
std::function<bool(const QString &)> &FolderOpener() {
  static std::function<bool(const QString &)> opener;
  return opener;
}
}  // namespace

std::function<bool(const QString &)> SetFolderOpenerForTesting(std::function<bool(const QString &)> opener) {
  std::function<bool(const QString &)> old = std::move(FolderOpener());
  FolderOpener() = std::move(opener);
  return old;
}

bool OpenFolder(const QString &path) {
  const QFileInfo info(path);
  const QString folder = info.absoluteFilePath();
  if (FolderOpener()) return FolderOpener()(folder);
  if (!info.isDir()) return false;
  const QString url = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowFolders");
  call << QStringList{url} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace platform::shell
