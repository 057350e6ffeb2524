// The frame side of the framework: command routing order, update handlers before a menu opens and
// when idle, accelerators that respect disabled commands, status panes, docking panes, the
// document template and the recent-file list.
#include "platform/framework/doctemplate.h"
#include "platform/framework/document.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/taskdialog.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/resources.h"
#include "platform/framework/view.h"
#include "platform/framework/winapp.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QAction>
#include <QDialog>
#include <QWindow>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using vorlix::test::SpinUntil;

std::vector<std::string> g_log;

// Each target handles the ids it is given and logs who ran.
struct Handles {
  std::vector<UINT> ids;
};

class TestApp : public fw::WinApp {
 public:
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("app"); });
  }
};
TestApp &App() {
  static TestApp *app = new TestApp;
  return *app;
}

class TestDoc : public fw::Document {
 public:
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("doc"); });
  }
  BOOL OnOpenDocument(const QString &path) override {
    if (path.endsWith("missing")) return FALSE;
    return fw::Document::OnOpenDocument(path);
  }
};

class TestView : public fw::View {
 public:
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("view"); });
  }
};

class TestFrame : public fw::FrameWnd {
 public:
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("frame"); });
  }
  void Update(UINT id, std::function<void(CCmdUI *)> fn) { OnUpdateFn(id, id, std::move(fn)); }
  int OnCreate() override {
    LoadMenuBar(128);
    LoadAccelTable(128);
    static const UINT kPanes[] = {ID_SEPARATOR, 0xE701};
    CreateStatusBar()->SetIndicators(kPanes, 2);
    return 0;
  }
  std::vector<std::pair<WPARAM, UINT>> paneNotes;
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == fw::WM_DOCKINGPANE_NOTIFY) {
      auto *pane = reinterpret_cast<fw::DockingPane *>(l);
      paneNotes.push_back({w, pane->GetID()});
      pane->Attach(new QWidget);
      return 1;
    }
    return fw::FrameWnd::OnMessage(msg, w, l);
  }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    App();
    g_log.clear();
    App().m_nCmdShow = fw::SW_HIDE;
    auto *tmpl = new fw::SingleDocTemplate(
        128, [this] { return doc = new TestDoc; }, [this] { return frame = new TestFrame; },
        [this] { return view = new TestView; });
    App().AddDocTemplate(tmpl);
    ASSERT_NE(tmpl->OpenDocumentFile(QString()), nullptr);
    ASSERT_EQ(App().m_pMainWnd, frame);
  }
  void TearDown() override {
    delete App().m_pMainWnd;
    App().m_pMainWnd = nullptr;
    App().AddDocTemplate(nullptr);
  }
  TestDoc *doc = nullptr;
  TestFrame *frame = nullptr;
  TestView *view = nullptr;
};

TEST_F(FrameTest, CommandsGoToTheFirstOfViewDocumentFrameApplication) {
  // id -> which targets handle it -> who must run.
  const struct {
    UINT id;
    bool v, d, f, a;
    const char *expected;
  } cases[] = {
      {40001, true, true, true, true, "view"},  {40002, false, true, true, true, "doc"},
      {40003, false, false, true, true, "frame"}, {40004, false, false, false, true, "app"},
      {40005, false, false, false, false, ""},
  };
  for (const auto &c : cases) {
    if (c.v) view->Handle(c.id);
    if (c.d) doc->Handle(c.id);
    if (c.f) frame->Handle(c.id);
    if (c.a) App().Handle(c.id);
    g_log.clear();
    const bool handled = frame->ExecuteCommand(c.id);
    EXPECT_EQ(handled, *c.expected != 0) << c.id;
    EXPECT_EQ(g_log.size(), handled ? 1u : 0u) << c.id;
    if (handled) {
      EXPECT_EQ(g_log[0], c.expected) << c.id;
    }
  }
  // A posted WM_COMMAND arrives the same way.
  g_log.clear();
  ASSERT_TRUE(frame->PostMessage(fw::WM_COMMAND, 40002, 0));
  ASSERT_TRUE(SpinUntil([] { return !g_log.empty(); }, 10000));
  EXPECT_EQ(g_log[0], "doc");
}

TEST_F(FrameTest, UpdateHandlersRunBeforeAMenuOpensAndItemsWithoutHandlersAreDisabled) {
  // Menu 128 holds &Record 32859 and &System Audio 32958 in its second popup.
  frame->Handle(32859);
  frame->Handle(32958);
  frame->Update(32958, [](CCmdUI *ui) {
    ui->SetCheck(1);
    ui->SetText("Sound &On");
  });
  frame->Update(32957, [](CCmdUI *ui) { ui->Show(FALSE); });
  QMenu *record = frame->menuBar()->actions().at(1)->menu();
  ASSERT_NE(record, nullptr);
  frame->UpdateMenuCmdUI(record);  // what aboutToShow runs
  auto action = [&](UINT id) { return frame->FindMenuActions(id).value(0); };
  EXPECT_TRUE(action(32859)->isEnabled());
  EXPECT_TRUE(action(32958)->isChecked());
  EXPECT_EQ(action(32958)->text(), "Sound &On");
  EXPECT_FALSE(action(32957)->isVisible());
  EXPECT_FALSE(action(32956)->isEnabled());  // &Webcam: nobody handles it
}

TEST_F(FrameTest, AClearedCheckLeavesAPlainItemWithoutABox) {
  // Menu 128's &System Audio 32958, checked, cleared, checked again: a cleared item is a plain
  // item, as one never checked is (a checkable item shows an empty box in the menu).
  frame->Handle(32958);
  int check = 1;
  frame->Update(32958, [&](CCmdUI *ui) { ui->SetCheck(check); });
  QMenu *record = frame->menuBar()->actions().at(1)->menu();
  ASSERT_NE(record, nullptr);
  QAction *item = frame->FindMenuActions(32958).value(0);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isCheckable()) << "never checked";
  for (int step : {1, 0, 1, 0}) {
    check = step;
    frame->UpdateMenuCmdUI(record);
    EXPECT_EQ(item->isChecked(), step == 1) << step;
    EXPECT_EQ(item->isCheckable(), step == 1) << step;
  }
}

TEST_F(FrameTest, AcceleratorsRunEnabledCommandsOnlyAndShowBesideMenuItems) {
  int runs = 0;
  bool enabled = false;
  frame->Handle(32859);  // Ctrl+R
  App().Handle(32859);
  frame->Update(32859, [&](CCmdUI *ui) { ui->Enable(enabled); });
  g_log.clear();
  frame->OnCommandFromUI(32859);
  EXPECT_TRUE(g_log.empty());
  enabled = true;
  frame->OnCommandFromUI(32859);
  EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
  (void)runs;
  EXPECT_TRUE(frame->FindMenuActions(32859).value(0)->text().endsWith("\tCtrl+R"));
}

TEST_F(FrameTest, ToolbarsFromResourcesRouteClicksAndFollowUpdateHandlers) {
  QTemporaryDir dir;
  const QString lang = dir.filePath("Bar.xml");
  {
    QFile f(lang);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<resources><string id="40010">Play</string>
      <toolbar id="7001"><button id="40010"/><separator/><button id="40011"/></toolbar></resources>)");
  }
  ASSERT_TRUE(fw::ResourceManager::InstallLanguageFile(lang));
  auto *bar = new fw::ToolBar(frame);
  frame->addToolBar(bar);
  ASSERT_TRUE(bar->LoadToolBar(7001));
  fw::ResourceManager::InstallBuiltIn();
  ASSERT_EQ(bar->actions().size(), 3);
  EXPECT_TRUE(bar->actions()[1]->isSeparator());
  EXPECT_EQ(bar->FindButton(40010)->toolTip(), "Play");
  frame->Handle(40010);
  bool enabled = true;
  frame->Update(40010, [&](CCmdUI *ui) { ui->Enable(enabled); });
  frame->show();
  ASSERT_TRUE(SpinUntil([&] { return !bar->FindButton(40011)->isEnabled(); }, 10000));  // nobody handles it
  g_log.clear();
  bar->FindButton(40010)->trigger();
  EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
  enabled = false;
  ASSERT_TRUE(SpinUntil([&] { return !bar->FindButton(40010)->isEnabled(); }, 10000));
  frame->hide();
}

TEST_F(FrameTest, IdleUpdatesStatusPanes) {
  frame->Update(0xE701, [](CCmdUI *ui) { ui->SetText("00:01:02"); });
  frame->show();
  ASSERT_TRUE(SpinUntil([&] {
    return frame->GetStatusBar()->GetPaneText(frame->GetStatusBar()->CommandToIndex(0xE701)) == "00:01:02";
  }, 10000));
  EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), "Ready");
  frame->hide();
}

TEST_F(FrameTest, PanesAskTheFrameForTheirWindowOnceBeforeTheyShow) {
  fw::DockingPaneManager *m = frame->InstallDockingPanes();
  fw::DockingPane *bottom = m->CreatePane(4001, QRect(0, 0, 1, 1), fw::DockSide::Bottom);
  m->CreatePane(4000, QRect(0, 0, 300, 1), fw::DockSide::Right);
  ASSERT_EQ(frame->paneNotes.size(), 2u);
  EXPECT_EQ(frame->paneNotes[0], (std::pair<WPARAM, UINT>{fw::DPN_SHOWWINDOW, 4001}));
  EXPECT_EQ(bottom->windowTitle(), "Timeline");
  m->ClosePane(4001);
  EXPECT_TRUE(bottom->IsClosed());
  m->ShowPane(4001);
  EXPECT_FALSE(bottom->IsClosed());
  EXPECT_EQ(frame->paneNotes.size(), 2u);  // it had its window already
  delete bottom->Detach();
  m->ClosePane(4001);
  m->ShowPane(4001);
  EXPECT_EQ(frame->paneNotes.size(), 3u);
}

// The X server's view of a window: whether it exists, its parent and its child windows.
struct XTree {
  bool exists = false;
  xcb_window_t parent = 0;
  std::vector<xcb_window_t> children;
};
XTree ReadXTree(xcb_connection_t *c, xcb_window_t w) {
  XTree t;
  xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  if (!r) return t;
  t.exists = true;
  t.parent = r->parent;
  const xcb_window_t *kids = xcb_query_tree_children(r);
  t.children.assign(kids, kids + xcb_query_tree_children_length(r));
  free(r);
  return t;
}
bool IsViewable(xcb_connection_t *c, xcb_window_t w) {
  xcb_get_window_attributes_reply_t *r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  free(r);
  return viewable;
}

// However a pane floats and docks, a floating pane is an X window made for it that the window
// manager frames, and docking destroys that window: the frame never takes back a window the
// manager has held (the manager, letting go of it, could put it back on the root after the frame
// took it, and the program then showed it there as a second pane). Docked, the pane has no X
// window: not even after a dialog of the frame had its id read (as a box is made transient for its
// owner), which once gave every child of the frame an X window. Read from the X server.
TEST_F(FrameTest, AFloatingPaneIsAWindowOfItsOwnThatDockingDestroys) {
  fw::DockingPaneManager *m = frame->InstallDockingPanes();
  fw::DockingPane *pane = m->CreatePane(4001, QRect(0, 0, 1, 120), fw::DockSide::Bottom);
  frame->setGeometry(200, 200, 800, 500);
  frame->show();
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto frameWindow = xcb_window_t(frame->winId());
  ASSERT_TRUE(SpinUntil([&] { return IsViewable(c, frameWindow); }, 10000));
  {
    QDialog box(frame);
    fw::PlaceAboveOwner(&box, frame);
    EXPECT_TRUE(ReadXTree(c, frameWindow).children.empty()) << "a dialog's id gave the frame's children X windows";
  }
  struct Way {
    const char *name;
    std::function<void()> dock;
  };
  const Way ways[] = {
      {"the frame docks it", [&] { m->DockPane(pane, Qt::BottomDockWidgetArea); }},
      // What a double click on the floating caption or a drag onto the frame ends in.
      {"the toolkit docks it", [&] { pane->setFloating(false); }},
  };
  std::set<xcb_window_t> floatingWindows;
  for (const Way &way : ways)
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round));
      m->FloatPane(pane, QRect(300, 300, 500, 150));
      ASSERT_TRUE(pane->windowHandle());
      const auto floating = xcb_window_t(pane->windowHandle()->winId());
      EXPECT_TRUE(floatingWindows.insert(floating).second) << "a floating window came back: " << floating;
      // Held by the window manager: framed (no longer a child of the root) and shown.
      ASSERT_TRUE(SpinUntil(
          [&] {
            const XTree t = ReadXTree(c, floating);
            return t.exists && t.parent != root && t.parent != frameWindow && IsViewable(c, floating);
          },
          10000));
      way.dock();
      EXPECT_TRUE(SpinUntil([&] { return !ReadXTree(c, floating).exists; }, 10000))
          << "the floating window lives on, parent " << ReadXTree(c, floating).parent;
      EXPECT_FALSE(pane->isFloating());
      EXPECT_TRUE(pane->isVisible());
      EXPECT_TRUE(ReadXTree(c, frameWindow).children.empty());
    }
  xcb_disconnect(c);
}

TEST_F(FrameTest, TemplateOpensFilesKeepsTheOldDocumentOnFailureAndTitlesTheFrame) {
  EXPECT_EQ(doc->GetTitle(), "Untitled Recording");
  EXPECT_EQ(frame->windowTitle(), "Untitled Recording - Vorlix");
  App().LoadStdProfileSettings(4);
  QTemporaryDir dir;
  const QString a = dir.filePath("a.mp4");
  ASSERT_NE(App().OpenDocumentFile(a), nullptr);
  EXPECT_EQ(doc->GetPathName(), a);
  EXPECT_EQ(doc->GetTitle(), "a.mp4");
  EXPECT_EQ(App().OpenDocumentFile(dir.filePath("missing")), nullptr);
  EXPECT_EQ(doc->GetPathName(), a);
  ASSERT_EQ(App().m_pRecentFileList->GetCount(), 1);
  EXPECT_EQ((*App().m_pRecentFileList)[0], a);
  App().OnFileNew();
  EXPECT_TRUE(doc->GetPathName().isEmpty());
  EXPECT_EQ(App().m_pMainWnd, frame);  // reused, not made again
  App().LoadStdProfileSettings(0);
}

// A question or a file dialog about the document closes as cancelled when another document takes
// its place while it is open, and only then: the same file opened again or a file that cannot be
// opened leave it up.
TEST_F(FrameTest, ADialogAboutTheDocumentClosesWhenTheDocumentGoes) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4");
  for (const bool fileDialog : {false, true}) {
    SCOPED_TRACE(fileDialog ? "file dialog" : "task dialog");
    ASSERT_NE(App().OpenDocumentFile(a), nullptr);
    const quint64 generation = doc->Generation();
    fw::TaskDialog question;
    question.SetCommonButtons(fw::TDCBF_YES_BUTTON | fw::TDCBF_NO_BUTTON | fw::TDCBF_CANCEL_BUTTON);
    fw::FileDialog saveAs(FALSE, "mp4", a);
    fw::DocumentWatch watch(doc, [&] { fileDialog ? saveAs.Close() : question.Close(); });
    bool stayedUp = false;
    QTimer steps;
    int step = 0;
    QObject::connect(&steps, &QTimer::timeout, [&] {
      QWidget *shown = QApplication::activeModalWidget();
      if (!shown || !shown->isVisible()) return;
      if (step == 0) {
        App().OpenDocumentFile(a);                     // already open: the same document
        App().OpenDocumentFile(dir.filePath("missing"));  // refused: the document stays
      } else if (step == 1) {
        stayedUp = shown->isVisible() && !watch.Gone();
        App().OpenDocumentFile(b);
      }
      ++step;
    });
    steps.start(50);
    const int answer = fileDialog ? saveAs.DoModal() : question.DoModal(frame);
    steps.stop();
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(answer, platform::IDCANCEL);
    EXPECT_TRUE(watch.Gone());
    EXPECT_EQ(doc->GetPathName(), b);
    EXPECT_GT(doc->Generation(), generation);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  App().OnFileNew();
}

TEST_F(FrameTest, RecentFilesShowInTheMenuAndPersist) {
  App().LoadStdProfileSettings(3);
  for (const char *p : {"/v/one.mp4", "/v/two.mp4", "/v/three.mp4", "/v/one.mp4", "/v/four & more.mp4"})
    App().AddToRecentFileList(p);
  auto &list = *App().m_pRecentFileList;
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list[0], "/v/four & more.mp4");
  EXPECT_EQ(list[1], "/v/one.mp4");
  EXPECT_EQ(list[2], "/v/three.mp4");
  QMenu *file = frame->menuBar()->actions().at(0)->menu();
  frame->UpdateMenuCmdUI(file);
  QStringList shown;
  for (QAction *a : file->actions()) {
    const UINT id = a->property("fw_id").toUInt();
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) shown << a->text();
  }
  EXPECT_EQ(shown, QStringList({"&1 /v/four && more.mp4", "&2 /v/one.mp4", "&3 /v/three.mp4"}));
  frame->UpdateMenuCmdUI(file);  // again: replaced, not added twice
  int count = 0;
  for (QAction *a : file->actions())
    if (a->property("fw_mru").toBool()) ++count;
  EXPECT_EQ(count, 2);
  App().ExitInstance();  // writes the list
  App().LoadStdProfileSettings(3);
  EXPECT_EQ((*App().m_pRecentFileList)[1], "/v/one.mp4");
  App().LoadStdProfileSettings(0);
  frame->UpdateMenuCmdUI(file);
  EXPECT_FALSE(frame->FindMenuActions(ID_FILE_MRU_FILE1).value(0)->isEnabled());
  EXPECT_EQ(frame->FindMenuActions(ID_FILE_MRU_FILE1).value(0)->text(), "Recent File");
}

TEST_F(FrameTest, ClosingGoesThroughOnCloseAndDestroysOnce) {
  const HWND h = frame->GetSafeHwnd();
  frame->show();
  frame->close();  // the window manager's close button
  EXPECT_TRUE(frame->IsDestroying());
  EXPECT_FALSE(fw::IsWindow(h));
  EXPECT_EQ(App().m_pMainWnd, nullptr);
  ASSERT_TRUE(SpinUntil([&] { return !fw::IsWindow(h); }, 10000));
}

}  // namespace
