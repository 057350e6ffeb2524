// The main frame's side of saving and discarding: the discard question and what each answer does
// to the file (the freedesktop trash included), the save progress in view, status bar and taskbar,
// failed saves, and device changes that take the chosen microphone away.
#include "app/options.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/taskdialog.h"
#include "platform/framework/winapp.h"
#include "platform/framework/winmsg.h"
#include "platform/shell/taskbar.h"
#include "support/eventloop.h"
#include "support/runtool.h"
#include "support/testenv.h"
#include "ui/mainframe_setup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using vorlix::test::RunTool;
using vorlix::test::SpinUntil;

namespace {

// FrameSaveTest fixture: each test gets its own directory, hooks that record message-box texts and
// answer task dialogs with answer, and a hidden main frame; TearDown removes the hooks, clears the
// saving flag, closes the frame and puts back the option flags saved in SetUp.
class FrameSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    // The static counter names the directories frame1, frame2 and so on, so files left by an
    // earlier test in the same process never share a path with a later one.
    static int n = 0;
    dir = QString::fromStdString(vorlix::test::TestHome()) + QStringLiteral("/frame%1").arg(++n);
    QDir().mkpath(dir);
    // Every message box is answered IDOK and only its text is kept, so a test checks what was said
    // by reading boxes.
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT) {
      boxes << text;
      return platform::IDOK;
    });
    // The hook records each question as "title | instruction" and checks that it offers Yes, No
    // and Cancel with a warning icon; a test that needs real, visible questions removes this hook
    // first.
    fw::SetTaskDialogHook([this](fw::TaskDialog &d) {
      questions << d.GetWindowTitle() + " | " + d.GetMainInstruction();
      EXPECT_EQ(d.GetCommonButtons(), fw::TDCBF_YES_BUTTON | fw::TDCBF_NO_BUTTON | fw::TDCBF_CANCEL_BUTTON);
      EXPECT_TRUE(d.HasWarningIcon());
      return answer;
    });
    // Tests change m_nFlags freely; the copy taken here is the base they build on and what
    // TearDown restores.
    savedFlags = theApp.m_nFlags;
    // The trash test reads theApp.m_pRecentFileList.
    theApp.LoadStdProfileSettings(4);
    frame = vorlix::test::OpenMainFrame(fw::SW_HIDE);
    ASSERT_NE(frame, nullptr);
  }
  // m_bSaving is cleared here too, so a test that stops between setting and clearing it cannot
  // leave ConfirmDiscard refusing in later tests.
  void TearDown() override {
    fw::SetMessageBoxHook({});
    fw::SetTaskDialogHook({});
    theApp.m_bSaving = FALSE;
    if (frame) vorlix::test::CloseMainFrame();
    theApp.m_nFlags = savedFlags;
  }
  // MakeRecording writes a small file and opens it as the active document, returning its full
  // path; the checks are non-fatal, so a failed write still returns the path and the caller's own
  // checks report the failure.
  QString MakeRecording(const QString &name) {
    const QString path = dir + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("recording");
    f.close();
    EXPECT_NE(theApp.OpenDocumentFile(path), nullptr);
    return path;
  }
  // An empty path means a new, unsaved document, which the tests read as "the old document was
  // discarded".
  QString Current() { return frame->GetActiveDocument()->GetPathName(); }

  QString dir;
  CMainFrame *frame = nullptr;
  QStringList boxes, questions;
  int answer = platform::IDCANCEL;
  DWORD savedFlags = 0;
};

// Each row fixes the kind of question (exit or discard), the answer and the state of the file,
// then checks the return value, the single question, the file and the document; "discard, cancel",
// for example, must return FALSE and leave both the file and the open document in place.
TEST_F(FrameSaveTest, DiscardAndExitAnswersDecideTheFileAndTheDocument) {
  struct Case {
    const char *name;
    BOOL exit;
    int answer;
    bool recycle;
    bool deletedBefore;
    BOOL result;
    bool fileStays;
    bool newDocument;
  };
  const Case cases[] = {
      {"discard, yes", FALSE, platform::IDYES, false, false, TRUE, false, true},
      {"discard, yes, already gone", FALSE, platform::IDYES, false, true, TRUE, false, true},
      {"discard, no", FALSE, platform::IDNO, false, false, TRUE, true, true},
      {"discard, cancel", FALSE, platform::IDCANCEL, false, false, FALSE, true, false},
      {"exit, yes", TRUE, platform::IDYES, false, false, TRUE, false, false},
      {"exit, no", TRUE, platform::IDNO, false, false, TRUE, true, false},
      {"exit, cancel", TRUE, platform::IDCANCEL, false, false, FALSE, true, false},
  };
  // i gives each case its own file, rec1.mp4 to rec7.mp4, so no case sees a file that an earlier
  // case deleted.
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeRecording(QStringLiteral("rec%1.mp4").arg(++i));
    if (c.deletedBefore) QFile::remove(path);
    // Every row clears the trash option, so Yes deletes the file outright; the move to the trash
    // is covered by the next test.
    theApp.m_nFlags = c.recycle ? (savedFlags | OPT_RECYCLEBIN) : (savedFlags & ~OPT_RECYCLEBIN);
    boxes.clear();
    questions.clear();
    answer = c.answer;
    EXPECT_EQ(frame->ConfirmDiscard(c.exit), c.result);
    // Exactly one question per case; only its title depends on exit.
    EXPECT_EQ(questions, QStringList{(c.exit ? "Exit Vorlix" : "Discard Video") + QString(" | Remove the source video file?")});
    // No box even in "already gone": deleting a file that no longer exists is not reported.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    EXPECT_EQ(QFile::exists(path), c.fileStays);
    EXPECT_EQ(Current().isEmpty(), c.newDocument);
  }
  // Nothing open: discard starts a new document and exit goes, both without a question.
  theApp.OnFileNew();
  questions.clear();
  EXPECT_TRUE(frame->ConfirmDiscard(FALSE));
  EXPECT_TRUE(frame->ConfirmDiscard(TRUE));
  EXPECT_TRUE(questions.isEmpty());
  // While a save runs: refused with the wait message.
  theApp.m_bSaving = TRUE;
  EXPECT_FALSE(frame->ConfirmDiscard(TRUE));
  EXPECT_EQ(boxes, QStringList{"Please wait until the saving process is finished!"});
  theApp.m_bSaving = FALSE;
}

// XDG_DATA_HOME points at a directory that does not exist yet, so the discard must create
// Trash/files and Trash/info itself.
TEST_F(FrameSaveTest, YesWithTheTrashOptionMovesTheFileIntoAFreshTrash) {
  const QString data = dir + "/data";  // no Trash folder yet
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.toUtf8());
  const QString path = MakeRecording("trash me.mp4");
  theApp.m_nFlags = savedFlags | OPT_RECYCLEBIN;
  answer = platform::IDYES;
  frame->ExecuteCommand(ID_DISCARD_VIDEO);
  // The variable is restored before any assertion, because the ASSERT below could otherwise leave
  // the test early with it changed.
  qputenv("XDG_DATA_HOME", savedData);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
  EXPECT_FALSE(QFile::exists(path));
  // The file keeps its name inside Trash/files, and its .trashinfo begins with the [Trash Info]
  // header and holds a Path= key.
  EXPECT_TRUE(QFile::exists(data + "/Trash/files/trash me.mp4"));
  QFile info(data + "/Trash/info/trash me.mp4.trashinfo");
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(info.readAll());
  EXPECT_TRUE(text.startsWith("[Trash Info]")) << text.toStdString();
  EXPECT_TRUE(text.contains("Path=")) << text.toStdString();
  // The discarded path must not remain among the recent files.
  for (int i = 0; i < theApp.m_pRecentFileList->GetCount(); ++i) EXPECT_NE((*theApp.m_pRecentFileList)[i], path);
  EXPECT_TRUE(Current().isEmpty());
}

// As the checks below show, wParam 0 puts the view in STATE_SAVING at 0%, wParam 1 carries the
// percent in lParam, and wParam 3 ends the save with the document's error text.
TEST_F(FrameSaveTest, ProgressShowsInViewStatusBarAndTaskbar) {
  MakeRecording("saving.mp4");
  auto *doc = dynamic_cast<CVorlixDoc *>(frame->GetActiveDocument());
  auto *view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
  const HWND hwnd = frame->GetSafeHwnd();
  fw::StatusBar *status = frame->GetStatusBar();
  // The pane index is looked up once and used for the visibility checks at the start and at the
  // end.
  const int pane = status->CommandToIndex(ID_INDICATOR_PROGRESS);
  frame->SendMessage(WM_SAVE_PROGRESS, 0, 0);
  EXPECT_EQ(view->m_nState, CVorlixView::STATE_SAVING);
  EXPECT_EQ(view->m_strStatus, "0%");
  EXPECT_EQ(doc->GetTitle(), "0%");
  EXPECT_TRUE(status->IsPaneVisible(pane));
  EXPECT_EQ(platform::shell::GetProgress(hwnd).state, platform::shell::TBPF_NORMAL);
  frame->SendMessage(WM_SAVE_PROGRESS, 1, 42);
  EXPECT_EQ(view->m_strStatus, "42%");
  EXPECT_EQ(frame->GetProgress()->value(), 42);
  // Worked case: lParam 150 gives "100%" in the view and the title and 100 on the bar, while the
  // taskbar keeps the raw 150.
  frame->SendMessage(WM_SAVE_PROGRESS, 1, 150);
  EXPECT_EQ(view->m_strStatus, "100%");
  EXPECT_EQ(doc->GetTitle(), "100%");
  EXPECT_EQ(platform::shell::GetProgress(hwnd).completed, 150u) << "the taskbar gets the value as it comes";
  EXPECT_EQ(frame->GetProgress()->value(), 100) << "the bar shows a value past its end as full";

  // A failure: its text once (none when empty), then an empty document, bars off.
  for (const QString &error : {QString("Failed in call to IMFSinkWriter::WriteSample"), QString()}) {
    boxes.clear();
    // The frame reads m_strSaveError when the failure arrives; the second round runs on a document
    // the first round already emptied, so a repeated failure must still turn everything off.
    doc->m_strSaveError = error;
    frame->SendMessage(WM_SAVE_PROGRESS, 3, 0);
    EXPECT_EQ(boxes, error.isEmpty() ? QStringList() : QStringList{error});
    EXPECT_TRUE(Current().isEmpty());
    EXPECT_TRUE(view->m_strStatus.isEmpty());
    EXPECT_FALSE(status->IsPaneVisible(pane));
    EXPECT_EQ(platform::shell::GetProgress(hwnd).state, platform::shell::TBPF_NOPROGRESS);
  }
}

TEST_F(FrameSaveTest, ASourceLoadedAndUnloadedReachesTheFrameAndTheChoiceFallsBack) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no PulseAudio (run through ./test.sh)";
  // Matches on a substring of the name, so any list entry whose name contains the source's
  // description counts.
  auto hasDocMic = [] {
    for (const auto &d : theApp.m_arrMicrophoneDevices)
      if (d.strName.contains("DocMic")) return true;
    return false;
  };
  // The server's notice alone makes the frame read the lists again: no message is sent here.
  const QString module = RunTool("pactl", {"load-module", "module-null-source", "source_name=vorlix_doc_mic", "description=DocMic"});
  // pactl prints the new module's index; empty output means the source was not loaded and nothing
  // below could pass.
  ASSERT_FALSE(module.isEmpty());
  ASSERT_TRUE(SpinUntil(hasDocMic, 10000)) << "no device notice";
  // Choosing the last list entry makes the removal of that device the case under test; afterwards
  // the choice must fall back to -1.
  theApp.m_nMicrophoneId = int(theApp.m_arrMicrophoneDevices.size()) - 1;
  RunTool("pactl", {"unload-module", module});
  EXPECT_TRUE(SpinUntil([&] { return !hasDocMic(); }, 10000));
  EXPECT_EQ(theApp.m_nMicrophoneId, -1);
}

}  // namespace

namespace {

// The program's exit and discard questions on the screen now.
int OpenQuestions() {
  // Counts only visible top-level widgets with that object name, so a dialog that is closed but
  // not yet deleted is not counted.
  int n = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("taskdialog") && w->isVisible()) ++n;
  return n;
}

}  // namespace

// Exit from the tray menu twice: one question. Record from the tray while it is open: the
// question (about the clip shown until then) is withdrawn, the program goes on recording and the
// clip stays.
TEST_F(FrameSaveTest, TheExitQuestionIsAskedOnceAndARecordingWithdrawsIt) {
  // With the hook removed, real modal questions open and run their own nested event loops, which
  // the timer below drives.
  fw::SetTaskDialogHook({});
  theApp.m_nFlags = (savedFlags | OPT_COUNTDOWN) & ~(OPT_PLAYSOUND | OPT_WEBCAM | OPT_HIGHLIGHTAREA | OPT_TRAYICON);
  const QString path = MakeRecording(QStringLiteral("asked.mp4"));
  int shownAfterSecondExit = -1, shownAfterRecord = -1;
  bool secondExitReturned = false, firstExitReturned = false;
  // step moves from 0 (waiting for the first question) to 1 (second Exit queued), 2 (recording
  // asked for) and 3 (recording running and the question gone).
  int step = 0;
  // The 20 ms poll keeps firing inside the questions' nested loops, which is where the test has to
  // act.
  QTimer poll;
  QElapsedTimer since;
  since.start();
  auto rejectAll = [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("taskdialog") && w->isVisible()) static_cast<QDialog *>(w)->reject();
  };
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The questions' loops nest inside the test's wait: the deadline is kept here.
    if (since.elapsed() > 20000) {
      // After 20 s every open question is rejected, so the nested loops return and the outer wait
      // can end.
      rejectAll();
      return;
    }
    if (step == 0 && OpenQuestions() == 1) {
      step = 1;
      // From the loop, as the tray menu's command comes: a second Exit.
      QMetaObject::invokeMethod(qApp, [&] {
        frame->OnCommandFromUI(ID_APP_EXIT);
        secondExitReturned = true;
      }, Qt::QueuedConnection);
    } else if (step == 1 && secondExitReturned) {
      step = 2;
      // Read only after the second Exit has returned: a count of 1 means it opened no question of
      // its own.
      shownAfterSecondExit = OpenQuestions();
      QMetaObject::invokeMethod(qApp, [&] { frame->OnRecordStop(); }, Qt::QueuedConnection);
    } else if (step == 2 && theApp.m_bRecording) {
      // While the question is still open and the first Exit has not returned, the withdrawal has
      // not happened yet, so the poll keeps waiting.
      if (OpenQuestions() > 0 && !firstExitReturned) return;
      step = 3;
      shownAfterRecord = OpenQuestions();
    }
  });
  poll.start(20);
  // The first Exit runs from the event loop that SpinUntil turns, so its modal question blocks
  // there and not in the test body.
  QTimer::singleShot(0, [&] {
    frame->OnCommandFromUI(ID_APP_EXIT);
    firstExitReturned = true;
  });
  const bool ended = SpinUntil([&] { return step == 3 && firstExitReturned; }, 30000);
  poll.stop();
  // Whatever went wrong, no question is left behind.
  rejectAll();
  // The lambdas write locals by reference; waiting for the first Exit to return keeps its call
  // from outliving this test's stack.
  SpinUntil([&] { return firstExitReturned; }, 10000);
  EXPECT_TRUE(ended) << "step " << step;
  EXPECT_EQ(1, shownAfterSecondExit) << "the second Exit asked again";
  EXPECT_EQ(0, shownAfterRecord) << "the question stayed open over a new recording";
  EXPECT_FALSE(frame->IsDestroying()) << "the program ended while recording";
  EXPECT_TRUE(theApp.m_bRecording);
  EXPECT_TRUE(QFile::exists(path)) << "the clip the question was about stays";
  // Recording is stopped so TearDown closes a frame that is not recording.
  if (theApp.m_bRecording) frame->OnRecordStop();
  EXPECT_FALSE(theApp.m_bRecording);
}
