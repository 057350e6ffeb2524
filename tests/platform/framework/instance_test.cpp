// Single-instance hand-over over a local socket: post, send with acknowledgement and time-out, no
// instance, refused payloads, stale sockets, user-only access.
#include "platform/framework/instance.h"
#include "support/eventloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using fw::HandOverResult;

using vorlix::test::SpinUntil;

class InstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "instance-test";
      static char *argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void SetUp() override {
    // A private class name per test: tests never meet a real instance or each other.
    className = QStringLiteral("_vorlix_test_%1_%2").arg(getpid()).arg(++counter);
  }
  // Runs the hand-over on a worker thread while this thread runs the event loop.
  HandOverResult HandOver(DWORD word, bool wait, int timeoutMs, qint64 *tookMs = nullptr) {
    auto future = std::async(std::launch::async, [=, this] {
      QElapsedTimer t;
      t.start();
      auto r = fw::HandOverToRunningInstance(className, word, wait, timeoutMs);
      if (tookMs) *tookMs = t.elapsed();
      return r;
    });
    SpinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    return future.get();
  }
  QString className;
  static inline int counter = 0;
};

TEST_F(InstanceTest, WithoutARunningInstanceNothingIsDelivered) {
  EXPECT_EQ(HandOver(0x800, false, 5000), HandOverResult::NoInstance);
  EXPECT_EQ(HandOver(0x2800, true, 5000), HandOverResult::NoInstance);
}

TEST_F(InstanceTest, PostDeliversTheWordAndSendWaitsForTheHandler) {
  std::vector<DWORD> words;
  fw::InstanceServer server([&](DWORD w) { words.push_back(w); });
  ASSERT_TRUE(server.Listen(className));
  EXPECT_EQ(HandOver(0x100000, false, 5000), HandOverResult::Posted);
  ASSERT_TRUE(SpinUntil([&] { return words.size() == 1; }, 10000));
  EXPECT_EQ(words[0], 0x100000u);
  EXPECT_EQ(HandOver(0x2800, true, 5000), HandOverResult::Handled);
  ASSERT_EQ(words.size(), 2u);  // handled before the sender was released
  EXPECT_EQ(words[1], 0x2800u);
}

TEST_F(InstanceTest, SendGivesUpAfterItsTimeOutWhenTheReceiverIsBusy) {
  fw::InstanceServer server([](DWORD) { QThread::msleep(2500); });
  ASSERT_TRUE(server.Listen(className));
  qint64 took = 0;
  EXPECT_EQ(HandOver(0x2000, true, 400, &took), HandOverResult::TimedOut);
  EXPECT_GE(took, 350);
  EXPECT_LT(took, 2400);
}

// A command may open a modal box: a nested loop, during which the sender hangs up and its socket
// is deleted. Neither the end of that command nor the server may touch the socket afterwards.
TEST_F(InstanceTest, ACommandWhoseNestedLoopOutlivesItsSocketIsSafe) {
  fw::InstanceServer *serverRef = nullptr;
  QLocalSocket sender;
  std::vector<DWORD> words;
  bool socketGoneInLoop = false;
  fw::InstanceServer server([&](DWORD w) {
    words.push_back(w);
    if (w != 0x100000) return;
    // As a box's loop does, until the receiving socket is gone (or 10 s passed).
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (sender.state() == QLocalSocket::ConnectedState) sender.disconnectFromServer();
      if (serverRef->findChildren<QLocalSocket *>().isEmpty()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    socketGoneInLoop = serverRef->findChildren<QLocalSocket *>().isEmpty();
  });
  serverRef = &server;
  ASSERT_TRUE(server.Listen(className));
  sender.connectToServer(fw::InstanceSocketPath(className));
  ASSERT_TRUE(sender.waitForConnected(2000));
  const char word[4] = {0x00, 0x00, 0x10, 0x00};
  sender.write(word, 4);
  sender.flush();
  ASSERT_TRUE(SpinUntil([&] { return words.size() == 1; }, 10000));
  EXPECT_TRUE(socketGoneInLoop) << "the sender's socket outlived the nested loop";
  // The server still serves the next command.
  EXPECT_EQ(HandOver(0x800, true, 5000), HandOverResult::Handled);
  EXPECT_EQ(words, (std::vector<DWORD>{0x100000, 0x800}));
}

// A waiting sender's own time-out (5 s for -wait) decides how long it waits for a command that
// shows a box: the server's drop of silent connections (3 s) does not cut it short.
TEST_F(InstanceTest, AWaitingSenderWaitsForACommandLongerThanTheSilenceTimeOut) {
  fw::InstanceServer server([](DWORD) {
    QElapsedTimer shown;
    shown.start();
    SpinUntil([&] { return shown.elapsed() >= 3500; }, 10000);
  });
  ASSERT_TRUE(server.Listen(className));
  qint64 took = 0;
  EXPECT_EQ(HandOver(0x102000, true, 8000, &took), HandOverResult::Handled);
  EXPECT_GE(took, 3500);
}

// A sender as the program's second start is: one word on a connection of its own, then (when it
// waits) the answer. Runs on its own thread; `written` counts it once its word is out.
HandOverResult SendWord(const QString &className, DWORD word, bool wait, std::atomic<int> *written) {
  QLocalSocket socket;
  socket.connectToServer(fw::InstanceSocketPath(className));
  if (!socket.waitForConnected(5000)) return HandOverResult::NoInstance;
  char bytes[4];
  qToLittleEndian<quint32>(word, bytes);
  socket.write(bytes, 4);
  const bool out = socket.waitForBytesWritten(5000);
  ++*written;
  if (!out) return HandOverResult::TimedOut;
  if (!wait) return HandOverResult::Posted;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(10000)) return HandOverResult::TimedOut;
  return HandOverResult::Handled;
}

// The handler blocks this thread (as a slow command does) until `count` words are out, so that they
// all wait for it together.
void BlockUntil(const std::atomic<int> &written, int count) {
  QElapsedTimer t;
  t.start();
  while (written < count && t.elapsed() < 10000) QThread::msleep(5);
}

// Show requests (here: any word without 0x800 or 0x100000) that come while the window's thread is
// busy wait together: the handler runs once for all of them, and every waiting sender is answered
// then. A plain start, hidden starts, unknown switches: all of them are show requests.
TEST_F(InstanceTest, ShowRequestsThatWaitTogetherRunOnceAndEverySenderIsAnswered) {
  constexpr int kSenders = 20;
  const DWORD kinds[] = {0x2000, 0x2200, 0x2080, 0x40002000};
  std::atomic<int> written{0};
  std::vector<std::future<HandOverResult>> senders;
  std::vector<DWORD> runs;
  fw::InstanceServer server([&](DWORD w) {
    runs.push_back(w);
    if (runs.size() != 1) return;
    // The first command holds the thread; the senders start meanwhile.
    for (int i = 0; i < kSenders; ++i)
      senders.push_back(std::async(std::launch::async, [&, w = kinds[i % 4]] {
        return SendWord(className, w, true, &written);
      }));
    BlockUntil(written, 1 + kSenders);
  });
  server.SetFoldable([](DWORD w) { return (w & 0x100800) == 0; });
  ASSERT_TRUE(server.Listen(className));
  auto first = std::async(std::launch::async, [&] { return SendWord(className, 0x100000, false, &written); });
  ASSERT_TRUE(SpinUntil([&] { return runs.size() == 1; }, 10000));
  EXPECT_EQ(first.get(), HandOverResult::Posted);
  ASSERT_TRUE(SpinUntil(
      [&] {
        for (auto &f : senders)
          if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        return true;
      },
      30000));
  for (auto &f : senders) EXPECT_EQ(f.get(), HandOverResult::Handled);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], 0x100000u);
  EXPECT_EQ(runs[1] & 0x100800u, 0u);
  EXPECT_EQ(server.FoldedCount(), kSenders - 1);
}

// Only requests that wait next to each other fold: a show queued after a record is a run of its
// own, so the commands still run in the order they came.
TEST_F(InstanceTest, OnlyNeighbouringShowRequestsFoldAndCommandsKeepTheirOrder) {
  const DWORD sequence[] = {0x0, 0x200, 0x100000, 0x0, 0x0, 0x800};
  std::atomic<int> written{0};
  std::future<void> rest;
  std::vector<DWORD> runs;
  fw::InstanceServer server([&](DWORD w) {
    runs.push_back(w);
    if (runs.size() != 1) return;
    // While the first command holds the thread: one after the other, each once the one before is out.
    rest = std::async(std::launch::async, [&] {
      for (DWORD w2 : sequence) SendWord(className, w2, false, &written);
    });
    BlockUntil(written, 1 + int(std::size(sequence)));
  });
  server.SetFoldable([](DWORD w) { return (w & 0x100800) == 0; });
  ASSERT_TRUE(server.Listen(className));
  auto first = std::async(std::launch::async, [&] { return SendWord(className, 0x100000, false, &written); });
  ASSERT_TRUE(SpinUntil([&] { return runs.size() == 1; }, 10000));
  ASSERT_TRUE(SpinUntil([&] { return runs.size() == 5 && server.AcceptedCount() == 7; }, 20000)) << runs.size();
  rest.get();
  first.get();
  EXPECT_EQ(runs, (std::vector<DWORD>{0x100000, 0x0, 0x100000, 0x0, 0x800}));
  EXPECT_EQ(server.FoldedCount(), 2);
}

TEST_F(InstanceTest, PayloadsOtherThanOneWordAreRefused) {
  std::vector<DWORD> words;
  fw::InstanceServer server([&](DWORD w) { words.push_back(w); });
  ASSERT_TRUE(server.Listen(className));
  for (const QByteArray &payload : {QByteArray("\x01\x02\x03\x04\x05", 5), QByteArray(64, 'x')}) {
    QLocalSocket s;
    s.connectToServer(fw::InstanceSocketPath(className));
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write(payload);
    s.flush();
    ASSERT_TRUE(SpinUntil([&] { return s.state() == QLocalSocket::UnconnectedState; }, 10000));
  }
  // Three bytes and a hang-up: nothing either.
  {
    QLocalSocket s;
    s.connectToServer(fw::InstanceSocketPath(className));
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("\x00\x08\x00", 3);
    s.flush();
    s.disconnectFromServer();
  }
  EXPECT_EQ(HandOver(0x800, true, 5000), HandOverResult::Handled);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], 0x800u);
  EXPECT_EQ(server.RefusedCount(), 2);
}

TEST_F(InstanceTest, TheSocketIsUserOnlyAndThePeerIsThisUser) {
  fw::InstanceServer server([](DWORD) {});
  ASSERT_TRUE(server.Listen(className));
  struct stat st {};
  ASSERT_EQ(stat(fw::InstanceSocketPath(className).toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
  QLocalSocket s;
  s.connectToServer(fw::InstanceSocketPath(className));
  ASSERT_TRUE(s.waitForConnected(2000));
  EXPECT_EQ(fw::PeerUid(&s), long(getuid()));
}

TEST_F(InstanceTest, AStaleSocketIsReplacedButALiveInstanceIsNot) {
  // A socket file nobody listens on, as a crashed run leaves it.
  const QByteArray path = fw::InstanceSocketPath(className).toLocal8Bit();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
  close(fd);
  ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));

  std::vector<DWORD> words;
  fw::InstanceServer first([&](DWORD w) { words.push_back(w); });
  ASSERT_TRUE(first.Listen(className));
  fw::InstanceServer second([](DWORD) {});
  EXPECT_FALSE(second.Listen(className));
  EXPECT_EQ(HandOver(0x2000, true, 5000), HandOverResult::Handled);
  EXPECT_EQ(words.size(), 1u);
}

}  // namespace

namespace {

TEST_F(InstanceTest, TheLockDecidesWhoIsFirstAndTheLoserHandsOverOnceTheWinnerListens) {
  fw::InstanceLock winner, loser;
  ASSERT_TRUE(winner.TryAcquire(className));
  EXPECT_FALSE(loser.TryAcquire(className));
  // The lock file is the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fw::InstanceSocketPath(className) + ".lock").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The winner listens only a moment later: the loser waits for it and hands over.
  std::vector<DWORD> words;
  fw::InstanceServer server([&](DWORD w) { words.push_back(w); });
  auto future = std::async(std::launch::async,
                           [&] { return fw::HandOverOrTakeLock(className, &loser, 0x100000, true, 5000); });
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(SpinUntil([&] { return t.elapsed() >= 200; }, 5000));
  ASSERT_TRUE(server.Listen(className));
  ASSERT_TRUE(SpinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(future.get(), HandOverResult::Handled);
  EXPECT_EQ(words, std::vector<DWORD>{0x100000});
  EXPECT_FALSE(loser.IsHeld());
  server.Close();

  // A winner that never listens: the loser gives up after its time-out.
  qint64 took = 0;
  auto late = std::async(std::launch::async, [&] {
    QElapsedTimer c;
    c.start();
    auto r = fw::HandOverOrTakeLock(className, &loser, 0x800, false, 400);
    took = c.elapsed();
    return r;
  });
  ASSERT_TRUE(SpinUntil([&] { return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(late.get(), HandOverResult::TimedOut);
  EXPECT_GE(took, 400);

  // Once the winner is gone, the next start is first.
  winner.Release();
  EXPECT_EQ(fw::HandOverOrTakeLock(className, &loser, 0x800, false, 400), HandOverResult::NoInstance);
  EXPECT_TRUE(loser.IsHeld());
}

}  // namespace
