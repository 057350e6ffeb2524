#pragma once
// Downloads over HTTPS to a file, for the update check.
//
// Only https addresses are fetched; a redirect is followed only to another https address; an
// answer that is not 2xx, a transfer that stalls for 30 s, a bad certificate or an abort fails.
// The download runs on the calling thread with an event loop of its own, so call it from a worker
// thread (never the UI thread: it blocks until done).
//
// The maker's web site has one base address, here and nowhere else; every page of it is a path
// below it. VORLIX_TEST_UPDATE="<https base>|<CA file>" replaces the base and trusts the CA file
// (PEM) besides the system's ones, but only for a base on 127.0.0.1 (tests).
#include "platform/base/hresult.h"

#include <QString>

#include <atomic>

namespace platform::net {

constexpr int kTransferTimeoutMs = 30000;

// The site's base address, ending in '/'.
QString SiteBaseUrl();
// An address below the base: SiteUrl("vorlix/version.txt").
QString SiteUrl(const QString &path);

// Writes the body into `path` (created or truncated). S_OK on a 2xx answer; E_INVALIDARG for an
// address that is not https; E_ABORT when *abort became true; E_FAIL otherwise. The file keeps
// what arrived on failure; its owner removes it.
HRESULT URLDownloadToFile(const QString &url, const QString &path, const std::atomic<bool> *abort = nullptr);

}  // namespace platform::net
