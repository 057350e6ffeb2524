#pragma once
// The application object of the framework: one per process (the program's derives from it and is
// a static object). Run() creates the Qt application, calls InitInstance, runs the event loop when
// it returned TRUE, then calls ExitInstance. It is also the last command target of the routing and
// holds the document template, the recent-file list and the main window.
//
// User-interface thread only.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/winmsg.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace fw {

class DocTemplate;
class Document;
class FrameWnd;

// Show commands for the first frame.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// Toolkit attributes the framework's windows rely on; the program's run sets them before it makes
// the Qt application, and so does every other process that shows the framework's windows. A
// widget that gets an X window of its own (a dialog whose id is read to make it transient for its
// owner) never hands X windows to its siblings: the toolkit would otherwise give every child of
// the dialog's owner one (a frame's panes, menu bar and status bar), and a pane with an X window
// of its own that floats and docks again moves that one window between the window manager and the
// frame, where the manager, letting go of it, can put it back on the root as a second window.
void SetToolkitAttributes();

// Shows a top-level widget the way a show command asks.
void ShowWindow(class ::QWidget *w, int cmdShow);

// The command line, one parameter at a time. A parameter that starts with "/" or "-" is a switch
// (passed without that character, bFlag TRUE). The base records the first file name and nothing
// else; what it records is never carried out.
class CommandLineInfo {
 public:
  virtual ~CommandLineInfo() = default;
  virtual void ParseParam(const QString &param, BOOL bFlag, BOOL bLast);
  enum ShellCommand { FileNew, FileOpen, FileNothing };
  ShellCommand m_nShellCommand = FileNew;
  QString m_strFileName;
};

// Where the framework keeps its own per-user values (the recent-file list). The program backs it
// with its options store; the default keeps them in memory.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  virtual QString GetString(const QString &section, const QString &entry, const QString &def) = 0;
  virtual bool WriteString(const QString &section, const QString &entry, const QString &value) = 0;
  virtual bool DeleteValue(const QString &section, const QString &entry) = 0;
};

// Recent files, newest first, at most `size` entries (1..16). Stored under "Recent File List" as
// "File1", "File2", ...
class RecentFileList {
 public:
  static constexpr const char *kSection = "Recent File List";
  explicit RecentFileList(int size) : m_size(size) {}
  int GetSize() const { return m_size; }
  int GetCount() const { return int(m_files.size()); }
  const QString &operator[](int i) const { return m_files[size_t(i)]; }
  // Moves or adds the path to the top (an equal path, compared exactly, is moved, not doubled).
  void Add(const QString &path);
  void Remove(int index);
  void ReadList(ProfileStore &store);
  void WriteList(ProfileStore &store) const;
  // Shows the list in the menu holding pCmdUI's item (id ID_FILE_MRU_FILE1): the item becomes the
  // first entry and the others are inserted after it with ids ID_FILE_MRU_FILE1 + i; with an
  // empty list the item keeps its resource text and is disabled.
  void UpdateMenu(CCmdUI *pCmdUI) const;

 private:
  int m_size;
  std::vector<QString> m_files;
};

class WinApp : public CmdTarget {
 public:
  WinApp();
  ~WinApp() override;
  WinApp(const WinApp &) = delete;
  WinApp &operator=(const WinApp &) = delete;

  // The whole run: Qt application, InitInstance, event loop, ExitInstance. Returns the exit code.
  // The event loop runs only when InitInstance returned TRUE and the main window still exists (a
  // close request during start-up ends the run normally).
  int Run(int argc, char **argv);
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  // Idle processing: the event loop calls it with 0 once it went idle after handling something;
  // code that needs command states and status panes refreshed at once calls it itself (a count
  // <= 0). The base runs the main window's idle update (status panes, toolbars of the frame, its
  // panes and dialogs, their update handlers) and updates the toolbars of the other visible
  // windows for counts <= 0, and returns FALSE (no more idle work wanted).
  virtual BOOL OnIdle(long count);

  void ParseCommandLine(CommandLineInfo &info);
  // Arguments after the program's name, as given (before Qt took its own).
  const QStringList &Arguments() const { return m_args; }
  void SetArguments(const QStringList &args) { m_args = args; }

  void SetRegistryKey(const QString &company) { m_strRegistryKey = company; }
  const QString &GetRegistryKey() const { return m_strRegistryKey; }
  // Loads the recent-file list with room for `maxMRU` entries (no list when 0).
  void LoadStdProfileSettings(UINT maxMRU);
  void SetProfileStore(ProfileStore *store);  // not owned; nullptr = in memory
  ProfileStore &GetProfileStore();

  void AddDocTemplate(DocTemplate *tmpl);  // takes ownership
  DocTemplate *GetDocTemplate() const { return m_pDocTemplate.get(); }
  // Opens a document by path through the template. nullptr on failure.
  virtual Document *OpenDocumentFile(const QString &path);
  void OnFileNew();
  void OnAppExit();
  void OnOpenRecentFile(UINT id);
  void AddToRecentFileList(const QString &path);
  void OnUpdateRecentFileMenu(CCmdUI *pCmdUI);

  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) override;

  // True while Run is inside InitInstance: start-up code may still hold the main window on its
  // stack, and the program's own event loop does not run yet (boxes run their own loops).
  bool IsStartingUp() const { return m_bStartingUp; }
  // A main window destroyed during start-up is kept as an object (hidden, detached) until
  // InitInstance has returned, then deleted by Run: code below a box that start-up opened goes
  // on with a live object. The window must no longer be m_pMainWnd.
  void DeleteAfterStartUp(QObject *window);

  FrameWnd *m_pMainWnd = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::unique_ptr<RecentFileList> m_pRecentFileList;

 protected:
  QString m_strRegistryKey;
  QStringList m_args;

 private:
  std::unique_ptr<DocTemplate> m_pDocTemplate;
  ProfileStore *m_pStore = nullptr;
  std::unique_ptr<ProfileStore> m_memoryStore;
  bool m_bStartingUp = false;
  std::vector<QPointer<QObject>> m_closedAtStartUp;
};

WinApp *AfxGetApp();
FrameWnd *AfxGetMainWnd();

// The window a message box or dialog belongs to: the top-level window of `owner` (the main window
// when null), or, while a modal dialog runs above that window, the innermost such dialog (the
// window the user deals with). Null when there is neither. The window may be hidden or minimised:
// ExecModal shows a box for it alone until it is back.
QWidget *GetSafeOwner(QWidget *owner = nullptr);
// Makes `window` (a dialog or box not yet shown) belong to `owner` as the window manager sees it
// (transient for it, so it is stacked above it and hides and shows with it) and keeps it above
// other windows when its owner is kept above them (always on top): a box must never open behind
// the window it belongs to.
void PlaceAboveOwner(QWidget *window, QWidget *owner);
// Brings one of the program's shown top-level windows to the front and asks the window manager to
// give it the input: the window itself, or, while a modal dialog runs above it, that dialog (the
// manager hands the input of a window with a modal dialog to the dialog anyway). Never waits for
// the manager: should the window not be active half a second later (the manager was still mapping
// it), it asks once more then. Repeated calls meanwhile add no further request.
void RequestForeground(QWidget *window);

}  // namespace fw
