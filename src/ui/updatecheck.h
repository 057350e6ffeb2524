#pragma once
// The update check's worker and its pure parts: reading the published version text, comparing it
// with the program's own version and packing it for WM_UPDATE_RESULT.
//
// The worker touches no window: it downloads the version text over https into a private temporary
// file (removed on every path), writes "LastUpdate" and posts WM_UPDATE_RESULT to the main window.
#include "platform/base/messaging.h"
#include "platform/base/wintypes.h"

#include <QString>

#include <atomic>
#include <cstddef>

constexpr UINT WM_UPDATE_RESULT = platform::WM_USER + 0x1A3;

constexpr UINT ID_HELP_TOPICS = 33020;
constexpr UINT ID_CONTACT_DEVELOPER = 33021;
constexpr UINT ID_HOME_PAGE = 33022;
constexpr UINT ID_CHECK_FOR_UPDATES = 33023;
constexpr UINT IDS_LATEST_VERSION = 34200;  // "You are using the latest version of Vorlix."
constexpr UINT IDS_NEW_VERSION = 34201;     // "A new version of Vorlix (%d.%d) is available online. ..."

// Site pages, below the one base address of platform::net.
inline constexpr const char *kVersionTextPath = "vorlix/version.txt";
inline constexpr const char *kProductPagePath = "vorlix/";
inline constexpr const char *kTutorialsPagePath = "vorlix/tutorials/";
inline constexpr const char *kHomePagePath = "";
inline constexpr const char *kContactPagePath = "contact/";

// Reads up to the first 31 bytes of `text` (n bytes) as major, minor, build, revision. False for a
// text that does not start (after blanks) with number "." number: an error page, HTML or an empty
// answer is no version at all.
bool ParseVersionText(const char *text, std::size_t n, int version[4]);
// True when the version is above 1.5.0.0.
bool IsNewerVersion(const int version[4]);
// major << 24 | minor << 16 | build << 8 | revision, each cut to its low 8 bits.
LPARAM PackVersion(const int version[4]);
// The question for a newer version: the first two "%d" of the string replaced by major and minor
// as text (the string comes from a language file, so it is never used as a format).
QString NewVersionText(const QString &pattern, LPARAM packed);

struct UpdateCheckContext {
  HWND mainWnd = nullptr;
  const std::atomic<bool> *abort = nullptr;  // set when the frame goes
};
// The worker's body: 0 when it posted a result (or had nothing to post), 1 on a failure before the
// comparison. reportUpToDate 1 posts an up-to-date result too.
UINT UpdateCheckThreadProc(UINT reportUpToDate, const UpdateCheckContext &context);
