// Saving and discarding as a user does it, with the real program on the test display: a fresh
// recording (started and stopped by a second instance's -record) is moved with Save As
// (Ctrl+Shift+S, a new name typed into the dialog), trimmed to a range marked on the timeline
// with [ and ] and saved under a new name (also while a second instance's -exit ends the
// program or its -record meets the wait box), or discarded with Ctrl+D, Yes, into the freedesktop trash.
#include "app/options.h"
#include "platform/media/mp4fragments.h"
#include "platform/registry/registry.h"
#include "support/e2e.h"
#include "support/eventloop.h"
#include "support/ffprobe.h"
#include "support/runtool.h"
#include "support/smalldisk.h"
#include "support/testenv.h"
#include "support/timelinestrip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>

namespace reg = platform::registry;

namespace {

using vorlix::test::PressKeys;
using vorlix::test::RunTool;
using vorlix::test::WaitFor;
using vorlix::test::WindowsOf;

// The decoded frames of a file's video stream; -1 when there is none.
long long VideoFrames(const vorlix::test::ProbeResult &probe) {
  for (const auto &st : probe.streams)
    if (st.codecType == "video") return st.frames;
  return -1;
}

// A question or dialog asked for by `keys` in the main window, found by its title.
struct AskedCase {
  const char *name;
  QStringList keys;
  const char *title;
};

class SaveE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
    vorlix::test::EnsureGuiApp();
    dir_ = vorlix::test::FreshDir("e2e_save");
    WriteOptions(true);
  }
  void WriteOptions(bool recycleBin) {
    // The Silver style (MainFlags): the timeline's background is white, which the strip search looks for.
    // No auto play: the finished recording rests on its first frame, so the caret stays where a drag
    // leaves it until [ or ] is pressed (while it plays, a slow key press marks a later frame).
    ASSERT_TRUE(vorlix::test::WriteRunOptions(
        {.on = recycleBin ? OPT_RECYCLEBIN : 0u,
         .off = OPT_LIVEPREVIEW | OPT_SYSTEMAUDIO | OPT_MICROPHONE | OPT_WEBCAM | OPT_HOTKEYS | OPT_TRAYICON | OPT_COUNTDOWN |
                OPT_AUTOPLAY | (recycleBin ? 0u : OPT_RECYCLEBIN),
         .record = QRect(100, 100, 320, 240),
         .outputDir = dir_,
         .more = {{"MainFlags", 0x3F00u | 1u}}}));
  }
  // The program started next holds every recording's rewrite as a regular MP4 while the file
  // hold_ exists (made here), and logs its message boxes into boxes_ instead of showing them.
  void HoldFinishing() {
    const QString home = QString::fromStdString(vorlix::test::TestHome());
    hold_ = home + "/e2e_save_hold";
    boxes_ = home + "/e2e_save_boxes.txt";
    QFile::remove(boxes_);
    QFile f(hold_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLIX_TEST_FINISH_HOLD", hold_);
    env.insert("VORLIX_TEST_MESSAGEBOX_LOG", boxes_);
    app_.setProcessEnvironment(env);
  }
  void ReleaseFinishing() { QFile::remove(hold_); }
  int DescriptorsOf(const QString &path) { return vorlix::test::DescriptorsOf(app_.processId(), path); }
  // Answers the Discard question with Yes.
  ::testing::AssertionResult DiscardYes(const QString &main) {
    PressKeys(main, {"ctrl+d"});
    const QString question = WindowNamed("^Discard Video$");
    if (question.isEmpty()) return ::testing::AssertionFailure() << "no question: " << Windows();
    RunTool("xdotool", {"windowactivate", "--sync", question});
    RunTool("xdotool", {"key", "--clearmodifiers", "alt+y"});
    return ::testing::AssertionSuccess();
  }
  void TearDown() override { vorlix::test::EndProgram(app_, VORLIX_EXE); }
  // Starts the program and records `frames` frames (a second by default); returns the main window
  // once the recording is the open document (its name in the title), with rec_ the recording's path.
  QString Start(int frames = 30) {
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(VORLIX_EXE, {});
    EXPECT_TRUE(app_.waitForStarted(10000));
    if (WindowNamed("Vorlix").isEmpty()) return {};
    RunTool(VORLIX_EXE, {"-record"});
    rec_ = vorlix::test::WaitForRecording(dir_, 20000);
    if (rec_.isEmpty()) return {};
    // The recording's length, read from the recording: a loaded machine may skip grid frames.
    if (!vorlix::test::WaitForRecordedFrames(rec_, frames, 20000 + frames * 100)) return {};
    RunTool(VORLIX_EXE, {"-record"});
    const QString pattern = QRegularExpression::escape(QFileInfo(rec_).fileName());
    const QString id = WindowNamed(pattern, true);
    if (id.isEmpty()) return {};
    // A recording minimises the window; the user brings it back by starting the program again.
    WaitFor(
        [&] {
          RunTool(VORLIX_EXE, {}, 5000);
          return !WindowsOf(app_.processId(), pattern).isEmpty();
        },
        20000);
    // The visible one with a size: a hidden window of the same title may be found first.
    QString shown;
    WaitFor(
        [&] {
          for (const QString &w : WindowsOf(app_.processId(), pattern))
            if (vorlix::test::WindowRect(w)) shown = w;
          return !shown.isEmpty();
        },
        20000);
    return shown.isEmpty() ? id : shown;
  }
  // A window of the program by its title; visible ones only unless `hiddenToo` (a main window
  // minimised while it recorded).
  QString WindowNamed(const QString &pattern, bool hiddenToo = false) {
    return vorlix::test::WaitForWindowOf(app_.processId(), pattern, 30000, hiddenToo);
  }
  // What the program shows, for a failure's message.
  std::string Windows() {
    QString out;
    for (const QString &id : WindowsOf(app_.processId(), "."))
      out += id + "=" + RunTool("xdotool", {"getwindowname", id}) + "; ";
    out += "active=" + RunTool("xdotool", {"getactivewindow", "getwindowname"});
    out += app_.state() == QProcess::Running ? " (running)" : " (ended)";
    for (const QString &id : WindowsOf(app_.processId(), "mp4", true))
      out += " hidden:" + id + "=" + RunTool("xdotool", {"getwindowname", id});
    return out.toStdString();
  }

  // A recording of `width` x `height` at the fixture's place instead of 320 x 240.
  void RecordSize(int width, int height) {
    reg::Key key;
    ASSERT_EQ(0, reg::Key::Create(reg::kOptionsKey, &key));
    key.SetDword("RecWidth", DWORD(width));
    key.SetDword("RecHeight", DWORD(height));
    ASSERT_EQ(0, key.Close());
  }
  // On the open recording's timeline: the caret dragged to frame `start`, [, the caret dragged to
  // frame `end`, ]. `frames` is the recording's frame count. False (with a reason) when the strip
  // or a point's shading does not show.
  ::testing::AssertionResult MarkRange(const QString &main, int frames, int start, int end) {
    // The window's place as the window manager left it once the strip shows in it.
    QRect window, strip;
    if (!WaitFor(
            [&] {
              window = vorlix::test::WindowRect(main).value_or(QRect());
              return (strip = vorlix::test::FindTimelineStrip(vorlix::test::GrabScreen(), window)).width() > 300;
            },
            20000))
      return ::testing::AssertionFailure() << "no timeline strip in the window at " << window.x() << "," << window.y() << " "
                                           << window.width() << "x" << window.height();
    const int row = strip.bottom() - 3;
    // The control puts frame f at column (width - 1) * f / frames and picks the nearest frame on a press.
    auto column = [&](int f) { return strip.left() + (strip.width() - 1) * f / frames; };
    auto shaded = [&](int f) { return vorlix::test::GrabScreen().pixel(column(f), row) == vorlix::test::kTimelineShaded; };
    vorlix::test::DragPointer(QPoint(column(start / 2), row), QPoint(column(start), row));
    PressKeys(main, {"bracketleft"});
    if (!WaitFor([&] { return shaded(start / 4); }, 5000)) return ::testing::AssertionFailure() << "no start point shading";
    // From beside the start marker (a press on it would drag the marker).
    vorlix::test::DragPointer(QPoint(column((start + end) / 2), row), QPoint(column(end), row));
    PressKeys(main, {"bracketright"});
    if (!WaitFor([&] { return shaded((end + frames) / 2); }, 5000)) return ::testing::AssertionFailure() << "no end point shading";
    vorlix::test::GrabScreen().copy(window).save(vorlix::test::ArtifactPath("e2e_save_marked.png"));
    return ::testing::AssertionSuccess();
  }
  // `text` typed over the name a file dialog proposes; Return when `accept`.
  static void TypeName(const QString &dialog, const QString &text, bool accept = true) {
    PressKeys(dialog, {"ctrl+a"});
    RunTool("xdotool", {"type", "--delay", "20", text});
    if (accept) RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
  }
  // Ctrl+Shift+S, `name` typed over the proposed one, Return.
  ::testing::AssertionResult SaveAs(const QString &main, const QString &name) {
    PressKeys(main, {"ctrl+shift+s"});
    const QString dialog = WindowNamed("^Save As$");
    if (dialog.isEmpty()) return ::testing::AssertionFailure() << "no save dialog: " << Windows();
    TypeName(dialog, name);
    return ::testing::AssertionSuccess();
  }
  // The program ended and started again on a fresh folder, recordings not moved to the recycle
  // bin, the finishing of the next recording held back when `holdFinishing`; returns Start's main
  // window.
  QString StartAfresh(bool holdFinishing) {
    vorlix::test::EndProgram(app_, VORLIX_EXE);
    dir_ = vorlix::test::FreshDir("e2e_save");
    WriteOptions(false);
    if (holdFinishing) HoldFinishing();
    return Start();
  }
  // The recording's video frame count; 0 when ffprobe cannot read it.
  int RecordingFrames() {
    const auto probe = vorlix::test::Probe(rec_.toStdString());
    if (!probe) return 0;
    for (const auto &s : probe->streams)
      if (s.codecType == "video") return int(s.frames);
    return 0;
  }
  // The save's progress, as the title shows it while the copy runs ("42%").
  bool SaveProgressShows() {
    return WaitFor([&] { return !WindowsOf(app_.processId(), "^[0-9]+%", true).isEmpty(); }, 20000);
  }
  QStringList TempFiles() { return QDir(dir_).entryList({"*_TMP*"}, QDir::Files); }
  // A 1080p recording of 240 frames, marked from a tenth to nine tenths of its frames and saved as
  // `name`: returns once the copy's temporary file is there, with the main window and the
  // recording's frame count.
  void BeginLongTrimmedSave(const QString &name, QString *main, int *frames) {
    RecordSize(1920, 1080);
    *main = Start(240);
    ASSERT_FALSE(main->isEmpty()) << "the recording did not open";
    *frames = RecordingFrames();
    ASSERT_GT(*frames, 60);
    ASSERT_TRUE(MarkRange(*main, *frames, *frames / 10, *frames * 9 / 10));
    ASSERT_TRUE(SaveAs(*main, name));
    ASSERT_TRUE(WaitFor([&] { return !TempFiles().isEmpty(); }, 20000)) << "no copy began: " << Windows();
  }

  QProcess app_;
  QString dir_, rec_;
  QString hold_, boxes_;
};

TEST_F(SaveE2E, SaveAsMovesTheRecordingToTheTypedName) {
  const QString main = Start();
  ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
  ASSERT_TRUE(SaveAs(main, "renamed"));
  const QString moved = dir_ + "/renamed.mp4";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(moved) && !QFile::exists(rec_); }, 20000));
  EXPECT_FALSE(WindowNamed("renamed\\.mp4").isEmpty()) << "the moved file is the document";
}

// A start and an end point make the save a copy of that range, re-encoded from the start point:
// its length is the range's to within a frame (and one more for the pointer's pixel), the progress
// shows in the title while it runs, the copy opens as the document and the recording stays as it was.
TEST_F(SaveE2E, TrimmedSaveAsWritesTheMarkedRangeAndOpensIt) {
  RecordSize(1280, 720);  // a copy that takes long enough for its progress to be seen
  const QString main = Start(120);
  ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
  const int frames = RecordingFrames();
  ASSERT_GT(frames, 60) << "a recording of some seconds";
  const qint64 recordingSize = QFileInfo(rec_).size();
  const int start = frames / 4, end = frames * 3 / 4;
  ASSERT_TRUE(MarkRange(main, frames, start, end));
  ASSERT_TRUE(SaveAs(main, "trimmed"));
  EXPECT_TRUE(SaveProgressShows()) << "no progress: " << Windows();
  const QString saved = dir_ + "/trimmed.mp4";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(saved) && TempFiles().isEmpty(); }, 60000))
      << "the copy did not replace its temporary file: " << TempFiles().join(' ').toStdString();
  EXPECT_FALSE(WindowNamed("^trimmed\\.mp4").isEmpty()) << "the copy is not the document: " << Windows();
  EXPECT_EQ(recordingSize, QFileInfo(rec_).size()) << "the recording changed";
  const auto probe = vorlix::test::Probe(saved.toStdString());
  ASSERT_TRUE(probe) << "ffprobe cannot read " << saved.toStdString();
  // Two frames at most (the re-encode from the start point, where the pointer lands), counted as
  // decoded frames: the stream's duration carries its time base's rounding (two frames read
  // 0.2 ms over).
  EXPECT_NEAR(end - start, VideoFrames(*probe), 2) << "frames " << start << ".." << end << " of " << frames;
}

// -exit while a trimmed save copies: the copy stops, the program ends normally and the temporary
// file beside the target is gone; the recording stays.
TEST_F(SaveE2E, ExitDuringATrimmedSaveEndsNormallyAndLeavesNoTemporaryFile) {
  QString main;
  int frames = 0;
  // -exit as soon as the copy's temporary file is there.
  ASSERT_NO_FATAL_FAILURE(BeginLongTrimmedSave("long", &main, &frames));
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end: " << Windows();
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  EXPECT_EQ(0, app_.exitCode());
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  EXPECT_FALSE(QFile::exists(dir_ + "/long.mp4")) << "the copy ended before -exit could interrupt it";
  EXPECT_TRUE(QFile::exists(rec_));
}

// A second instance's -record while a trimmed save copies: the program answers with "Please wait
// until the saving process is finished!", and the second instance has ended (its connection gone)
// by the time the user closes the box. The program lives on, the save completes and leaves no
// temporary file.
TEST_F(SaveE2E, ASecondInstancesRecordDuringATrimmedSaveOnlyShowsTheWaitBox) {
  QString main;
  int frames = 0;
  ASSERT_NO_FATAL_FAILURE(BeginLongTrimmedSave("kept", &main, &frames));
  const int start = frames / 10, end = frames * 9 / 10;
  RunTool(VORLIX_EXE, {"-record"});
  const QString box = WindowNamed("^Vorlix$");
  ASSERT_FALSE(box.isEmpty()) << "no box: " << Windows();
  EXPECT_EQ(RunTool("xdotool", {"getwindowname", box}).trimmed(), "Vorlix");
  {
    // Its picture once the window manager has placed it: two looks agree on place and picture.
    vorlix::test::ViewableWindows windows;
    QRect rect, lastRect;
    QImage shot, last;
    WaitFor(
        [&] {
          const auto found = windows.Find("Vorlix");
          rect = found ? found->rect : QRect();
          shot = vorlix::test::GrabScreen(rect);
          const bool settled = !rect.isEmpty() && rect == lastRect && shot == last;
          lastRect = rect;
          last = shot;
          return settled;
        },
        10000);
    shot.save(vorlix::test::ArtifactPath("e2e_save_wait_box.png"));
  }
  RunTool("xdotool", {"windowactivate", "--sync", box});
  RunTool("xdotool", {"key", "--clearmodifiers", "Return"});
  ASSERT_TRUE(WaitFor([&] { return app_.state() != QProcess::Running || WindowsOf(app_.processId(), "^Vorlix$").isEmpty(); }, 10000))
      << "the box stayed: " << Windows();
  const QString saved = dir_ + "/kept.mp4";
  EXPECT_TRUE(WaitFor([&] { return app_.state() != QProcess::Running || (QFile::exists(saved) && TempFiles().isEmpty()); }, 120000))
      << "the save did not complete: " << TempFiles().join(' ').toStdString() << " " << Windows();
  ASSERT_EQ(QProcess::Running, app_.state()) << "the program ended: exit status " << app_.exitStatus() << ", code "
                                              << app_.exitCode();
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  EXPECT_FALSE(WindowNamed("^kept\\.mp4").isEmpty()) << "the copy is not the document: " << Windows();
  const auto probe = vorlix::test::Probe(saved.toStdString());
  ASSERT_TRUE(probe) << "ffprobe cannot read " << saved.toStdString();
  EXPECT_NEAR(end - start, VideoFrames(*probe), 2) << "frames " << start << ".." << end << " of " << frames;
}

// A second instance's -exit while the wait box of an earlier -record is open (a command inside
// another's nested loop): the program ends normally, the copy stops and leaves no temporary file.
TEST_F(SaveE2E, ExitWhileTheWaitBoxIsOpenEndsNormally) {
  QString main;
  int frames = 0;
  ASSERT_NO_FATAL_FAILURE(BeginLongTrimmedSave("long", &main, &frames));
  RunTool(VORLIX_EXE, {"-record"});
  ASSERT_FALSE(WindowNamed("^Vorlix$").isEmpty()) << "no box: " << Windows();
  RunTool(VORLIX_EXE, {"-exit"});
  ASSERT_TRUE(app_.waitForFinished(30000)) << "the program did not end: " << Windows();
  EXPECT_EQ(QProcess::NormalExit, app_.exitStatus());
  EXPECT_EQ(0, app_.exitCode());
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  EXPECT_TRUE(QFile::exists(rec_));
}

TEST_F(SaveE2E, DiscardYesPutsTheRecordingIntoTheTrash) {
  const QString main = Start();
  ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
  const QImage before = vorlix::test::GrabScreen();
  PressKeys(main, {"ctrl+d"});
  const QString question = WindowNamed("^Discard Video$");
  ASSERT_FALSE(question.isEmpty()) << "no question: " << Windows();
  // The picture once the box is placed and painted: where it stands the screen changed from before
  // it came, and two looks agree on its place and picture (the window manager may still move it).
  vorlix::test::ViewableWindows windows;
  QRect box, lastBox;
  QImage shot, last;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto found = windows.Find("Discard Video");
        box = found ? found->rect : QRect();
        shot = vorlix::test::GrabScreen(box);
        const bool settled = !box.isEmpty() && box == lastBox && shot != before.copy(box) && shot == last;
        lastBox = box;
        last = shot;
        return settled;
      },
      10000))
      << "the question was not painted";
  shot.save(vorlix::test::ArtifactPath("e2e_discard_question.png"));
  RunTool("xdotool", {"windowactivate", "--sync", question});
  RunTool("xdotool", {"key", "--clearmodifiers", "alt+y"});
  const QString trash = QString::fromStdString(vorlix::test::TestHome()) + "/.local/share/Trash";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(trash + "/files/" + QFileInfo(rec_).fileName()); }, 20000));
  EXPECT_FALSE(QFile::exists(rec_));
  EXPECT_TRUE(QFile::exists(trash + "/info/" + QFileInfo(rec_).fileName() + ".trashinfo"));
}

// Discarded while the recorder still rewrites it as a regular MP4 (without the trash: the file is
// removed), right after the stop or after opening the same file again: once the rewrite is let go
// the file stays gone, nothing is saved again anywhere, no box comes and nothing opens.
TEST_F(SaveE2E, ARecordingDiscardedWhileItIsBeingFinishedStaysDiscarded) {
  enum class Opened { No, Again, ThroughALink };
  for (const Opened opened : {Opened::No, Opened::Again, Opened::ThroughALink}) {
    const bool openedAgain = opened != Opened::No;
    SCOPED_TRACE(opened == Opened::No      ? "discarded right after the stop"
                 : opened == Opened::Again ? "opened again, then discarded"
                                           : "opened again through a symlinked folder, then discarded");
    const QString main = StartAfresh(true);
    ASSERT_FALSE(main.isEmpty()) << "the stopped recording is not the document: " << Windows();
    const QString name = QFileInfo(rec_).fileName();
    ASSERT_EQ(1, DescriptorsOf(rec_)) << "the recording is no longer held (or the view plays it)";
    if (openedAgain) {
      PressKeys(main, {"ctrl+o"});
      const QString dialog = WindowNamed("^Open$");
      ASSERT_FALSE(dialog.isEmpty()) << "no open dialog: " << Windows();
      // The same file named through another folder: a symlink to the recordings' folder.
      QString typed = rec_;
      if (opened == Opened::ThroughALink) {
        const QString link = QString::fromStdString(vorlix::test::TestHome()) + "/e2e_save_link";
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(dir_, link));
        typed = link + "/" + name;
      }
      TypeName(dialog, typed);
      ASSERT_TRUE(WaitFor([&] { return WindowsOf(app_.processId(), "^Open$").isEmpty(); }, 20000)) << Windows();
    }
    ASSERT_TRUE(DiscardYes(main));
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(rec_); }, 20000)) << "not removed";
    ReleaseFinishing();
    // The recorder lets go of the recording once it has dropped it.
    ASSERT_TRUE(WaitFor([&] { return DescriptorsOf(rec_) == 0; }, 30000)) << "the recording is still held";
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));  // the window answers; what was posted is handled
    EXPECT_FALSE(QFile::exists(rec_)) << "the discarded recording came back";
    EXPECT_TRUE(QDir(dir_).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dir_).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    QDirIterator copies(QString::fromStdString(vorlix::test::TestHome()), {name, "* (2).mp4"}, QDir::Files,
                        QDirIterator::Subdirectories);
    EXPECT_FALSE(copies.hasNext()) << "saved again as " << copies.next().toStdString();
    EXPECT_TRUE(vorlix::test::FileLines(boxes_).isEmpty()) << vorlix::test::FileLines(boxes_).join('\n').toStdString();
    EXPECT_TRUE(WindowsOf(app_.processId(), QRegularExpression::escape(name), true).isEmpty())
        << "the discarded recording was opened again: " << Windows();
  }
}

// Commands given between the stop and the finished file are carried out: Save As, pressed while
// the recorder still rewrites the recording, asks for the name once the file is finished and
// moves the finished (regular) file there; the view plays the recording only once it is finished.
TEST_F(SaveE2E, SaveAsRightAfterTheStopWaitsForTheFinishedFile) {
  HoldFinishing();
  const QString main = Start();
  ASSERT_FALSE(main.isEmpty()) << "the stopped recording is not the document: " << Windows();
  ASSERT_EQ(1, DescriptorsOf(rec_)) << "the recording is no longer held (or the view plays it)";
  PressKeys(main, {"ctrl+shift+s"});
  EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));  // handled: the command now waits
  EXPECT_TRUE(WindowsOf(app_.processId(), "^Save As$").isEmpty()) << "asked before the file was finished";
  EXPECT_TRUE(platform::media::IsFragmentedMp4(QFile::encodeName(rec_)));
  if (const auto r = vorlix::test::WindowRect(main))
    vorlix::test::GrabScreen(*r).save(vorlix::test::ArtifactPath("e2e_save_while_finished.png"));
  ReleaseFinishing();
  const QString dialog = WindowNamed("^Save As$");
  ASSERT_FALSE(dialog.isEmpty()) << "the waiting Save As was dropped: " << Windows();
  TypeName(dialog, "kept");
  const QString moved = dir_ + "/kept.mp4";
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(moved) && !QFile::exists(rec_); }, 20000)) << Windows();
  EXPECT_FALSE(platform::media::IsFragmentedMp4(QFile::encodeName(moved))) << "moved before it was finished";
  EXPECT_FALSE(WindowNamed("kept\\.mp4").isEmpty()) << "the moved file is not the document";
  std::string errors;
  EXPECT_TRUE(vorlix::test::DecodesCleanly(moved.toStdString(), &errors)) << errors;
  EXPECT_TRUE(vorlix::test::FileLines(boxes_).isEmpty()) << vorlix::test::FileLines(boxes_).join('\n').toStdString();
}

// A Save As waiting for the recording being finished while the user answers something else: the
// Discard question, the Exit question (the window's close box) or the Open dialog. The finished
// file does not bring the Save As dialog over what is open; answered with Cancel, nothing changed:
// the Save As comes then, on its own, and moves the file to the typed name.
TEST_F(SaveE2E, AWaitingSaveAsOutlivesACancelledQuestionAndComesAfterIt) {
  const AskedCase cases[] = {{"Discard, Cancel", {"ctrl+d"}, "^Discard Video$"},
                             {"Exit, Cancel", {"alt+F4"}, "^Exit Vorlix$"},
                             {"Open, Cancel", {"ctrl+o"}, "^Open$"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString main = StartAfresh(true);
    ASSERT_FALSE(main.isEmpty()) << "the stopped recording is not the document: " << Windows();
    PressKeys(main, {"ctrl+shift+s"});
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));  // handled: the Save As now waits
    PressKeys(main, c.keys);
    const QString asked = WindowNamed(c.title);
    ASSERT_FALSE(asked.isEmpty()) << Windows();
    ReleaseFinishing();
    ASSERT_TRUE(WaitFor([&] { return !platform::media::IsFragmentedMp4(QFile::encodeName(rec_)); }, 30000))
        << "the recording was not finished";
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));  // the finisher's message is handled
    EXPECT_TRUE(WindowsOf(app_.processId(), "^Save As$").isEmpty()) << "Save As came over the open window: " << Windows();
    RunTool("xdotool", {"windowactivate", "--sync", asked});
    RunTool("xdotool", {"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(app_.processId(), c.title).isEmpty(); }, 20000)) << Windows();
    const QString dialog = WindowNamed("^Save As$");
    ASSERT_FALSE(dialog.isEmpty()) << "the cancelled question dropped the waiting Save As: " << Windows();
    TypeName(dialog, "kept");
    const QString moved = dir_ + "/kept.mp4";
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(moved) && !QFile::exists(rec_); }, 20000)) << Windows();
    EXPECT_TRUE(vorlix::test::FileLines(boxes_).isEmpty()) << vorlix::test::FileLines(boxes_).join('\n').toStdString();
  }
}

// The Save As dialog, the Discard question and the Exit question are each about the recording they
// were opened for: when a recording is started and stopped meanwhile (a second instance's
// -record), the dialog or question goes with the first recording; nothing is moved, removed or
// closed, and the program goes on with the new recording.
TEST_F(SaveE2E, ADialogAboutARecordingGoesWhenANewRecordingTakesItsPlace) {
  const AskedCase cases[] = {{"Save As", {"ctrl+shift+s"}, "^Save As$"},
                             {"Discard", {"ctrl+d"}, "^Discard Video$"},
                             {"Exit", {"alt+F4"}, "^Exit Vorlix$"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString main = StartAfresh(false);
    ASSERT_FALSE(main.isEmpty()) << "the recording did not open";
    const QString first = rec_;
    PressKeys(main, c.keys);
    const QString asked = WindowNamed(c.title);
    ASSERT_FALSE(asked.isEmpty()) << Windows();
    if (QString(c.title) == "^Save As$") {
      // A name typed, not accepted yet.
      TypeName(asked, "chosen", false);
    }
    RunTool(VORLIX_EXE, {"-record"});
    EXPECT_TRUE(WaitFor([&] { return WindowsOf(app_.processId(), c.title).isEmpty(); }, 20000))
        << "the dialog stayed for a recording that is no longer shown: " << Windows();
    QString second;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (const QString &f : QDir(dir_).entryList({"*.mp4"}, QDir::Files))
            if (dir_ + "/" + f != first) second = dir_ + "/" + f;
          return !second.isEmpty();
        },
        20000))
        << "no second recording";
    ASSERT_TRUE(vorlix::test::WaitForRecordedFrames(second, 10, 20000));
    RunTool(VORLIX_EXE, {"-record"});
    const QString pattern = QRegularExpression::escape(QFileInfo(second).fileName());
    ASSERT_FALSE(WindowNamed(pattern, true).isEmpty()) << "the second recording is not the document: " << Windows();
    EXPECT_EQ("", RunTool(VORLIX_EXE, {"-wait"}));
    EXPECT_EQ(app_.state(), QProcess::Running) << "the program closed";
    EXPECT_TRUE(WindowsOf(app_.processId(), c.title).isEmpty()) << "asked again: " << Windows();
    EXPECT_TRUE(QFile::exists(first)) << "the first recording went";
    EXPECT_TRUE(QFile::exists(second)) << "the second recording went";
    EXPECT_FALSE(QFile::exists(dir_ + "/chosen.mp4")) << "a recording was moved to the name typed for the first";
  }
}

}  // namespace
