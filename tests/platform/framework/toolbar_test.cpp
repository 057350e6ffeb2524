// Toolbars: controls by index, hiding, changing a control's id at run time, icon and button sizes,
// the one-row size, bars inside panes and dialogs, the create-control hook that puts the owner's
// widget in a control's place, pop-up controls with WM_INITCOMMANDSPOPUP and update handlers, and a
// style's bar background.
#include "platform/framework/framewnd.h"
#include "platform/framework/icons.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/resources.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/winapp.h"
#include "support/eventloop.h"
#include "support/testenv.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using vorlix::test::SpinUntil;

std::vector<std::string> g_log;

// A pane that owns a player-like toolbar: it makes a slider for 32878 and a pop-up for 32869.
class PlayerPane : public QWidget, public fw::Wnd, public fw::CmdTarget {
 public:
  explicit PlayerPane(QWidget *parent) : QWidget(parent), fw::Wnd(this) {}
  void Handle(UINT id, const char *who) {
    OnCommandFn(id, id, [who](UINT) { g_log.push_back(who); });
  }
  void Update(UINT id, std::function<void(CCmdUI *)> fn) { OnUpdateFn(id, id, std::move(fn)); }
  std::vector<std::pair<UINT, int>> asked;  // (id, index) of each create-control request
  QSlider *slider = nullptr;
  int popupInits = 0;
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM l) override {
    if (msg == fw::WM_CREATECONTROL) {
      auto *info = reinterpret_cast<fw::CreateControlInfo *>(l);
      asked.push_back({info->id, info->index});
      if (info->id == 32878) {
        slider = new QSlider(Qt::Horizontal);
        slider->setFixedWidth(100);
        info->control = slider;
        return TRUE;
      }
      if (info->id == 32869) {
        info->popupMenuId = 7100;
        info->popupSubMenu = 0;
        return TRUE;
      }
      return FALSE;
    }
    if (msg == fw::WM_INITCOMMANDSPOPUP) ++popupInits;
    return 0;
  }
};

class Frame : public fw::FrameWnd {
 public:
  void Handle(UINT id, const char *who) {
    OnCommandFn(id, id, [who](UINT) { g_log.push_back(who); });
  }
  void Update(UINT id, std::function<void(CCmdUI *)> fn) { OnUpdateFn(id, id, std::move(fn)); }
};

fw::WinApp &App() {
  static fw::WinApp *app = new fw::WinApp;
  return *app;
}

class ToolBars : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "needs an X display";
    vorlix::test::EnsureGuiApp();
    const QString lang = dir.filePath("Bars.xml");
    QFile f(lang);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<resources>
      <string id="32867">Play</string><string id="32868">Pause</string><string id="32869">Stop</string>
      <string id="32876">Mute</string><string id="32877">Unmute</string><string id="32878">Volume</string>
      <toolbar id="7001"><button id="32867"/><button id="32868"/><button id="32869"/><separator/>
        <button id="32876"/><button id="32877"/><button id="32878"/></toolbar>
      <menu id="7100"><popup text="Stop"><item id="40100" text="Stop now"/><item id="40101" text="Stop later"/></popup></menu>
      </resources>)");
    f.close();
    ASSERT_TRUE(fw::ResourceManager::InstallLanguageFile(lang));
    g_log.clear();
    frame = new Frame;
    App().m_pMainWnd = frame;
    pane = new PlayerPane(frame);
    frame->setCentralWidget(pane);
    bar = new fw::ToolBar(pane);
    ASSERT_TRUE(bar->LoadToolBar(7001));
    frame->resize(500, 200);
    frame->show();
    ASSERT_TRUE(SpinUntil([&] { return bar->isVisible(); }, 10000));
  }
  void TearDown() override {
    fw::SetPopupMenuHook(nullptr);
    fw::ResourceManager::InstallBuiltIn();
    App().m_pMainWnd = nullptr;
    delete frame;
  }
  QToolButton *Button(int index) { return qobject_cast<QToolButton *>(bar->GetControlWidget(index)); }
  QTemporaryDir dir;
  Frame *frame = nullptr;
  PlayerPane *pane = nullptr;
  fw::ToolBar *bar = nullptr;
};

TEST_F(ToolBars, ControlsAreCountedWithoutSeparatorsAndTheOwnerMayPutItsWidgetInPlace) {
  ASSERT_EQ(bar->GetCount(), 6);
  const UINT ids[] = {32867, 32868, 32869, 32876, 32877, 32878};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bar->GetItemID(i), ids[i]);
    EXPECT_EQ(bar->CommandToIndex(ids[i]), i);
  }
  EXPECT_EQ(bar->GetItemID(6), 0u);
  EXPECT_EQ(bar->GetControl(-1), nullptr);
  EXPECT_EQ(bar->CommandToIndex(4711), -1);
  // The owner was asked for every control, in order, with its index.
  ASSERT_EQ(pane->asked.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pane->asked[size_t(i)], std::make_pair(ids[i], i));
  // Its slider stands in control 5's place, inside the bar, and follows the update handler.
  ASSERT_NE(pane->slider, nullptr);
  EXPECT_EQ(bar->GetControlWidget(5), pane->slider);
  EXPECT_EQ(pane->slider->parentWidget(), bar);
  EXPECT_TRUE(pane->slider->isVisible());
  bool volumeOn = false;
  pane->Update(32878, [&](CCmdUI *ui) { ui->Enable(volumeOn); });
  App().OnIdle(-1);
  EXPECT_FALSE(pane->slider->isEnabled());
  volumeOn = true;
  App().OnIdle(-1);
  EXPECT_TRUE(pane->slider->isEnabled());
  // Ordinary controls carry their command's icon and string.
  EXPECT_EQ(Button(0)->toolTip(), "Play");
  EXPECT_EQ(bar->GetControl(0)->icon().pixmap(24, 24).toImage(), fw::IconPixmap(32867, 24).toImage());
}

TEST_F(ToolBars, AHiddenControlLeavesTheRowAndComesBack) {
  const int full = bar->CalcDynamicSize(0).width();
  const int buttonWidth = Button(1)->width();
  bar->SetControlVisible(1, false);  // Pause stays hidden while Play serves both
  bar->SetControlVisible(4, false);
  EXPECT_FALSE(bar->IsControlVisible(1));
  EXPECT_TRUE(bar->IsControlVisible(0));
  EXPECT_TRUE(SpinUntil([&] { return !Button(1)->isVisible(); }, 10000));
  EXPECT_LT(bar->CalcDynamicSize(0).width(), full - buttonWidth);
  bar->SetControlVisible(1, true);
  bar->SetControlVisible(4, true);
  EXPECT_TRUE(SpinUntil([&] { return Button(1)->isVisible(); }, 10000));
  EXPECT_EQ(bar->CalcDynamicSize(0).width(), full);
}

TEST_F(ToolBars, ChangingAControlsIdMovesIconTooltipClickAndUpdateHandler) {
  pane->Handle(32867, "play");
  pane->Handle(32868, "pause");
  bool pauseOn = true;
  pane->Update(32868, [&](CCmdUI *ui) { ui->Enable(pauseOn); });
  bar->SetControlVisible(1, false);

  bar->SetControlID(0, 32868);  // a file plays: control 0 becomes Pause
  EXPECT_EQ(bar->GetItemID(0), 32868u);
  EXPECT_EQ(bar->CommandToIndex(32868), 0);  // two controls share the id now; the first is found
  EXPECT_EQ(Button(0)->toolTip(), "Pause");
  EXPECT_EQ(bar->GetControl(0)->icon().pixmap(24, 24).toImage(), fw::IconPixmap(32868, 24).toImage());
  Button(0)->click();
  EXPECT_EQ(g_log, std::vector<std::string>{"pause"});
  pauseOn = false;
  App().OnIdle(-1);
  EXPECT_FALSE(Button(0)->isEnabled());
  g_log.clear();
  bar->GetControl(0)->trigger();  // a disabled command is refused even when triggered
  EXPECT_TRUE(g_log.empty());

  bar->SetControlID(0, 32867);  // stopped again: Play
  App().OnIdle(-1);
  EXPECT_TRUE(Button(0)->isEnabled());
  Button(0)->click();
  EXPECT_EQ(g_log, std::vector<std::string>{"play"});
  EXPECT_EQ(Button(0)->toolTip(), "Play");
}

TEST_F(ToolBars, APopupControlOpensUnderItselfAfterInitAndUpdateHandlers) {
  pane->Handle(40100, "pane");
  frame->Handle(40101, "frame");
  frame->Update(40101, [](CCmdUI *ui) { ui->SetCheck(1); });
  frame->Handle(32869, "stop");  // the control itself is enabled by its own command handler
  App().OnIdle(-1);
  QToolButton *stop = Button(2);
  ASSERT_TRUE(stop->isEnabled());
  EXPECT_EQ(stop->findChildren<QWidget *>().size(), 1);  // the drop-down glyph

  QPoint at;
  bool checked = false;
  UINT answer = 40101;
  fw::SetPopupMenuHook([&](QMenu *menu, QPoint pt) {
    at = pt;
    for (QAction *a : menu->actions())
      if (a->property("fw_id").toUInt() == 40101) checked = a->isChecked();
    return answer;
  });
  stop->click();
  EXPECT_EQ(at, stop->mapToGlobal(QPoint(0, stop->height())));
  EXPECT_TRUE(checked);
  EXPECT_EQ(pane->popupInits, 1);
  EXPECT_EQ(g_log, std::vector<std::string>{"frame"});  // not "stop": the control opens its pop-up
  g_log.clear();
  answer = 40100;
  stop->click();
  EXPECT_EQ(g_log, std::vector<std::string>{"pane"});  // the bar's owner goes first
}

TEST_F(ToolBars, IconAndButtonSizesAndTheOneRowSizeForAWidth) {
  bar->SetIconSize(QSize(24, 24));
  bar->SetButtonSize(QSize(32, 32));
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
  EXPECT_EQ(Button(0)->size(), QSize(32, 32));
  EXPECT_EQ(Button(3)->size(), QSize(32, 32));
  // One row of unlimited length is what the bar lays out for itself.
  const QSize row = bar->CalcDynamicSize(0);
  EXPECT_TRUE(SpinUntil([&] { return bar->sizeHint() == row; }, 5000))
      << bar->sizeHint().width() << "x" << bar->sizeHint().height() << " vs " << row.width() << "x" << row.height();
  EXPECT_EQ(bar->CalcDynamicSize(row.width()), row);
  // A narrower width wraps into rows no wider than it.
  const QSize wrapped = bar->CalcDynamicSize(row.width() / 2);
  EXPECT_LE(wrapped.width(), row.width() / 2);
  EXPECT_GE(wrapped.height(), 2 * 32);
  bar->SetButtonSize(QSize());
  EXPECT_LT(Button(0)->width(), 32 + 1);
}

class ToolDialog : public QDialog, public fw::Wnd, public fw::CmdTarget {
 public:
  explicit ToolDialog(QWidget *parent) : QDialog(parent), fw::Wnd(this) {
    OnCommandFn(32876, 32876, [](UINT) { g_log.push_back("dialog"); });
  }
};

TEST_F(ToolBars, ABarInsideADialogRoutesToTheDialogFirstAndIsUpdatedWhenIdle) {
  auto *dlg = new ToolDialog(frame);
  auto *dbar = new fw::ToolBar(dlg);
  auto *layout = new QVBoxLayout(dlg);
  layout->addWidget(dbar);
  ASSERT_TRUE(dbar->LoadToolBar(7001));
  frame->Handle(32877, "frame");
  dlg->show();
  ASSERT_TRUE(SpinUntil([&] { return dbar->isVisible(); }, 10000));
  App().OnIdle(-1);
  auto button = [&](UINT id) { return qobject_cast<QToolButton *>(dbar->GetControlWidget(dbar->CommandToIndex(id))); };
  EXPECT_TRUE(button(32876)->isEnabled());   // the dialog handles it
  EXPECT_TRUE(button(32877)->isEnabled());   // the frame does
  EXPECT_FALSE(button(32867)->isEnabled());  // nobody does
  button(32876)->click();
  button(32877)->click();
  EXPECT_EQ(g_log, (std::vector<std::string>{"dialog", "frame"}));
  delete dlg;

  // A dialog that nobody owns is a window of its own; its bar is updated when idle all the same.
  auto *lone = new ToolDialog(nullptr);
  auto *lbar = new fw::ToolBar(lone);
  (new QVBoxLayout(lone))->addWidget(lbar);
  ASSERT_TRUE(lbar->LoadToolBar(7001));
  lone->show();
  ASSERT_TRUE(SpinUntil([&] { return lbar->isVisible(); }, 10000));
  lbar->GetControl(0)->setEnabled(true);
  App().OnIdle(-1);
  EXPECT_FALSE(lbar->GetControl(0)->isEnabled());  // 32867: nobody handles it
  EXPECT_TRUE(lbar->FindButton(32877)->isEnabled());  // the frame does
  delete lone;
}

TEST_F(ToolBars, AStylesPaintManagerFillsTheBarBackground) {
  bar->SetPaintManager(std::make_unique<fw::SolidBarPaintManager>(RGB(0x12, 0x34, 0x56)));
  bar->resize(bar->CalcDynamicSize(0) + QSize(40, 0));  // room right of the last control
  const QImage img = bar->grab().toImage();
  EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() / 2), QColor(0x12, 0x34, 0x56));
  bar->SetPaintManager(nullptr);
  EXPECT_EQ(bar->GetPaintManager(), fw::GetPaintManager());
}

}  // namespace
