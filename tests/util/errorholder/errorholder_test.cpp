// The first-error holder: its texts, the first-text rule under racing threads, showing and
// notifying the owner.
#include "util/errorholder.h"

#include "platform/base/messaging.h"

#include <gtest/gtest.h>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

// Replaces the platform's message sink so the holder's posts and message boxes are recorded rather
// than shown. Each box must carry the caption "Vorlix" and is answered with IDOK.
struct RecordingSink : platform::MessageSink {
  struct Post {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Post> posts;
  std::vector<std::pair<QString, UINT>> boxes;
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    posts.push_back({hwnd, msg, wParam, lParam});
    return true;
  }
  int MessageBox(HWND, const QString &text, const QString &caption, UINT type) override {
    EXPECT_EQ(caption, QStringLiteral("Vorlix"));
    boxes.emplace_back(text, type);
    return platform::IDOK;
  }
};

class ErrorHolderTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMessageSink(&sink); }
  // The sink is a fixture member destroyed after each test, so it must not stay installed.
  void TearDown() override { platform::SetMessageSink(nullptr); }
  RecordingSink sink;
};

}  // namespace

// The text is the message (or a fallback), then the code in eight hex digits in parentheses, then
// any location after a space, and a closing period. An empty or null location adds nothing. The
// IDispatch expectations fit the low word minus 0x200: 0x205 gives #5 and 0xFFFF gives #65023,
// while 0x200 falls to "Unknown error". The fallback prints the code unpadded, as 0x12345 shows.
TEST(ErrorHolderFormat, TextsOfSetErrorHr) {
  struct Case {
    HRESULT hr;
    const char *location;
    const char *expected;
  } cases[] = {
      {E_FAIL, "in CScreenRecorder::StartRecording, screenrecorder on line 412",
       "Unspecified error. (0x80004005) in CScreenRecorder::StartRecording, screenrecorder on line 412."},
      {E_OUTOFMEMORY, "", "Not enough memory resources are available to complete this operation. (0x8007000E)."},
      {E_INVALIDARG, nullptr, "The parameter is incorrect. (0x80070057)."},
      {HRESULT(0x80040205), nullptr, "IDispatch error #5 (0x80040205)."},
      {HRESULT(0x8004FFFF), "in X::Y, deskdup on line 7", "IDispatch error #65023 (0x8004FFFF) in X::Y, deskdup on line 7."},
      {HRESULT(0x80040200), nullptr, "Unknown error 0x80040200 (0x80040200)."},
      {HRESULT(0x00012345), nullptr, "Unknown error 0x12345 (0x00012345)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    CErrorHolder h;
    EXPECT_TRUE(h.SetErrorHr(c.hr, c.location));
    EXPECT_EQ(h.GetError(), QString::fromUtf8(c.expected));
  }
}

TEST(ErrorHolderRule, KeepsTheFirstTextOnlyUntilCleared) {
  CErrorHolder h;
  EXPECT_FALSE(h.HasError());
  EXPECT_TRUE(h.SetError(QString()));  // an empty text stores nothing
  EXPECT_FALSE(h.HasError());
  EXPECT_TRUE(h.SetError(QStringLiteral("first")));
  // While a text is held, both setters return false and leave it unchanged.
  EXPECT_FALSE(h.SetError(QStringLiteral("second")));
  EXPECT_FALSE(h.SetErrorHr(E_FAIL, "in A::B, deskdup on line 1"));
  EXPECT_EQ(h.GetError(), QStringLiteral("first"));
  // A null text clears the holder and returns true, after which the next text is stored again.
  EXPECT_TRUE(h.SetError(nullptr));
  EXPECT_FALSE(h.HasError());
  EXPECT_TRUE(h.SetError(QStringLiteral("third")));
  EXPECT_EQ(h.GetError(), QStringLiteral("third"));
}

TEST(ErrorHolderRule, TwoRacingThreadsStoreExactlyOneText) {
  // The barrier releases both threads together so their calls overlap. In every one of 300 rounds
  // exactly one must succeed, and the stored text must be that thread's.
  for (int round = 0; round < 300; ++round) {
    CErrorHolder h;
    std::barrier start(2);
    BOOL results[2] = {};
    auto fail = [&](int i) {
      start.arrive_and_wait();
      results[i] = i == 0 ? h.SetError(QStringLiteral("capture failed"))
                          : h.SetErrorHr(MF_E_SHUTDOWN, "in CScreenRecorder::WriterThread, screenrecorder on line 9");
    };
    std::thread a(fail, 0), b(fail, 1);
    a.join();
    b.join();
    ASSERT_EQ(results[0] + results[1], 1) << "round " << round;
    const QString stored = h.GetError();
    if (results[0])
      ASSERT_EQ(stored, QStringLiteral("capture failed"));
    else
      ASSERT_TRUE(stored.endsWith(QStringLiteral("(0xC00D3E85) in CScreenRecorder::WriterThread, screenrecorder on line 9.")));
  }
}

// With no text, ShowError returns false and shows nothing. With a text, it shows a box with MB_OK
// | MB_ICONERROR on every call and keeps the text.
TEST_F(ErrorHolderTest, ShowErrorShowsTheStoredTextEachTimeAndKeepsIt) {
  CErrorHolder h;
  EXPECT_FALSE(h.ShowError());
  EXPECT_TRUE(sink.boxes.empty());
  h.SetErrorHr(E_FAIL, nullptr);
  EXPECT_TRUE(h.ShowError());
  EXPECT_TRUE(h.ShowError());
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].first, QStringLiteral("Unspecified error. (0x80004005)."));
  EXPECT_EQ(sink.boxes[1].second, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_TRUE(h.HasError());
  h.SetError(nullptr);
  EXPECT_FALSE(h.ShowError());
  EXPECT_EQ(sink.boxes.size(), 2u);
}

// A post goes out only when both m_hWnd and a text are set, to that window with zero wParam and
// lParam.
TEST_F(ErrorHolderTest, NotifyOwnerPostsOnlyWithAWindowAndAnError) {
  CErrorHolder view;  // a holder without a window (the live preview's) tells nobody
  view.SetError(QStringLiteral("x"));
  view.NotifyOwner();
  EXPECT_TRUE(sink.posts.empty());

  CErrorHolder frame;
  frame.m_hWnd = reinterpret_cast<HWND>(std::uintptr_t(42));
  frame.NotifyOwner();  // no error yet
  EXPECT_TRUE(sink.posts.empty());
  frame.SetError(QStringLiteral("y"));
  frame.NotifyOwner();
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].hwnd, frame.m_hWnd);
  EXPECT_EQ(sink.posts[0].msg, 0x800Du);
  EXPECT_EQ(sink.posts[0].wParam, 0u);
  EXPECT_EQ(sink.posts[0].lParam, 0);
}
