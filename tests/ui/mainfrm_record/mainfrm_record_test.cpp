// The main frame's recording control, notification-area icon and hotkeys, driven through the
// frame's own entry points with the countdown's timer ticks given by hand (deterministic), on the
// real X server with a tray host.
#include "app/customcommandlineinfo.h"
#include "app/options.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/doctemplate.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/taskdialog.h"
#include "platform/framework/messagebox.h"
#include "platform/input/hotkeys.h"
#include "platform/input/vkeys.h"
#include "platform/media/mp4fragments.h"
#include "platform/screen/screen.h"
#include "platform/shell/icons.h"
#include "platform/shell/taskbar.h"
#include "platform/shell/trayicon.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/testenv.h"
#include "ui/hkerrordlg.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"
#include "ui/recordcontrol.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QThread>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <cstdlib>
#include <functional>

namespace shell = platform::shell;

namespace {

using vorlix::test::SpinUntil;

class RecordControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    savedFlags_ = theApp.m_nFlags;
    fw::InstallMessageSink();  // posts and message boxes go through the framework, as in the program
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT type) {
      boxes << text;
      boxTypes << type;
      return platform::IDOK;
    });
    CHkErrorDlg::SetModalHookForTest([this](CHkErrorDlg &dlg) {
      QStringList rows;
      for (int i = 0; i < dlg.m_list->topLevelItemCount(); ++i)
        rows << dlg.m_list->topLevelItem(i)->text(0) + "|" + dlg.m_list->topLevelItem(i)->text(1);
      dialogs << rows.join(";");
      return 1;
    });
    theApp.m_nFlags = (0x4033035C | OPT_TRAYICON) & ~(OPT_CHECKUPDATES | OPT_HOTKEYS | OPT_PLAYSOUND |
                                                      OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM |
                                                      OPT_LIVEPREVIEW | OPT_COUNTDOWN);
    theApp.m_rcRecord = RECT{0, 0, 320, 240};
    theApp.m_nRecFPS = 30;
    theApp.m_nTimerOSD = 3;
    theApp.m_strAutoDir = QString::fromStdString(vorlix::test::TestHome()) + "/out";
    theApp.m_strAutoName = QStringLiteral("rec_%NUM%");
    frame = vorlix::test::OpenMainFrame(fw::SW_SHOWNORMAL);
    ASSERT_NE(frame, nullptr);
    frame->show();
    frame->ApplySettings(FALSE);
  }
  void TearDown() override {
    if (frame && theApp.m_bRecording) frame->OnRecordStop();
    fw::SetMessageBoxHook({});
    CHkErrorDlg::SetModalHookForTest({});
    vorlix::test::CloseMainFrame();
    theApp.m_bRecording = FALSE;
    theApp.m_bSaving = FALSE;
    theApp.m_nFlags = savedFlags_;
    theApp.m_nRecordHK = 0x087B;
    theApp.m_nHideHK = 0x087A;
    theApp.m_nWebcamHK = 0x0879;
  }
  std::optional<shell::TrayIconState> Tray() { return shell::GetTrayIconState(frame->GetSafeHwnd(), 128); }
  QString DocPath() {
    fw::Document *doc = frame->GetActiveDocument();
    return doc ? doc->GetPathName() : QString();
  }
  CVorlixDoc *Doc() { return dynamic_cast<CVorlixDoc *>(frame->GetActiveDocument()); }

  CMainFrame *frame = nullptr;
  QStringList boxes, dialogs;
  QList<UINT> boxTypes;
  DWORD savedFlags_ = 0;
};

TEST_F(RecordControl, TrayIconTaskAndOverlayFollowIdleAndRecording) {
  ASSERT_TRUE(Tray());
  EXPECT_EQ(shell::IDI_APP, Tray()->iconResourceId);
  EXPECT_EQ("Vorlix", Tray()->tip);
  theApp.m_nFlags |= OPT_COUNTDOWN;
  frame->OnRecordStop();
  EXPECT_TRUE(theApp.m_bRecording);
  EXPECT_EQ(shell::IDI_APP_RECORDING, Tray()->iconResourceId);
  EXPECT_FALSE(frame->isVisible());  // hidden into the tray
  EXPECT_EQ(shell::IDI_TASK_STOP, shell::GetOverlayIcon(frame->GetSafeHwnd()).iconId);
  EXPECT_EQ("Recording", shell::GetOverlayIcon(frame->GetSafeHwnd()).description);
  ASSERT_EQ(1u, shell::GetJumpListTasks().size());
  EXPECT_EQ("Stop", shell::GetJumpListTasks()[0].title);
  EXPECT_EQ("-record", shell::GetJumpListTasks()[0].arguments);
  EXPECT_EQ(3, frame->m_nCountdown);
  EXPECT_EQ("3", frame->m_wndOsd.m_strText);

  // Stop during the countdown: no file, an empty document, the window back, the display keeps
  // its text until its own hold time ends.
  frame->OnRecordStop();
  EXPECT_FALSE(theApp.m_bRecording);
  EXPECT_FALSE(frame->HasTimer(IDT_COUNTDOWN));
  EXPECT_FALSE(frame->HasTimer(IDT_START_RECORDING));
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(DocPath().isEmpty());
  EXPECT_TRUE(QDir(theApp.m_strAutoDir).entryList({"*.mp4"}).isEmpty());
  EXPECT_EQ(2, frame->m_wndOsd.m_nState);
  EXPECT_EQ(shell::IDI_APP, Tray()->iconResourceId);
  EXPECT_EQ(0u, shell::GetOverlayIcon(frame->GetSafeHwnd()).iconId);
  EXPECT_EQ("Record", shell::GetJumpListTasks()[0].title);
}

TEST_F(RecordControl, FirstRecordingBalloonNamesTheHotkeyOrTheIcon) {
  struct Case {
    DWORD flags;
    UINT recordHK;
    const char *text;
  } cases[] = {
      {OPT_HOTKEYS, 0x087B, "Press Win + F12 or click Vorlix icon to stop recording."},
      {0, 0x087B, "Click Vorlix icon to stop recording."},
      {OPT_HOTKEYS, 0, "Click Vorlix icon to stop recording."},
  };
  for (const Case &c : cases) {
    theApp.m_nFlags = (theApp.m_nFlags & ~OPT_HOTKEYS) | c.flags | OPT_FIRSTRECORDING | OPT_COUNTDOWN;
    theApp.m_nRecordHK = c.recordHK;
    frame->OnRecordStop();
    ASSERT_TRUE(Tray());
    EXPECT_EQ(c.text, Tray()->balloonText);
    EXPECT_EQ("Vorlix - your first recording!", Tray()->balloonTitle);
    EXPECT_EQ(shell::NIIF_INFO | shell::NIIF_NOSOUND, Tray()->balloonFlags);
    frame->OnRecordStop();
    EXPECT_FALSE(theApp.m_nFlags & OPT_FIRSTRECORDING);  // cleared at the first stop
    EXPECT_TRUE(Tray()->balloonText.isEmpty());          // and the balloon removed
  }
}

TEST_F(RecordControl, BalloonTextFromALanguageFileIsNeverAFormat) {
  platform::SetStringOverrides({{8101, QStringLiteral("%d%n: press %s (%s) now")}});
  theApp.m_nFlags |= OPT_HOTKEYS | OPT_FIRSTRECORDING | OPT_COUNTDOWN;
  frame->OnRecordStop();
  EXPECT_EQ("%d%n: press Win + F12 (%s) now", Tray()->balloonText);
  frame->OnRecordStop();
  platform::SetStringOverrides({});
}

TEST_F(RecordControl, WithoutTheTrayOptionTheWindowMinimisesAndNoBalloonShows) {
  theApp.m_nFlags = (theApp.m_nFlags & ~OPT_TRAYICON) | OPT_FIRSTRECORDING | OPT_COUNTDOWN;
  frame->ApplySettings(FALSE);
  EXPECT_FALSE(Tray());
  frame->OnRecordStop();
  EXPECT_TRUE(SpinUntil([&] { return frame->isMinimized(); }, 15000));
  EXPECT_FALSE(Tray());
  EXPECT_TRUE(theApp.m_nFlags & OPT_FIRSTRECORDING);
  frame->OnRecordStop();
  EXPECT_FALSE(theApp.m_nFlags & OPT_FIRSTRECORDING);
}

TEST_F(RecordControl, CountdownShowsEachNumberThenGoAndStartsHalfASecondLater) {
  struct Case {
    int timerOsd;
    std::vector<QString> texts;  // shown at the start and at each tick before the end
  } cases[] = {
      {3, {"3", "2", "1", "GO"}},
      {1, {"1", "GO"}},
      {0, {"0"}},
      {-1, {"-1"}},
  };
  for (const Case &c : cases) {
    theApp.m_nFlags |= OPT_COUNTDOWN;
    theApp.m_nTimerOSD = c.timerOsd;
    frame->OnRecordStop();
    std::vector<QString> shown{frame->m_wndOsd.m_strText};
    EXPECT_TRUE(frame->HasTimer(IDT_COUNTDOWN));
    while (frame->m_nCountdown > 0) {
      frame->OnRecordControlTimer(IDT_COUNTDOWN);
      shown.push_back(frame->m_wndOsd.m_strText);
    }
    EXPECT_EQ(c.texts, shown) << c.timerOsd;
    // The last tick: the display ends at once and the start is armed.
    frame->OnRecordControlTimer(IDT_COUNTDOWN);
    EXPECT_EQ(-1, frame->m_nCountdown);
    EXPECT_EQ(0, frame->m_wndOsd.m_nState);
    EXPECT_FALSE(frame->HasTimer(IDT_COUNTDOWN));
    EXPECT_TRUE(frame->HasTimer(IDT_START_RECORDING));
    frame->OnRecordStop();
    EXPECT_FALSE(frame->HasTimer(IDT_START_RECORDING));
  }
}

TEST_F(RecordControl, RecordingBecomesTheDocumentAndTwoWorkerErrorsShowOneBox) {
  frame->OnRecordStop();  // no countdown: timer 22 armed
  ASSERT_TRUE(frame->HasTimer(IDT_START_RECORDING));
  frame->OnRecordControlTimer(IDT_START_RECORDING);
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  ASSERT_TRUE(frame->m_recorder.m_bRecording);
  const QString path = frame->m_recorder.m_strPath;
  EXPECT_TRUE(path.startsWith(theApp.m_strAutoDir + "/rec_"));
  ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten > 15; }, 15000));

  // Two workers fail at once: both store (the first text stays) and both post.
  frame->m_errors.SetError(QStringLiteral("first failure"));
  frame->m_errors.NotifyOwner();
  frame->m_errors.SetError(QStringLiteral("second failure"));
  frame->m_errors.NotifyOwner();
  ASSERT_TRUE(SpinUntil([&] { return !theApp.m_bRecording; }, 15000));
  QCoreApplication::processEvents();
  ASSERT_EQ(1, boxes.size());
  EXPECT_EQ("first failure", boxes[0]);
  EXPECT_EQ(platform::MB_ICONERROR, boxTypes[0] & 0xF0);

  // The file written so far was finalised and opened as the document once finished.
  EXPECT_TRUE(SpinUntil([&] { return DocPath() == path; }, 15000)) << DocPath().toStdString();
  auto probe = vorlix::test::Probe(path.toStdString());
  ASSERT_TRUE(probe);
  EXPECT_EQ(320, probe->streams.front().width);
  EXPECT_TRUE(frame->isVisible());
}

TEST_F(RecordControl, AFileThatCannotBeCreatedShowsTheErrorAndComesBack) {
  // The output "folder" is a file: nothing can be created in it.
  const QString blocker = QString::fromStdString(vorlix::test::TestHome()) + "/not_a_folder";
  QFile f(blocker);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  theApp.m_strAutoDir = blocker;
  frame->OnRecordStop();
  frame->OnRecordControlTimer(IDT_START_RECORDING);
  EXPECT_FALSE(theApp.m_bRecording);
  EXPECT_EQ(1, boxes.size());
  EXPECT_TRUE(DocPath().isEmpty());
  EXPECT_TRUE(frame->isVisible());
}

TEST_F(RecordControl, APatternWithNoFreeNameRecordsNothingAndSaysTheFileExists) {
  // The number sits where the extension rule replaces it: clip.mp4 is the only name there is.
  QDir().mkpath(theApp.m_strAutoDir);
  const QString taken = theApp.m_strAutoDir + "/clip.mp4";
  {
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier recording");
  }
  const QStringList before = QDir(theApp.m_strAutoDir).entryList(QDir::Files | QDir::Hidden);
  theApp.m_strAutoName = QStringLiteral("clip.%NUM1%");
  frame->OnRecordStop();
  frame->OnRecordControlTimer(IDT_START_RECORDING);
  EXPECT_FALSE(theApp.m_bRecording);
  ASSERT_EQ(1, boxes.size());
  EXPECT_EQ("The file exists. (0x80070050).", boxes[0]);
  EXPECT_EQ(platform::MB_ICONERROR, boxTypes[0] & 0xF0);
  EXPECT_EQ(before, QDir(theApp.m_strAutoDir).entryList(QDir::Files | QDir::Hidden));  // nothing made
  QFile f(taken);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ("earlier recording", f.readAll());
  EXPECT_TRUE(DocPath().isEmpty());
  EXPECT_TRUE(frame->isVisible());
  QFile::remove(taken);
}

TEST_F(RecordControl, ACaptureThatEndsBeforeItsFirstFrameTakesTheFailurePath) {
  // A rectangle on a monitor beyond the screen: the capture thread cannot start its duplication
  // and ends with an error before publishing a frame. The start must not wait for ever.
  ASSERT_EQ(0, std::system("xrandr --setmonitor Beyond 960/254x1080/286+1920+0 none >/dev/null 2>&1"));
  struct Restore {
    ~Restore() {
      std::system("xrandr --delmonitor Beyond >/dev/null 2>&1");
      theApp.EnumMonitors();
    }
  } restore;
  frame->SendMessage(fw::WM_DISPLAYCHANGE, 0, 0);
  std::vector<platform::screen::Monitor> monitors;
  platform::screen::EnumMonitors(&monitors);
  RECT beyond{};
  for (const auto &m : monitors)
    if (m.name == "Beyond") beyond = m.rcMonitor;
  ASSERT_FALSE(beyond.IsEmpty());
  const RECT r{beyond.left + 20, beyond.top + 20, beyond.left + 340, beyond.top + 260};
  frame->GetRecordPane().SetRecordRect(r);
  ASSERT_EQ(theApp.m_rcRecord, r);
  frame->OnRecordStop();
  QElapsedTimer t;
  t.start();
  frame->OnRecordControlTimer(IDT_START_RECORDING);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_FALSE(theApp.m_bRecording);
  EXPECT_FALSE(frame->m_recorder.m_bRecording);
  ASSERT_EQ(1, boxes.size());
  EXPECT_EQ(platform::MB_ICONERROR, boxTypes[0] & 0xF0);
  EXPECT_TRUE(frame->isVisible());
  // A worker's late message after the stop shows nothing more.
  frame->m_errors.NotifyOwner();
  QCoreApplication::processEvents();
  EXPECT_EQ(1, boxes.size());
}

// While the error box of a failed recording is open (its own message loop runs), the record
// hotkey, a second instance's -record, the tray menu and the Record command start nothing; once
// it is closed, Record works again. Both failures: a worker's during the recording, and a file
// that cannot be made at the start.
TEST_F(RecordControl, NoRecordCommandStartsARecordingBehindTheBoxOfAFailedOne) {
  const QString blocker = QString::fromStdString(vorlix::test::TestHome()) + "/not_a_folder";
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString folder = theApp.m_strAutoDir;
  for (const bool workerFails : {true, false}) {
    SCOPED_TRACE(workerFails ? "a worker fails" : "the file cannot be made");
    theApp.m_strAutoDir = workerFails ? folder : blocker;
    QStringList refused;  // what got through while the box was open
    int shown = 0;
    fw::SetMessageBoxHook([&](HWND, const QString &, const QString &, UINT type) {
      ++shown;
      EXPECT_EQ(platform::MB_ICONERROR, type & 0xF0);
      // (Behind the box of a failed start the recording is still marked as running until the box
      // closes: Record is Stop there; a start shows as an armed start timer.)
      auto started = [&](const char *how) {
        const bool start = frame->HasTimer(IDT_START_RECORDING) || (workerFails && theApp.m_bRecording);
        if (start) refused << how;
        if (start) frame->OnRecordStop();
      };
      frame->OnHotKey(8000);
      started("hotkey");
      frame->OnRemoteCommand(CMDLINE_RECORD, 0);
      started("-record");
      frame->ExecuteCommand(ID_RECORD);
      started("Record command");
      std::unique_ptr<QMenu> menu(frame->BuildTrayMenu());
      for (QAction *a : menu->actions())
        if (a->text() == "&Record" && a->isEnabled()) refused << "tray menu item enabled";
      return platform::IDOK;
    });
    frame->OnRecordStop();
    frame->OnRecordControlTimer(IDT_START_RECORDING);
    if (workerFails) {
      ASSERT_TRUE(theApp.m_bRecording);
      ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten > 5; }, 15000));
      frame->m_errors.SetError(QStringLiteral("disk full"));
      frame->m_errors.NotifyOwner();
      ASSERT_TRUE(SpinUntil([&] { return shown == 1; }, 15000));
    }
    EXPECT_EQ(1, shown);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
    EXPECT_FALSE(theApp.m_bRecording);
    EXPECT_FALSE(frame->HasTimer(IDT_START_RECORDING));
    EXPECT_EQ(0, frame->m_nRecordErrorBoxes);
    // The box is closed: Record starts again.
    fw::SetMessageBoxHook([](HWND, const QString &, const QString &, UINT) { return platform::IDOK; });
    theApp.m_strAutoDir = folder;
    frame->OnHotKey(8000);
    EXPECT_TRUE(theApp.m_bRecording);
    frame->OnRecordStop();
  }
}

// Holds every recording's rewrite before it begins while `hold` is set, counting the files held;
// lets them go and takes the hook away when it goes.
struct FinishingHold {
  std::atomic<bool> hold{true};
  std::atomic<int> waiting{0};
  FinishingHold() {
    CRecordingFinisher::SetBeforeFinishHookForTest([this](const QString &) {
      ++waiting;
      while (hold) QThread::msleep(5);
    });
  }
  ~FinishingHold() {
    hold = false;
    CRecordingFinisher::SetBeforeFinishHookForTest({});
  }
};

// The stop waits neither for the encoder's drain nor for the file's rewrite as a regular MP4: it
// returns with the window free and the recording as the document, being finished; each file,
// finalised on its own thread, is whole and plays (fragmented) while its rewrite waits; the view
// plays it once it is finished. A second recording made meanwhile is finalised at once too, and
// is the one that stays the document.
TEST_F(RecordControl, StopReturnsBeforeTheFileIsFinishedWhichOpensWhenItIs) {
  FinishingHold finishing;
  std::atomic<bool> &hold = finishing.hold;
  std::atomic<int> &waiting = finishing.waiting;
  QStringList files;
  for (int i = 0; i < 2; ++i) {
    frame->OnRecordStop();
    frame->OnRecordControlTimer(IDT_START_RECORDING);
    ASSERT_TRUE(theApp.m_bRecording);
    files << frame->m_recorder.m_strPath;
    ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten > 15; }, 15000));
    frame->OnRecordStop();
    EXPECT_FALSE(theApp.m_bRecording);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(files.back(), DocPath());
    EXPECT_TRUE(Doc()->IsBeingFinished());
    EXPECT_EQ(nullptr, frame->GetVorlixView()->m_pPlayer) << "played before it was finished";
    EXPECT_TRUE(frame->m_recorder.m_finisher.IsPending(files.back()));
  }
  ASSERT_TRUE(SpinUntil([&] { return waiting == 2; }, 15000));
  QCoreApplication::processEvents();
  EXPECT_EQ(files[1], DocPath());
  EXPECT_TRUE(Doc()->IsBeingFinished());
  for (const QString &f : files) {
    EXPECT_TRUE(platform::media::IsFragmentedMp4(QFile::encodeName(f)));
    auto probe = vorlix::test::Probe(f.toStdString());
    ASSERT_TRUE(probe) << "the finalised file does not play";
    EXPECT_GT(probe->streams.front().frames, 15);
  }
  hold = false;
  ASSERT_TRUE(SpinUntil([&] { return !Doc()->IsBeingFinished(); }, 15000));
  EXPECT_EQ(files[1], DocPath());
  EXPECT_NE(nullptr, frame->GetVorlixView()->m_pPlayer) << "the finished recording does not play";
  frame->m_recorder.m_finisher.WaitIdle();
  for (const QString &f : files) EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(f)));
  QCoreApplication::processEvents();
  EXPECT_EQ(files[1], DocPath());  // the first one, finished later or earlier, does not take its place
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// Between the stop and the finished file the recording is the document and commands act on it.
// Discard (Yes, no trash), right after the stop or after opening the same file again, calls the
// finishing off: the file is removed and stays removed once the rewrite is let go, no box shows
// and nothing opens. Save As given meanwhile waits for the file: its dialog runs once the file
// is finished, and moves the regular file. Record, or another file opened, drops the waiting
// command; the earlier recording is finished but not opened.
TEST_F(RecordControl, CommandsBetweenTheStopAndTheFinishedFileAreCarriedOut) {
  FinishingHold finishing;
  std::atomic<bool> &hold = finishing.hold;
  theApp.m_nFlags &= ~(OPT_RECYCLEBIN | OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER);
  int questions = 0;
  fw::SetTaskDialogHook([&](fw::TaskDialog &) {
    ++questions;
    return platform::IDYES;
  });
  QStringList saveDialogs;
  QString saveAs;
  fw::SetFileDialogHook([&](fw::FileDialog &dlg, QFileDialog &) {
    saveDialogs << dlg.GetPathName();
    return saveAs;
  });
  struct Unhook2 {
    ~Unhook2() {
      fw::SetTaskDialogHook({});
      fw::SetFileDialogHook({});
    }
  } unhook2;
  auto recordAndStop = [&] {
    frame->OnRecordStop();
    frame->OnRecordControlTimer(IDT_START_RECORDING);
    EXPECT_TRUE(theApp.m_bRecording);
    const QString path = frame->m_recorder.m_strPath;
    EXPECT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten > 15; }, 15000));
    frame->OnRecordStop();
    return path;
  };
  auto letGo = [&] {
    hold = false;
    frame->m_recorder.m_finisher.WaitIdle();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    hold = true;
  };

  for (const bool openedAgain : {false, true}) {
    SCOPED_TRACE(openedAgain ? "opened again" : "right after the stop");
    const QString path = recordAndStop();
    ASSERT_EQ(path, DocPath());
    if (openedAgain) {
      theApp.OpenDocumentFile(path);
      ASSERT_EQ(path, DocPath());
    }
    frame->ExecuteCommand(ID_DISCARD_VIDEO);
    EXPECT_EQ(1, questions);
    questions = 0;
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(DocPath().isEmpty());
    letGo();
    EXPECT_FALSE(QFile::exists(path)) << "the discarded recording came back";
    EXPECT_TRUE(DocPath().isEmpty()) << DocPath().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    boxes.clear();
  }

  // Save As waits for the file.
  const QString path = recordAndStop();
  saveAs = theApp.m_strAutoDir + "/saved_after_finish.mp4";
  QFile::remove(saveAs);
  ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
  QCoreApplication::processEvents();
  EXPECT_TRUE(saveDialogs.isEmpty()) << "asked before the file was finished";
  EXPECT_EQ(ID_FILE_SAVE_AS, Doc()->WaitingCommand());
  hold = false;
  ASSERT_TRUE(SpinUntil([&] { return QFile::exists(saveAs); }, 15000)) << "the waiting Save As was dropped";
  EXPECT_EQ(1, saveDialogs.size());
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(saveAs)));
  EXPECT_EQ(saveAs, DocPath());
  hold = true;

  // Record, or another file opened, drops a waiting command; the earlier recording is finished
  // and stays where it is, unopened.
  saveDialogs.clear();
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record ? "record again" : "another file opened");
    const QString earlier = recordAndStop();
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    ASSERT_EQ(ID_FILE_SAVE, Doc()->WaitingCommand());
    QString later;
    if (record) {
      frame->OnRecordStop();
      frame->OnRecordControlTimer(IDT_START_RECORDING);
      later = frame->m_recorder.m_strPath;
    } else {
      theApp.OpenDocumentFile(saveAs);
      later = saveAs;
    }
    EXPECT_EQ(0u, Doc()->WaitingCommand());
    hold = false;
    frame->m_recorder.m_finisher.WaitIdle();
    QCoreApplication::processEvents();
    if (record) {
      EXPECT_EQ(QString(), DocPath());
      ASSERT_TRUE(SpinUntil([&] { return frame->m_recorder.m_nFramesWritten > 15; }, 15000));
      frame->OnRecordStop();
      frame->m_recorder.m_finisher.WaitIdle();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(later, DocPath());
    EXPECT_TRUE(QFile::exists(earlier));
    EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(earlier)));
    hold = true;
  }
  EXPECT_TRUE(saveDialogs.isEmpty());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

TEST_F(RecordControl, RecordAndStopAreRefusedWhileSaving) {
  theApp.m_bSaving = TRUE;
  frame->OnRecordStop();
  EXPECT_FALSE(theApp.m_bRecording);
  ASSERT_EQ(1, boxes.size());
  EXPECT_EQ("Please wait until the saving process is finished!", boxes[0]);
  EXPECT_EQ(platform::MB_ICONWARNING, boxTypes[0]);
  CCmdUI ui(ID_RECORD);
  frame->OnUpdateRecordStop(&ui);
  EXPECT_FALSE(ui.m_bEnabled);
  theApp.m_bSaving = FALSE;
}

// Another client's connection that holds Win + each of the given keys (virtual-key codes) for as
// long as it lives.
class OtherClientGrabs {
 public:
  explicit OtherClientGrabs(std::initializer_list<UINT> vks) : c(xcb_connect(nullptr, nullptr)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
    for (UINT vk : vks) {
      xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, platform::input::KeysymFromVk(vk));
      if (!codes) continue;
      ++held;
      for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                            uint16_t(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)})
        xcb_grab_key(c, 1, root, XCB_MOD_MASK_4 | lock, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      free(codes);
    }
    xcb_key_symbols_free(syms);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // grabs are in place
  }
  ~OtherClientGrabs() { xcb_disconnect(c); }
  xcb_connection_t *c;
  size_t held = 0;
};

TEST_F(RecordControl, HotkeyHeldByAnotherClientIsMarkedFailedAndListedAlone) {
  // Another client holds Win+F11 (the show/hide hotkey).
  OtherClientGrabs grabs{0x7A};
  ASSERT_EQ(1u, grabs.held);

  theApp.m_nWebcamHK = 0;  // no key: neither registered nor reported
  theApp.m_nFlags |= OPT_HOTKEYS;
  frame->ApplySettings(FALSE);
  EXPECT_EQ(HOTKEY_REGISTERED, theApp.m_nRecordHK & 0xC0000000);
  EXPECT_EQ(HOTKEY_FAILED, theApp.m_nHideHK & 0xC0000000);
  EXPECT_EQ(0u, theApp.m_nWebcamHK & 0xC0000000);
  ASSERT_EQ(1, dialogs.size());
  EXPECT_EQ("Show / Hide|Win + F11", dialogs[0]);

  // Turning the hotkeys off unregisters them and clears both bits, without a dialog.
  theApp.m_nFlags &= ~OPT_HOTKEYS;
  frame->ApplySettings(FALSE);
  EXPECT_EQ(0u, theApp.m_nRecordHK & 0xC0000000);
  EXPECT_EQ(0u, theApp.m_nHideHK & 0xC0000000);
  EXPECT_EQ(1, dialogs.size());
  // With the warning turned off, a failure shows nothing.
  theApp.m_nFlags |= OPT_HOTKEYS | OPT_NOHOTKEYWARNING;
  frame->ApplySettings(FALSE);
  EXPECT_EQ(HOTKEY_FAILED, theApp.m_nHideHK & 0xC0000000);
  EXPECT_EQ(1, dialogs.size());
}

TEST_F(RecordControl, HotkeyErrorDialogShowsEveryHeldKeyInItsSecondColumn) {
  OtherClientGrabs grabs{0x7B, 0x7A, 0x79};  // all three default hotkeys
  ASSERT_EQ(3u, grabs.held);
  int initCol0 = -1, initCol1 = -1, shownCol0 = -1, shownCol1 = -1, client = -1;
  QStringList keys;
  QImage shot;
  CHkErrorDlg::SetModalHookForTest([&](CHkErrorDlg &dlg) {
    // The widths as the dialog set them up, before it is shown...
    initCol0 = dlg.m_list->columnWidth(0);
    initCol1 = dlg.m_list->columnWidth(1);
    for (int i = 0; i < dlg.m_list->topLevelItemCount(); ++i) keys << dlg.m_list->topLevelItem(i)->text(1);
    // ...and on screen, where the list's client width is real.
    dlg.show();
    SpinUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }, 15000);
    QCoreApplication::processEvents();
    shownCol0 = dlg.m_list->columnWidth(0);
    shownCol1 = dlg.m_list->columnWidth(1);
    client = dlg.m_list->viewport()->width();
    for (int i = 0; i < dlg.m_list->topLevelItemCount(); ++i) {
      const QRect cell = dlg.m_list->visualItemRect(dlg.m_list->topLevelItem(i));
      EXPECT_GE(cell.width(), client) << "row " << i;  // the row spans both columns
      EXPECT_LE(dlg.m_list->fontMetrics().horizontalAdvance(dlg.m_list->topLevelItem(i)->text(1)), shownCol1);
    }
    shot = dlg.grab().toImage();
    dlg.hide();
    return 1;
  });
  theApp.m_nFlags |= OPT_HOTKEYS;
  frame->ApplySettings(FALSE);
  EXPECT_EQ((QStringList{"Win + F12", "Win + F11", "Win + F10"}), keys);
  ASSERT_GT(client, 0);
  EXPECT_EQ(initCol0, shownCol0);
  EXPECT_EQ(client - initCol0, initCol1);  // client width minus the first column's 140
  EXPECT_EQ(initCol1, shownCol1);
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(vorlix::test::ArtifactDir()) + "/hotkey_error_dialog.png"));
  theApp.m_nFlags &= ~OPT_HOTKEYS;
  frame->ApplySettings(FALSE);
}

TEST_F(RecordControl, TrayClicksHideAndShowAndTheIconGoesWithItsHandle) {
  theApp.m_nFlags &= ~OPT_TRAYICON;
  frame->ApplySettings(FALSE);
  EXPECT_FALSE(Tray());
  frame->OnTrayNotify(128, shell::WM_LBUTTONUP);  // visible: hide into the tray
  EXPECT_FALSE(frame->isVisible());
  ASSERT_TRUE(Tray());
  frame->OnTrayNotify(128, shell::WM_LBUTTONUP);  // hidden: show, and the icon goes
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(Tray());
  EXPECT_EQ(nullptr, frame->m_hTrayIcon);
  // Hiding again makes a new icon (the window never vanishes without one).
  frame->OnHideApp();
  EXPECT_FALSE(frame->isVisible());
  ASSERT_TRUE(Tray());
  frame->OnShowApp();
}

TEST_F(RecordControl, TrayMenuWhileRecordingAndHidden) {
  theApp.m_nFlags |= OPT_COUNTDOWN;
  frame->OnRecordStop();
  ASSERT_FALSE(frame->isVisible());
  std::unique_ptr<QMenu> menu(frame->BuildTrayMenu());
  ASSERT_TRUE(menu);
  QStringList items;
  for (QAction *a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ((QStringList{"&Show Vorlix", "-", "&Stop", "-", "&Preferences...", "-", "E&xit"}), items);
  ASSERT_TRUE(menu->defaultAction());
  EXPECT_EQ("&Show Vorlix", menu->defaultAction()->text());
  frame->OnRecordStop();
  std::unique_ptr<QMenu> idle(frame->BuildTrayMenu());
  items.clear();
  for (QAction *a : idle->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ((QStringList{"&Hide Vorlix", "-", "&Record", "-", "&Preferences...", "-", "E&xit"}), items);
}

namespace {
QAction *TrayAction(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}
}  // namespace

TEST_F(RecordControl, TrayMenuItemsFollowTheirUpdateHandlers) {
  theApp.m_bSaving = TRUE;
  std::unique_ptr<QMenu> saving(frame->BuildTrayMenu());
  ASSERT_TRUE(saving);
  QAction *record = TrayAction(saving.get(), "&Record");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->isEnabled());  // refused while a save runs
  theApp.m_bSaving = FALSE;
  std::unique_ptr<QMenu> idle(frame->BuildTrayMenu());
  EXPECT_TRUE(TrayAction(idle.get(), "&Record")->isEnabled());
  // Every item is as enabled as the frame's routing makes it: a command nobody handles is greyed.
  for (QAction *a : idle->actions()) {
    if (a->isSeparator()) continue;
    SCOPED_TRACE(a->text().toStdString());
    const UINT id = a->property("fw_id").toUInt();
    ASSERT_NE(0u, id);
    EXPECT_EQ(frame->OnCmdMsg(id, fw::CmdCode::Query, nullptr), a->isEnabled());
  }
  EXPECT_TRUE(TrayAction(idle.get(), "E&xit")->isEnabled());  // the application's command
  QAction *prefs = TrayAction(idle.get(), "&Preferences...");
  ASSERT_TRUE(prefs);
  EXPECT_EQ(frame->OnCmdMsg(ID_PREFERENCES, fw::CmdCode::Query, nullptr), prefs->isEnabled());
}

TEST_F(RecordControl, TrayMenuOffersHideForAMinimisedWindow) {
  theApp.m_nFlags &= ~OPT_TRAYICON;  // minimising then keeps the window out of the tray
  frame->ApplySettings(FALSE);
  frame->showMinimized();
  ASSERT_TRUE(SpinUntil([&] { return frame->isMinimized(); }, 15000));
  ASSERT_TRUE(frame->isVisible());
  std::unique_ptr<QMenu> menu(frame->BuildTrayMenu());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(TrayAction(menu.get(), "&Hide Vorlix"));
  EXPECT_FALSE(TrayAction(menu.get(), "&Show Vorlix"));
  ASSERT_TRUE(menu->defaultAction());
  EXPECT_EQ("&Hide Vorlix", menu->defaultAction()->text());
  frame->OnShowApp();
}

TEST_F(RecordControl, HotkeysActAsRecordShowHideAndWebcamOnlyWhileRecording) {
  frame->OnHotKey(8002);  // outside a recording: nothing
  EXPECT_FALSE(theApp.m_bRecording);
  EXPECT_TRUE(frame->isVisible());
  frame->OnHotKey(8001);
  EXPECT_FALSE(frame->isVisible());
  frame->OnHotKey(8001);
  EXPECT_TRUE(frame->isVisible());
  theApp.m_nFlags |= OPT_COUNTDOWN;
  frame->OnHotKey(8000);
  EXPECT_TRUE(theApp.m_bRecording);
  frame->OnHotKey(8000);
  EXPECT_FALSE(theApp.m_bRecording);
}

}  // namespace
