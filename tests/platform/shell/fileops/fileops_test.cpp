// File operations of the shell stand-in: identity across spellings, moves that never replace (also
// across file systems), the freedesktop trash from scratch, and showing a file through a fake
// file manager on the session bus.
#include "platform/shell/fileops.h"

#include "support/eventloop.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::shell;

namespace {

QString Home() { return QString::fromStdString(vorlix::test::TestHome()); }

// Creates or truncates path; a failed open ends only this helper, so the test goes on and fails at
// its content checks.
void Write(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray Read(const QString &path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, which no non-empty expectation equals.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FileOps, IdentityFollowsTheFileNotItsSpelling) {
  const QString dir = Home() + "/ident";
  QDir().mkpath(dir);
  Write(dir + "/clip.mp4", "a");
  Write(dir + "/Clip.mp4", "b");
  // A relative target, resolved against dir, so the link names clip.mp4.
  ASSERT_EQ(::symlink("clip.mp4", QFile::encodeName(dir + "/link.mp4").constData()), 0);
  EXPECT_TRUE(IsSameFile(dir + "/clip.mp4", dir + "/./clip.mp4"));
  EXPECT_TRUE(IsSameFile(dir + "/clip.mp4", dir + "/link.mp4"));
  // Case is part of the name here: Clip.mp4 is a second file with other content.
  EXPECT_FALSE(IsSameFile(dir + "/clip.mp4", dir + "/Clip.mp4"));
  EXPECT_FALSE(IsSameFile(dir + "/clip.mp4", dir + "/missing.mp4"));
  // A link whose target is absent still exists as a name for NameExists.
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir + "/dangling").constData()), 0);
  EXPECT_TRUE(NameExists(dir + "/dangling"));
  EXPECT_FALSE(NameExists(dir + "/missing.mp4"));
  // Only read bits set on Clip.mp4; clip.mp4 keeps its write bit.
  QFile::setPermissions(dir + "/Clip.mp4", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  EXPECT_TRUE(IsReadOnlyFile(dir + "/Clip.mp4"));
  EXPECT_FALSE(IsReadOnlyFile(dir + "/clip.mp4"));
}

TEST(FileOps, MovesNeverReplaceAndCrossFileSystems) {
  const QString dir = Home() + "/move";
  QDir().mkpath(dir);
  Write(dir + "/a.mp4", "source");
  Write(dir + "/b.mp4", "existing");
  // A taken target fails with ERROR_FILE_EXISTS and both files keep their content.
  EXPECT_EQ(MoveFileNoReplace(dir + "/a.mp4", dir + "/b.mp4"), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read(dir + "/a.mp4"), "source");
  EXPECT_EQ(Read(dir + "/b.mp4"), "existing");
  // A missing target directory gives the ENOENT errno as an HRESULT and leaves the source in
  // place.
  EXPECT_EQ(MoveFileNoReplace(dir + "/a.mp4", dir + "/sub/c.mp4"), platform::HresultFromErrno(ENOENT));
  EXPECT_EQ(Read(dir + "/a.mp4"), "source");
  EXPECT_EQ(MoveFileNoReplace(dir + "/a.mp4", dir + "/c.mp4"), S_OK);
  EXPECT_EQ(Read(dir + "/c.mp4"), "source");
  EXPECT_FALSE(QFile::exists(dir + "/a.mp4"));

  // Another file system, when the machine has one at hand.
  struct stat home {}, shm {};
  // Skipped when /dev/shm is absent or lies on the same device as the test home, as st_dev shows;
  // the checks above still count.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir).constData(), &home) != 0 || shm.st_dev == home.st_dev)
    GTEST_SKIP() << "no second file system";
  // The process id keeps separate runs apart.
  const QString other = QStringLiteral("/dev/shm/vorlix-move-%1").arg(::getpid());
  QDir().mkpath(other);
  Write(other + "/taken.mp4", "there");
  // The no-replace rule must hold for a move onto another device too.
  EXPECT_EQ(MoveFileNoReplace(dir + "/c.mp4", other + "/taken.mp4"), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read(other + "/taken.mp4"), "there");
  EXPECT_EQ(MoveFileNoReplace(dir + "/c.mp4", other + "/moved.mp4"), S_OK);
  EXPECT_EQ(Read(other + "/moved.mp4"), "source");
  EXPECT_FALSE(QFile::exists(dir + "/c.mp4"));
  QDir(other).removeRecursively();
}

TEST(FileOps, TrashIsMadeFirstAndHoldsTheFileWithItsInfo) {
  const QString data = Home() + "/freshdata";
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  // Points the trash at a data folder the test never creates, so MoveToTrash has to make it first.
  qputenv("XDG_DATA_HOME", data.toUtf8());
  const QString file = Home() + "/to trash.mp4";
  Write(file, "x");
  EXPECT_EQ(MoveToTrash(file), S_OK);
  EXPECT_EQ(MoveToTrash(Home() + "/never.mp4"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // Put back right after the calls, before any check, so tests that follow see the old value.
  qputenv("XDG_DATA_HOME", saved);
  EXPECT_FALSE(QFile::exists(file));
  // The file keeps its base name under files; its info file is that name plus .trashinfo.
  EXPECT_EQ(Read(data + "/Trash/files/to trash.mp4"), "x");
  EXPECT_TRUE(Read(data + "/Trash/info/to trash.mp4.trashinfo").startsWith("[Trash Info]"));
}

// The entry's Path is the original name percent-encoded as a URL path: a file manager decodes it
// to restore the file, so each of these names must come back as itself.
TEST(FileOps, TrashEntriesGiveTheOriginalNameBackWhateverItHolds) {
  const QString data = Home() + "/escapedata";
  // The space makes the directory part need encoding as well.
  const QString dir = Home() + "/escape dir";
  QDir().mkpath(dir);
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.toUtf8());
  // A '%' followed by two hex digits must itself become %25, or decoding would turn them into
  // another character; '#', '&' and non-ASCII UTF-8 bytes need escaping too.
  const struct {
    QString name;
    QByteArray encodedName;  // as the Path ends
  } cases[] = {
      {"my clip 100%41.mp4", "my%20clip%20100%2541.mp4"},
      {"take #2 & more.mp4", "take%20%232%20%26%20more.mp4"},
      {QString::fromUtf8("Prüfung – 日本.mp4"), "Pr%C3%BCfung%20%E2%80%93%20%E6%97%A5%E6%9C%AC.mp4"},
      {"100%.mp4", "100%25.mp4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QString file = dir + "/" + c.name;
    Write(file, "x");
    ASSERT_EQ(MoveToTrash(file), S_OK);
    // Info files are named with the plain name, not the encoded one.
    const QByteArray info = Read(data + "/Trash/info/" + c.name + ".trashinfo");
    ASSERT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
    QByteArray path;
    for (const QByteArray &line : info.split('\n'))
      if (line.startsWith("Path=")) path = line.mid(5);
    // The directory is encoded with '/' kept as is, then joined to the expected encoded name.
    EXPECT_EQ(path.toStdString(), (QFile::encodeName(dir).toPercentEncoding("/") + "/" + c.encodedName).toStdString());
    // Decoding the percent escapes, then the local 8-bit name, must give the original path back.
    EXPECT_EQ(QFile::decodeName(QByteArray::fromPercentEncoding(path)).toStdString(), file.toStdString());
  }
  qputenv("XDG_DATA_HOME", saved);
}

// A stand-in file manager on the session bus, on its own thread and connection so that the
// caller's blocking call gets its answer.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  // Guards shown: ShowItems appends on the fake's thread while the test reads on the main thread.
  std::mutex lock;
  QStringList shown;
 public slots:
  // The second argument is not used; every URI received is kept.
  void ShowItems(const QStringList &uris, const QString &) {
    std::lock_guard g(lock);
    shown << uris;
  }
};

TEST(FileOps, ShowInFolderHandsTheFileToTheFileManagerIntact) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run through ./test.sh)";
  // Static because QCoreApplication keeps using argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "fileops-test";
  static char *argv[] = {name, nullptr};
  // Made only when no earlier test made one, and never deleted.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  QThread thread;
  FakeFileManager fm;
  // On the worker thread its slots answer the call while the main thread waits inside
  // ShowInFolder.
  fm.moveToThread(&thread);
  std::atomic<bool> ready{false};
  QObject::connect(&thread, &QThread::started, &fm, [&] {
    // A private named connection, so the fake answers on its own thread rather than through the
    // caller's connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    bus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots);
    bus.registerService("org.freedesktop.FileManager1");
    ready = true;
  });
  thread.start();
  ASSERT_TRUE(vorlix::test::SpinUntil([&] { return ready.load(); }, 5000));
  // A space, quote, semicolon and dollar sign, all of which must reach the fake unchanged.
  const QString file = Home() + "/a b\"c;d$e.mp4";
  Write(file, "x");
  ShowInFolder(file);
  {
    std::lock_guard g(fm.lock);
    // Read without waiting: the call has been answered by the time ShowInFolder returns.
    ASSERT_EQ(fm.shown.size(), 1);
    EXPECT_EQ(QUrl(fm.shown.front()).toLocalFile(), file);
  }
  // The connection is closed on the thread that opened it, and the test waits for that before
  // stopping the thread.
  QMetaObject::invokeMethod(&fm, [] { QDBusConnection::disconnectFromBus("fake-file-manager"); }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

}  // namespace

#include "fileops_test.moc"
