// Names of new recordings: tags with a pinned clock, free numbers among real files, odd patterns,
// the extension rule.
#include "app/vorlixapp.h"

#include "platform/base/clock.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class OutputNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_time.wYear = 2019;
    m_time.wMonth = 10;
    m_time.wDay = 17;
    m_time.wHour = 14;
    m_time.wMinute = 5;
    m_time.wSecond = 9;
    platform::SetLocalTimeForTest(&m_time);
    ASSERT_TRUE(m_dir.isValid());
  }
  void TearDown() override { platform::SetLocalTimeForTest(nullptr); }
  void Touch(const QString &name) {
    QFile f(m_dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  platform::SYSTEMTIME m_time;
  QTemporaryDir m_dir{QString::fromStdString(vorlix::test::TestHome()) + QStringLiteral("/out-XXXXXX")};
  CVorlixApp m_app;
};

}  // namespace

TEST_F(OutputNameTest, PatternTable) {
  struct Case {
    const char *pattern;
    std::vector<const char *> existing;
    const char *expected;
  } cases[] = {
      {"Vorlix-%DATE%-[%TIME%]", {"Vorlix-2019-10-17-[14-05-09].mp4"}, "Vorlix-2019-10-17-[14-05-09].mp4"},
      {"Vorlix-%FDATE%", {}, "Vorlix-17-10-2019.mp4"},
      {"Vorlix-%NUM3%", {"Vorlix-001.mp4", "Vorlix-002.mp4"}, "Vorlix-003.mp4"},
      {"Vorlix-%NUM3%", {"Vorlix-002.mp4"}, "Vorlix-001.mp4"},
      {"Vorlix-%num%", {}, "Vorlix-1.mp4"},
      {"Vorlix-%NUM%", {"Vorlix-1.mp4", "Vorlix-2.MP4"}, "Vorlix-2.mp4"},  // names are case-sensitive here
      {"Vorlix-%NUM2%", {"Vorlix-01.mp4", "Vorlix-02"}, "Vorlix-02.mp4"},  // only the .mp4 name counts
      {"Vorlix-%NUM2%", {"Vorlix-01.mp4", "Vorlix-02.mp4"}, "Vorlix-03.mp4"},
      {"%NUM5%", {}, "00001.mp4"},
      {"%DATE% %fdate% %Time%", {}, "2019-10-17 17-10-2019 14-05-09.mp4"},
      {"Vorlix-%DATE%-[%NUM%]", {"Vorlix-2019-10-17-[1].mp4"}, "Vorlix-2019-10-17-[2].mp4"},
      {"100%", {}, "100%.mp4"},
      {"a%%b", {}, "a%b.mp4"},
      {"50%NUMX", {}, "50%NUMX.mp4"},
      {"%NUM", {}, "%NUM.mp4"},
      {"a:b/c", {}, "a_b_c.mp4"},
      {"\"*<>?\\|", {}, "_______.mp4"},
      {"clip.avi", {}, "clip.mp4"},
      {"clip.MP4", {}, "clip.MP4"},
      {"", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
    for (const char *f : c.existing) Touch(QString::fromUtf8(f));
    EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected));
  }
}

TEST_F(OutputNameTest, NumberSearchCountsFoldersAndLinksAndNeverHandsOutATakenName) {
  QDir(m_dir.path()).mkdir(QStringLiteral("Clip-1.mp4"));  // a folder takes the name too
  ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/target"), m_dir.filePath(QStringLiteral("Clip-2.mp4"))));
  EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QStringLiteral("Clip-%NUM%")), QStringLiteral("Clip-3.mp4"));

  // Every number up to the bound taken: the next number, not an existing recording's name.
  for (int n = 1; n <= 9; ++n) Touch(QStringLiteral("Take%1.mp4").arg(n));
  EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QStringLiteral("Take%NUM1%")), QStringLiteral("Take10.mp4"));
}

TEST_F(OutputNameTest, ANumberThatTheExtensionRuleRemovesGivesNoNameAtOnce) {
  // The number sits in the part that the extension rule replaces: every candidate is clip.mp4.
  // With that name taken no number helps, so the search must end at once with no name rather
  // than hand out the taken one or try every number there is.
  Touch(QStringLiteral("clip.mp4"));
  for (const char *pattern : {"clip.%NUM1%", "clip.%NUM%", "clip.x%NUM5%", "clip.mp%NUM%"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QString::fromUtf8(pattern)), QString());
  }
  // While that name is free it is the name.
  QFile::remove(m_dir.filePath(QStringLiteral("clip.mp4")));
  EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QStringLiteral("clip.%NUM1%")), QStringLiteral("clip.mp4"));
}

TEST_F(OutputNameTest, SeveralNumberTagsShareTheNumberAndTheLastOneBoundsIt) {
  Touch(QStringLiteral("1-01.mp4"));
  EXPECT_EQ(m_app.GetOutputFileName(m_dir.path(), QStringLiteral("%NUM%-%NUM2%")), QStringLiteral("2-02.mp4"));
}

TEST_F(OutputNameTest, FolderWithPercentSignAndDefaultFolders) {
  const QString odd = m_dir.filePath(QStringLiteral("100%d %s %NUM% dir"));
  ASSERT_TRUE(QDir().mkpath(odd));
  QFile(odd + QStringLiteral("/R-1.mp4")).open(QIODevice::WriteOnly);
  EXPECT_EQ(m_app.GetOutputFileName(odd, QStringLiteral("R-%NUM%")), QStringLiteral("R-2.mp4"));

  // No folder: the folder of the last Save As, else the output folder; no pattern: m_strAutoName.
  m_app.m_strAutoName = QStringLiteral("R-%NUM%");
  m_app.m_strCurDir = odd;
  m_app.m_strAutoDir = m_dir.path();
  EXPECT_EQ(m_app.GetOutputFileName(), QStringLiteral("R-2.mp4"));
  m_app.m_strCurDir.clear();
  EXPECT_EQ(m_app.GetOutputFileName(), QStringLiteral("R-1.mp4"));

  // An empty output folder stands for the default folder (Videos), never the working folder.
  const QString videos = GetDefaultOutputFolder();
  ASSERT_FALSE(videos.isEmpty());
  EXPECT_TRUE(QDir(videos).exists());
  QFile(videos + QStringLiteral("/V-1.mp4")).open(QIODevice::WriteOnly);
  EXPECT_EQ(m_app.GetOutputFileName(QString(), QStringLiteral("V-%NUM%")), QStringLiteral("V-2.mp4"));
  EXPECT_EQ(ResolveOutputFolder(QString()), videos);
  EXPECT_EQ(ResolveOutputFolder(odd), odd);
}

TEST(OutputExtension, EnsureDefaultExtensionAndFormatIndex) {
  struct Case {
    const char *in;
    const char *out;
    BOOL changed;
  } cases[] = {
      {"clip.MP4", "clip.MP4", FALSE}, {"clip.", "clip.mp4", TRUE},
      {"clip.avi", "clip.mp4", TRUE},  {"clip", "clip.mp4", TRUE},
      {"/v/my.dir/clip", "/v/my.dir/clip.mp4", TRUE}, {"/v/a.b c", "/v/a.b c.mp4", TRUE},
      {"", "", FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    QString p = QString::fromUtf8(c.in);
    EXPECT_EQ(EnsureDefaultExtension(p), c.changed);
    EXPECT_EQ(p, QString::fromUtf8(c.out));
  }
  EXPECT_EQ(GetDefaultExtension(0), QStringLiteral("mp4"));
  EXPECT_EQ(GetDefaultExtension(1), QString());
  EXPECT_EQ(GetOutputFormatIndex(QStringLiteral("x.Mp4")), 0);
  EXPECT_EQ(GetOutputFormatIndex(QStringLiteral("x.mp3")), -1);
  EXPECT_EQ(GetOutputFormatIndex(QStringLiteral("x")), -1);
  EXPECT_EQ(GetOutputFormatIndex(QStringLiteral("/a.mp4/x")), -1);
}
