/*
 * A Preferences page for automatic file naming and recording output: the folder, the name pattern,
 * the frame rate, the quality and the save-as rule. The free helper functions convert between
 * stored values and list indices, and OnInitDialog and Apply use them in both directions. Each
 * combo box is filled and read only when its control exists. Every edit or selection enables the
 * parent's Apply button. The folder browser enables it only when a folder is chosen.
 */
#include "ui/pageexport.h"

#include "app/vorlixapp.h"
#include "platform/base/resstrings.h"
#include "platform/framework/filedialog.h"
#include "util/windowhelpers.h"

namespace {

constexpr UINT IDC_FOLDER = 1244;
constexpr UINT IDC_BROWSE = 1245;
constexpr UINT IDC_NAME = 1247;
constexpr UINT IDC_FPS = 1019;
constexpr UINT IDC_QUALITY = 1023;
constexpr UINT IDC_SAVEAS = 1249;
constexpr UINT IDS_BROWSE_TITLE = 34401;
constexpr UINT IDS_QUALITY_LOW = 34114;  // then Medium, High
constexpr UINT IDS_SAVEAS_ALWAYS = 34120;  // then "only when changed", "never"
constexpr int kFpsCount = 9;
constexpr int kFpsDefaultIndex = 5;  // 30 frames per second
constexpr int kMaxPath = 260;

}  // namespace

// Returns the first entry of theApp.m_nFpsList that is at least the given rate. A rate larger than
// every entry maps to the last index, 8.
int FpsIndexForRate(UINT fps) {
  for (int i = 0; i < kFpsCount; ++i)
    if (UINT(theApp.m_nFpsList[i]) >= fps) return i;
  return kFpsCount - 1;
}

UINT FpsRateForIndex(int index) {
  // No selection (-1) or any index outside 0..8 falls back to index 5.
  if (index < 0 || index >= kFpsCount) index = kFpsDefaultIndex;
  return UINT(theApp.m_nFpsList[index]);
}

UINT QualityForIndex(int index) {
  // A list without a selection (only from a stored value outside 0..2) stores Medium: an
  // out-of-range quality would pair high video with low audio in the recorder.
  return index >= 0 && index <= 2 ? UINT(index) : UINT(REC_QUALITY_MEDIUM);
}

int SaveAsIndexForFlags(DWORD flags) {
  // If both bits are set, the "always" choice wins.
  if (flags & OPT_SAVEAS_ALWAYS) return 0;
  if (flags & OPT_SAVEAS_NEVER) return 2;
  return 1;
}

DWORD FlagsForSaveAsIndex(DWORD flags, int index) {
  // Both save-as bits are cleared first and other flags are kept. Index 1, or any index other than
  // 0 and 2 (such as -1), leaves both clear.
  flags &= ~(OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER);
  if (index == 0) flags |= OPT_SAVEAS_ALWAYS;
  if (index == 2) flags |= OPT_SAVEAS_NEVER;
  return flags;
}

void CPageExport::DoDataExchange() {
  DDX_Control(IDC_FPS, m_cbFps);
  DDX_Control(IDC_QUALITY, m_cbQuality);
  DDX_Control(IDC_SAVEAS, m_cbSaveAs);
}

BOOL CPageExport::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetDlgItemText(IDC_FOLDER, theApp.m_strAutoDir);
  if (auto *name = GetDlgItemAs<fw::ComboBox>(IDC_NAME)) {
    name->ResetContent();
    for (const char *pattern : theApp.m_pszNamePatterns) name->AddString(QString::fromUtf8(pattern));
    name->SetWindowText(theApp.m_strAutoName);
  }
  if (m_cbFps) {
    m_cbFps->ResetContent();
    for (int i = 0; i < kFpsCount; ++i) m_cbFps->AddString(QString::number(UINT(theApp.m_nFpsList[i])));
    m_cbFps->SetCurSel(FpsIndexForRate(theApp.m_nRecFPS));
  }
  if (m_cbQuality) {
    m_cbQuality->ResetContent();
    for (UINT i = 0; i < 3; ++i) m_cbQuality->AddString(platform::LoadResString(IDS_QUALITY_LOW + i));
    m_cbQuality->SetCurSel(int(theApp.m_nRecQuality));  // a value outside 0..2 leaves no selection
  }
  if (m_cbSaveAs) {
    m_cbSaveAs->ResetContent();
    for (UINT i = 0; i < 3; ++i) m_cbSaveAs->AddString(platform::LoadResString(IDS_SAVEAS_ALWAYS + i));
    m_cbSaveAs->SetCurSel(SaveAsIndexForFlags(theApp.m_nFlags));
  }
  return TRUE;
}

BOOL CPageExport::OnCommand(UINT id, UINT code) {
  if (code == fw::CBN_SELCHANGE || code == fw::CBN_EDITCHANGE || code == fw::EN_CHANGE) {
    EnableParentApply(this, TRUE);
  } else if (code == fw::BN_CLICKED) {
    // The browse button marks the page changed only after a folder is picked (see OnBrowse). Every
    // other button marks it at once.
    if (id == IDC_BROWSE)
      OnBrowse();
    else
      EnableParentApply(this, TRUE);
  }
  return CSettingsPage::OnCommand(id, code);
}

void CPageExport::OnBrowse() {
  // The start folder is cut to 259 characters, one less than kMaxPath.
  const QString start = GetDlgItemText(IDC_FOLDER).left(kMaxPath - 1);
  fw::BROWSEINFO bi;
  bi.hwndOwner = this;
  bi.lpszTitle = platform::LoadResString(IDS_BROWSE_TITLE);
  bi.ulFlags = fw::BIF_RETURNONLYFSDIRS | fw::BIF_STATUSTEXT | fw::BIF_NEWDIALOGSTYLE;
  bi.lpfn = &BrowseFolderCallback;
  // The callback gets a pointer to the local start string. It stays valid because BrowseForFolder
  // returns before start goes out of scope.
  bi.lParam = reinterpret_cast<LPARAM>(&start);
  const QString chosen = fw::BrowseForFolder(bi);
  // An empty result leaves the folder field and Apply state unchanged.
  if (chosen.isEmpty()) return;
  SetDlgItemText(IDC_FOLDER, chosen);
  EnableParentApply(this, TRUE);
}

void CPageExport::Apply() {
  if (!HasControls()) return;
  theApp.m_strAutoDir = GetDlgItemText(IDC_FOLDER);
  if (auto *name = GetDlgItemAs<fw::ComboBox>(IDC_NAME)) theApp.m_strAutoName = name->GetWindowText();
  // A list without a selection stores the rate at index 5 rather than leaving the previous rate.
  if (m_cbFps) theApp.m_nRecFPS = FpsRateForIndex(m_cbFps->GetCurSel());
  if (m_cbQuality) theApp.m_nRecQuality = QualityForIndex(m_cbQuality->GetCurSel());
  if (m_cbSaveAs) theApp.m_nFlags = FlagsForSaveAsIndex(theApp.m_nFlags, m_cbSaveAs->GetCurSel());
}
