// The per-user store: typed values with exact byte counts, persistence in the JSON file, a corrupt
// file kept aside, changes of another process merged, and the Run key as an XDG autostart entry.
#include "platform/registry/registry.h"

#include "platform/base/hresult.h"
#include "support/confighome.h"
#include "support/smalldisk.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

#include <chrono>
#include <cstdlib>
#include <thread>

namespace reg = platform::registry;
using reg::Key;
using reg::LSTATUS;

namespace {

// Each test works in its own XDG_CONFIG_HOME, so the store starts empty.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config = vorlix::test::UseOwnConfigHome();
  }
  void TearDown() override {
    vorlix::test::RestoreConfigHome();
  }
  // Makes the store read the file again, as a new process would.
  void Reload() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config + QStringLiteral("-elsewhere")));
    Key k;
    Key::Open(reg::kOptionsKey, reg::Access::Read, &k);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
  }
  QString StoreFile() const { return m_config + QStringLiteral("/Wirrowhal/Vorlix.json"); }

  QString m_config;
};

QByteArray Utf16z(const char16_t *s) {
  QByteArray b(reinterpret_cast<const char *>(s), int(std::char_traits<char16_t>::length(s) * 2));
  b.append(2, '\0');
  return b;
}

}  // namespace

TEST_F(RegistryTest, TypedValuesKeepTypeAndBytesAcrossReload) {
  {
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    EXPECT_EQ(k.SetDword(QStringLiteral("Flags"), 0x4033035C), ERROR_SUCCESS);
    EXPECT_EQ(k.SetDword(QStringLiteral("Neg"), DWORD(-2)), ERROR_SUCCESS);
    EXPECT_EQ(k.SetString(QStringLiteral("StText"), QStringLiteral("Vorlix \u263B")), ERROR_SUCCESS);
    EXPECT_EQ(k.SetString(QStringLiteral("Empty"), QString()), ERROR_SUCCESS);
    EXPECT_EQ(k.SetString(QStringLiteral("Exp"), QStringLiteral("%HOME%/x"), reg::REG_EXPAND_SZ), ERROR_SUCCESS);
    EXPECT_EQ(k.SetBinary(QStringLiteral("LastUpdate"), QByteArray("\x01\x00\xFF\x80\x00\x00\x00\x07", 8)),
              ERROR_SUCCESS);
    // An unterminated string and a short DWORD are kept byte for byte.
    const char odd[] = {'a', 0, 'b'};
    EXPECT_EQ(k.SetValue(QStringLiteral("Odd"), reg::REG_SZ, odd, 3), ERROR_SUCCESS);
    const char two[] = {1, 2};
    EXPECT_EQ(k.SetValue(QStringLiteral("Short"), reg::REG_DWORD, two, 2), ERROR_SUCCESS);
  }
  ASSERT_TRUE(QFileInfo::exists(StoreFile()));
  Reload();

  Key k;
  ASSERT_EQ(Key::Open(QStringLiteral("software\\WIRROWHAL\\vorlix\\"), reg::Access::Read, &k), ERROR_SUCCESS);
  DWORD d = 0;
  EXPECT_EQ(k.QueryDword(QStringLiteral("flags"), &d), ERROR_SUCCESS);
  EXPECT_EQ(d, 0x4033035Cu);
  EXPECT_EQ(k.QueryDword(QStringLiteral("Neg"), &d), ERROR_SUCCESS);
  EXPECT_EQ(int(d), -2);
  QString s;
  DWORD type = 0;
  EXPECT_EQ(k.QueryString(QStringLiteral("StText"), &s, &type), ERROR_SUCCESS);
  EXPECT_EQ(s, QStringLiteral("Vorlix \u263B"));
  EXPECT_EQ(type, reg::REG_SZ);
  EXPECT_EQ(k.QueryString(QStringLiteral("Empty"), &s), ERROR_SUCCESS);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(k.QueryString(QStringLiteral("Exp"), &s, &type), ERROR_SUCCESS);
  EXPECT_EQ(s, QStringLiteral("%HOME%/x"));  // not expanded
  EXPECT_EQ(type, reg::REG_EXPAND_SZ);

  char buf[16];
  DWORD cb = sizeof buf;
  EXPECT_EQ(k.QueryValue(QStringLiteral("LastUpdate"), &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, reg::REG_BINARY);
  EXPECT_EQ(QByteArray(buf, int(cb)), QByteArray("\x01\x00\xFF\x80\x00\x00\x00\x07", 8));
  cb = sizeof buf;
  EXPECT_EQ(k.QueryValue(QStringLiteral("Odd"), &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(QByteArray(buf, int(cb)), QByteArray("a\0b", 3));
  cb = sizeof buf;
  EXPECT_EQ(k.QueryValue(QStringLiteral("Short"), &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 2u);
  EXPECT_EQ(type, reg::REG_DWORD);
  EXPECT_EQ(k.QueryDword(QStringLiteral("Short"), &d), LSTATUS(ERROR_INVALID_DATA));
}

TEST_F(RegistryTest, ByteCountsMoreDataMissingAndWrongType) {
  Key k;
  ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString(QStringLiteral("LangFile"), QStringLiteral("abc")), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword(QStringLiteral("Flags"), 5), ERROR_SUCCESS);

  DWORD type = 0, cb = 0;
  // Size only.
  EXPECT_EQ(k.QueryValue(QStringLiteral("LangFile"), &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 8u);  // three UTF-16 units and the terminating zero
  // A short buffer: "more data" and the size needed.
  char small[4];
  cb = sizeof small;
  EXPECT_EQ(k.QueryValue(QStringLiteral("LangFile"), &type, small, &cb), LSTATUS(ERROR_MORE_DATA));
  EXPECT_EQ(cb, 8u);
  char exact[8];
  cb = sizeof exact;
  EXPECT_EQ(k.QueryValue(QStringLiteral("LangFile"), &type, exact, &cb), ERROR_SUCCESS);
  EXPECT_EQ(QByteArray(exact, 8), Utf16z(u"abc"));
  // Missing values and values of another type are told apart.
  DWORD d = 0;
  QString s;
  EXPECT_EQ(k.QueryValue(QStringLiteral("Nope"), &type, nullptr, &cb), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k.QueryDword(QStringLiteral("Nope"), &d), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k.QueryDword(QStringLiteral("LangFile"), &d), LSTATUS(ERROR_INVALID_DATA));
  EXPECT_EQ(k.QueryString(QStringLiteral("Flags"), &s), LSTATUS(ERROR_INVALID_DATA));
}

TEST_F(RegistryTest, KeysOpenCreateDeleteAndAccess) {
  Key k;
  EXPECT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(k.IsOpen());
  ASSERT_EQ(Key::Create(reg::kOptionsKey + QStringLiteral("\\Recent File List"), &k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString(QStringLiteral("File1"), QStringLiteral("/v/a.mp4")), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString(QStringLiteral("File2"), QStringLiteral("/v/b.mp4")), ERROR_SUCCESS);
  k.Close();
  // Parents exist with their children.
  Key parent;
  ASSERT_EQ(Key::Open(QStringLiteral("Software\\Wirrowhal"), reg::Access::Read, &parent), ERROR_SUCCESS);
  EXPECT_EQ(parent.SetDword(QStringLiteral("x"), 1), LSTATUS(ERROR_ACCESS_DENIED));

  ASSERT_EQ(Key::Open(reg::kOptionsKey + QStringLiteral("\\recent file list"), reg::Access::Write, &k), ERROR_SUCCESS);
  QString name;
  EXPECT_EQ(k.EnumValue(0, &name, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(name, QStringLiteral("File1"));
  EXPECT_EQ(k.EnumValue(2, &name, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(k.DeleteValue(QStringLiteral("file1")), ERROR_SUCCESS);
  EXPECT_EQ(k.DeleteValue(QStringLiteral("file1")), LSTATUS(ERROR_FILE_NOT_FOUND));
  k.Close();

  EXPECT_EQ(Key::DeleteTree(reg::kOptionsKey), ERROR_SUCCESS);
  Reload();
  EXPECT_EQ(Key::Open(reg::kOptionsKey + QStringLiteral("\\Recent File List"), reg::Access::Read, &k),
            LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Key::Open(QStringLiteral("Software\\Wirrowhal"), reg::Access::Read, &k), ERROR_SUCCESS);
}

// Values are found by name ignoring case, keep the order they were first set in (the file keeps
// them sorted by name), and stay found after others are deleted; also once read back.
TEST_F(RegistryTest, ValuesAreFoundIgnoringCaseAndKeepTheirOrderThroughDeletes) {
  Key k;
  ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(k.SetDword(QStringLiteral("Value%1").arg(i), DWORD(i)), ERROR_SUCCESS);
  EXPECT_EQ(k.DeleteValue(QStringLiteral("VALUE1")), ERROR_SUCCESS);
  EXPECT_EQ(k.DeleteValue(QStringLiteral("value4")), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword(QStringLiteral("vALUE3"), 33), ERROR_SUCCESS);  // replaced in its place
  ASSERT_EQ(k.SetDword(QStringLiteral("Value1"), 11), ERROR_SUCCESS);  // new again: at the end
  ASSERT_EQ(k.Close(), ERROR_SUCCESS);
  for (bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded ? "read back from the file" : "in memory");
    if (reloaded) Reload();
    ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
    QStringList names;
    QString name;
    for (DWORD i = 0; k.EnumValue(i, &name, nullptr) == ERROR_SUCCESS; ++i) names << name;
    const QStringList order = reloaded ? QStringList{"Value0", "Value1", "Value2", "Value3", "Value5"}
                                       : QStringList{"Value0", "Value2", "Value3", "Value5", "Value1"};
    EXPECT_EQ(names, order);
    const struct {
      const char *name;
      LSTATUS rc;
      DWORD value;
    } cases[] = {{"value0", ERROR_SUCCESS, 0},  {"VALUE1", ERROR_SUCCESS, 11}, {"Value2", ERROR_SUCCESS, 2},
                 {"value3", ERROR_SUCCESS, 33}, {"Value4", LSTATUS(ERROR_FILE_NOT_FOUND), 0},
                 {"vAlUe5", ERROR_SUCCESS, 5}};
    for (const auto &c : cases) {
      DWORD d = 0;
      EXPECT_EQ(k.QueryDword(QString::fromLatin1(c.name), &d), c.rc) << c.name;
      EXPECT_EQ(d, c.value) << c.name;
    }
    k.Close();
  }
}

TEST_F(RegistryTest, CorruptOrForeignFileIsKeptAsideAndNeverOverwritten) {
  const QByteArray cases[] = {"{ this is not json", "[1, 2]", "{\"format\": 1, \"keys\": 5}", "{\"format\": 2, \"keys\": {}}"};
  for (const QByteArray &content : cases) {
    SCOPED_TRACE(content.toStdString());
    QDir(m_config).removeRecursively();
    QDir().mkpath(m_config + QStringLiteral("/Wirrowhal"));
    QFile f(StoreFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    Reload();

    Key k;
    EXPECT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
    const QStringList aside = QDir(m_config + QStringLiteral("/Wirrowhal"))
                                  .entryList({QStringLiteral("Vorlix.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vorlix\\.json\\.corrupt-\\d{8}T\\d{6}Z$"))
                    .match(aside[0]).hasMatch()) << aside[0].toStdString();
    // Loading goes on with an empty store, and saving writes a new file beside the kept one.
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("Flags"), 1), ERROR_SUCCESS);
    ASSERT_EQ(k.Close(), ERROR_SUCCESS);
    QFile kept(m_config + QStringLiteral("/Wirrowhal/") + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);
    Reload();
    DWORD d = 0;
    ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
    EXPECT_EQ(k.QueryDword(QStringLiteral("Flags"), &d), ERROR_SUCCESS);
    EXPECT_EQ(d, 1u);
  }
}

TEST_F(RegistryTest, ChangesOfAnotherWriterAreMergedNotLost) {
  // Another process replaces the file with its own content (a new file, as an atomic save does).
  auto otherProcessRenames = [&](const char *from, const char *to) {
    QFile f(StoreFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray json = f.readAll();
    f.close();
    json.replace(from, to);
    const QString tmp = StoreFile() + QStringLiteral(".other");
    QFile o(tmp);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(json);
    o.close();
    ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(StoreFile()).constData()), 0);
  };
  {
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("A"), 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("X"), 9), ERROR_SUCCESS);
  }
  otherProcessRenames("\"A\"", "\"B\"");

  Key k;
  ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::ReadWrite, &k), ERROR_SUCCESS);
  DWORD d = 0;
  EXPECT_EQ(k.QueryDword(QStringLiteral("B"), &d), ERROR_SUCCESS);  // the new file is read
  EXPECT_EQ(k.QueryDword(QStringLiteral("A"), &d), LSTATUS(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(k.SetDword(QStringLiteral("C"), 3), ERROR_SUCCESS);
  // The other process writes again while our change is not yet flushed.
  otherProcessRenames("\"X\"", "\"D\"");
  ASSERT_EQ(k.Close(), ERROR_SUCCESS);
  Reload();
  ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryDword(QStringLiteral("B"), &d), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryDword(QStringLiteral("C"), &d), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryDword(QStringLiteral("D"), &d), ERROR_SUCCESS);
}

TEST_F(RegistryTest, WritersOnSeveralThreadsLoseNothing) {
  {
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        Key k;
        if (Key::Open(reg::kOptionsKey, reg::Access::Write, &k) != ERROR_SUCCESS) return;
        k.SetDword(QStringLiteral("T%1-%2").arg(t).arg(i), DWORD(i));
      }
    });
  }
  for (auto &th : threads) th.join();
  Reload();
  Key k;
  ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
  DWORD count = 0;
  while (k.EnumValue(count, nullptr, nullptr) == ERROR_SUCCESS) ++count;
  EXPECT_EQ(count, 100u);
}

// Warnings printed while the object lives.
class WarningLog {
 public:
  WarningLog() {
    s_lines.clear();
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
      if (type >= QtWarningMsg) s_lines << text;
    });
  }
  ~WarningLog() { qInstallMessageHandler(m_previous); }
  QString All() const { return s_lines.join(QLatin1Char('\n')); }

 private:
  static inline QStringList s_lines;
  QtMessageHandler m_previous = nullptr;
};

// The settings folder on a file system that is full: the write fails, says so on the program's
// error output, and leaves the previous file whole (no empty file, no temporary left behind); the
// changes stay pending and reach the file once there is room again.
TEST_F(RegistryTest, AWriteOnAFullDiskKeepsThePreviousFileWholeAndSaysSo) {
  vorlix::test::SmallDisk disk(1);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.Why();
  m_config = QString::fromStdString(disk.Path()) + QStringLiteral("/config");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
  {
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("Flags"), 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(QStringLiteral("AutoDir"), QStringLiteral("/home/user/Videos")), ERROR_SUCCESS);
    ASSERT_EQ(k.Close(), ERROR_SUCCESS);
  }
  QFile file(StoreFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  ASSERT_TRUE(disk.Fill(0));

  {
    WarningLog log;
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("Flags"), 2), ERROR_SUCCESS);
    // Larger than the file was, as a grown recent-file list would be.
    ASSERT_EQ(k.SetString(QStringLiteral("AutoDir"), QString(3000, QLatin1Char('v'))), ERROR_SUCCESS);
    EXPECT_EQ(k.Close(), LSTATUS(ERROR_DISK_FULL));
    EXPECT_TRUE(log.All().contains(StoreFile()) && log.All().contains(QStringLiteral("previous file is kept")))
        << log.All().toStdString();
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  file.close();
  EXPECT_EQ(QDir(m_config + QStringLiteral("/Wirrowhal")).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("Vorlix.json")});

  disk.Free();
  {
    Key k;
    ASSERT_EQ(Key::Create(reg::kOptionsKey, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("Other"), 3), ERROR_SUCCESS);
    ASSERT_EQ(k.Close(), ERROR_SUCCESS);
  }
  Reload();
  Key k;
  ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS);
  DWORD flags = 0, other = 0;
  QString dir;
  EXPECT_EQ(k.QueryDword(QStringLiteral("Flags"), &flags), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryDword(QStringLiteral("Other"), &other), ERROR_SUCCESS);
  EXPECT_EQ(k.QueryString(QStringLiteral("AutoDir"), &dir), ERROR_SUCCESS);
  EXPECT_EQ(flags, 2u);
  EXPECT_EQ(other, 3u);
  EXPECT_EQ(dir.size(), 3000);
  k.Close();
  // Off the small disk before it goes.
  Reload();
}

// A file just under the size the reader takes (16 MiB) is read, and what is written back after a
// change is read again by the next start: the store does not grow it past that size by indenting
// it. A store that could not be written within that size is not written at all.
TEST_F(RegistryTest, WhatIsWrittenIsReadBackEvenNearTheSizeLimit) {
  constexpr qsizetype kLimit = 16 * 1024 * 1024;
  // The compact form of what the store writes (the parent keys too), so that a change of the same
  // length fits again: a reader's limit is the writer's.
  QByteArray content = R"({"format":1,"keys":{"Software":{},"Software\\Wirrowhal":{},"Software\\Wirrowhal\\Vorlix":{)";
  int values = 0;
  for (; content.size() < kLimit - 4096; ++values)
    content += "\"V" + QByteArray::number(values) + R"(":{"type":"REG_DWORD","data":)" + QByteArray::number(values) + "},";
  // A last string fills the file to exactly one byte under the limit.
  const QByteArray head = R"("Pad":{"type":"REG_SZ","data":")";
  const QByteArray tail = R"("}}}})";
  content += head + QByteArray(kLimit - 1 - content.size() - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(content.size(), kLimit - 1);
  QDir().mkpath(m_config + QStringLiteral("/Wirrowhal"));
  {
    QFile f(StoreFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }
  Reload();
  {
    Key k;
    ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Write, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword(QStringLiteral("V0"), 7), ERROR_SUCCESS);
    EXPECT_EQ(k.Close(), ERROR_SUCCESS);
  }
  EXPECT_LE(QFileInfo(StoreFile()).size(), kLimit);
  Reload();
  {
    Key k;
    ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Read, &k), ERROR_SUCCESS) << "the written file was refused";
    DWORD first = 0, last = 0;
    EXPECT_EQ(k.QueryDword(QStringLiteral("V0"), &first), ERROR_SUCCESS);
    EXPECT_EQ(k.QueryDword(QStringLiteral("V%1").arg(values - 1), &last), ERROR_SUCCESS);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(last, DWORD(values - 1));
  }
  EXPECT_TRUE(QDir(m_config + QStringLiteral("/Wirrowhal")).entryList({QStringLiteral("Vorlix.json.corrupt-*")}).isEmpty());

  // Grown past the limit even when compact: refused, and the file on disk stays the one read.
  const QByteArray written = [&] {
    QFile f(StoreFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  {
    WarningLog log;
    Key k;
    ASSERT_EQ(Key::Open(reg::kOptionsKey, reg::Access::Write, &k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(QStringLiteral("Big"), QString(kLimit / 8, QLatin1Char('b'))), ERROR_SUCCESS);
    EXPECT_EQ(k.Close(), LSTATUS(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(log.All().contains(QStringLiteral("previous file is kept"))) << log.All().toStdString();
  }
  QFile f(StoreFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == written);
}

// Desktop Entry quoting of single arguments, and the command-line format of the Run value.
TEST(RegistryQuoting, ArgumentsSurviveBothQuotingLayers) {
  const QString args[] = {
      QStringLiteral("/opt/vorlix/vorlix"),
      QStringLiteral("/home/a b/My \"Apps\"/$HOME `x` \\y\\ 100%/vorlix"),
      QStringLiteral("%f"),
      QStringLiteral("tab\there\nnewline"),
      QStringLiteral("C:\\trailing\\"),
      QStringLiteral("quote\\\"inner"),
      QString(),
  };
  for (const QString &a : args) {
    SCOPED_TRACE(a.toStdString());
    bool ok = false;
    const QString exec = reg::EscapeDesktopString(reg::QuoteExecArgument(a) + QStringLiteral(" /startup"));
    EXPECT_FALSE(exec.contains(QLatin1Char('\n')));
    EXPECT_EQ(reg::ParseExecLine(exec, &ok), (QStringList{a, QStringLiteral("/startup")}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(reg::SplitCommandLine(reg::QuoteCommandLineArgument(a) + QStringLiteral(" /startup")),
              (QStringList{a, QStringLiteral("/startup")}));
  }
  EXPECT_EQ(reg::QuoteCommandLineArgument(QStringLiteral("/usr/bin/vorlix")), QStringLiteral("\"/usr/bin/vorlix\""));
}

TEST_F(RegistryTest, RunValueIsAnAutostartEntryThatLaunchesAnAwkwardPath) {
  // A script in a folder whose name needs every kind of quoting; it records its arguments.
  const QString dir = m_config + QStringLiteral("/we ird \"q\" $HOME `bq` back\\slash");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString exe = dir + QStringLiteral("/run me");
  const QString out = m_config + QStringLiteral("/args.txt");
  {
    QFile s(exe);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VORLIX_ARGS_OUT.tmp\" && mv \"$VORLIX_ARGS_OUT.tmp\" \"$VORLIX_ARGS_OUT\"\n");
    s.close();
    s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString commandLine = reg::QuoteCommandLineArgument(exe) + QStringLiteral(" /startup");

  Key run;
  ASSERT_EQ(Key::Open(reg::kRunKey, reg::Access::Write, &run), ERROR_SUCCESS);
  ASSERT_EQ(run.SetString(QStringLiteral("Vorlix"), commandLine), ERROR_SUCCESS);
  const QString entry = m_config + QStringLiteral("/autostart/Vorlix.desktop");
  ASSERT_TRUE(QFileInfo::exists(entry));
  QString back;
  EXPECT_EQ(run.QueryString(QStringLiteral("Vorlix"), &back), ERROR_SUCCESS);
  EXPECT_EQ(reg::SplitCommandLine(back), (QStringList{exe, QStringLiteral("/startup")}));

  // A desktop environment's own launcher reads the entry: the script runs with "/startup".
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  QProcess launcher;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VORLIX_ARGS_OUT"), out);
  launcher.setProcessEnvironment(env);
  launcher.start(gio, {QStringLiteral("launch"), entry});
  ASSERT_TRUE(launcher.waitForFinished(30000));
  EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!QFileInfo::exists(out) && std::chrono::steady_clock::now() < deadline)
    QThread::msleep(20);
  QFile o(out);
  ASSERT_TRUE(o.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(o.readAll()), exe + QStringLiteral("\n/startup\n"));

  EXPECT_EQ(run.DeleteValue(QStringLiteral("Vorlix")), ERROR_SUCCESS);
  EXPECT_FALSE(QFileInfo::exists(entry));
  EXPECT_EQ(run.DeleteValue(QStringLiteral("Vorlix")), LSTATUS(ERROR_FILE_NOT_FOUND));
}
