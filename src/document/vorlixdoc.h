#pragma once
// CVorlixDoc: the current recording as a document, that is the path of an MP4 file (or none).
// Nothing is ever read from or written to the file as document data. Saving either moves the file
// to the chosen name or, when the view has trim points, copies the marked range on a worker thread
// through the media copier into a temporary file beside the target ("<name>_TMP.<ext>", created
// exclusively), which then replaces the target in one rename. Progress goes to the main window as
// WM_SAVE_PROGRESS: 0 started, 1 percent (lParam), then 2 saved or 3 failed.
//
// A stopped recording is the document at once, while the recorder still finishes its file (makes
// it a regular MP4 on a thread of its own): the document is then "being finished". The view plays
// nothing yet; Save and Save As wait for the file (the command runs once it is finished, posted
// to the main window, with a busy pointer meanwhile); Discard calls the finishing off (the main
// window's ConfirmDiscard); opening another file or a new document drops a waiting command, and a
// question or the Open dialog holds it back while it is up (WaitingCommandHold). The Save As
// dialog belongs to the document it was opened for: it closes, saving nothing, when another
// document takes that one's place (fw::DocumentWatch).
//
// Thread rules: everything runs on the user-interface thread except DoSaveVideo, the worker's
// body. The worker reads the trim points, paths and window handle, writes m_strSaveError and the
// temporary name, and clears theApp.m_bSaving before its last message; the user-interface thread
// touches those members only before starting the worker and after message 2 or 3 (or after
// AbortSave joined it).
#include "platform/framework/document.h"
#include "platform/framework/winmsg.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class CMediaCopier;

// Posted by the save worker to the main window (never sent).
constexpr UINT WM_SAVE_PROGRESS = platform::WM_APP + 0x20;

// Commands of the document.
constexpr UINT ID_SHOW_IN_EXPLORER = 36205;
constexpr UINT ID_DISCARD_VIDEO = 32977;

class CVorlixDoc : public fw::Document {
 public:
  CVorlixDoc();
  ~CVorlixDoc() override;

  BOOL OnNewDocument() override;
  // Refuses a path that does not exist (message 35802); otherwise takes it as the document path.
  BOOL OnOpenDocument(const QString &path) override;
  BOOL DoSave(const QString *name) override;
  BOOL OnSaveDocument(const QString &name) override;

  void OnFileSave();
  void OnFileSaveAs();

  // The recording at the document's path is still being finished by the recorder.
  bool IsBeingFinished() const { return m_bBeingFinished; }
  // The main window: the recorder finished the document's recording, which now lies at `path`
  // (another place when it was saved again elsewhere; empty when it could be kept nowhere, which
  // leaves an empty document). The view opens it and a command that waited for it runs.
  void RecordingFinished(const QString &path);
  // Forgets a command waiting for the file (a later command took its place).
  void DropWaitingCommand();
  // While the user answers a question about the document (Discard, Exit) or picks a file to open,
  // a command waiting for the file holds back instead of opening its dialog over that one: it runs
  // when the last hold ends, once the file is finished and while the document is still this one.
  // Whoever decides otherwise (Yes, No, another file opened) drops it first.
  class WaitingCommandHold {
   public:
    explicit WaitingCommandHold(fw::Document *doc);
    ~WaitingCommandHold();
    WaitingCommandHold(const WaitingCommandHold &) = delete;
    WaitingCommandHold &operator=(const WaitingCommandHold &) = delete;

   private:
    fw::DocumentWatch m_watch;  // the object: the count is the object's, whichever file it holds
    bool m_bHeld = false;
  };
  // The command waiting for the file; 0 when none.
  UINT WaitingCommand() const { return m_nCommandAfterFinish; }
  void OnShowInExplorer();
  void OnUpdateFileCommand(CCmdUI *pCmdUI);

  static unsigned SaveThreadProc(CVorlixDoc *doc);
  unsigned DoSaveVideo();
  static void SaveProgressCallback(UINT percent, std::uintptr_t window);
  // After WM_SAVE_PROGRESS 2 or 3: joins the worker, forgets the save and empties the document's
  // path (so that opening the target, which may be the same file, opens it afresh).
  void ClearSaveState();
  // Ends a running save at once (the program is closing): the copy stops, the worker is joined and
  // the temporary file deleted; the target and the recording are left as they were.
  void AbortSave();

  // Members of the trimmed save, meaningful while theApp.m_bSaving is 1 and until ClearSaveState.
  QString m_strSourcePath;  // the recording copied from
  QString m_strTargetPath;  // the name chosen (possibly the recording itself)
  LONGLONG m_llTrimStart = 0;  // 100 ns; 0 = from the beginning
  LONGLONG m_llTrimEnd = 0;    // 100 ns; 0 = to the end
  std::thread m_hSaveThread;
  QString m_strSaveError;   // text of a failed save; empty = none or no text
  HWND m_hWndNotify = nullptr;
  QString m_strTempPath;    // the worker's temporary file; empty when none was made

  // Answers the overwrite question asked again when the name finally written differs from the
  // one the dialog confirmed (tests replace it): TRUE = replace.
  static BOOL ConfirmReplace(const QString &path);

 private:
  // Save or Save As given while the file is being finished: runs once it is.
  void WaitForFinishedFile(UINT command);
  void SetBusyPointer(bool busy);

  // Runs the waiting command now (from the message loop) when nothing holds it and the file is
  // finished.
  void RunWaitingCommandWhenDue();

  bool m_bBeingFinished = false;
  UINT m_nCommandAfterFinish = 0;
  int m_nWaitingHolds = 0;  // WaitingCommandHold objects alive on this object
  bool m_bBusyPointer = false;  // our override cursor is set

  std::mutex m_copierLock;        // guards m_pCopier and m_bAbort between worker and AbortSave
  CMediaCopier *m_pCopier = nullptr;
  bool m_bAbort = false;
};
