/*
 * Checks the platform base layer, one area per test: MulDiv rounding, Windows-style result codes
 * and their messages, event and timer waits, the swappable system clock, reference-counted COM
 * pointers, the module path, string resources and bounded file reads. Tests that change
 * process-wide state put it back before they end: SetSystemClock(nullptr) restores the real clock,
 * and an empty map clears the string overrides. ComTest zeroes a file-level destruction counter
 * first. The file-reading test rebuilds its own folder under the test home on every run.
 */
#include "platform/base/clock.h"
#include "platform/base/com.h"
#include "platform/base/hresult.h"
#include "platform/base/mathutil.h"
#include "platform/base/module.h"
#include "platform/base/regularfile.h"
#include "platform/base/sync.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

TEST(MulDivTest, RoundsHalfAwayFromZeroAndRefusesZeroDivisor) {
  // Rounding is half away from zero: 5*3/2 is 7.5 and gives 8, its negative gives -8, 1/3 gives 0
  // and 2/3 gives 1. A zero divisor and a quotient beyond int both give -1.
  struct Case { int a, b, c, want; } cases[] = {
      {10, 144, 96, 15},   {5, 3, 2, 8},      {-5, 3, 2, -8},  {5, -3, 2, -8}, {-5, -3, 2, 8},
      {1, 1, 3, 0},        {2, 1, 3, 1},      {7, 0, 5, 0},    {1, 1, 0, -1},
      {2000000000, 2, 2, 2000000000},  // the product needs 64 bits
      {2000000000, 4, 2, -1},          // the result does not fit
  };
  for (const auto &c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(HresultTest, CodesKeepTheirValuesAndMessagesEndWithAFullStop) {
  EXPECT_EQ(uint32_t(E_FAIL), 0x80004005u);
  EXPECT_EQ(uint32_t(E_OUTOFMEMORY), 0x8007000Eu);
  EXPECT_EQ(uint32_t(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(uint32_t(E_UNEXPECTED), 0x8000FFFFu);
  EXPECT_EQ(uint32_t(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), 0x80070490u);
  EXPECT_EQ(uint32_t(MF_E_INVALIDMEDIATYPE), 0xC00D36B4u);
  EXPECT_EQ(uint32_t(MF_E_SHUTDOWN), 0xC00D3E85u);
  EXPECT_EQ(uint32_t(MF_E_MEDIA_SOURCE_WRONGSTATE), 0xC00D3E9Bu);
  EXPECT_EQ(uint32_t(DXGI_ERROR_ACCESS_LOST), 0x887A0026u);
  for (HRESULT hr : {E_FAIL, E_OUTOFMEMORY, MF_E_INVALIDMEDIATYPE, DXGI_ERROR_ACCESS_LOST,
                     AUDCLNT_E_DEVICE_INVALIDATED, HRESULT_FROM_WIN32(ERROR_NOT_FOUND)}) {
    auto m = SystemMessage(hr);
    ASSERT_TRUE(m.has_value()) << std::hex << hr;
    EXPECT_TRUE(m->endsWith('.'));
  }
  // A code with no system message yields an empty optional rather than some text.
  EXPECT_FALSE(SystemMessage(MakeHr(0x80040205)).has_value());
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(SyncTest, WaitReturnsLowestSignalledIndexAndConsumesAutoReset) {
  // The expected results show how each event is built: a is auto-reset and clear, b is auto-reset
  // and set, and c is manual-reset and set. A zero-timeout wait reports the lowest set index,
  // which is 1 for b.
  Event a(false, false), b(false, true), c(true, true);
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 1);
  // b was auto-reset and is consumed; c is manual and stays set.
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 2);
  c.Reset();
  EXPECT_EQ(WaitForMultipleObjects({&a, &b, &c}, false, 10), WAIT_TIMEOUT);
  std::thread t([&] { a.Set(); });
  EXPECT_EQ(WaitForSingleObject(a, 5000), WAIT_OBJECT_0);
  t.join();
  // a is auto-reset, so the wait that returned WAIT_OBJECT_0 used up the signal the thread set.
  EXPECT_FALSE(a.IsSet());
}

TEST(SyncTest, PeriodicTimerSignalsEachPeriod) {
  WaitableTimer timer;
  // Never set, so only the timer at index 1 can end these waits.
  Event never(true, false);
  timer.Set(-10 * 10000, 10);  // first in 10 ms, then every 10 ms
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForMultipleObjects({&never, &timer}, false, 2000), WAIT_OBJECT_0 + 1);
  // Signals at 10, 20 and 30 ms add up to about 30 ms, and checking for only 25 leaves slack below
  // that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  timer.Cancel();
  EXPECT_EQ(WaitForSingleObject(timer, 30), WAIT_TIMEOUT);
}

TEST(ClockTest, VirtualClockAdvancesOnSleep) {
  VirtualClock clock(0);
  SetSystemClock(&clock);
  // With the virtual clock installed, Sleep advances it instead of waiting: 250 ms is 2,500,000
  // units of 100 ns.
  platform::Sleep(250);
  EXPECT_EQ(SystemClock().TimeMs(), 250u);
  EXPECT_EQ(SystemClock().Now100ns(), 2500000);
  // nullptr restores the real clock, which here only has to be non-decreasing.
  SetSystemClock(nullptr);
  const auto t0 = SystemClock().Now100ns();
  EXPECT_GE(SystemClock().Now100ns(), t0);
}

namespace {
struct IThing : IUnknown {};
int g_destroyed = 0;
// Counts its destructions in g_destroyed. QueryInterface refuses every interface because only the
// reference count is exercised.
class Thing : public RefCounted<IThing> {
 public:
  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ~Thing() override { ++g_destroyed; }
};
}  // namespace

TEST(ComTest, SmartPointerReleasesOnEveryPath) {
  g_destroyed = 0;
  {
    // Adopt takes over the reference that new gave instead of adding one. q's copy makes 2, the
    // move leaves q empty, p = nullptr drops the count to 1, and r's scope end releases the last
    // reference, so there is exactly one destruction.
    auto p = ComPtr<Thing>::Adopt(new Thing);
    ComPtr<Thing> q = p;
    ComPtr<Thing> r = std::move(q);
    EXPECT_FALSE(q);
    p = nullptr;
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ModuleTest, ModuleFileNameIsThisExecutable) {
  EXPECT_TRUE(ModuleFileName().endsWith("platform_base_test"));
}

#include "platform/base/resstrings.h"

TEST(ResStringsTest, BuiltInTableAndOverrides) {
  // 57344 is in the built-in table and 1 is not, so 1 yields an empty string.
  EXPECT_EQ(LoadResString(57344), "Vorlix");
  EXPECT_TRUE(LoadResString(1).isEmpty());
  SetStringOverrides({{57344, "Vorlix FR"}});
  EXPECT_EQ(LoadResString(57344), "Vorlix FR");
  SetStringOverrides({});
  EXPECT_EQ(LoadResString(57344), "Vorlix");
  QHash<UINT, QString> t;
  // The parser refuses a non-numeric id and mismatched tags.
  EXPECT_FALSE(ParseStringTableXml("<strings><string id='x'>a</string></strings>", &t));
  EXPECT_FALSE(ParseStringTableXml("<strings><string id='1'>a</strings>", &t));
}

// Only regular files of at most the limit are read, whatever a name stands for; nothing blocks.
TEST(ReadRegularFileTest, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  const QString dir = QString::fromStdString(vorlix::test::TestHome()) + "/regularfile";
  // Leftovers must go first, because mkfifo and symlink fail on names that already exist.
  QDir(dir).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
  auto write = [&](const QString &name, const QByteArray &bytes) {
    QFile f(dir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("ten", "0123456789");
  write("eleven", "0123456789A");
  write("empty", "");
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(dir + "/zero").constData()), 0);
  ASSERT_EQ(::symlink("ten", QFile::encodeName(dir + "/link-to-ten").constData()), 0);
  ASSERT_EQ(::symlink("fifo", QFile::encodeName(dir + "/link-to-fifo").constData()), 0);
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir + "/dangling").constData()), 0);
  const struct {
    const char *name;
    ReadFileResult want;
    QByteArray content;
  } cases[] = {
      {"ten", ReadFileResult::Ok, "0123456789"},  // exactly the limit
      {"link-to-ten", ReadFileResult::Ok, "0123456789"},
      {"empty", ReadFileResult::Ok, ""},
      {"eleven", ReadFileResult::TooLarge, {}},
      {"fifo", ReadFileResult::NotRegular, {}},
      {"link-to-fifo", ReadFileResult::NotRegular, {}},
      {"zero", ReadFileResult::NotRegular, {}},
      {"folder", ReadFileResult::NotRegular, {}},
      {"missing", ReadFileResult::Missing, {}},
      {"dangling", ReadFileResult::Missing, {}},
  };
  for (const auto &c : cases) {
    // A sentinel: every refusal must leave the output untouched and name the file in the reason.
    QByteArray got = "untouched";
    QString why;
    // The limit is 10 bytes, so "ten" sits exactly at it and "eleven" is one byte over.
    EXPECT_EQ(ReadRegularFile(dir + "/" + c.name, 10, &got, &why), c.want) << c.name;
    if (c.want == ReadFileResult::Ok) {
      EXPECT_EQ(got.toStdString(), c.content.toStdString()) << c.name;
    } else {
      EXPECT_EQ(got, "untouched") << c.name;
      EXPECT_TRUE(why.contains(c.name)) << c.name << ": " << why.toStdString();
    }
  }
}
