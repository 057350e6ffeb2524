#include "platform/framework/winapp.h"

#include "platform/framework/doctemplate.h"
#include "platform/framework/dpi.h"
#include "platform/framework/document.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/syscolors.h"
#include "platform/screen/toplevel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <map>
#include <optional>

namespace fw {

namespace {

WinApp *g_app = nullptr;

class MemoryStore : public ProfileStore {
 public:
  QString GetString(const QString &section, const QString &entry, const QString &def) override {
    auto it = m_values.find(section + QLatin1Char('\\') + entry);
    return it == m_values.end() ? def : it->second;
  }
  bool WriteString(const QString &section, const QString &entry, const QString &value) override {
    m_values[section + QLatin1Char('\\') + entry] = value;
    return true;
  }
  bool DeleteValue(const QString &section, const QString &entry) override {
    return m_values.erase(section + QLatin1Char('\\') + entry) > 0;
  }

 private:
  std::map<QString, QString> m_values;
};

// End-to-end tests drive the whole program: with VORLIX_TEST_MESSAGEBOX_LOG set, message boxes are
// appended to that file ("caption<TAB>text" lines) and answered with the cautious choice.
void InstallMessageBoxLogForTesting() {
  const QString log = qEnvironmentVariable("VORLIX_TEST_MESSAGEBOX_LOG");
  if (log.isEmpty()) return;
  SetMessageBoxHook([log](HWND, const QString &text, const QString &caption, UINT type) {
    QFile f(log);
    if (f.open(QIODevice::Append | QIODevice::Text)) f.write((caption + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
    switch (type & 0xF) {
      case platform::MB_YESNO: return platform::IDNO;
      case platform::MB_YESNOCANCEL:
      case platform::MB_OKCANCEL: return platform::IDCANCEL;
      default: return platform::IDOK;
    }
  });
}

}  // namespace

WinApp *AfxGetApp() { return g_app; }
FrameWnd *AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

QWidget *GetSafeOwner(QWidget *owner) {
  QWidget *top = owner ? owner->window() : static_cast<QWidget *>(AfxGetMainWnd());
  // A modal run blocks its owner (and the owner's owner): what the user deals with, and what a new
  // box must stand above, is the innermost modal dialog.
  if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
    QWidget *modalTop = modal->window();
    if (modalTop != top) top = modalTop;
  }
  return top;
}

void PlaceAboveOwner(QWidget *window, QWidget *owner) {
  if (!window || !owner) return;
  owner = owner->window();
  if (owner == window) return;
  bool ownerAbove = owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (auto *frame = dynamic_cast<FrameWnd *>(owner)) ownerAbove = frame->IsTopmost();
  // Before the window exists natively: a changed flag on a shown window would hide it.
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != ownerAbove)
    window->setWindowFlag(Qt::WindowStaysOnTopHint, ownerAbove);
  window->winId();
  owner->winId();
  if (window->windowHandle() && owner->windowHandle()) window->windowHandle()->setTransientParent(owner->windowHandle());
}

namespace {

constexpr int kForegroundRetryMs = 500;
constexpr const char *kForegroundRetryProperty = "fw_foregroundRetry";

// Raises the window and asks for its input (or its modal dialog's); true when it has it already.
bool AskForeground(QWidget *window) {
  QWidget *target = GetSafeOwner(window);
  if (!target || !target->isVisible()) target = window;
  window->raise();
  if (target != window) target->raise();
  const auto id = platform::screen::XWindow(target->winId());
  if (platform::screen::GetActiveWindow() == id) return true;
  // A request with no wait: the manager answers by changing the active window later.
  return platform::screen::ActivateWindow(id, 0);
}

}  // namespace

void RequestForeground(QWidget *window) {
  if (!window) return;
  window = window->window();
  if (!window->isVisible() || AskForeground(window)) return;
  if (window->property(kForegroundRetryProperty).toBool()) return;
  window->setProperty(kForegroundRetryProperty, true);
  QTimer::singleShot(kForegroundRetryMs, window, [window] {
    window->setProperty(kForegroundRetryProperty, false);
    if (window->isVisible()) AskForeground(window);
  });
}

void ShowWindow(QWidget *w, int cmdShow) {
  if (!w) return;
  switch (cmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE: w->showNormal(); break;
    default:
      if (w->isMinimized()) w->showNormal();
      else w->show();
      break;
  }
}

// ---- CommandLineInfo -------------------------------------------------------------------------

void CommandLineInfo::ParseParam(const QString &param, BOOL bFlag, BOOL) {
  if (!bFlag && m_strFileName.isEmpty()) {
    m_strFileName = param;
    m_nShellCommand = FileOpen;
  }
}

// ---- RecentFileList --------------------------------------------------------------------------

void RecentFileList::Add(const QString &path) {
  if (path.isEmpty() || m_size <= 0) return;
  for (size_t i = 0; i < m_files.size(); ++i) {
    if (m_files[i] == path) {
      m_files.erase(m_files.begin() + long(i));
      break;
    }
  }
  m_files.insert(m_files.begin(), path);
  if (int(m_files.size()) > m_size) m_files.resize(size_t(m_size));
}

void RecentFileList::Remove(int index) {
  if (index >= 0 && index < GetCount()) m_files.erase(m_files.begin() + index);
}

void RecentFileList::ReadList(ProfileStore &store) {
  m_files.clear();
  for (int i = 0; i < m_size; ++i) {
    const QString v = store.GetString(QString::fromLatin1(kSection), QStringLiteral("File%1").arg(i + 1), QString());
    if (!v.isEmpty()) m_files.push_back(v);
  }
}

void RecentFileList::WriteList(ProfileStore &store) const {
  for (int i = 0; i < m_size; ++i) {
    const QString entry = QStringLiteral("File%1").arg(i + 1);
    if (i < GetCount()) store.WriteString(QString::fromLatin1(kSection), entry, m_files[size_t(i)]);
    else store.DeleteValue(QString::fromLatin1(kSection), entry);
  }
}

void RecentFileList::UpdateMenu(CCmdUI *pCmdUI) const {
  QAction *first = pCmdUI->m_pAction;
  auto *menu = qobject_cast<QMenu *>(pCmdUI->m_pContainer);
  if (!first || !menu) {
    pCmdUI->Enable(GetCount() > 0);
    return;
  }
  // Drop the entries shown last time (they follow the first item).
  for (QAction *a : menu->actions()) {
    const UINT id = a->property("fw_id").toUInt();
    if (a != first && a->property("fw_mru").toBool() && id > ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
      menu->removeAction(a);
      a->deleteLater();
    }
  }
  if (GetCount() == 0) {
    first->setText(first->property("fw_text").toString());
    first->setEnabled(false);
    return;
  }
  const QString home = QDir::homePath();
  auto label = [&](int i) {
    QString shown = QDir::toNativeSeparators(m_files[size_t(i)]);
    if (shown.startsWith(home + QLatin1Char('/'))) shown = QLatin1Char('~') + shown.mid(home.size());
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(shown) : QStringLiteral("1&0 %1").arg(shown);
  };
  first->setText(label(0));
  first->setEnabled(true);
  first->setToolTip(m_files[0]);
  QAction *before = nullptr;
  const auto actions = menu->actions();
  const int at = int(actions.indexOf(first));
  if (at + 1 < actions.size()) before = actions[at + 1];
  auto *frame = AfxGetMainWnd();
  for (int i = 1; i < GetCount(); ++i) {
    auto *a = new QAction(label(i), menu);
    const UINT id = ID_FILE_MRU_FILE1 + UINT(i);
    a->setProperty("fw_id", id);
    a->setProperty("fw_mru", true);
    a->setToolTip(m_files[size_t(i)]);
    if (frame) QObject::connect(a, &QAction::triggered, frame, [frame, id] { frame->OnCommandFromUI(id); });
    menu->insertAction(before, a);
  }
}

void SetToolkitAttributes() { QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings); }

// ---- WinApp ----------------------------------------------------------------------------------

WinApp::WinApp() {
  g_app = this;
  OnCommand(ID_FILE_NEW, &WinApp::OnFileNew);
  OnCommand(ID_APP_EXIT, &WinApp::OnAppExit);
  OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &WinApp::OnOpenRecentFile);
  OnUpdateCommandUI(ID_FILE_MRU_FILE1, &WinApp::OnUpdateRecentFileMenu);
}

WinApp::~WinApp() {
  if (g_app == this) g_app = nullptr;
}

int WinApp::Run(int argc, char **argv) {
  m_args.clear();
  for (int i = 1; i < argc; ++i) m_args << QString::fromLocal8Bit(argv[i]);
  static int qtArgc = argc;
  // Widgets count screen pixels at the desktop's DPI (see DesktopDpiScope).
  std::optional<DesktopDpiScope> dpi(std::in_place);
  SetToolkitAttributes();
  QApplication app(qtArgc, argv);
  dpi.reset();
  InstallMessageSink();
  InstallMessageBoxLogForTesting();
  RefreshSystemColors();  // the desktop's colours and font now, and again on every theme change
  int code = 0;
  m_bStartingUp = true;
  const BOOL started = InitInstance();
  m_bStartingUp = false;
  // A main window closed during start-up (a signal or -exit while a box was open) goes now, as
  // the end of the event loop would have deleted it.
  for (QPointer<QObject> &closed : m_closedAtStartUp) delete closed.data();
  m_closedAtStartUp.clear();
  // Without a main window there is nothing to run: a start-up that went on after its main window
  // was closed ends here, normally.
  if (started && m_pMainWnd) code = QApplication::exec();
  const int exitCode = ExitInstance();
  if (m_pMainWnd) {
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
  }
  m_pDocTemplate.reset();
  RemoveMessageSink();
  return code != 0 ? code : exitCode;
}

void WinApp::DeleteAfterStartUp(QObject *window) {
  if (window) m_closedAtStartUp.emplace_back(window);
}

int WinApp::ExitInstance() {
  if (m_pRecentFileList) m_pRecentFileList->WriteList(GetProfileStore());
  return 0;
}

BOOL WinApp::OnIdle(long count) {
  // Count 0 comes from the event loop going idle; a negative count asks for the update now (after
  // a seek, a language reload). Both refresh every command item of the main window.
  if (count > 0 || !m_pMainWnd || m_pMainWnd->IsDestroying()) return FALSE;
  m_pMainWnd->OnIdleUpdateCmdUI();
  // Bars of windows outside the frame (a dialog owned by nobody) route through the frame as well.
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top == m_pMainWnd || !top->isVisible() || m_pMainWnd->isAncestorOf(top)) continue;
    for (ToolBar *bar : top->findChildren<ToolBar *>())
      if (bar->isVisible()) bar->UpdateCmdUI(m_pMainWnd);
  }
  return FALSE;
}

void WinApp::ParseCommandLine(CommandLineInfo &info) {
  for (int i = 0; i < m_args.size(); ++i) {
    const QString &p = m_args[i];
    const bool flag = p.startsWith(QLatin1Char('/')) || p.startsWith(QLatin1Char('-'));
    info.ParseParam(flag ? p.mid(1) : p, flag, i + 1 == m_args.size());
  }
}

void WinApp::LoadStdProfileSettings(UINT maxMRU) {
  m_pRecentFileList.reset();
  if (maxMRU == 0) return;
  m_pRecentFileList = std::make_unique<RecentFileList>(int(std::min<UINT>(maxMRU, 16)));
  m_pRecentFileList->ReadList(GetProfileStore());
}

void WinApp::SetProfileStore(ProfileStore *store) { m_pStore = store; }

ProfileStore &WinApp::GetProfileStore() {
  if (m_pStore) return *m_pStore;
  if (!m_memoryStore) m_memoryStore = std::make_unique<MemoryStore>();
  return *m_memoryStore;
}

void WinApp::AddDocTemplate(DocTemplate *tmpl) { m_pDocTemplate.reset(tmpl); }

Document *WinApp::OpenDocumentFile(const QString &path) {
  if (!m_pDocTemplate) return nullptr;
  return m_pDocTemplate->OpenDocumentFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
}

void WinApp::OnFileNew() {
  if (m_pDocTemplate) m_pDocTemplate->OpenDocumentFile(QString(), TRUE);
}

void WinApp::OnAppExit() {
  if (m_pMainWnd) m_pMainWnd->OnClose();
}

void WinApp::OnOpenRecentFile(UINT id) {
  if (!m_pRecentFileList) return;
  const int index = int(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_pRecentFileList->GetCount()) return;
  const QString path = (*m_pRecentFileList)[index];
  if (!OpenDocumentFile(path)) m_pRecentFileList->Remove(index);
}

void WinApp::AddToRecentFileList(const QString &path) {
  if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

void WinApp::OnUpdateRecentFileMenu(CCmdUI *pCmdUI) {
  if (!m_pRecentFileList) {
    // No list: the item shows its resource text, disabled, like an empty list.
    RecentFileList(0).UpdateMenu(pCmdUI);
    pCmdUI->Enable(FALSE);
    return;
  }
  m_pRecentFileList->UpdateMenu(pCmdUI);
}

bool WinApp::OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) { return CmdTarget::OnCmdMsg(id, code, pCmdUI); }

}  // namespace fw
