#include "document/savedialog.h"

#include "platform/shell/fileops.h"

CSaveDialog::CSaveDialog(const QString &initialFileName)
    : fw::FileDialog(FALSE, QStringLiteral("mp4"), initialFileName,
                     fw::OFN_OVERWRITEPROMPT | fw::OFN_HIDEREADONLY | fw::OFN_NOREADONLYRETURN | fw::OFN_EXPLORER) {
  m_strFilter = QStringLiteral("MP4|*.mp4||");
  m_strFilter.replace(QLatin1Char('|'), QChar(0));
  m_ofn.lpstrFilter = m_strFilter;
}

BOOL CSaveDialog::OnInitDialog() {
  fw::FileDialog::OnInitDialog();
  m_strFolder = m_ofn.lpstrInitialDir;
  return TRUE;
}

BOOL CSaveDialog::OnFileNameOK() {
  if (platform::shell::IsReadOnlyFile(GetPathName())) return TRUE;
  m_strFolder = GetFolderPath();
  return FALSE;
}
