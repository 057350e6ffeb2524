/*
 * Implements the General preferences page. OnInitDialog fills the language list from the "lang"
 * folder beside the module, checks one box per option bit from kBoxes, and sets the recent-file
 * spin from the application. Apply writes the same state back. OnCommand marks the page dirty on
 * any edit, selection or click, except the link, which opens the language folder instead. Apply
 * only records the chosen language as pending, and it rebuilds the recent-file list only when its
 * length changed.
 */
#include "ui/pagegeneral.h"

#include "app/vorlixapp.h"
#include "platform/framework/contrast.h"
#include "platform/framework/syscolors.h"
#include "platform/shell/fileops.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr UINT IDC_LANGUAGE = 1120;
constexpr UINT IDC_LANGUAGE_LINK = 1121;
constexpr UINT IDC_RECENT_EDIT = 1031;
constexpr UINT IDC_RECENT_SPIN = 1300;
// Upper bound of the recent-file spin; Apply clamps to it as well, so a position of 40 is stored
// as 15.
constexpr int kMaxRecentFiles = 15;

// Pairs a check box id with the option bit it mirrors; OnInitDialog and Apply walk the same table,
// so a row added here is both shown and saved.
struct BoxBit {
  UINT id;
  DWORD bit;
};
constexpr BoxBit kBoxes[] = {{1122, OPT_AUTOSTART},     {1123, OPT_CHECKUPDATES}, {1124, OPT_TOPMOST},
                             {1125, OPT_REMEMBERWINDOW}, {1126, OPT_TRAYICON},     {1032, OPT_LIVEPREVIEW},
                             {1034, OPT_AUTOPLAY},       {1309, OPT_RECYCLEBIN}};

}  // namespace

QStringList ListLanguageFiles(const QString &folder) {
  QStringList names;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo &fi : entries) {
    const QString name = fi.fileName();
    // The length test skips a file named only ".xml", whose base name would be empty; "Fr.XML" is
    // skipped too, since the match is case-sensitive.
    if (!name.endsWith(QStringLiteral(".xml"), Qt::CaseSensitive) || name.size() <= 4) continue;
    // Drops the four characters of the extension: "Deutsch.xml" gives "Deutsch".
    names << name.left(name.size() - 4);
  }
  return names;
}

void ResizeRecentFileList(UINT size) {
  // The current list is written to the profile first, so LoadStdProfileSettings reads those
  // entries back at the new length.
  if (theApp.m_pRecentFileList) {
    theApp.m_pRecentFileList->WriteList(theApp.GetProfileStore());
    theApp.m_pRecentFileList.reset();
  }
  theApp.m_nMaxMRU = size;
  theApp.LoadStdProfileSettings(size);
}

void CPageGeneral::DoDataExchange() {
  DDX_Control(IDC_LANGUAGE, m_cbLanguage);
  DDX_Control(IDC_LANGUAGE_LINK, m_linkLanguages);
  DDX_Control(IDC_RECENT_EDIT, m_editRecentFiles);
  DDX_Control(IDC_RECENT_SPIN, m_spinRecentFiles);
}

BOOL CPageGeneral::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  if (m_linkLanguages) {
    m_linkLanguages->SetTipText(QString());
    m_linkLanguages->EnableShellOpen(false);
    // When the window text is pure black, the link gets a fixed grey; otherwise it uses the
    // system's grey-text colour, and ReadableOn may still replace either.
    QColor c = fw::GetSysColor(fw::COLOR_WINDOWTEXT) == 0 ? QColor(0x74, 0x74, 0x74)
                                                          : fw::SysColor(fw::COLOR_GRAYTEXT);
    // That grey reads on a white page; on a style's own face (dark, or light grey) the page's text
    // colour takes its place.
    const QPalette pal = m_linkLanguages->palette();
    c = fw::ReadableOn(c, pal.color(QPalette::Window), pal.color(QPalette::WindowText));
    m_linkLanguages->SetColors(c, c, c);
  }
  if (m_cbLanguage) {
    m_cbLanguage->ResetContent();
    for (const QString &name : ListLanguageFiles(GetModuleFolder() + QStringLiteral("lang"))) {
      const int i = m_cbLanguage->AddString(name);
      // Item data 1 marks an item backed by a file; Apply stores the text only for items whose
      // data is non-zero.
      m_cbLanguage->SetItemData(i, 1);
    }
    // Inserted after the files so it is always item 0, with data 0 meaning no language file.
    m_cbLanguage->InsertString(0, QStringLiteral("English (default)"));
    m_cbLanguage->SetItemData(0, 0);
    int sel = 0;
    if (!theApp.m_strLangFile.isEmpty()) {
      // A stored name that is no longer in the list leaves the default item selected.
      const int found = m_cbLanguage->FindStringExact(-1, theApp.m_strLangFile);
      if (found != fw::CB_ERR) sel = found;
    }
    m_cbLanguage->SetCurSel(sel);
  }
  const DWORD flags = theApp.m_nFlags;
  for (const BoxBit &b : kBoxes) CheckDlgButton(b.id, (flags & b.bit) ? fw::BST_CHECKED : fw::BST_UNCHECKED);
  if (m_spinRecentFiles) {
    m_spinRecentFiles->SetRange32(0, kMaxRecentFiles);
    m_spinRecentFiles->SetPos32(int(theApp.m_nMaxMRU));
  }
  return TRUE;
}

BOOL CPageGeneral::OnCommand(UINT id, UINT code) {
  if (code == fw::CBN_SELCHANGE || code == fw::EN_CHANGE) {
    EnableParentApply(this, TRUE);
  } else if (code == fw::BN_CLICKED) {
    // The link's click opens the folder and, unlike every other button, does not enable Apply.
    if (id == IDC_LANGUAGE_LINK)
      platform::shell::OpenFolder(GetModuleFolder() + QStringLiteral("lang"));
    else
      EnableParentApply(this, TRUE);
  }
  return CSettingsPage::OnCommand(id, code);
}

void CPageGeneral::Apply() {
  if (!HasControls()) return;
  // Cleared first, so that the default item or no selection at all requests no language file.
  theApp.m_strPendingLangFile.clear();
  if (m_cbLanguage) {
    const int sel = m_cbLanguage->GetCurSel();
    if (sel != fw::CB_ERR && m_cbLanguage->GetItemData(sel) != 0)
      theApp.m_strPendingLangFile = m_cbLanguage->GetLBText(sel);
  }
  DWORD flags = theApp.m_nFlags;
  for (const BoxBit &b : kBoxes) flags = SetOptionBit(flags, b.bit, IsDlgButtonChecked(b.id) == fw::BST_CHECKED);
  theApp.m_nFlags = flags;
  if (m_spinRecentFiles) {
    // Clamped because the edit beside the spin can hold a value outside 0..15.
    const int n = std::clamp(m_spinRecentFiles->GetPos32(), 0, kMaxRecentFiles);
    if (UINT(n) != theApp.m_nMaxMRU) ResizeRecentFileList(UINT(n));
  }
}
