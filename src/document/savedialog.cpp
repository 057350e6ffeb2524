#include "document/savedialog.h"

#include "platform/framework/messagebox.h"
#include "platform/shell/fileops.h"

#include <QFileInfo>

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
  // Names do not end in dots or spaces (as on the system the program comes from): "clip. ." typed
  // is "clip", so the default extension makes it "clip.mp4", not "clip. ..mp4".
  QString path = GetPathName();
  const QString ext = QStringLiteral(".") + m_ofn.lpstrDefExt;
  if (path.endsWith(ext)) {
    QString stem = path.chopped(ext.size());
    bool trimmed = false;
    while (!stem.isEmpty() && (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))) &&
           !stem.endsWith(QLatin1Char('/'))) {
      stem.chop(1);
      trimmed = true;
    }
    if (trimmed && !stem.endsWith(QLatin1Char('/'))) {
      m_ofn.lpstrFile = stem + ext;
      // The dialog asked about the name as typed; the name that will be written is asked about.
      if (platform::shell::NameExists(m_ofn.lpstrFile) &&
          fw::AfxMessageBox(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(m_ofn.lpstrFile).fileName()),
                            platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
        return TRUE;
    }
  }
  if (platform::shell::IsReadOnlyFile(GetPathName())) return TRUE;
  // The accepted file's own folder: a whole path typed into the name field saves elsewhere than
  // the folder the dialog shows, and the next Save As belongs where the file went.
  m_strFolder = QFileInfo(GetPathName()).absolutePath();
  return FALSE;
}
