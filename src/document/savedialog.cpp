#include "document/savedialog.h"

#include "platform/base/messaging.h"
#include "platform/shell/fileops.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {
SaveDialogHook &Hook() {
  static SaveDialogHook hook;
  return hook;
}
}  // namespace

SaveDialogHook SetSaveDialogHook(SaveDialogHook hook) { return std::exchange(Hook(), std::move(hook)); }

CSaveDialog::CSaveDialog(const QString &initialFileName) : m_strInitialFile(initialFileName) {
  m_strFilter = QStringLiteral("MP4|*.mp4||");
  m_strFilter.replace(QLatin1Char('|'), QChar(0));
}

BOOL CSaveDialog::OnInitDialog() {
  m_strFolder = m_strInitialDir;
  return TRUE;
}

BOOL CSaveDialog::OnFileNameOK(const QString &currentFolder) {
  m_strFolder = currentFolder;
  return FALSE;
}

BOOL CSaveDialog::Accept(const QString &path) {
  if (platform::shell::IsReadOnlyFile(path)) return FALSE;
  m_strPathName = path;
  return !OnFileNameOK(QFileInfo(path).absolutePath());
}

int CSaveDialog::DoModal(QWidget *parent) {
  OnInitDialog();
  if (Hook()) return Hook()(*this);

  QFileDialog dlg(parent);
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(QStringLiteral("mp4"));
  // The filter text's one type: "MP4" with the pattern "*.mp4".
  const QStringList parts = m_strFilter.split(QChar(0), Qt::SkipEmptyParts);
  if (parts.size() >= 2) dlg.setNameFilter(parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')'));
  const QFileInfo initial(m_strInitialFile);
  const QString dir = !m_strInitialDir.isEmpty() ? m_strInitialDir : initial.absolutePath();
  dlg.setDirectory(dir);
  dlg.selectFile(initial.fileName());
  for (;;) {
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return platform::IDCANCEL;
    const QString path = dlg.selectedFiles().first();
    // The overwrite question has been asked by the dialog itself; a read-only file is refused.
    if (platform::shell::IsReadOnlyFile(path)) {
      dlg.setDirectory(QFileInfo(path).absolutePath());
      continue;
    }
    m_strPathName = path;
    if (!OnFileNameOK(dlg.directory().absolutePath())) return platform::IDOK;
  }
}
