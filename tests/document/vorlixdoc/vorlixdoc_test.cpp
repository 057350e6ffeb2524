// Saving the recording document on real files: the name rules, moves, trimmed saves through the
// temporary file (onto the recording itself too), failures that leave every file as it was, and
// the save worker's messages.
#include "app/customcommandlineinfo.h"
#include "app/options.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/messagebox.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/mediaclips.h"
#include "support/testenv.h"
#include "ui/mainframe_setup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using vorlix::test::SpinUntil;

namespace {

// Returns the inode that the path resolves to, or 0 when stat fails; stat follows symlinks. A
// different inode under the same name shows that a new file was renamed into place instead of the
// old one being rewritten.
ino_t Inode(const QString &path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Returns the MD5 of the whole content, or an empty array when the file can't be opened. A missing
// file therefore never compares equal to an existing one, since any readable file has a 16-byte
// digest.
QByteArray Hash(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

// Lists the names containing _TMP, hidden ones too, such as clip_TMP.mp4, clip_TMP(3).mp4 or
// rec_TMP. Tests require that the list is empty after each save ends.
QStringList TempFiles(const QString &dir) {
  return QDir(dir).entryList({"*_TMP*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Fixture in which each test gets its own folder holding a copy of the plain clip as clip.mp4,
// opened in a hidden main frame. Message boxes are recorded and answered with `answer`, and file
// dialogs return whatever ChooseInDialog set.
class DocSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    // The counter gives each test a new folder docN, so files left by an earlier test can't meet a
    // later one.
    static int n = 0;
    dir = QString::fromStdString(vorlix::test::TestHome()) + QStringLiteral("/doc%1").arg(++n);
    QDir().mkpath(dir);
    rec = dir + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(vorlix::test::TestClip(vorlix::test::Clip::Plain)), rec));
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT) {
      boxes << text;
      return answer;
    });
    savedFlags = theApp.m_nFlags;
    // Both save-as options are cleared, so the tests that need OPT_SAVEAS_NEVER set it themselves.
    theApp.m_nFlags = savedFlags & ~(OPT_SAVEAS_ALWAYS | OPT_SAVEAS_NEVER);
    // Sets up the recent file list that the save-as test reads back.
    theApp.LoadStdProfileSettings(4);
    frame = vorlix::test::OpenMainFrame(fw::SW_HIDE);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(theApp.OpenDocumentFile(rec), nullptr);
    doc = dynamic_cast<CVorlixDoc *>(frame->GetActiveDocument());
    view = dynamic_cast<CVorlixView *>(frame->GetActiveView());
    ASSERT_TRUE(doc && view);
  }
  void TearDown() override {
    fw::SetFileDialogHook({});
    fw::SetMessageBoxHook({});
    // Cleared in case a test ended while a save was still marked as running.
    theApp.m_bSaving = FALSE;
    vorlix::test::CloseMainFrame();  // also after an exit took the frame away
    theApp.m_nFlags = savedFlags;
  }
  // The dialog's answer: the name, as if the user had chosen it.
  void ChooseInDialog(const QString &path) {
    // The hook counts each dialog request and returns the path without showing anything. The path
    // is captured by value, so a later call replaces it for the next dialog.
    fw::SetFileDialogHook([path, this](fw::FileDialog &, QFileDialog &) {
      ++dialogs;
      return path;
    });
  }
  // Waits for the trimmed save to end and the frame to open what it saved.
  bool WaitSaved() {
    // A trimmed save is over once the saving flag is down and the target path is empty. The 60 s
    // bound covers the re-encode.
    return SpinUntil([this] { return !theApp.m_bSaving && doc->m_strTargetPath.isEmpty(); }, 60000);
  }
  // Empty once the save has replaced the document with a new one, or after a failed trimmed save.
  QString Current() { return frame->GetActiveDocument()->GetPathName(); }

  QString dir, rec;
  CMainFrame *frame = nullptr;
  CVorlixDoc *doc = nullptr;
  CVorlixView *view = nullptr;
  QStringList boxes;
  // IDOK by default; the table tests set their own answer for each case.
  int answer = platform::IDOK;
  int dialogs = 0;
  DWORD savedFlags = 0;
};

// With no start or end point and its own name, a save asks nothing, writes nothing and leaves an
// empty new document.
TEST_F(DocSaveTest, SaveUnderItsOwnNameWritesNothingAndStartsANewDocument) {
  const QByteArray before = Hash(rec);
  doc->OnFileSave();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(Current().isEmpty());
  EXPECT_EQ(Hash(rec), before);
}

// The start point is 25,000,000 units of 100 ns, which is 2.5 s. OPT_SAVEAS_NEVER saves it without
// a dialog, and the expected 7.5 s is the clip's length minus that 2.5 s cut.
TEST_F(DocSaveTest, NeverAskWithAStartReplacesTheRecordingInOneRename) {
  theApp.m_nFlags = theApp.m_nFlags | OPT_SAVEAS_NEVER;
  const ino_t before = Inode(rec);
  view->m_llStartPoint = 25000000;
  doc->OnFileSave();
  EXPECT_EQ(dialogs, 0);
  ASSERT_TRUE(WaitSaved());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
  EXPECT_EQ(Current(), rec) << "the saved file opens again";
  // A rewrite in place would keep the inode; a changed inode shows the trimmed copy was renamed
  // over the name.
  EXPECT_NE(Inode(rec), before) << "a new file took the name";
  EXPECT_TRUE(TempFiles(dir).isEmpty());
  auto probe = vorlix::test::Probe(rec.toStdString(), false);
  ASSERT_TRUE(probe);
  EXPECT_NEAR(probe->streams[0].duration, 7.5, 0.05);
}

// A save-as of an untrimmed recording to another folder is a move. The content is unchanged, the
// old name is gone, the current folder follows the target and the recent list holds the new name
// first and never the old one.
TEST_F(DocSaveTest, SaveAsMovesAcrossFoldersAndUpdatesRecentFiles) {
  const QString other = QString::fromStdString(vorlix::test::TestHome()) + "/elsewhere";
  QDir().mkpath(other);
  const QString target = other + "/moved.mp4";
  const QByteArray before = Hash(rec);
  ChooseInDialog(target);
  doc->OnFileSaveAs();
  EXPECT_EQ(Current(), target);
  EXPECT_FALSE(QFile::exists(rec));
  EXPECT_EQ(Hash(target), before);
  EXPECT_EQ(theApp.m_strCurDir, other);
  ASSERT_GE(theApp.m_pRecentFileList->GetCount(), 1);
  EXPECT_EQ((*theApp.m_pRecentFileList)[0], target);
  for (int i = 0; i < theApp.m_pRecentFileList->GetCount(); ++i) EXPECT_NE((*theApp.m_pRecentFileList)[i], rec);
}

TEST_F(DocSaveTest, MovesAndNamesFollowLinuxFileRules) {
  struct Case {
    const char *name;
    QString chosen;          // what the dialog returns
    QString existing;        // a file made beforehand ("" none)
    int answerAgain;         // answer to a second overwrite question
    QString expectPath;      // the document afterwards
    bool expectFailureBox;
  };
  const QString avi = dir + "/clip.avi";
  // Case 1: the target exists and the overwrite is answered IDYES, yet a rename failure box
  // appears and the document stays clip.mp4. Case 2: Clip.mp4 is a separate name on a
  // case-sensitive file system. Case 3: .mp4 is appended to clip.avi, clip.avi.mp4 exists, and
  // IDNO to that question keeps clip.mp4. Case 4: "trail. ." loses its trailing dots and spaces
  // and gets .mp4.
  const Case cases[] = {
      {"onto an existing file", dir + "/other.mp4", dir + "/other.mp4", platform::IDYES, rec, true},
      {"another case is another file", dir + "/Clip.mp4", "", platform::IDYES, dir + "/Clip.mp4", false},
      {"an extension added to an existing name asks again", avi, avi + ".mp4", platform::IDNO, rec, false},
      {"trailing dots and spaces go", dir + "/trail. .", "", platform::IDYES, dir + "/trail.mp4", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A case that moved the recording is undone by renaming it back and reopening it, so every
    // case starts from clip.mp4.
    if (Current() != rec) {
      ASSERT_TRUE(fs::exists(Current().toStdString()));
      fs::rename(Current().toStdString(), rec.toStdString());
      theApp.OpenDocumentFile(rec);
    }
    QByteArray existingHash;
    if (!c.existing.isEmpty()) {
      QFile f(c.existing);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Content that no save would produce, so the hash check catches any overwrite.
      f.write("not a video");
      f.close();
      existingHash = Hash(c.existing);
    }
    boxes.clear();
    // The same answer goes to every box in this case, including a first overwrite question.
    answer = c.answerAgain;
    ChooseInDialog(c.chosen);
    doc->OnFileSaveAs();
    EXPECT_EQ(Current(), c.expectPath);
    EXPECT_EQ(boxes.filter("Failed to rename file").size(), c.expectFailureBox ? 1 : 0) << boxes.join("; ").toStdString();
    if (!c.existing.isEmpty()) {
      EXPECT_EQ(Hash(c.existing), existingHash) << "the existing file is untouched";
    }
    // IDNO is only used by the extension case, which must ask exactly once about the existing
    // name.
    if (c.answerAgain == platform::IDNO) {
      EXPECT_EQ(boxes.filter("already exists").size(), 1);
    }
    // Removed so that a later case doesn't find it.
    if (!c.existing.isEmpty()) QFile::remove(c.existing);
  }
}

TEST_F(DocSaveTest, TrimmedSavesGoThroughATemporaryFileAndFailuresLeaveTargetsAlone) {
  // A symlink to the recording is the recording: the copy goes to a temporary file, the link's
  // name then holds the copy and the recording is unchanged.
  const QString link = dir + "/link.mp4";
  // link.mp4 points at clip.mp4, so choosing it names the recording itself.
  ASSERT_EQ(::symlink(QFile::encodeName(rec).constData(), QFile::encodeName(link).constData()), 0);
  const QByteArray recHash = Hash(rec);
  // An end point of 40,000,000 units keeps 0 to 4 s, which is the 4.0 s probed below.
  view->m_llEndPoint = 40000000;
  ChooseInDialog(link);
  doc->OnFileSave();  // an end point asks for a name
  EXPECT_EQ(dialogs, 1);
  ASSERT_TRUE(WaitSaved());
  EXPECT_EQ(Current(), link);
  // The link's name now holds a regular file, the trimmed copy, and the target of the link is
  // untouched.
  EXPECT_FALSE(fs::is_symlink(link.toStdString()));
  EXPECT_EQ(Hash(rec), recHash);
  auto probe = vorlix::test::Probe(link.toStdString(), false);
  ASSERT_TRUE(probe);
  EXPECT_NEAR(probe->duration, 4.0, 0.05);
  EXPECT_TRUE(TempFiles(dir).isEmpty());

  // Failures: equal points (no text, no box) and a source that is no video (the copier's text);
  // the existing target keeps its content and no temporary file stays.
  theApp.OpenDocumentFile(rec);
  const QString target = dir + "/keep.mp4";
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  const QByteArray targetHash = Hash(target);
  struct Case {
    const char *name;
    LONGLONG start, end;
    bool corruptSource;
    QString box;
  };
  // Equal points at 2 s leave nothing to copy and must fail with no box. 4096 bytes of 'x' make
  // the source unreadable, which must fail with the copier's text.
  const Case cases[] = {{"start equals end", 20000000, 20000000, false, ""},
                        {"unreadable source", 0, 20000000, true, "Failed to create source reader and sink writer objects"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.corruptSource) {
      const QString bad = dir + "/bad.mp4";
      QFile f(bad);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(4096, 'x'));
      f.close();
      theApp.OpenDocumentFile(bad);
    } else {
      theApp.OpenDocumentFile(rec);
    }
    boxes.clear();
    view->m_llStartPoint = c.start;
    view->m_llEndPoint = c.end;
    ChooseInDialog(target);
    doc->OnFileSaveAs();
    // Both failures end with no open document and the saving flag down.
    ASSERT_TRUE(SpinUntil([this] { return !theApp.m_bSaving && Current().isEmpty(); }, 60000));
    // Compares the whole list: either no box at all, or exactly the one text.
    EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    EXPECT_EQ(Hash(target), targetHash);
    EXPECT_TRUE(TempFiles(dir).isEmpty());
  }
  EXPECT_EQ(Hash(rec), recHash);
}

// A 40 s, 720p recording cut from 1 s, so the re-encode is still running when the exit arrives.
TEST_F(DocSaveTest, ExitDuringATrimmedSaveStopsItAndLeavesNoTemporaryFile) {
  // A recording long enough that its re-encoded copy is still being written at the exit.
  const QString longRec = dir + "/long.mp4";
  QProcess ff;
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=40", "-c:v",
                      "libx264", "-preset", "ultrafast", "-g", "30", longRec});
  ASSERT_TRUE(ff.waitForFinished(120000));
  ASSERT_EQ(ff.exitCode(), 0);
  ASSERT_NE(theApp.OpenDocumentFile(longRec), nullptr);
  const QByteArray before = Hash(longRec);
  view->m_llStartPoint = 10000000;
  ChooseInDialog(dir + "/cut.mp4");
  doc->OnFileSaveAs();
  // A temporary file appearing shows that the worker has started writing.
  ASSERT_TRUE(SpinUntil([&] { return !TempFiles(dir).isEmpty(); }, 20000));
  ASSERT_TRUE(theApp.m_bSaving.load());
  const HWND h = frame->GetSafeHwnd();
  // SendMessage returns only after the exit has been handled, so the checks below see the state
  // after exit. The pointer is dropped because that window is gone.
  frame->SendMessage(WM_REMOTE_COMMAND, CMDLINE_EXIT, 0);
  frame = nullptr;
  EXPECT_FALSE(fw::IsWindow(h));
  // After the exit, the worker has ended, its temporary file is removed, no target exists and the
  // source is unchanged.
  EXPECT_FALSE(theApp.m_bSaving.load()) << "the worker has ended";
  EXPECT_TRUE(TempFiles(dir).isEmpty());
  EXPECT_FALSE(QFile::exists(dir + "/cut.mp4"));
  EXPECT_EQ(Hash(longRec), before);
}

// Hidden window that records each WM_SAVE_PROGRESS code together with the saving flag at the
// moment the message is handled.
class Receiver : public fw::Wnd {
 public:
  Receiver() : fw::Wnd(nullptr) {}
  std::vector<std::pair<WPARAM, BOOL>> messages;  // code, theApp.m_bSaving when it arrived

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Reading the flag on arrival lets a test prove it was already cleared when the end message
    // was sent.
    if (msg == WM_SAVE_PROGRESS) messages.push_back({wParam, theApp.m_bSaving.load()});
    (void)lParam;
    return 0;
  }
};

// Sets the save fields by hand (0 to 2 s of clip.mp4 into worker.mp4, messages to the receiver)
// and runs DoSaveVideo on its own thread.
TEST_F(DocSaveTest, WorkerPostsStartProgressAndEndAfterClearingTheFlag) {
  Receiver receiver;
  doc->m_strSourcePath = rec;
  doc->m_strTargetPath = dir + "/worker.mp4";
  doc->m_llTrimStart = 0;
  doc->m_llTrimEnd = 20000000;
  doc->m_hWndNotify = receiver.GetSafeHwnd();
  theApp.m_bSaving = TRUE;
  std::thread worker([this] { doc->DoSaveVideo(); });
  // Spinning delivers the posted messages. Any code of 2 or more ends the wait.
  ASSERT_TRUE(SpinUntil([&] { return !receiver.messages.empty() && receiver.messages.back().first >= 2; }, 60000));
  worker.join();
  ASSERT_GE(receiver.messages.size(), 3u);
  EXPECT_EQ(receiver.messages.front().first, 0u);
  // The expected sequence is 0 first, only 1 in between, and 2 last with the flag already FALSE.
  for (size_t i = 1; i + 1 < receiver.messages.size(); ++i) EXPECT_EQ(receiver.messages[i].first, 1u);
  EXPECT_EQ(receiver.messages.back(), (std::pair<WPARAM, BOOL>{2, FALSE}));
  EXPECT_TRUE(QFile::exists(dir + "/worker.mp4"));
  // Resets the save fields that were set by hand above.
  doc->ClearSaveState();
}

// Every temporary name beside the recording is taken (clip_TMP.mp4 .. clip_TMP(9999).mp4): the
// save says so and the recording stays the open document, playing; no file is written. The worker,
// should the names be taken only once it runs, fails with the same text.
TEST_F(DocSaveTest, NoFreeTemporaryNameSaysSoAndKeepsTheRecordingOpen) {
  // Takes all 10,000 temporary names with empty files: clip_TMP.mp4 and clip_TMP(1).mp4 to
  // clip_TMP(9999).mp4.
  for (int n = 0; n < 10000; ++n) {
    QFile f(dir + (n == 0 ? QStringLiteral("/clip_TMP.mp4") : QStringLiteral("/clip_TMP(%1).mp4").arg(n)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n;
  }
  const QByteArray before = Hash(rec);
  theApp.m_nFlags = theApp.m_nFlags | OPT_SAVEAS_NEVER;
  view->m_llStartPoint = 25000000;
  doc->OnFileSave();
  ASSERT_TRUE(SpinUntil([this] { return !theApp.m_bSaving && doc->m_strTargetPath.isEmpty(); }, 60000));
  // The exact text, naming the recording and the first and last temporary names.
  const QString text = "Failed to save " + rec + ": the temporary file names " + dir + "/clip_TMP.mp4 to " + dir +
                       "/clip_TMP(9999).mp4 are all in use.";
  EXPECT_EQ(boxes, QStringList{text});
  EXPECT_EQ(Current(), rec) << "the recording is still the document";
  EXPECT_EQ(view->m_nState, int(CVorlixView::STATE_PLAYBACK));
  EXPECT_EQ(Hash(rec), before);
  // The taken names keep size 0, so nothing was written into them.
  EXPECT_EQ(QFileInfo(dir + "/clip_TMP.mp4").size(), 0);
  EXPECT_EQ(QFileInfo(dir + "/clip_TMP(9999).mp4").size(), 0);

  // Second part: the worker is called directly on this thread with only a start point, the
  // recording as its own target, and the names still taken.
  Receiver receiver;
  doc->m_strSourcePath = rec;
  doc->m_strTargetPath = rec;
  doc->m_llTrimStart = 25000000;
  doc->m_llTrimEnd = 0;
  doc->m_hWndNotify = receiver.GetSafeHwnd();
  theApp.m_bSaving = TRUE;
  doc->DoSaveVideo();
  ASSERT_TRUE(SpinUntil([&] { return !receiver.messages.empty() && receiver.messages.back().first >= 2; }, 10000));
  // Code 3 with the flag down marks a failed end, and the document keeps the same text as its save
  // error.
  EXPECT_EQ(receiver.messages.back(), (std::pair<WPARAM, BOOL>{3, FALSE}));
  EXPECT_EQ(doc->m_strSaveError, text);
  EXPECT_EQ(Hash(rec), before);
  // Clears the fields that were set by hand above.
  doc->m_strSourcePath.clear();
  doc->m_strTargetPath.clear();
  doc->m_strSaveError.clear();
  doc->m_hWndNotify = nullptr;
}

// A recording without an extension, trimmed onto its own name: the copy goes through "rec_TMP"
// and is an MP4 all the same, which then takes the name.
TEST_F(DocSaveTest, TrimmedSaveOfAFileWithoutExtensionWritesAnMp4) {
  // The same clip under a name with no extension.
  const QString bare = dir + "/rec";
  ASSERT_TRUE(QFile::copy(rec, bare));
  ASSERT_NE(theApp.OpenDocumentFile(bare), nullptr);
  theApp.m_nFlags = theApp.m_nFlags | OPT_SAVEAS_NEVER;
  view->m_llStartPoint = 25000000;
  doc->OnFileSave();
  ASSERT_TRUE(WaitSaved());
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
  EXPECT_EQ(Current(), bare);
  EXPECT_TRUE(TempFiles(dir).isEmpty());
  QFile f(bare);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // An MP4 file begins with a 4-byte box size followed by "ftyp", so bytes 4 to 7 identify it.
  EXPECT_EQ(f.read(8).mid(4), QByteArray("ftyp")) << "an MP4 file";
  auto probe = vorlix::test::Probe(bare.toStdString(), false);
  ASSERT_TRUE(probe);
  EXPECT_NE(probe->formatName.find("mp4"), std::string::npos) << probe->formatName;
  // The 7.5 s is the clip's length less the 2.5 s start point, as in the rename test.
  EXPECT_NEAR(probe->streams[0].duration, 7.5, 0.05);
}

}  // namespace
