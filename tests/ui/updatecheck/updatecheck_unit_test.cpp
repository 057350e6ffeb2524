// Reading the published version text, the comparison with 1.5.0.0 and the question's text.
#include "ui/updatecheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(UpdateVersionText, ReadsComparesAndPacks) {
  struct Case {
    std::string text;
    bool accepted;
    int version[4];
    bool newer;
    LPARAM packed;
  } cases[] = {
      {"1.5.0.0", true, {1, 5, 0, 0}, false, 0x01050000},
      {"1.5.0.1", true, {1, 5, 0, 1}, true, 0x01050001},
      {"1.6", true, {1, 6, 0, 0}, true, 0x01060000},
      {"2.0.0.0\n", true, {2, 0, 0, 0}, true, 0x02000000},
      {"1.5", true, {1, 5, 0, 0}, false, 0x01050000},
      {"  \r\n1.4.9.9", true, {1, 4, 9, 9}, false, 0x01040909},
      {"1.5 build 0 rev 7", true, {1, 5, 0, 7}, true, 0x01050007},
      {"300.1.2.3", true, {300, 1, 2, 3}, true, 0x2C010203},  // each number cut to 8 bits
      // Only the first 31 bytes count: the revision past them is not read.
      {std::string("1.5.0.") + std::string(25, ' ') + "9", true, {1, 5, 0, 0}, false, 0x01050000},
      // Not a version: an error page, HTML, an empty answer, a lone number.
      {"", false, {}, false, 0},
      {"<html><body>404</body></html>", false, {}, false, 0},
      {"Not Found", false, {}, false, 0},
      {"2", false, {}, false, 0},
      {"-1.6", false, {}, false, 0},
      {"1.x", false, {}, false, 0},
  };
  for (const Case &c : cases) {
    int v[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ParseVersionText(c.text.data(), c.text.size(), v), c.accepted) << c.text;
    if (!c.accepted) continue;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.version[i]) << c.text << " number " << i;
    EXPECT_EQ(IsNewerVersion(v), c.newer) << c.text;
    EXPECT_EQ(PackVersion(v), c.packed) << c.text;
  }
}

TEST(UpdateQuestion, ReplacesOnlyTheFirstTwoNumberMarksAsText) {
  EXPECT_EQ(NewVersionText(QStringLiteral("A new version of Vorlix (%d.%d) is available online."), 0x01060000),
            QStringLiteral("A new version of Vorlix (1.6) is available online."));
  EXPECT_EQ(NewVersionText(QStringLiteral("%d.%d %d %s %n %x"), 0x02000000), QStringLiteral("2.0 %d %s %n %x"));
  EXPECT_EQ(NewVersionText(QStringLiteral("no marks %s"), 0x01050001), QStringLiteral("no marks %s"));
}

}  // namespace
