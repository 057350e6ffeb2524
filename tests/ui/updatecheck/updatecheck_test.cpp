// The update check against an HTTPS server on 127.0.0.1 with a certificate made here (openssl):
// what is posted to the main window, "LastUpdate", no file left in the temporary folder; the
// main frame's busy flag, abort on destruction, the answer boxes and the web links.
#include "platform/framework/messagebox.h"
#include "platform/framework/wnd.h"
#include "platform/net/download.h"
#include "platform/registry/registry.h"
#include "platform/shell/webpage.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/mainframe_setup.h"
#include "ui/updatecheck.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

namespace reg = platform::registry;
using vorlix::test::SpinUntil;

namespace {

// One canned reply, chosen by the request path.
struct Answer {
  QByteArray head;  // status line and headers, without the blank line
  QByteArray body;
  bool stall = false;  // never answer
};

// A tiny HTTPS server: one request per connection, answered by path.
class HttpsServer {
 public:
  // Fails if the PEM certificate or key file cannot be opened; clients are not asked for
  // certificates.
  bool Start(const QString &certFile, const QString &keyFile) {
    QFile c(certFile), k(keyFile);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) return false;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl.setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
    ssl.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem));
    m_server.setSslConfiguration(ssl);
    // Handlers run on the thread that spins the event loop; each socket's bytes collect in
    // m_buffer until the blank line ending the headers arrives.
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket *s = m_server.nextPendingConnection()) {
        QObject::connect(s, &QIODevice::readyRead, s, [this, s] {
          m_buffer[s] += s->readAll();
          if (!m_buffer[s].contains("\r\n\r\n")) return;
          // The path is the second space-separated field of the request line: "GET
          // /ok/vorlix/version.txt HTTP/1.1" gives "/ok/vorlix/version.txt".
          const QByteArray path = m_buffer[s].split(' ').value(1);
          // Counted before the stall check, so a request that never gets an answer still shows up
          // in requests.
          ++requests;
          // A path with no entry in answers gets a 404.
          const Answer a = answers.count(path) ? answers[path] : Answer{"HTTP/1.1 404 Not Found", "nothing here"};
          if (a.stall) return;
          // Content-Length and Connection: close are appended after head, so a stored head carries
          // no trailing CRLF.
          s->write(a.head + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
          s->disconnectFromHost();
        });
      }
    });
    // Port 0 lets the system choose a free port; Port() reports it.
    return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  }
  int Port() const { return m_server.serverPort(); }

  std::map<QByteArray, Answer> answers;
  int requests = 0;

 private:
  QSslServer m_server;
  std::map<QTcpSocket *, QByteArray> m_buffer;
};

// Receives what the worker posts.
class MainWindow : public QWidget, public fw::Wnd {
 public:
  // The widget is its own fw::Wnd, so the worker thread can post to its handle.
  MainWindow() : fw::Wnd(this) {}
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    // Keeps the wParam and lParam of every WM_UPDATE_RESULT; other messages are ignored.
    if (msg == WM_UPDATE_RESULT) results.push_back({w, l});
    return 0;
  }
  std::vector<std::pair<WPARAM, LPARAM>> results;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vorlix::test::EnsureGuiApp();
    s_dir = new QTemporaryDir;
    const QString cert = s_dir->filePath(QStringLiteral("cert.pem")), key = s_dir->filePath(QStringLiteral("key.pem"));
    const int rc = QProcess::execute(QStringLiteral("openssl"),
                                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                                      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(rc, 0);
    s_server = new HttpsServer;
    ASSERT_TRUE(s_server->Start(cert, key));
    s_ca = cert;
    QDir().mkpath(s_dir->filePath(QStringLiteral("tmp")));
    // TMPDIR points at an empty folder, so TempFiles shows any file a check leaves behind.
    setenv("TMPDIR", qPrintable(s_dir->filePath(QStringLiteral("tmp"))), 1);
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_dir;
    unsetenv("VORLIX_TEST_UPDATE");
  }
  void SetUp() override {
    reg::Key key;
    // Deletes LastUpdate before each case, so HasLastUpdate sees only what this check wrote.
    if (reg::Key::Open(reg::kOptionsKey, reg::Access::Write, &key) == 0) key.DeleteValue(QStringLiteral("LastUpdate"));
  }
  // The override holds the base URL and the CA file, joined by "|".
  static void UseBase(const QString &base) { setenv("VORLIX_TEST_UPDATE", qPrintable(base + "|" + s_ca), 1); }
  static QString Base(const char *caseName) {
    return QStringLiteral("https://127.0.0.1:%1/%2/").arg(s_server->Port()).arg(QLatin1String(caseName));
  }
  // Runs the worker as the frame does and waits for it; its return value.
  static UINT RunCheck(MainWindow &wnd) {
    // rc stays 99 only if the worker never returns.
    std::atomic<bool> done{false};
    UINT rc = 99;
    std::thread t([&] {
      rc = UpdateCheckThreadProc(1, UpdateCheckContext{wnd.GetSafeHwnd(), nullptr});
      done = true;
    });
    // Spins this thread's event loop while waiting, because the server only answers when its
    // events are processed; waits at most 40 seconds.
    SpinUntil([&] { return done.load(); }, 40000);
    t.join();
    // Delivers the result the worker posted to wnd.
    QCoreApplication::processEvents();
    return rc;
  }
  static bool HasLastUpdate(qint64 *filetime = nullptr) {
    reg::Key key;
    if (reg::Key::Open(reg::kOptionsKey, reg::Access::Read, &key) != 0) return false;
    unsigned char buf[8] = {};
    // LastUpdate counts only as exactly 8 bytes of REG_BINARY.
    DWORD type = 0, size = 8;
    if (key.QueryValue(QStringLiteral("LastUpdate"), &type, buf, &size) != 0 || size != 8 || type != reg::REG_BINARY)
      return false;
    qint64 v = 0;
    // The bytes are little-endian: buf[7] is the most significant.
    for (int i = 7; i >= 0; --i) v = (v << 8) | buf[i];
    if (filetime) *filetime = v;
    return true;
  }
  static QStringList TempFiles() { return QDir(s_dir->filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden); }

  static QTemporaryDir *s_dir;
  static HttpsServer *s_server;
  static QString s_ca;
};
QTemporaryDir *UpdateCheckTest::s_dir = nullptr;
HttpsServer *UpdateCheckTest::s_server = nullptr;
QString UpdateCheckTest::s_ca;

TEST_F(UpdateCheckTest, APublishedVersionIsPostedAndTheCheckTimeWritten) {
  s_server->answers["/ok/vorlix/version.txt"] = {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "1.6"};
  s_server->answers["/same/vorlix/version.txt"] = {"HTTP/1.1 200 OK", "1.5.0.0\n"};
  s_server->answers["/moved/vorlix/version.txt"] = {"HTTP/1.1 302 Found\r\nLocation: /ok/vorlix/version.txt", ""};
  struct Case {
    const char *name;
    WPARAM newer;
    LPARAM version;
  } cases[] = {{"ok", 1, 0x01060000}, {"same", 0, 0x01050000}, {"moved", 1, 0x01060000}};
  for (const Case &c : cases) {
    // SetUp is called again so each case starts without LastUpdate.
    SetUp();
    MainWindow wnd;
    UseBase(Base(c.name));
    EXPECT_EQ(RunCheck(wnd), 0u) << c.name;
    ASSERT_EQ(wnd.results.size(), 1u) << c.name;
    EXPECT_EQ(wnd.results[0].first, c.newer);
    EXPECT_EQ(wnd.results[0].second, c.version);
    qint64 ft = 0;
    ASSERT_TRUE(HasLastUpdate(&ft)) << c.name;
    // Converts now to 100-nanosecond units since 1601; 116444736000000000 is the offset of 1970 in
    // those units.
    const qint64 nowFt = QDateTime::currentMSecsSinceEpoch() * 10000 + 116444736000000000LL;
    // Accepts any time within 60 seconds of now.
    EXPECT_LT(std::llabs(nowFt - ft), 60LL * 10000000) << "LastUpdate is not about now";
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(',').toStdString();
  }
}

TEST_F(UpdateCheckTest, FailedOrBogusAnswersShowAndWriteNothing) {
  s_server->answers["/e500/vorlix/version.txt"] = {"HTTP/1.1 500 Internal Server Error", "2.0.0.0"};
  s_server->answers["/html/vorlix/version.txt"] = {"HTTP/1.1 200 OK\r\nContent-Type: text/html", "<html><body>Moved</body></html>"};
  s_server->answers["/empty/vorlix/version.txt"] = {"HTTP/1.1 200 OK", ""};
  s_server->answers["/tohttp/vorlix/version.txt"] = {
      QByteArray("HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:") + QByteArray::number(s_server->Port()) + "/ok/vorlix/version.txt", ""};
  s_server->answers["/ok/vorlix/version.txt"] = {"HTTP/1.1 200 OK", "9.9"};
  // Every base below must make the worker return 1, post nothing, write no LastUpdate and leave no
  // temporary file.
  const QString bases[] = {
      Base("missing"), Base("e500"), Base("html"), Base("empty"), Base("tohttp"),
      QStringLiteral("https://127.0.0.1:1/ok/"),                                   // no server
      QStringLiteral("http://127.0.0.1:%1/ok/").arg(s_server->Port()),             // not https
  };
  for (const QString &base : bases) {
    MainWindow wnd;
    UseBase(base);
    EXPECT_EQ(RunCheck(wnd), 1u) << base.toStdString();
    EXPECT_TRUE(wnd.results.empty()) << base.toStdString();
    EXPECT_FALSE(HasLastUpdate()) << base.toStdString();
    EXPECT_TRUE(TempFiles().isEmpty()) << base.toStdString();
  }
  // The override counts only for 127.0.0.1.
  setenv("VORLIX_TEST_UPDATE", "https://example.org/|/tmp/ca.pem", 1);
  EXPECT_EQ(platform::net::SiteBaseUrl(), QStringLiteral("https://www.wirrowhal.com/"));
}

TEST_F(UpdateCheckTest, TheFrameRunsOneCheckAtATimeAsksAndOpensPages) {
  s_server->answers["/stall/vorlix/version.txt"] = {"", "", true};
  s_server->answers["/ok/vorlix/version.txt"] = {"HTTP/1.1 200 OK", "1.6"};
  std::vector<QString> opened;
  platform::shell::SetWebPageOpenerForTesting([&](const QString &url) {
    opened.push_back(url);
    return true;
  });
  std::vector<QString> boxes;
  // Every message box is answered with the value of answer, which is Yes here.
  int answer = platform::IDYES;
  fw::SetMessageBoxHook([&](HWND, const QString &text, const QString &, UINT) {
    boxes.push_back(text);
    return answer;
  });

  CMainFrame *frame = vorlix::test::OpenMainFrame(fw::SW_SHOW);
  ASSERT_NE(frame, nullptr);
  // A second command while the first answer stalls sends nothing.
  UseBase(Base("stall"));
  // The request count shows whether the second command sent anything.
  const int before = s_server->requests;
  frame->ExecuteCommand(ID_CHECK_FOR_UPDATES);
  ASSERT_TRUE(SpinUntil([&] { return s_server->requests == before + 1; }, 10000));
  frame->ExecuteCommand(ID_CHECK_FOR_UPDATES);
  // Waits half a second and expects no second request.
  EXPECT_FALSE(SpinUntil([&] { return s_server->requests > before + 1; }, 500));
  EXPECT_TRUE(frame->m_bUpdateBusy);
  // Destroying the frame aborts the stalled check and waits for it.
  vorlix::test::CloseMainFrame();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(TempFiles().isEmpty());

  // A newer version: the question with "1.6"; Yes opens the product page, the window stays.
  frame = vorlix::test::OpenMainFrame(fw::SW_SHOW);
  ASSERT_NE(frame, nullptr);
  UseBase(Base("ok"));
  frame->ExecuteCommand(ID_CHECK_FOR_UPDATES);
  // Waits up to 20 seconds for the worker's result to turn into the question box.
  ASSERT_TRUE(SpinUntil([&] { return !boxes.empty(); }, 20000));
  EXPECT_EQ(boxes[0], QStringLiteral("A new version of Vorlix (1.6) is available online.\nWould you like to download and install it now?"));
  ASSERT_EQ(opened.size(), 1u);
  // Answering Yes opens the product page under the same base.
  EXPECT_EQ(opened[0], Base("ok") + "vorlix/");
  EXPECT_TRUE(frame->isVisible());

  // Web links.
  opened.clear();
  frame->ExecuteCommand(ID_HELP_TOPICS);
  frame->ExecuteCommand(ID_HOME_PAGE);
  frame->ExecuteCommand(ID_CONTACT_DEVELOPER);
  // Expected in command order: help tutorials, home page, contact page.
  const std::vector<QString> pages{Base("ok") + "vorlix/tutorials/", Base("ok"), Base("ok") + "contact/"};
  EXPECT_EQ(opened, pages);
  vorlix::test::CloseMainFrame();
  fw::SetMessageBoxHook(nullptr);
  platform::shell::SetWebPageOpenerForTesting(nullptr);
}

}  // namespace
