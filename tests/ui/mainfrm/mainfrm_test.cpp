// The main frame as the program builds it: bars and panes, layout from the options, window state
// saved back, titles, closing, second-instance commands and dropped files.
#include "app/customcommandlineinfo.h"
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixdoc.h"
#include "document/vorlixview.h"
#include "platform/framework/doctemplate.h"
#include "platform/framework/messagebox.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "ui/mainfrm.h"
#include "ui/mainframe_setup.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    fw::SetMessageBoxHook([this](HWND, const QString &text, const QString &, UINT) {
      boxes << text;
      return platform::IDOK;
    });
    saved = vorlix::test::SavedFrameOptions{};
  }
  void Create() {
    frame = vorlix::test::OpenMainFrame(fw::SW_HIDE);
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    fw::SetMessageBoxHook({});
    theApp.m_bRecording = FALSE;
    theApp.m_bSaving = FALSE;
    vorlix::test::CloseMainFrame();
    saved.Restore();
  }
  vorlix::test::SavedFrameOptions saved;
  CMainFrame *frame = nullptr;
  QStringList boxes;
};

TEST_F(MainFrameTest, HasTheMenuBarStatusPanesAndBothDockingPanes) {
  Create();
  QStringList titles;
  for (QAction *a : frame->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Record", "&Playback", "&Options", "&View", "&Help"}));
  fw::StatusBar *s = frame->GetStatusBar();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->GetCount(), 4);
  EXPECT_EQ(s->GetPaneText(0), "Ready");
  EXPECT_EQ(s->GetPaneText(s->CommandToIndex(ID_INDICATOR_TIME)), "Time");
  EXPECT_EQ(s->GetPaneText(s->CommandToIndex(ID_INDICATOR_INFO)), "Video Info");
  EXPECT_FALSE(s->IsPaneVisible(s->CommandToIndex(ID_INDICATOR_PROGRESS)));
  EXPECT_EQ(frame->GetProgress()->maximum(), 100);
  auto *panes = frame->GetDockingPaneManager();
  ASSERT_NE(panes->FindPane(ID_PANE_RECORD), nullptr);
  ASSERT_NE(panes->FindPane(ID_PANE_TIMELINE), nullptr);
  EXPECT_EQ(frame->dockWidgetArea(panes->FindPane(ID_PANE_RECORD)), Qt::RightDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(panes->FindPane(ID_PANE_TIMELINE)), Qt::BottomDockWidgetArea);
  EXPECT_EQ(panes->FindPane(ID_PANE_TIMELINE)->windowTitle(), "Timeline");
  EXPECT_NE(frame->GetRecordPaneWindow(), nullptr);
  EXPECT_NE(frame->GetTimelinePaneWindow(), nullptr);
  EXPECT_EQ(frame->windowTitle(), "Vorlix");
  EXPECT_EQ(frame->GetCreateStruct().className, kMainWndClass);
}

TEST_F(MainFrameTest, LayoutFollowsTheMainFlagsAndIsSavedBack) {
  const struct {
    UINT mainFlags;
    bool record, timeline, status;
    int style;
  } cases[] = {
      {0x3F00, true, true, true, 0},   // the default
      {0x0002, false, false, false, 2},
      {0x0507, true, false, true, 3},  // a style above 3 is the last style
      {0xF0000201, false, true, false, 1},
  };
  for (const auto &c : cases) {
    theApp.m_nMainFlags = c.mainFlags;
    Create();
    frame->InitLayout();
    auto *panes = frame->GetDockingPaneManager();
    EXPECT_EQ(!panes->FindPane(ID_PANE_RECORD)->IsClosed(), c.record) << std::hex << c.mainFlags;
    EXPECT_EQ(!panes->FindPane(ID_PANE_TIMELINE)->IsClosed(), c.timeline) << std::hex << c.mainFlags;
    EXPECT_EQ(!frame->GetStatusBar()->isHidden(), c.status) << std::hex << c.mainFlags;
    EXPECT_EQ(frame->m_nStyle, c.style);
    frame->SaveWindowState();
    const UINT expected = (c.mainFlags & 0xF0000000) | UINT(c.style) | (c.record ? 0x100 : 0) |
                          (c.timeline ? 0x200 : 0) | (c.status ? 0x400 : 0);
    EXPECT_EQ(theApp.m_nMainFlags, expected) << std::hex << c.mainFlags;
    vorlix::test::CloseMainFrame();
  }
}

// Record Pane, Timeline Pane and Status Bar in the View menu: checked while shown, and once
// hidden a plain item again (no empty check box beside it), as often as they are switched.
TEST_F(MainFrameTest, ViewItemsClearedByTheUserShowNoEmptyCheckBox) {
  theApp.m_nMainFlags = 0x3F00;
  Create();
  frame->InitLayout();
  QMenu *view = frame->menuBar()->actions().at(4)->menu();
  ASSERT_NE(view, nullptr);
  for (UINT id : {33008u, 33009u, 59393u}) {
    QAction *item = frame->FindMenuActions(id).value(0);
    ASSERT_NE(item, nullptr) << id;
    for (bool shown : {true, false, true, false, true}) {
      frame->UpdateMenuCmdUI(view);
      EXPECT_EQ(item->isChecked(), shown) << id;
      EXPECT_EQ(item->isCheckable(), shown) << id << ": an unchecked item is a plain item";
      frame->ExecuteCommand(id);
    }
  }
}

TEST_F(MainFrameTest, RecordPaneWidthIsTheStoredOneOnlyWhenUsable) {
  const struct {
    DWORD flags;
    int stored;
    bool keep;  // false: the dialog's natural width, marked unusable (negative)
  } cases[] = {
      {OPT_REMEMBERWINDOW, 0, false}, {OPT_REMEMBERWINDOW, 100, false}, {OPT_REMEMBERWINDOW, 300, true},
      {0, 300, true},  // usable, but InitLayout forces the natural width when the window is not remembered
  };
  for (const auto &c : cases) {
    theApp.m_nFlags = c.flags;
    theApp.m_nPaneWidth = c.stored;
    Create();
    const int w = frame->GetRecordPaneWindow()->width();
    EXPECT_EQ(theApp.m_nPaneWidth, c.keep ? w : -w) << c.stored;
    vorlix::test::CloseMainFrame();
  }
}

TEST_F(MainFrameTest, ARememberedWindowComesBackAtTheSameSizeAndPlace) {
  theApp.m_nFlags = theApp.m_nFlags | OPT_REMEMBERWINDOW;
  theApp.m_rcMain = RECT{200, 150, 200 + 1000, 150 + 640};
  QRect first;
  for (int run = 0; run < 2; ++run) {
    Create();
    frame->show();
    // Wait until the window manager framed it, so that the frame's size is part of the picture.
    SpinUntil([&] { return frame->frameGeometry() != frame->geometry(); }, 5000);
    SpinUntil([] { return false; }, 200);
    frame->SaveWindowState();
    const QRect now(theApp.m_rcMain.left, theApp.m_rcMain.top, theApp.m_rcMain.Width(), theApp.m_rcMain.Height());
    if (run == 0) first = now;
    else EXPECT_EQ(now, first);
    EXPECT_EQ(now.size(), QSize(1000, 640));
    vorlix::test::CloseMainFrame();
  }
}

TEST_F(MainFrameTest, TitleShowsTheDocumentWithAModifiedMark) {
  Create();
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.mp4");
  QFile(path).open(QIODevice::WriteOnly);
  ASSERT_NE(theApp.OpenDocumentFile(path), nullptr);
  EXPECT_EQ(frame->windowTitle(), "clip.mp4 - Vorlix");
  theApp.GetDocTemplate()->GetDocument()->SetModifiedFlag(TRUE);
  frame->UpdateTitle();
  EXPECT_EQ(frame->windowTitle(), "clip.mp4 * - Vorlix");
  // A file that does not exist is refused with 35802 and the old document stays.
  EXPECT_EQ(theApp.OpenDocumentFile(dir.filePath("gone.mp4")), nullptr);
  EXPECT_EQ(boxes, QStringList{"The requested file doesn't exist."});
  theApp.OnFileNew();
  EXPECT_EQ(frame->windowTitle(), "Vorlix");
}

TEST_F(MainFrameTest, DroppedFilesOpenWholePathsButNotWhileRecordingOrSaving) {
  Create();
  QTemporaryDir dir;
  const QString longName = dir.filePath(QString(200, 'n') + "/" + QString(120, 'm') + ".mp4");
  ASSERT_GT(longName.size(), 260);
  QDir().mkpath(QFileInfo(longName).path());
  QFile(longName).open(QIODevice::WriteOnly);
  const QString other = dir.filePath("other.mp4");
  QFile(other).open(QIODevice::WriteOnly);
  auto *doc = theApp.GetDocTemplate()->GetDocument();
  theApp.m_bRecording = TRUE;
  frame->OnDropFiles({longName});
  EXPECT_TRUE(doc->GetPathName().isEmpty());
  theApp.m_bRecording = FALSE;
  theApp.m_bSaving = TRUE;
  frame->OnDropFiles({longName});
  EXPECT_TRUE(doc->GetPathName().isEmpty());
  theApp.m_bSaving = FALSE;
  frame->OnDropFiles({other, longName});
  EXPECT_EQ(doc->GetPathName(), longName);  // the last one stays open, whole
}

TEST_F(MainFrameTest, RemoteCommandsShowRecordOrCloseAtOnce) {
  Create();
  // Anything but exit or record shows the window.
  frame->SendMessage(WM_REMOTE_COMMAND, CMDLINE_WAIT, 0);
  EXPECT_TRUE(frame->isVisible());
  // Record starts a recording (the countdown, here) and the window goes out of the way.
  theApp.m_nFlags = theApp.m_nFlags | OPT_COUNTDOWN;
  frame->SendMessage(WM_REMOTE_COMMAND, CMDLINE_RECORD, 0);
  EXPECT_TRUE(theApp.m_bRecording);
  // Exit closes at once, without asking, even while recording.
  const HWND h = frame->GetSafeHwnd();
  theApp.m_nFlags = theApp.m_nFlags | OPT_REMEMBERWINDOW;
  frame->SendMessage(WM_REMOTE_COMMAND, CMDLINE_EXIT | CMDLINE_WAIT, 0);
  EXPECT_FALSE(fw::IsWindow(h));
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_FALSE(theApp.m_rcMain.IsEmpty());  // the window state was saved on the way out
}

TEST_F(MainFrameTest, ClosingWhileSavingIsRefusedWithTheWarning) {
  Create();
  theApp.m_bSaving = TRUE;
  frame->show();
  frame->close();
  EXPECT_TRUE(fw::IsWindow(frame->GetSafeHwnd()));
  EXPECT_EQ(boxes, QStringList{"Please wait until the saving process is finished!"});
  theApp.m_bSaving = FALSE;
}

}  // namespace
