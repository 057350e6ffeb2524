// The application object's start-up, shutdown and application commands (About, Open, recent
// files) and the language files. The options themselves load and save in settings.cpp.
#include "app/vorlixapp.h"

#include "app/customcommandlineinfo.h"
#include "app/resource.h"
#include "app/taskdialogex.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/displaycheck.h"
#include "platform/framework/doctemplate.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/icons.h"
#include "platform/framework/instance.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/resources.h"
#include "platform/framework/shutdownsignals.h"
#include "platform/registry/registry.h"
#include "ui/mainfrm.h"

#include <QFileDialog>
#include <QMenu>

#include <memory>

namespace {

// The receiving end of the hand-over; lives from the main window's creation to the end of the run.
std::unique_ptr<fw::InstanceServer> g_instanceServer;
// Held from the start's first check to the end of the process (see step 4).
fw::InstanceLock g_instanceLock;

constexpr const char *kAboutLink = "https://vorlix.example.org/";

// The framework's own values (the recent-file list) live in subkeys of the options key.
class RegistryProfileStore : public fw::ProfileStore {
 public:
  QString GetString(const QString &section, const QString &entry, const QString &def) override {
    platform::registry::Key key;
    if (platform::registry::Key::Open(KeyPath(section), platform::registry::Access::Read, &key) != 0) return def;
    QString value;
    return key.QueryString(entry, &value) == 0 ? value : def;
  }
  bool WriteString(const QString &section, const QString &entry, const QString &value) override {
    platform::registry::Key key;
    if (platform::registry::Key::Create(KeyPath(section), &key) != 0) return false;
    return key.SetString(entry, value) == 0 && key.Close() == 0;
  }
  bool DeleteValue(const QString &section, const QString &entry) override {
    platform::registry::Key key;
    if (platform::registry::Key::Open(KeyPath(section), platform::registry::Access::ReadWrite, &key) != 0)
      return false;
    return key.DeleteValue(entry) == 0 && key.Close() == 0;
  }

 private:
  static QString KeyPath(const QString &section) {
    return platform::registry::kOptionsKey + QLatin1Char('\\') + section;
  }
};

RegistryProfileStore g_profileStore;

}  // namespace

bool CVorlixApp::OnCmdMsg(UINT id, fw::CmdCode code, CCmdUI *pCmdUI) {
  using fw::CmdCode;
  switch (id) {
    case ID_APP_ABOUT:
      if (code == CmdCode::Update) return false;
      if (code == CmdCode::Command) OnAppAbout();
      return true;
    case ID_FILE_OPEN:
      if (code == CmdCode::Update) {
        OnUpdateFileOpen(pCmdUI);
        return true;
      }
      if (code == CmdCode::Command) OnFileOpen();
      return true;
    case ID_FILE_MRU_FILE1:
      if (code == CmdCode::Update) {
        OnUpdateRecentFileMenu(pCmdUI);
        return true;
      }
      break;
    default: break;
  }
  return fw::WinApp::OnCmdMsg(id, code, pCmdUI);
}

BOOL CVorlixApp::InitInstance() {
  // 2. The command line.
  CCustomCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);

  // 3. What the program needs from the display.
  if (!(cmdInfo.m_nFlags & CMDLINE_NOCHECKVER)) {
    const QStringList missing = fw::MissingDisplayFeatures();
    if (!missing.isEmpty()) {
      fw::MessageBox(nullptr,
                     QStringLiteral("This program requires an X11 display with the MIT-SHM, XFIXES, RANDR and "
                                    "XInputExtension 2.2 extensions. Missing: %1.")
                         .arg(missing.join(QStringLiteral(", "))),
                     platform::AppName(), platform::MB_OK | platform::MB_ICONWARNING);
      return FALSE;
    }
  }

  // 4. A running instance takes the switches over; this process ends. The instance lock decides
  // who is first when several start at once; the others hand over to it once it listens.
  if (!(cmdInfo.m_nFlags & CMDLINE_NOCHECKRUN)) {
    const auto result = fw::HandOverOrTakeLock(QString::fromLatin1(kMainWndClass), &g_instanceLock, cmdInfo.m_nFlags,
                                               (cmdInfo.m_nFlags & CMDLINE_WAIT) != 0, kHandOverTimeoutMs);
    if (result != fw::HandOverResult::NoInstance) return FALSE;
  }

  // 5.
  if (cmdInfo.m_nFlags & CMDLINE_EXIT) return FALSE;

  // 6-8. Our media layer starts its work queue on first use; nothing to start here.

  // 9-11. Device lists first, so that the stored device indices can be checked against them.
  EnumAudioDevices(m_arrLoopbackDevices, eRender);
  EnumAudioDevices(m_arrMicrophoneDevices, eCapture);
  m_webcams.Enumerate();
  LoadSettings();

  // 13-14. With the title "Vorlix" the framework's values go below the options key.
  SetRegistryKey(QStringLiteral("Wirrowhal"));
  SetProfileStore(&g_profileStore);
  LoadStdProfileSettings(m_nMaxMRU);

  // 15.
  AddDocTemplate(new fw::SingleDocTemplate(
      IDR_MAINFRAME, [] { return new CVorlixDoc; }, [] { return new CMainFrame; }, [] { return new CVorlixView; }));

  // 16-17. The first, empty document creates the frame and the view, hidden.
  m_nCmdShow = fw::SW_HIDE;
  if (!OnCmdMsg(ID_FILE_NEW, fw::CmdCode::Command, nullptr)) OnFileNew();
  auto *frame = dynamic_cast<CMainFrame *>(m_pMainWnd);
  if (!frame) return FALSE;
  g_instanceServer = std::make_unique<fw::InstanceServer>([](DWORD word) {
    if (fw::FrameWnd *main = theApp.m_pMainWnd) main->SendMessage(WM_REMOTE_COMMAND, word, 0);
  });
  // Every word without the exit or record switch shows the window: such requests waiting together
  // are one showing.
  g_instanceServer->SetFoldable([](DWORD word) { return (word & (CMDLINE_EXIT | CMDLINE_RECORD)) == 0; });
  if (!g_instanceServer->Listen(QString::fromLatin1(kMainWndClass)))
    qWarning("cannot listen for other instances on %s", qPrintable(fw::InstanceSocketPath(kMainWndClass)));
  // From here on a logout (SIGTERM), a lost terminal (SIGHUP) or Ctrl+C closes the program as
  // "-exit" does: a recording is stopped and its file finished, the options saved.
  fw::InstallShutdownSignals(frame, [](int) {
    if (fw::FrameWnd *main = theApp.m_pMainWnd) main->SendMessage(WM_REMOTE_COMMAND, CMDLINE_EXIT, 0);
  });

  // 18.
  if (!LoadLanguageSetting())
    fw::MessageBox(frame->GetSafeHwnd(), platform::LoadResString(IDS_LANGFILE_FAILED), QString(),
                   platform::MB_ICONERROR);
  // A box runs the event loop: a close request (a signal, -exit) may have closed the main window
  // meanwhile. It then has saved the options already; the program ends here, normally.
  if (m_pMainWnd != frame) return FALSE;

  // 19. (The hotkey error dialog may run here.)
  const bool startHidden = (cmdInfo.m_nFlags & CMDLINE_STARTUP) != 0;
  frame->InitLayout();
  frame->ApplySettings(startHidden ? TRUE : FALSE);
  if (m_pMainWnd != frame) return FALSE;

  // 20.
  if (!startHidden) {
    const DWORD both = OPT_REMEMBERWINDOW | OPT_MAXIMIZED;
    fw::ShowWindow(frame, (m_nFlags & both) == both ? fw::SW_SHOWMAXIMIZED : fw::SW_SHOWNORMAL);
    frame->EnsureMinSize();
  }

  // 21.
  frame->DragAcceptFiles(true);
  return TRUE;
}

int CVorlixApp::ExitInstance() {
  g_instanceServer.reset();
  fw::DestroyCursor(m_hBlankCursor);  // while the GUI that made its picture still exists
  m_hBlankCursor = nullptr;
  return fw::WinApp::ExitInstance();
}

void CVorlixApp::OnAppAbout() {
  CTaskDialogEx dlg;
  dlg.SetWindowTitle(platform::LoadResString(IDS_ABOUT_TITLE));
  dlg.SetMainInstruction(QStringLiteral("Vorlix v1.5 (64-bit) - Oct 17 2019"));
  dlg.SetContent(QStringLiteral("A screen recorder for the Linux desktop. Visit <a href=\"%1\">the Vorlix home page</a>.")
                     .arg(QString::fromLatin1(kAboutLink)));
  dlg.EnableHyperlinks(true);
  dlg.SetMainIcon(fw::LoadIconImage(fw::IDI_APP));
  dlg.SetWidth(370);
  dlg.DoModal(m_pMainWnd);
}

void CVorlixApp::OnFileOpen() {
  const QString filter = QStringLiteral("MP4 (*.mp4);;%1 (*)").arg(platform::LoadResString(AFX_IDS_ALLFILTER));
  QFileDialog dlg(m_pMainWnd, QString(), m_strCurDir, filter);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setDefaultSuffix(QStringLiteral("mp4"));
  fw::FitFileDialogColumns(dlg);
  // A Save As waiting for the recording being finished does not open over this dialog: it runs
  // once the dialog is cancelled (or the same file chosen); another file opened drops it.
  CVorlixDoc::WaitingCommandHold hold(m_pMainWnd ? m_pMainWnd->GetActiveDocument() : nullptr);
  if (fw::ExecModal(dlg, fw::GetSafeOwner(m_pMainWnd)) != QDialog::Accepted) return;
  const QStringList files = dlg.selectedFiles();
  if (!files.isEmpty()) OpenDocumentFile(files.front());
}

void CVorlixApp::OnUpdateFileOpen(CCmdUI *pCmdUI) { pCmdUI->Enable(!m_bSaving); }

void CVorlixApp::OnUpdateRecentFileMenu(CCmdUI *pCmdUI) {
  fw::WinApp::OnUpdateRecentFileMenu(pCmdUI);
  if (!m_bSaving) return;
  // While saving, the recent-file entries that follow this item are disabled too, up to the first
  // item of another command.
  pCmdUI->Enable(FALSE);
  auto *menu = qobject_cast<QMenu *>(pCmdUI->m_pContainer);
  if (!menu || !pCmdUI->m_pAction) return;
  const QList<QAction *> actions = menu->actions();
  for (qsizetype i = actions.indexOf(pCmdUI->m_pAction) + 1; i > 0 && i < actions.size(); ++i) {
    const UINT id = actions[i]->property("fw_id").toUInt();
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_LAST) break;
    actions[i]->setEnabled(false);
  }
}

void CVorlixApp::RemoveFromRecentFiles(const QString &path) {
  if (!m_pRecentFileList) return;
  for (int i = 0; i < m_pRecentFileList->GetCount(); ++i) {
    if ((*m_pRecentFileList)[i].compare(path, Qt::CaseInsensitive) == 0) {
      m_pRecentFileList->Remove(i);
      return;
    }
  }
}

// ---- Language files ----------------------------------------------------------------------------

namespace {

// A language name is a file's base name in the lang folder: no folders, no way out of it.
bool IsPlainLanguageName(const QString &name) {
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
         name != QLatin1String("..") && !name.contains(QChar(0));
}

}  // namespace

BOOL CVorlixApp::LoadLanguageSetting() {
  using namespace platform::registry;
  Key key;
  if (Key::Open(kOptionsKey, Access::Read, &key) != 0) return TRUE;
  // Up to 259 characters and the terminating zero, as UTF-16 code units.
  char16_t buffer[260] = {};
  DWORD type = REG_NONE;
  DWORD cb = sizeof(buffer);
  const LSTATUS status = key.QueryValue(QStringLiteral("LangFile"), &type, buffer, &cb);
  const bool usable = status == 0 && (type == REG_SZ || type == REG_EXPAND_SZ) && cb % 2 == 0 && cb > 3 &&
                      buffer[cb / 2 - 1] == 0 && buffer[0] != 0;
  if (!usable) return TRUE;
  return LoadLanguageFile(QString::fromUtf16(buffer));
}

BOOL CVorlixApp::LoadLanguageFile(const QString &name) {
  BOOL result = TRUE;
  QString loaded;
  bool installed = false;
  if (!name.isEmpty()) {
    QString error;
    const QString path = GetModuleFolder() + QStringLiteral("lang/") + name + QStringLiteral(".xml");
    if (IsPlainLanguageName(name) && fw::ResourceManager::InstallLanguageFile(path, &error)) {
      loaded = name;
      installed = true;
    } else {
      if (!error.isEmpty()) qWarning("language file: %s", qPrintable(error));
      result = FALSE;
    }
  }
  if (!installed) fw::ResourceManager::InstallBuiltIn();
  m_strPendingLangFile = loaded;
  m_strLangFile = loaded;
  if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainWnd)) {
    frame->ReloadLanguage();
    frame->UpdateTitle();
  }
  return result;
}
