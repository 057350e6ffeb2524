// Pop-up menus from a submenu of a menu resource: the owner and the main frame see
// WM_INITCOMMANDSPOPUP, update handlers run before the menu shows, the choice is routed owner
// first and then through the frame, disabled choices are refused; idle processing on demand.
#include "platform/framework/framewnd.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/resources.h"
#include "platform/framework/winapp.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

std::vector<std::string> g_log;

// A pane: a child window of the frame with its own command handlers.
class TestPane : public QWidget, public fw::Wnd, public fw::CmdTarget {
 public:
  explicit TestPane(QWidget *parent) : QWidget(parent), fw::Wnd(this) {}
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("pane"); });
  }
  std::vector<QMenu *> inits;
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM l) override {
    if (msg == fw::WM_INITCOMMANDSPOPUP) inits.push_back(reinterpret_cast<QMenu *>(l));
    return 0;
  }
};

class TestFrame : public fw::FrameWnd {
 public:
  void Handle(UINT id) {
    OnCommandFn(id, id, [](UINT) { g_log.push_back("frame"); });
  }
  void Update(UINT id, std::function<void(CCmdUI *)> fn) { OnUpdateFn(id, id, std::move(fn)); }
  std::vector<QMenu *> inits;
  std::vector<UINT> asked;
  fw::ToolBar *grid = nullptr;
  LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == fw::WM_INITCOMMANDSPOPUP) inits.push_back(reinterpret_cast<QMenu *>(l));
    if (msg == fw::WM_CREATECONTROL) {
      auto *info = reinterpret_cast<fw::CreateControlInfo *>(l);
      asked.push_back(info->id);
      if (info->id != 40112 || !info->menu) return FALSE;
      // A bar of buttons as the item's pop-up, like a colour selector or a position grid.
      grid = new fw::ToolBar(nullptr, this);
      grid->LoadToolBar(7002);
      info->control = grid;
      return TRUE;
    }
    return fw::FrameWnd::OnMessage(msg, w, l);
  }
};

fw::WinApp &App() {
  static fw::WinApp *app = new fw::WinApp;
  return *app;
}

class PopupMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    const QString lang = dir.filePath("Popups.xml");
    QFile f(lang);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<resources>
      <menu id="7100">
        <popup text="First"><item id="40100" text="One"/><item id="40101" text="Two"/>
          <popup text="Sub"><item id="40102" text="Three"/></popup></popup>
        <popup text="Second"><item id="40110" text="Four"/><separator/><item id="40111" text="Five"/>
          <item id="40112" text="Colour"/></popup>
      </menu>
      <toolbar id="7002"><button id="40120"/><button id="40121"/></toolbar></resources>)");
    f.close();
    ASSERT_TRUE(fw::ResourceManager::InstallLanguageFile(lang));
    g_log.clear();
    frame = new TestFrame;
    App().m_pMainWnd = frame;
    pane = new TestPane(frame);
    frame->setCentralWidget(pane);
  }
  void TearDown() override {
    fw::SetPopupMenuHook(nullptr);
    fw::ResourceManager::InstallBuiltIn();
    App().m_pMainWnd = nullptr;
    delete frame;
  }
  QTemporaryDir dir;
  TestFrame *frame = nullptr;
  TestPane *pane = nullptr;
};

TEST_F(PopupMenus, UpdateHandlersRunFirstAndTheChoiceGoesToTheOwnerBeforeTheFrame) {
  pane->Handle(40100);
  frame->Handle(40100);
  frame->Handle(40101);
  frame->Update(40101, [](CCmdUI *ui) { ui->SetText("Two (now)"); });
  frame->Handle(40111);
  frame->Update(40111, [](CCmdUI *ui) { ui->Enable(FALSE); });

  struct Seen {
    QStringList texts;
    std::map<UINT, bool> enabled;
  } seen;
  UINT answer = 0;
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint) {
    seen = {};
    for (QAction *a : menu->actions()) {
      seen.texts << a->text();
      if (a->property("fw_id").isValid()) seen.enabled[a->property("fw_id").toUInt()] = a->isEnabled();
    }
    return answer;
  });

  // Each choice: which submenu, what is chosen, who must run, what TrackPopupMenu returns.
  const struct {
    int sub;
    UINT choose, flags;
    const char *ran;
    UINT result;
  } cases[] = {
      {0, 40100, 0, "pane", 1},                    // the owner handles it first
      {0, 40101, 0, "frame", 1},                   // the owner does not: the frame's routing
      {1, 40111, 0, "", 0},                        // disabled by its update handler: refused
      {1, 40110, 0, "", 0},                        // nobody handles it: disabled, refused
      {0, 40101, fw::TPM_RETURNCMD, "", 40101},    // the id comes back, nothing runs
      {0, 0, 0, "", 0},                            // cancelled
  };
  for (const auto &c : cases) {
    g_log.clear();
    pane->inits.clear();
    frame->inits.clear();
    answer = c.choose;
    EXPECT_EQ(fw::TrackPopupMenu(7100, c.sub, QPoint(10, 10), pane, c.flags), c.result) << c.choose;
    EXPECT_EQ(g_log, *c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{}) << c.choose;
    // Both the owner and the main frame could prepare the pop-up, once each, before it showed.
    EXPECT_EQ(pane->inits.size(), 1u);
    EXPECT_EQ(frame->inits.size(), 1u);
  }
  answer = 0;
  fw::TrackPopupMenu(7100, 0, QPoint(), pane);
  EXPECT_EQ(seen.texts, (QStringList{"One", "Two (now)", "Sub"}));
  EXPECT_TRUE(seen.enabled[40100]);
  fw::TrackPopupMenu(7100, 1, QPoint(), pane);
  EXPECT_FALSE(seen.enabled[40111]);
  EXPECT_FALSE(seen.enabled[40110]);

  // No notification with TPM_NONOTIFY; a missing submenu or menu shows nothing.
  pane->inits.clear();
  fw::TrackPopupMenu(7100, 0, QPoint(), pane, fw::TPM_NONOTIFY);
  EXPECT_TRUE(pane->inits.empty());
  answer = 40100;
  EXPECT_EQ(fw::TrackPopupMenu(7100, 2, QPoint(), pane), 0u);
  EXPECT_EQ(fw::TrackPopupMenu(7199, 0, QPoint(), pane), 0u);
}

TEST_F(PopupMenus, AMenuUnderAButtonOpensThereUpdatedAndRunsTheChosenCommand) {
  frame->Handle(40101);
  frame->Update(40101, [](CCmdUI *ui) { ui->SetCheck(1); });
  auto *button = new QPushButton("Options", pane);
  button->move(20, 30);
  frame->resize(300, 200);
  frame->show();
  ASSERT_TRUE(SpinUntil([&] { return button->isVisible() && frame->isActiveWindow(); }, 10000));

  QPoint shownAt;
  bool checkedWhenShown = false;
  QTimer::singleShot(0, [&] {
    // Wait for the real pop-up, look at it, then choose "Two" with the keyboard.
    QMenu *menu = nullptr;
    SpinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible(); }, 10000);
    if (!menu) return;
    shownAt = menu->pos();
    for (QAction *a : menu->actions()) {
      if (a->property("fw_id").toUInt() != 40101) continue;
      checkedWhenShown = a->isChecked();
      menu->setActiveAction(a);
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
  });
  EXPECT_EQ(fw::TrackPopupMenuUnder(button, 7100, 0), 1u);
  EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
  EXPECT_TRUE(checkedWhenShown);
  EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(0, button->height())));
}

TEST_F(PopupMenus, AnItemsOwnerMayPutItsControlInItsPlaceAndABarThereClosesTheMenu) {
  frame->Handle(40121);
  frame->resize(300, 200);
  frame->show();
  ASSERT_TRUE(SpinUntil([&] { return frame->isActiveWindow(); }, 10000));
  bool clicked = false, closed = false;
  QTimer::singleShot(0, [&] {
    QMenu *menu = nullptr;
    SpinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) && menu->isVisible(); }, 10000);
    if (!menu) return;
    QMenu *sub = nullptr;
    for (QAction *a : menu->actions())
      if (a->property("fw_id").toUInt() == 40112) sub = a->menu();
    if (!sub || sub->title() != "Colour" || !frame->grid) return;
    sub->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    SpinUntil([&] { return frame->grid->isVisible(); }, 10000);
    if (auto *b = qobject_cast<QToolButton *>(frame->grid->GetControlWidget(1))) {
      b->click();
      clicked = true;
    }
    closed = SpinUntil([&] { return !menu->isVisible() && !sub->isVisible(); }, 10000);
  });
  EXPECT_EQ(fw::TrackPopupMenu(7100, 1, frame->mapToGlobal(QPoint(20, 20)), pane), 0u);  // no item chosen
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(closed);
  EXPECT_EQ(g_log, std::vector<std::string>{"frame"});
  // The pane was asked first, then the frame, for every command item.
  EXPECT_EQ(frame->asked, (std::vector<UINT>{40110, 40111, 40112}));

  // The frame's menu bar asks too.
  frame->asked.clear();
  frame->LoadMenuBar(7100);
  EXPECT_EQ(frame->asked, (std::vector<UINT>{40100, 40101, 40102, 40110, 40111, 40112}));
}

TEST_F(PopupMenus, AnOwnerThatGoesAwayWhileItsMenuIsOpenEndsItSafely) {
  frame->Handle(40100);
  frame->resize(300, 200);
  frame->show();
  ASSERT_TRUE(SpinUntil([&] { return frame->isActiveWindow(); }, 10000));
  auto *doomed = new TestPane(frame);
  bool deleted = false;
  QTimer::singleShot(0, [&] {
    SpinUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 10000);
    delete doomed;  // the pane is destroyed with its pop-up open (a language reload rebuilds panes)
    deleted = true;
  });
  EXPECT_EQ(fw::TrackPopupMenu(7100, 0, frame->mapToGlobal(QPoint(20, 20)), doomed), 0u);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(PopupMenus, IdleProcessingOnDemandRefreshesStatusPanesAndToolbarsAtOnce) {
  static const UINT kPanes[] = {ID_SEPARATOR, 0xE701};
  frame->CreateStatusBar()->SetIndicators(kPanes, 2);
  auto *bar = new fw::ToolBar(frame);
  frame->addToolBar(bar);
  const QString lang = dir.filePath("Bar.xml");
  QFile f(lang);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<resources><toolbar id="7001"><button id="40100"/></toolbar></resources>)");
  f.close();
  ASSERT_TRUE(fw::ResourceManager::InstallLanguageFile(lang));
  ASSERT_TRUE(bar->LoadToolBar(7001));
  frame->show();
  ASSERT_TRUE(SpinUntil([&] { return frame->isVisible(); }, 10000));
  ASSERT_TRUE(SpinUntil([&] { return !bar->FindButton(40100)->isEnabled(); }, 10000));  // no handler yet

  QString clock = "0:01";
  frame->Update(0xE701, [&](CCmdUI *ui) { ui->SetText(clock); });
  frame->Handle(40100);
  clock = "0:02";
  // No event loop in between: the update runs inside OnIdle itself.
  App().OnIdle(-1);
  EXPECT_EQ(frame->GetStatusBar()->GetPaneText(1), "0:02");
  EXPECT_TRUE(bar->FindButton(40100)->isEnabled());
  clock = "0:03";
  App().OnIdle(1);  // later idle rounds have nothing to do
  EXPECT_EQ(frame->GetStatusBar()->GetPaneText(1), "0:02");
  // The event loop's own idle call goes through OnIdle(0).
  EXPECT_TRUE(SpinUntil([&] { return frame->GetStatusBar()->GetPaneText(1) == "0:03"; }, 10000));
}

}  // namespace

namespace {

// The menu's own picture of an item, as its style draws it.
class InspectMenu : public QMenu {
 public:
  QStyleOptionMenuItem Option(QAction *a) const {
    QStyleOptionMenuItem opt;
    initStyleOption(&opt, a);
    return opt;
  }
};

TEST(RadioItems, RunsOfRadioItemsAreExclusiveGroupsDrawnAsRadioItemsAndUncheckedOnesShowNoMark) {
  vorlix::test::EnsureGuiApp();
  InspectMenu menu;
  // Two runs of radio items split by a separator, and a check item after them.
  std::vector<QAction *> first, second;
  for (int i = 0; i < 3; ++i) first.push_back(menu.addAction(QString("A%1").arg(i)));
  menu.addSeparator();
  for (int i = 0; i < 2; ++i) second.push_back(menu.addAction(QString("B%1").arg(i)));
  QAction *check = menu.addAction("Check");
  auto update = [&](int a, int b) {
    for (int i = 0; i < 3; ++i) CCmdUI(100 + i, first[i]).SetRadio(i == a);
    for (int i = 0; i < 2; ++i) CCmdUI(200 + i, second[i]).SetRadio(i == b);
    CCmdUI(300, check).SetCheck(0);
  };
  update(1, 0);
  update(2, 1);  // a second update pass keeps the groups
  ASSERT_NE(first[0]->actionGroup(), nullptr);
  ASSERT_NE(second[0]->actionGroup(), nullptr);
  for (QAction *a : first) EXPECT_EQ(a->actionGroup(), first[0]->actionGroup());
  for (QAction *a : second) EXPECT_EQ(a->actionGroup(), second[0]->actionGroup());
  EXPECT_NE(first[0]->actionGroup(), second[0]->actionGroup()) << "the separator ends a run";
  EXPECT_TRUE(first[0]->actionGroup()->isExclusive());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i]->isChecked(), i == 2) << i;
  for (QAction *a : first) EXPECT_EQ(menu.Option(a).checkType, QStyleOptionMenuItem::Exclusive);
  // An item never checked is drawn with no mark: not checkable at all.
  EXPECT_EQ(menu.Option(check).checkType, QStyleOptionMenuItem::NotCheckable);
  // No update may leave every radio item unmarked and the menu still draws none as a check box.
  update(-1, -1);
  for (QAction *a : first) EXPECT_FALSE(a->isChecked());
  EXPECT_EQ(menu.Option(first[0]).checkType, QStyleOptionMenuItem::Exclusive);
}

}  // namespace
