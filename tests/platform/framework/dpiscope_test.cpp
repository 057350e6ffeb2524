// The desktop's DPI as the program takes it: Xft.dpi read from a display's X resources, and the
// environment that keeps Qt's own scaling off while a user's Qt scale factor becomes the DPI.
#include "platform/framework/dpi.h"
#include "support/e2e.h"
#include "support/runtool.h"
#include "support/testenv.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Tests how the program takes the desktop's DPI. DesktopXftDpi is checked against a private X
// server whose resources are loaded through xrdb. DesktopDpiScope is checked as it rewrites Qt's
// scaling variables for its lifetime and puts them back afterwards. EnvValue, SetEnv and GetEnv
// let each row set, unset and snapshot variables while telling an unset variable from an empty
// one. All rows run in one process, so each row clears the five variables first.
struct EnvValue {
  const char *name;
  std::optional<QByteArray> value;  // nothing: not set
};

// An empty optional unsets the variable instead of setting it to an empty string.
void SetEnv(const EnvValue &e) {
  if (e.value)
    qputenv(e.name, *e.value);
  else
    qunsetenv(e.name);
}

// qgetenv also returns an empty array for an unset variable, so the is-set check has to come
// first.
std::optional<QByteArray> GetEnv(const char *name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

TEST(DesktopDpiScope, XftDpiIsReadFromTheDisplaysResources) {
  QProcess xvfb;
  const QString display = vorlix::test::StartPrivateDisplay(xvfb, {"-screen", "0", "640x480x24"});
  ASSERT_FALSE(display.isEmpty());
  const QByteArray name = display.toLocal8Bit();
  // A fresh server holds no resources, which must give 0.
  EXPECT_EQ(0, fw::DesktopXftDpi(name.constData())) << "no resources at all";
  const struct {
    const char *resources;
    int dpi;
  } rows[] = {{"Xft.dpi:\t144\n", 144},
              {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
              {"Xft.dpi: 120.4\n", 120},  // desktops may write a fraction
              {"Xcursor.size:\t24\n", 0}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.resources);
    QProcess xrdb;
    // xrdb -load replaces the whole resource database from stdin, so no row sees the previous
    // row's Xft.dpi; that is why the last row reads 0.
    xrdb.start("xrdb", {"-display", display, "-load", "-"});
    ASSERT_TRUE(xrdb.waitForStarted());
    xrdb.write(r.resources);
    xrdb.closeWriteChannel();
    ASSERT_TRUE(xrdb.waitForFinished());
    EXPECT_EQ(r.dpi, fw::DesktopXftDpi(name.constData()));
  }
  xvfb.kill();
  xvfb.waitForFinished();
}

// Run with the display of the test session, whose resources carry no Xft.dpi (96 dpi).
TEST(DesktopDpiScope, TheScopeTurnsQtsScalingOffTakesScaleFactorsAsDpiAndPutsTheEnvironmentBack) {
  if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  const char *names[] = {"QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                         "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI"};
  // The rows fit 96 times the factor, with a given QT_FONT_DPI in place of 96. A factor of 1.5 on
  // 120 gives 180. Of the named screen factors the first gives 120. Ordered screen factors
  // multiply with the global one: 2*1.5*96=288. A request for Qt's scaling, or a factor that
  // cannot be read, leaves QT_FONT_DPI unset.
  const struct {
    const char *what;
    std::vector<EnvValue> given;
    int fontDpi;  // QT_FONT_DPI inside the scope, 0: not set
  } rows[] = {
      {"nothing given", {}, 0},
      {"Qt's scaling asked for", {{"QT_ENABLE_HIGHDPI_SCALING", "1"}, {"QT_AUTO_SCREEN_SCALE_FACTOR", "1"}}, 0},
      {"a factor of 2", {{"QT_SCALE_FACTOR", "2"}}, 192},
      {"a factor of 1.5 on a font DPI of 120", {{"QT_SCALE_FACTOR", "1.5"}, {"QT_FONT_DPI", "120"}}, 180},
      {"screen factors by name", {{"QT_SCREEN_SCALE_FACTORS", "DP-1=1.25;HDMI-1=2"}}, 120},
      {"screen factors in order, with a global one", {{"QT_SCREEN_SCALE_FACTORS", "2;1"}, {"QT_SCALE_FACTOR", "1.5"}}, 288},
      {"nonsense", {{"QT_SCALE_FACTOR", "big"}}, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    for (const char *n : names) qunsetenv(n);
    for (const EnvValue &e : r.given) SetEnv(e);
    // The snapshot is taken after the row's values are set, so the restore check compares against
    // what the scope found.
    std::vector<std::optional<QByteArray>> before;
    for (const char *n : names) before.push_back(GetEnv(n));
    {
      fw::DesktopDpiScope scope;
      EXPECT_EQ(r.fontDpi, scope.FontDpi());
      // Inside the scope Qt's own scaling is forced off and all three factor variables are gone.
      EXPECT_EQ(std::optional<QByteArray>("0"), GetEnv("QT_ENABLE_HIGHDPI_SCALING"));
      EXPECT_FALSE(GetEnv("QT_SCALE_FACTOR"));
      EXPECT_FALSE(GetEnv("QT_SCREEN_SCALE_FACTORS"));
      EXPECT_FALSE(GetEnv("QT_AUTO_SCREEN_SCALE_FACTOR"));
      if (r.fontDpi) {
        EXPECT_EQ(std::optional<QByteArray>(QByteArray::number(r.fontDpi)), GetEnv("QT_FONT_DPI"));
      }
    }
    // Leaving the block destroys the scope, which must put each variable back as it was, whether
    // set or unset.
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(before[i], GetEnv(names[i])) << names[i];
  }
  // Clearing up keeps the rows' values away from later tests.
  for (const char *n : names) qunsetenv(n);
}

}  // namespace
