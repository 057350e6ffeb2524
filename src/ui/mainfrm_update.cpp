// CMainFrame: the update check and the web links.
#include "app/vorlixapp.h"
#include "platform/base/resstrings.h"
#include "platform/framework/messagebox.h"
#include "platform/net/download.h"
#include "platform/shell/webpage.h"
#include "ui/mainfrm.h"
#include "ui/updatecheck.h"

using namespace platform;

void CMainFrame::StartUpdateCheck() {
  // The flag, not the thread object, tells whether a worker still runs: it is cleared by the
  // worker itself as its last step.
  bool idle = false;
  if (!m_bUpdateBusy.compare_exchange_strong(idle, true)) return;
  if (m_updateThread.joinable()) m_updateThread.join();  // the previous worker has ended
  m_bUpdateAbort = false;
  UpdateCheckContext ctx;
  ctx.mainWnd = GetSafeHwnd();
  ctx.abort = &m_bUpdateAbort;
  try {
    m_updateThread = std::thread([this, ctx] {
      UpdateCheckThreadProc(1, ctx);
      m_bUpdateBusy = false;
    });
    m_hUpdateThread = &m_updateThread;
  } catch (const std::system_error &) {
    m_hUpdateThread = nullptr;
    m_bUpdateBusy = false;
  }
}

void CMainFrame::EndUpdateCheck() {
  m_bUpdateAbort = true;
  if (m_updateThread.joinable()) m_updateThread.join();
}

LRESULT CMainFrame::OnUpdateCheckResult(WPARAM wParam, LPARAM lParam) {
  if (!wParam) {
    fw::AfxMessageBox(LoadResString(IDS_LATEST_VERSION), MB_ICONINFORMATION);
    return 0;
  }
  const QString text = NewVersionText(LoadResString(IDS_NEW_VERSION), lParam);
  if (fw::AfxMessageBox(text, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
    // No installer is downloaded or started here: the product page offers the new version.
    shell::OpenWebPage(net::SiteUrl(QLatin1String(kProductPagePath)));
  }
  return 0;
}

void CMainFrame::OnHelpTopics() { shell::OpenWebPage(net::SiteUrl(QLatin1String(kTutorialsPagePath))); }
void CMainFrame::OnHomePage() { shell::OpenWebPage(net::SiteUrl(QLatin1String(kHomePagePath))); }
void CMainFrame::OnContactDeveloper() { shell::OpenWebPage(net::SiteUrl(QLatin1String(kContactPagePath))); }
