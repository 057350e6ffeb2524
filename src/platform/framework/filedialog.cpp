#include "platform/framework/filedialog.h"

#include "platform/base/messaging.h"
#include "platform/framework/dpi.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/winapp.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace fw {
namespace {

FileDialogHook &FileHook() {
  static FileDialogHook hook;
  return hook;
}

FolderBrowserHook &FolderHook() {
  static FolderBrowserHook hook;
  return hook;
}

// One pattern as a Linux user expects it to match.
void AddPattern(QStringList *out, const QString &pattern) {
  if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) {
    out->append(QStringLiteral("*"));
    return;
  }
  for (const QString &p : {pattern, pattern.toLower(), pattern.toUpper()})
    if (!out->contains(p)) out->append(p);
}

}  // namespace

QStringList ConvertFileFilter(const QString &filter) {
  QString text = filter;
  text.replace(QChar(0), QLatin1Char('|'));
  const QStringList parts = text.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patternText = parts[i + 1].trimmed();
    if (description.isEmpty() && patternText.isEmpty()) break;  // the closing empty pair
    QStringList patterns;
    for (const QString &p : patternText.split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!p.trimmed().isEmpty()) AddPattern(&patterns, p.trimmed());
    if (patterns.isEmpty()) continue;
    if (patterns.contains(QStringLiteral("*"))) patterns = QStringList{QStringLiteral("*")};
    result << QStringLiteral("%1 (%2)").arg(description.isEmpty() ? patternText : description, patterns.join(QLatin1Char(' ')));
  }
  return result;
}

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
  FileDialogHook old = std::move(FileHook());
  FileHook() = std::move(hook);
  return old;
}

FolderBrowserHook SetFolderBrowserHook(FolderBrowserHook hook) {
  FolderBrowserHook old = std::move(FolderHook());
  FolderHook() = std::move(hook);
  return old;
}

FileDialog::FileDialog(BOOL bOpenFileDialog, const QString &defExt, const QString &fileName, DWORD flags,
                       const QString &filter, QWidget *parent)
    : m_open(bOpenFileDialog != FALSE), m_parent(parent) {
  m_ofn.Flags = flags;
  m_ofn.lpstrDefExt = defExt;
  m_ofn.lpstrFile = fileName;
  m_ofn.lpstrFilter = filter;
}

QString FileDialog::GetFileName() const { return QFileInfo(m_ofn.lpstrFile).fileName(); }

QString FileDialog::GetFolderPath() const {
  return m_dialog ? m_dialog->directory().absolutePath() : m_folder;
}

QString FileDialog::FinishPath(const QString &chosen) const {
  // A name typed without an extension gets the default one (an existing file opened as typed).
  if (m_ofn.lpstrDefExt.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
  if (m_open && QFile::exists(chosen)) return chosen;
  return chosen + QLatin1Char('.') + m_ofn.lpstrDefExt;
}

void FitFileDialogColumns(QFileDialog &dialog) {
  auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
  if (!tree || !tree->header()) return;
  QHeaderView *header = tree->header();
  // Without this the columns keep the widths of a stored or default state: at the dialog's
  // default size a file's size, type and date showed cut ("108…KiB", "MP…eo").
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // Room for the columns at their widest usual texts before any row is there.
  const QFontMetrics fm(tree->font());
  const int pad = fm.horizontalAdvance(QLatin1Char('M')) * 2;
  const int others = fm.horizontalAdvance(QStringLiteral("1023.9 KiB")) + fm.horizontalAdvance(QStringLiteral("MP4 Video")) +
                     fm.horizontalAdvance(QStringLiteral("31/12/2026 23:59:59")) + 3 * pad;
  const int name = fm.horizontalAdvance(QLatin1Char('x')) * 30 + pad;
  const int sidebar = ScaleX(180);  // the places list beside the view, as QFileDialog lays it out
  int width = others + name + sidebar;
  if (const QScreen *screen = dialog.screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
  if (dialog.width() < width) dialog.resize(width, dialog.height());
}

int FileDialog::DoModal() {
  // On the heap: a parent destroyed while the dialog runs takes the dialog along.
  m_closed = false;
  m_dialog = new QFileDialog(m_parent);
  QFileDialog &dialog = *m_dialog;
  const DWORD flags = m_ofn.Flags;
  dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (m_open)
    dialog.setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                       : (flags & OFN_FILEMUSTEXIST)  ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  else
    dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
  dialog.setWindowTitle(!m_ofn.lpstrTitle.isEmpty() ? m_ofn.lpstrTitle
                        : m_open                    ? QFileDialog::tr("Open")
                                                    : QFileDialog::tr("Save As"));
  const QStringList filters = ConvertFileFilter(m_ofn.lpstrFilter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = m_ofn.nFilterIndex >= 1 && m_ofn.nFilterIndex <= DWORD(filters.size()) ? int(m_ofn.nFilterIndex) - 1 : 0;
    dialog.selectNameFilter(filters[index]);
  }
  if (!m_ofn.lpstrDefExt.isEmpty() && !m_open) dialog.setDefaultSuffix(m_ofn.lpstrDefExt);
  const QFileInfo initial(m_ofn.lpstrFile);
  QString folder = m_ofn.lpstrInitialDir;
  if (folder.isEmpty() && m_ofn.lpstrFile.contains(QLatin1Char('/'))) folder = initial.absolutePath();
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  if (!m_ofn.lpstrFile.isEmpty()) dialog.selectFile(initial.fileName());
  FitFileDialogColumns(dialog);
  OnInitDialog();

  int result = platform::IDCANCEL;
  for (;;) {
    QStringList chosen;
    if (FileHook()) {
      const QString path = FileHook()(*this, dialog);
      if (!path.isEmpty()) {
        chosen << path;
        dialog.setDirectory(QFileInfo(path).absolutePath());  // where a user's choice leaves it
      }
    } else if (ExecModal(dialog, GetSafeOwner(m_parent)) == QDialog::Accepted && m_dialog) {
      chosen = dialog.selectedFiles();
    }
    // Closed meanwhile: a name accepted in the same moment (the overwrite box answered after the
    // close) counts for nothing.
    if (!m_dialog || m_closed || chosen.isEmpty()) break;
    for (QString &p : chosen) p = FinishPath(p);
    m_ofn.lpstrFile = chosen.first();
    m_paths = chosen;
    if (!filters.isEmpty()) m_ofn.nFilterIndex = DWORD(filters.indexOf(dialog.selectedNameFilter()) + 1);
    const BOOL again = OnFileNameOK();  // TRUE: the derived dialog refused the name, ask again
    if (m_closed) break;                 // closed while the derived dialog asked something
    if (again) continue;
    result = platform::IDOK;
    break;
  }
  if (m_dialog) {
    m_folder = m_dialog->directory().absolutePath();
    delete m_dialog.data();
  }
  return result;
}

void FileDialog::Close() {
  if (!m_dialog) return;
  m_closed = true;
  m_dialog->reject();
}

QString BrowseForFolder(const BROWSEINFO &info) {
  // On the heap: an owner destroyed while the browser runs takes the browser along.
  QPointer<QFileDialog> dialog = new QFileDialog(info.hwndOwner, info.lpszTitle);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  QFileDialog *browser = dialog.data();
  if (info.lpfn) {
    info.lpfn(browser, 1 /* BFFM_INITIALIZED */, 0, info.lParam);
    const BROWSEINFO copy = info;
    const auto selected = [browser, copy](const QString &path) {
      const QString p = path;
      copy.lpfn(browser, 2 /* BFFM_SELCHANGED */, reinterpret_cast<LPARAM>(&p), copy.lParam);
    };
    QObject::connect(browser, &QFileDialog::currentChanged, browser, selected);
    QObject::connect(browser, &QFileDialog::directoryEntered, browser, selected);
  }
  QString chosen;
  if (FolderHook()) {
    chosen = FolderHook()(*browser);
    if (!chosen.isEmpty() && info.lpfn) {
      const QString p = chosen;
      info.lpfn(browser, 2 /* BFFM_SELCHANGED */, reinterpret_cast<LPARAM>(&p), info.lParam);
    }
  } else if (ExecModal(*dialog, GetSafeOwner(info.hwndOwner)) == QDialog::Accepted && dialog) {
    chosen = dialog->selectedFiles().value(0);
  }
  delete dialog.data();
  return chosen;
}

}  // namespace fw
