/*
 * Fetches an https address into a file, using a private QNetworkAccessManager and a local event
 * loop that runs until the reply finishes. Signal handlers on the reply vet each redirect and
 * stream chunks to the file. When an abort flag is given, another handler polls it every 20 ms.
 * Each handler records why it aborted, so the final result can tell an abort, a refused redirect
 * and a write error apart. TestOverride reads the environment on every call, so SiteBaseUrl and
 * the download agree on the test base.
 */
#include "platform/net/download.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace platform::net {
namespace {

constexpr const char *kSiteBase = "https://www.wirrowhal.com/";

struct TestSite {
  QString base;
  QString caFile;
};

// VORLIX_TEST_UPDATE, when it names an https base on 127.0.0.1; otherwise nothing.
TestSite TestOverride() {
  const QString v = QString::fromLocal8Bit(qgetenv("VORLIX_TEST_UPDATE"));
  if (v.isEmpty()) return {};
  // Splits at the first bar; with no bar the whole value is the base and no CA file is added.
  const int bar = v.indexOf(QLatin1Char('|'));
  QString base = bar < 0 ? v : v.left(bar);
  const QUrl url(base);
  // A base that does not parse, or any other host, makes the variable ignored, so the built-in
  // base stays in use.
  if (!url.isValid() || url.host() != QLatin1String("127.0.0.1")) return {};
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return {base, bar < 0 ? QString() : v.mid(bar + 1)};
}

bool IsHttps(const QUrl &url) { return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

}  // namespace

QString SiteBaseUrl() {
  const TestSite t = TestOverride();
  return t.base.isEmpty() ? QString::fromLatin1(kSiteBase) : t.base;
}

QString SiteUrl(const QString &path) { return SiteBaseUrl() + path; }

HRESULT URLDownloadToFile(const QString &address, const QString &path, const std::atomic<bool> *abort) {
  const QUrl url(address);
  if (!IsHttps(url)) return E_INVALIDARG;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return E_FAIL;

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  // The user-verified policy holds each redirect until the redirected handler emits
  // redirectAllowed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setTransferTimeout(kTransferTimeoutMs);
  request.setMaximumRedirectsAllowed(5);
  const TestSite test = TestOverride();
  if (!test.caFile.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(test.caFile, QSsl::Pem));
    request.setSslConfiguration(ssl);
  }

  QNetworkReply *reply = manager.get(request);
  bool refused = false;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &to) {
    if (IsHttps(to)) {
      emit reply->redirectAllowed();
    } else {
      refused = true;  // never downgrade to plain http (or anything else)
      reply->abort();
    }
  });
  bool writeFailed = false;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    const QByteArray chunk = reply->readAll();
    if (file.write(chunk) != chunk.size()) {
      writeFailed = true;
      reply->abort();
    }
  });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer poll;
  bool aborted = false;
  if (abort) {
    QObject::connect(&poll, &QTimer::timeout, reply, [&] {
      if (abort->load()) {
        aborted = true;
        reply->abort();
      }
    });
    poll.start(20);
  }
  // Skips the loop if the reply has already finished, because finished would not fire again to
  // quit it.
  if (!reply->isFinished()) loop.exec();
  poll.stop();

  // Data still unread when finished fired is written here.
  const QByteArray rest = reply->readAll();
  if (!rest.isEmpty() && file.write(rest) != rest.size()) writeFailed = true;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The status must lie in 200..299: 204 passes, 304 fails, and so does a missing status, which
  // reads as 0.
  const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !refused && !writeFailed;
  // Deleted before the manager leaves scope; the lambdas that capture locals by reference are
  // disconnected with it.
  delete reply;
  if (!file.flush()) return E_FAIL;
  file.close();
  // An abort outranks the HTTP outcome, but only after the flush has succeeded.
  if (aborted) return E_ABORT;
  return ok ? S_OK : E_FAIL;
}

}  // namespace platform::net
