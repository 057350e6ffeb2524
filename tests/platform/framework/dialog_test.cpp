// Dialogs from templates on the test display: the notifications of every control kind for user
// input and for program calls, modal runs and how they end, anchors, child pages, language files
// and the fixture's look at the display's DPI.
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/dialog.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/linkctrl.h"
#include "platform/framework/listctrl.h"
#include "platform/framework/progressctrl.h"
#include "platform/framework/resources.h"
#include "platform/framework/sliderctrl.h"
#include "platform/framework/spinbuttonctrl.h"
#include "platform/framework/static.h"
#include "platform/framework/treectrl.h"
#include "support/dialogcheck.h"
#include "support/eventloop.h"
#include "support/testenv.h"
#include "support/x11input.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace fw;
using Log = std::vector<std::string>;
using vorlix::test::SpinUntil;

// Turns command codes into the words the expected logs use. An unknown code still shows as "code"
// plus its number, so a surprise notification makes a log comparison fail instead of vanishing.
std::string CommandName(UINT code) {
  switch (code) {
    case BN_CLICKED: return "clicked";
    case CBN_SELCHANGE: return "selchange";
    case CBN_EDITCHANGE: return "editchange";
    case CBN_DROPDOWN: return "dropdown";
    case CBN_CLOSEUP: return "closeup";
    case EN_SETFOCUS: return "setfocus";
    case EN_KILLFOCUS: return "killfocus";
    case EN_CHANGE: return "change";
    default: return "code" + std::to_string(code);
  }
}

// A colour swatch: the kind of owner-drawn button a page binds to a template id.
class Swatch : public OwnerDrawButton {
 public:
  // Counted so a test can wait until the swatch has painted at least once.
  int draws = 0;
  void DrawItem(QPainter &p, const DrawItemInfo &info) override {
    ++draws;
    p.fillRect(info.rcItem, QColor(0x20, 0x80, 0xC0));
    p.setPen(Qt::black);
    // The rect is shrunk by one pixel because a QRect outline drawn with a one-pixel pen reaches
    // one pixel past the right and bottom edges.
    p.drawRect(info.rcItem.adjusted(0, 0, -1, -1));
  }
};

// The fixture dialog: logs every notification it gets, in order.
class Probe : public Dialog {
 public:
  // Template 9901 is the dialog that holds every control kind; the child page uses 9902.
  explicit Probe(UINT id = 9901, QWidget *parent = nullptr) : Dialog(id, parent) {}
  // Tears the window down in the derived destructor, which runs before members such as swatch,
  // bound to control 1018, are destroyed.
  ~Probe() override { DestroyWindow(); }
  Log log;
  Swatch swatch;
  bool destroyed = false;
  NMTREEVIEW lastTree;
  std::function<void(Probe &)> onInit;

  // Calls the base first so controls exist, then fills only template 9901, whose control ids the
  // accessors below assume. onInit runs last, after the filling.
  BOOL OnInitDialog() override {
    Dialog::OnInitDialog();
    if (GetTemplateId() == 9901) Fill();
    if (onInit) onInit(*this);
    return TRUE;
  }
  // Binds swatch to control 1018, which lets the test check that GetDlgItem(1018) returns &swatch.
  void DoDataExchange() override {
    if (GetTemplateId() == 9901) DDX_Control(1018, swatch);
  }
  void OnDestroy() override { destroyed = true; }
  // Logs, then hands the command to the base so its default handling still runs; the modal tests
  // rely on it for ids 1 and 2.
  BOOL OnCommand(UINT id, UINT code) override {
    log.push_back(std::to_string(id) + " " + CommandName(code));
    return Dialog::OnCommand(id, code);
  }
  // Casts the header to the larger notification struct matching its code. The tree case copies the
  // whole struct so the test can read its item fields after the call.
  BOOL OnNotify(NMHDR *nm, LRESULT *result) override {
    std::string what;
    switch (nm->code) {
      case LVN_ITEMCHANGED: {
        auto *lv = reinterpret_cast<NMLISTVIEW *>(nm);
        what = "itemchanged " + std::to_string(lv->iItem) + (lv->uNewState & LVIS_SELECTED ? " on" : " off");
        break;
      }
      case TVN_SELCHANGED: {
        lastTree = *reinterpret_cast<NMTREEVIEW *>(nm);
        what = std::string("selchanged ") +
               (lastTree.action == TVC_BYMOUSE ? "mouse" : lastTree.action == TVC_BYKEYBOARD ? "keyboard" : "program");
        break;
      }
      case UDN_DELTAPOS: what = "deltapos " + std::to_string(reinterpret_cast<NMUPDOWN *>(nm)->iDelta); break;
      case NM_CLICK: what = "nmclick"; break;
      case NM_DBLCLK: what = "nmdblclick"; break;
      default: what = "notify" + std::to_string(int(nm->code)); break;
    }
    log.push_back(std::to_string(nm->idFrom) + " " + what);
    return Dialog::OnNotify(nm, result);
  }
  // Logs the control id, the scroll code and the position, and forwards nothing.
  void OnHScroll(UINT code, UINT pos, QWidget *c) override {
    log.push_back("hscroll " + std::to_string(ControlIdOf(c)) + " " + std::to_string(code) + " " + std::to_string(pos));
  }
  void OnVScroll(UINT code, UINT pos, QWidget *c) override {
    log.push_back("vscroll " + std::to_string(ControlIdOf(c)) + " " + std::to_string(code) + " " + std::to_string(pos));
  }
  // A moved-from vector is valid but unspecified, so the clear guarantees the next Take starts
  // from an empty log.
  Log Take() {
    Log l = std::move(log);
    log.clear();
    return l;
  }

  ComboBox *List() { return GetDlgItemAs<ComboBox>(1011); }
  ComboBox *EditCombo() { return GetDlgItemAs<ComboBox>(1012); }
  ListCtrl *Rows() { return GetDlgItemAs<ListCtrl>(1013); }
  TreeCtrl *Tree() { return GetDlgItemAs<TreeCtrl>(1014); }
  SliderCtrl *Slider() { return GetDlgItemAs<SliderCtrl>(1015); }
  SpinButtonCtrl *Spin() { return GetDlgItemAs<SpinButtonCtrl>(1010); }
  HTREEITEM effects = nullptr, cursor = nullptr;

 private:
  // The state the tests count on: a three-entry list with no selection, an edit combo reading
  // "pattern", three rows with data 100 to 102, General and Effects with a child Show Cursor (data
  // 3, expanded), a slider at 40 in 0..100, an up-down at 5 in 0..10, progress at 60 and radio
  // 1003 checked.
  void Fill() {
    for (const char *t : {"Low", "Medium", "High"}) List()->AddString(t);
    for (const char *t : {"{date}", "{time}"}) EditCombo()->AddString(t);
    EditCombo()->SetWindowText("pattern");
    Rows()->InsertColumn(0, "Hotkey", LVCFMT_LEFT, ScaleX(90));
    Rows()->InsertColumn(1, "Description", LVCFMT_LEFT, ScaleX(120));
    for (int i = 0; i < 3; ++i) {
      Rows()->InsertItem(i, QString("Row %1").arg(i));
      Rows()->SetItemText(i, 1, QString("Ctrl + F%1").arg(i + 1));
      Rows()->SetItemData(i, 100 + i);
    }
    Tree()->InsertItem("General");
    effects = Tree()->InsertItem("Effects");
    cursor = Tree()->InsertItem("Show Cursor", effects);
    Tree()->SetItemData(cursor, 3);
    Tree()->Expand(effects, TVE_EXPAND);
    Slider()->SetRange(0, 100);
    Slider()->SetPos(40);
    Spin()->SetRange32(0, 10);
    Spin()->SetPos32(5);
    GetDlgItemAs<ProgressCtrl>(1017)->SetPos(60);
    CheckRadioButton(1003, 1004, 1003);
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vorlix::test::EnsureGuiApp();
    if (!vorlix::test::HaveDisplay()) GTEST_SKIP() << "no display";
  }
  // Shows the fixture modeless, active, with the log cleared.
  void Open(Probe &d) {
    // Modeless, so the test keeps control. The window must be active for key clicks to reach it,
    // and the final Take drops notifications from creation and activation.
    ASSERT_TRUE(d.Create());
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.Take();
  }
};

QPoint Center(const QRect &r) { return r.center(); }

// Each step drives one control and then compares the complete log, so an extra or missing
// notification fails the step that caused it.
TEST_F(DialogTest, UserActionsNotifyExactlyWhatTheWindowKitSends) {
  Probe d;
  Open(d);
  auto click = [&](UINT id) { QTest::mouseClick(d.GetDlgItem(id), Qt::LeftButton); };

  click(1001);
  EXPECT_EQ(d.Take(), (Log{"1001 clicked"}));
  click(1002);
  EXPECT_EQ(d.Take(), (Log{"1002 clicked"}));
  EXPECT_EQ(d.IsDlgButtonChecked(1002), 1u);
  click(1004);
  EXPECT_EQ(d.Take(), (Log{"1004 clicked"}));
  EXPECT_EQ(d.GetCheckedRadioButton(1003, 1004), 1004);
  click(1004);  // clicking the checked radio button again notifies again and keeps it checked
  EXPECT_EQ(d.Take(), (Log{"1004 clicked"}));
  EXPECT_EQ(d.IsDlgButtonChecked(1004), 1u);

  // Typing into an edit; the focus moving on.
  d.GetDlgItem(1008)->setFocus();
  // Waits for the focus before reading the log, so the setfocus entry is present.
  ASSERT_TRUE(SpinUntil([&] { return d.GetDlgItem(1008)->hasFocus(); }, 5000));
  EXPECT_EQ(d.Take(), (Log{"1008 setfocus"}));
  QTest::keyClicks(d.GetDlgItem(1008), "ab");
  // One change per key. The template's text "Start" receives the two typed letters.
  EXPECT_EQ(d.Take(), (Log{"1008 change", "1008 change"}));
  EXPECT_EQ(d.GetDlgItemText(1008), "Startab");
  d.GetDlgItem(1009)->setFocus();
  ASSERT_TRUE(SpinUntil([&] { return d.GetDlgItem(1009)->hasFocus(); }, 5000));
  EXPECT_EQ(d.Take(), (Log{"1008 killfocus", "1009 setfocus"}));

  // A drop-down list: arrow keys select, the list opens and closes.
  QTest::keyClick(d.List(), Qt::Key_Down);
  EXPECT_EQ(d.Take(), (Log{"1011 selchange"}));
  EXPECT_EQ(d.List()->GetCurSel(), 0);
  QTest::mouseClick(d.List(), Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return d.List()->view()->isVisible(); }, 5000));
  EXPECT_EQ(d.Take(), (Log{"1009 killfocus", "1011 dropdown"}));  // the click took the focus
  QTest::keyClick(d.List()->view(), Qt::Key_Down);
  QTest::keyClick(d.List()->view(), Qt::Key_Return);
  ASSERT_TRUE(SpinUntil([&] { return !d.List()->view()->isVisible(); }, 5000));
  Log log = d.Take();
  // Sorted because only the pair matters, not which of closeup and selchange comes first.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (Log{"1011 closeup", "1011 selchange"}));
  EXPECT_EQ(d.List()->GetCurSel(), 1);

  // A combo box with an edit field: typing is an edit change, not a selection change.
  QTest::keyClicks(d.EditCombo()->lineEdit(), "x");
  EXPECT_EQ(d.Take(), (Log{"1012 editchange"}));
  EXPECT_EQ(d.EditCombo()->GetWindowText(), "patternx");
  // Typing into the edit field clears the list selection, so the index is -1.
  EXPECT_EQ(d.EditCombo()->GetCurSel(), -1);

  // List and tree rows.
  ListCtrl *rows = d.Rows();
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, Center(rows->visualItemRect(rows->topLevelItem(1))));
  EXPECT_EQ(d.Take(), (Log{"1013 itemchanged 1 on", "1013 nmclick"}));
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, Center(rows->visualItemRect(rows->topLevelItem(2))));
  // Moving the selection reports row 1 going off before row 2 goes on, then the click itself.
  EXPECT_EQ(d.Take(), (Log{"1013 itemchanged 1 off", "1013 itemchanged 2 on", "1013 nmclick"}));
  TreeCtrl *tree = d.Tree();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Center(tree->visualItemRect(TreeCtrl::FromHandle(d.cursor))));
  EXPECT_EQ(d.Take(), (Log{"1014 selchanged mouse", "1014 nmclick"}));
  EXPECT_EQ(d.lastTree.itemNew.hItem, d.cursor);
  EXPECT_EQ(d.lastTree.itemNew.lParam, 3);
  EXPECT_TRUE(d.lastTree.itemNew.state & TVIS_SELECTED);

  // The slider: a key moves it one step (code 1, then the end of the move at the key's release).
  QTest::keyClick(d.Slider(), Qt::Key_Right);
  // Right moves 40 to 41 with code 1 and then code 8. PageUp adds a page of 20, taking 41 to 61
  // with code 3.
  EXPECT_EQ(d.Take(), (Log{"hscroll 1015 1 41", "hscroll 1015 8 41"}));
  QTest::keyClick(d.Slider(), Qt::Key_PageUp);
  EXPECT_EQ(d.Slider()->GetPos(), 61);
  EXPECT_EQ(d.Take(), (Log{"hscroll 1015 3 61", "hscroll 1015 8 61"}));
  d.Slider()->SetPos(100);
  QTest::keyClick(d.Slider(), Qt::Key_Right);  // at the end: nothing moved, nothing sent
  EXPECT_EQ(d.Take(), Log{});

  // The up-down: a click on the upper arrow.
  SpinButtonCtrl *spin = d.Spin();
  // y = 2 lands on the upper arrow. deltapos +1 comes first, then the buddy 1009 is rewritten from
  // 5 to 6, then codes 4 and 8 with the new position.
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
  EXPECT_EQ(d.Take(), (Log{"1010 deltapos 1", "1009 change", "vscroll 1010 4 6", "vscroll 1010 8 6"}));
  EXPECT_EQ(d.GetDlgItemText(1009), "6");
  QTest::keyClick(d.GetDlgItem(1009), Qt::Key_Down);  // arrow keys in the buddy
  // A Down key in the buddy steps back from 6 to 5 through the same four notifications.
  EXPECT_EQ(d.Take(), (Log{"1010 deltapos -1", "1009 change", "vscroll 1010 4 5", "vscroll 1010 8 5"}));

  // Link text, the owner-drawn button, the drop-down push button.
  click(1016);
  EXPECT_EQ(d.Take(), (Log{"1016 clicked"}));
  click(1018);
  EXPECT_EQ(d.Take(), (Log{"1018 clicked"}));
  EXPECT_EQ(d.GetDlgItem(1018), &d.swatch);
  click(1019);
  EXPECT_EQ(d.Take(), (Log{"1019 dropdown"}));
}

TEST_F(DialogTest, ASliderDraggedOrPagedNotifiesOnlyWhileItsPositionMoves) {
  Probe d;
  Open(d);
  SliderCtrl *slider = d.Slider();
  // Asks the current style for the thumb's rect, so the presses land on the handle whatever style
  // is in use.
  auto handle = [&] {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
  };
  // A drag: track codes while it moves, then the thumb position and the end of the move.
  const QPoint start = handle().center();
  QTest::mousePress(slider, Qt::LeftButton, {}, start);
  EXPECT_EQ(d.Take(), Log{});  // pressed, not moved
  QTest::mouseMove(slider, start + QPoint(20, 0));
  QTest::mouseMove(slider, start + QPoint(40, 0));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(40, 0));
  const int pos = slider->GetPos();
  // A 40-pixel drag to the right from 40 must leave it past 40.
  EXPECT_GT(pos, 40);
  Log log = d.Take();
  ASSERT_GE(log.size(), 3u);
  // Every entry except the last two must be a track code 5; the last two are code 4 and code 8
  // with the final position.
  for (size_t i = 0; i + 2 < log.size(); ++i) EXPECT_EQ(log[i].rfind("hscroll 1015 5 ", 0), 0u) << log[i];
  EXPECT_EQ(log[log.size() - 2], "hscroll 1015 4 " + std::to_string(pos));
  EXPECT_EQ(log.back(), "hscroll 1015 8 " + std::to_string(pos));
  // A press on the handle without moving sends nothing.
  QTest::mouseClick(slider, Qt::LeftButton, {}, handle().center());
  EXPECT_EQ(d.Take(), Log{});
  // A click on the track beside the handle pages towards it.
  slider->SetPos(0);
  // A click 3 pixels from the right end, with the slider at 0, pages one step of 20 towards it.
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
  EXPECT_EQ(d.Take(), (Log{"hscroll 1015 3 20", "hscroll 1015 8 20"}));
  // The program's moves stay silent, also right after a user's move.
  slider->SetPos(77);
  slider->SetRange(0, 50);
  EXPECT_EQ(d.Take(), Log{});
  // SetPos(77) and then SetRange(0, 50) silently clamp the position to 50.
  EXPECT_EQ(slider->GetPos(), 50);
  // An owner that names its own notification gets the moves instead of the parent.
  std::vector<std::pair<UINT, int>> moves;
  // With a handler set, moves go to it and not to the dialog. Left from 50 gives TB_LINEUP then
  // TB_ENDTRACK at 49.
  slider->SetUserMoveHandler([&](UINT code, int p) { moves.push_back({code, p}); });
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(d.Take(), Log{});
  EXPECT_EQ(moves, (std::vector<std::pair<UINT, int>>{{TB_LINEUP, 49}, {TB_ENDTRACK, 49}}));
}

TEST_F(DialogTest, ListTreeLinkAndProgressKeepTheirSettings) {
  Probe d;
  Open(d);
  TreeCtrl *tree = d.Tree();
  const int h = tree->GetItemHeight();
  EXPECT_GT(h, 0);
  // Height changes are given through ScaleY, so the expectation holds at any DPI.
  tree->SetItemHeight(h + ScaleY(6));
  EXPECT_EQ(tree->GetItemHeight(), h + ScaleY(6));
  // Waits for the view to lay out again before reading the drawn row height.
  ASSERT_TRUE(SpinUntil([&] { return tree->visualItemRect(TreeCtrl::FromHandle(tree->GetRootItem())).height() == h + ScaleY(6); }, 5000));
  EXPECT_EQ(tree->GetCount(), 3);
  EXPECT_EQ(tree->GetItemText(tree->GetChildItem(d.effects)), "Show Cursor");
  EXPECT_EQ(tree->GetParentItem(d.cursor), d.effects);
  // The root item is General, and its next sibling is Effects.
  EXPECT_EQ(tree->GetNextSiblingItem(tree->GetRootItem()), d.effects);
  EXPECT_TRUE(tree->GetItemState(d.effects, TVIS_EXPANDED));

  ListCtrl *rows = d.Rows();
  const int rowHeight = rows->visualItemRect(rows->topLevelItem(0)).height();
  rows->SetExtraRowHeight(4);
  // 4 is given unscaled, and the drawn row grows by ScaleY(4).
  ASSERT_TRUE(SpinUntil([&] { return rows->visualItemRect(rows->topLevelItem(0)).height() == rowHeight + ScaleY(4); }, 5000));
  EXPECT_EQ(rows->GetItemData(2), 102u);
  EXPECT_EQ(rows->GetNextItem(-1, LVNI_SELECTED), -1);
  rows->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(rows->GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(d.Take(), (Log{"1013 itemchanged 1 on"}));  // as the window kit, for the program too

  ProgressCtrl *progress = d.GetDlgItemAs<ProgressCtrl>(1017);
  progress->SetRange32(0, 50);
  EXPECT_EQ(progress->GetPos(), 50);  // 60 clamped to the new range
  // SetPos returns the previous position, 50, and clamps -4 up to 0.
  EXPECT_EQ(progress->SetPos(-4), 50);
  EXPECT_EQ(progress->GetPos(), 0);
  progress->SetStep(30);
  progress->StepIt();
  // Starting from 0 with steps of 30, the positions are 30 and then 60. 60 is 10 past the upper
  // end of 50, and the test expects 10.
  progress->StepIt();  // past the end: starts again from the lower end
  EXPECT_EQ(progress->GetPos(), 10);

  LinkCtrl *link = d.GetDlgItemAs<LinkCtrl>(1016);
  // Gives all three link colours one grey and checks that the text colour took it and the
  // underline stays.
  link->SetColors(QColor(0x74, 0x74, 0x74), QColor(0x74, 0x74, 0x74), QColor(0x74, 0x74, 0x74));
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x74, 0x74, 0x74));
  EXPECT_TRUE(link->font().underline());
}

TEST_F(DialogTest, ProgramCallsNotifyNothingButTextSetsOfEdits) {
  Probe d;
  Open(d);
  d.CheckDlgButton(1002, BST_CHECKED);
  d.CheckRadioButton(1003, 1004, 1004);
  d.CheckDlgButton(1004, BST_UNCHECKED);  // a group may be left without a checked button
  EXPECT_EQ(d.GetCheckedRadioButton(1003, 1004), 0);
  d.List()->SetCurSel(2);
  d.List()->AddString("Extra");
  d.List()->DeleteString(0);
  d.List()->ResetContent();
  d.List()->AddString("Again");
  d.EditCombo()->SetWindowText("other");
  d.EditCombo()->SetCurSel(0);
  d.Slider()->SetRange(10, 20);
  // 5 lies below the range 10..20, so the position is clamped to 10.
  d.Slider()->SetPos(5);
  // Fill never set a range, and 500 reads back as 100, the upper end.
  d.GetDlgItemAs<ProgressCtrl>(1017)->SetPos(500);
  d.SetDlgItemText(1006, "Amount:");
  d.SetDlgItemText(1001, "&Press");
  d.GetDlgItemAs<LinkCtrl>(1016)->SetWindowText("Elsewhere");
  d.Rows()->SetItemText(0, 1, "changed");
  EXPECT_EQ(d.Take(), Log{});
  EXPECT_EQ(d.Slider()->GetPos(), 10);
  EXPECT_EQ(d.GetDlgItemAs<ProgressCtrl>(1017)->GetPos(), 100);
  // ResetContent cleared the selection, and a later AddString does not select.
  EXPECT_EQ(d.List()->GetCurSel(), -1);

  // An edit notifies every text set, also of the text it has; the up-down writes its buddy.
  d.SetDlgItemText(1008, "Same");
  // An edit notifies every text set, even one that repeats the current text, so this gives two
  // change entries.
  d.SetDlgItemText(1008, "Same");
  EXPECT_EQ(d.Take(), (Log{"1008 change", "1008 change"}));
  d.SetDlgItemInt(1009, 7);
  EXPECT_EQ(d.Take(), (Log{"1009 change"}));
  // UDM_SETPOS32 takes its position from lParam. It writes the buddy, so the notification comes
  // from 1009 and not from the up-down.
  d.SendDlgItemMessage(1010, UDM_SETPOS32, 0, 3);
  EXPECT_EQ(d.Take(), (Log{"1009 change"}));
  EXPECT_EQ(d.SendDlgItemMessage(1010, UDM_GETPOS32, 0, 0), 3);

  // A tree tells its owner of every selection change, the program's included (with no cause).
  d.Tree()->SelectItem(d.effects);
  // The program's selection is logged with an action that is neither mouse nor keyboard.
  EXPECT_EQ(d.Take(), (Log{"1014 selchanged program"}));
  EXPECT_EQ(d.Tree()->GetSelectedItem(), d.effects);
}

TEST_F(DialogTest, ComboBoxItemsDataSearchAndNoSelection) {
  Probe d;
  Open(d);
  ComboBox *c = d.List();
  c->ResetContent();
  EXPECT_EQ(c->GetCurSel(), CB_ERR);
  // Unsorted, so AddString returns the end position: 0, 1, 2.
  EXPECT_EQ(c->AddString("English (default)"), 0);
  EXPECT_EQ(c->AddString("Deutsch"), 1);
  EXPECT_EQ(c->AddString("deutsch"), 2);
  EXPECT_EQ(c->GetCurSel(), CB_ERR);  // filling selects nothing
  EXPECT_EQ(c->SetItemData(1, 1), 0);
  EXPECT_EQ(c->GetItemData(1), 1u);
  // An index out of range returns CB_ERR cast to the data type.
  EXPECT_EQ(c->GetItemData(7), std::uintptr_t(CB_ERR));
  // Exact matching ignores case. -1 searches from the top, so "DEUTSCH" finds index 1 first.
  EXPECT_EQ(c->FindStringExact(-1, "DEUTSCH"), 1);
  // The search begins after the start index and wraps to the top, so from 1 it finds 2 and from 2
  // it wraps round to 1.
  EXPECT_EQ(c->FindStringExact(1, "deutsch"), 2);
  EXPECT_EQ(c->FindStringExact(2, "deutsch"), 1);  // wraps around
  EXPECT_EQ(c->FindStringExact(-1, "Deutsc"), CB_ERR);
  // FindString matches a prefix, ignoring case, where FindStringExact refuses the prefix "Deutsc".
  EXPECT_EQ(c->FindString(-1, "eng"), 0);
  EXPECT_EQ(c->SetCurSel(2), 2);
  EXPECT_EQ(c->GetWindowText(), "deutsch");
  EXPECT_EQ(c->SetCurSel(3), CB_ERR);  // outside: no selection
  EXPECT_EQ(c->GetCurSel(), -1);
  c->SetCurSel(1);
  c->DeleteString(1);
  // Deleting the selected entry leaves nothing selected.
  EXPECT_EQ(c->GetCurSel(), -1);
  EXPECT_EQ(d.Take(), Log{});

  ComboBox sorted(nullptr, 5, false, true);
  for (const char *t : {"b", "C", "a"}) sorted.AddString(t);
  EXPECT_EQ(sorted.GetLBText(0), "a");
  EXPECT_EQ(sorted.GetLBText(1), "b");
  // The expected order a, b, C ignores case; a byte-order sort would have put C first.
  EXPECT_EQ(sorted.GetLBText(2), "C");
}

TEST_F(DialogTest, UpDownReadsClampOutOfRangeAndKeepTheLastPositionForNonNumbers) {
  Probe d;
  Open(d);
  SpinButtonCtrl *spin = d.Spin();
  const struct {
    int lower, upper;
    const char *buddy;
    int pos;
    BOOL error;
  } cases[] = {
      {0, 10, "5", 5, FALSE},     {0, 10, " 7 ", 7, FALSE}, {0, 10, "12", 10, TRUE}, {0, 10, "-3", 0, TRUE},
      {10, 0, "12", 10, TRUE},    {10, 0, "4", 4, FALSE},   {0, 10, "abc", 4, TRUE}, {0, 10, "", 4, TRUE},
      {0, 10, "3x", 4, TRUE},     {-5, 5, "-5", -5, FALSE}, {0, 2000, "1920", 1920, FALSE},
  };
  for (const auto &c : cases) {
    spin->SetRange32(c.lower, c.upper);
    spin->SetPos32(4);
    d.GetDlgItemAs<Edit>(1009)->SetWindowText(c.buddy);
    // Starts at -1, which is neither TRUE nor FALSE, so the check proves GetPos32 writes the flag
    // in every case.
    BOOL error = -1;
    EXPECT_EQ(spin->GetPos32(&error), c.pos) << c.buddy << " in " << c.lower << ".." << c.upper;
    EXPECT_EQ(error, c.error) << c.buddy;
  }
  // Program positions are clamped and written into the buddy.
  spin->SetRange32(0, 10);
  spin->SetPos32(4);
  // SetPos32 returns the previous position, 4, clamps 50 to 10 and writes "10" into the buddy.
  EXPECT_EQ(spin->SetPos32(50), 4);
  EXPECT_EQ(d.GetDlgItemText(1009), "10");
  EXPECT_EQ(spin->SetPos32(-1), 10);
  EXPECT_EQ(d.GetDlgItemText(1009), "0");
  int lo = -1, hi = -1;
  // UDM_GETRANGE32 writes the bounds through the pointers passed in wParam and lParam.
  d.SendDlgItemMessage(1010, UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 10);
  // A user step from an unreadable buddy starts at the last position; at the end it stops.
  d.GetDlgItemAs<Edit>(1009)->SetWindowText("10");
  d.Take();
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
  // At the upper end only deltapos is sent: the buddy is not rewritten and no scroll codes follow.
  EXPECT_EQ(d.Take(), (Log{"1010 deltapos 1"}));
  EXPECT_EQ(d.GetDlgItemText(1009), "10");
}

// Runs `d` modally and calls `act` once it shows; ends it with -99 (a failure) when it never
// shows or when it is still running 20 s after `act`, saying what the dialog looked like then.
INT_PTR RunModal(Probe &d, const std::function<void(Probe &)> &act) {
  // A 5 ms timer polls from inside the modal loop that DoModal runs. It waits until the dialog is
  // visible and exposed, then acts once.
  QTimer t;
  t.setInterval(5);
  QElapsedTimer since;
  since.start();
  bool acted = false;
  QObject::connect(&t, &QTimer::timeout, [&] {
    // The 20 s limit restarts when act runs, so it measures first the wait for the dialog to show
    // and then the wait for it to end.
    if (since.elapsed() > 20000) {
      t.stop();
      std::string log;
      for (const std::string &l : d.log) log += " [" + l + "]";
      ADD_FAILURE() << (acted ? "the modal run did not end after its action" : "the modal dialog never showed")
                    << "; visible " << d.isVisible() << ", exposed "
                    << (d.windowHandle() && d.windowHandle()->isExposed()) << ", log" << log;
      // Ends the run with -99, so a stuck dialog fails the test instead of blocking it forever.
      d.EndDialog(-99);
      return;
    }
    if (acted || !d.isVisible() || !d.windowHandle() || !d.windowHandle()->isExposed()) return;
    acted = true;
    since.restart();
    act(d);
  });
  t.start();
  return d.DoModal();
}

TEST_F(DialogTest, ModalRunsEndWithTheirCodes) {
  const struct {
    const char *what;
    std::function<void(Probe &)> act;
    INT_PTR result;
  } cases[] = {
      {"Esc", [](Probe &d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](Probe &d) { vorlix::test::SendDeleteWindow(unsigned(d.winId())); }, IDCANCEL},
      {"Cancel", [](Probe &d) { QTest::mouseClick(d.GetDlgItem(2), Qt::LeftButton); }, IDCANCEL},
      {"OK", [](Probe &d) { QTest::mouseClick(d.GetDlgItem(1), Qt::LeftButton); }, IDOK},
      {"Enter", [](Probe &d) { QTest::keyClick(d.GetDlgItem(1011), Qt::Key_Return); }, IDOK},
      {"EndDialog", [](Probe &d) { d.EndDialog(1002); }, 1002},
  };
  for (const auto &c : cases) {
    Probe d;
    EXPECT_EQ(RunModal(d, c.act), c.result) << c.what;
    // Every way of ending destroys the window and its controls as well as hiding it.
    EXPECT_TRUE(d.destroyed) << c.what;
    EXPECT_FALSE(d.HasControls()) << c.what;
    EXPECT_FALSE(d.isVisible()) << c.what;
    // OK and Cancel endings must pass through OnCommand with id 1 or 2, even when started by a key
    // or the close box; EndDialog(1002) has no such entry.
    const std::string code = c.result == IDOK ? "1 clicked" : c.result == IDCANCEL ? "2 clicked" : "";
    if (!code.empty()) {
      EXPECT_NE(std::find(d.log.begin(), d.log.end(), code), d.log.end()) << c.what;
    }
  }
  // A handler that does not end the dialog keeps it open: Esc reaches OnCommand(IDCANCEL) only.
  struct Stubborn : Probe {
    int cancels = 0;
    void OnCancel() override {
      if (++cancels == 2) Probe::OnCancel();
    }
  } s;
  EXPECT_EQ(RunModal(s, [](Probe &d) {
              QTest::keyClick(&d, Qt::Key_Escape);
              EXPECT_TRUE(d.isVisible());
              QTest::keyClick(&d, Qt::Key_Escape);
            }),
            IDCANCEL);
  EXPECT_EQ(s.cancels, 2);
}

TEST_F(DialogTest, AMissingTemplateOrASecondRunIsRefused) {
  Dialog missing(4242);
  // 4242 has no template, so both a modal and a modeless creation fail.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create());
  Probe d;
  INT_PTR inner = 0;
  EXPECT_EQ(RunModal(d, [&](Probe &p) {
              // A second DoModal on a dialog that is already running returns -1 and leaves the
              // first run's controls in place.
              inner = p.DoModal();
              EXPECT_TRUE(p.HasControls());
              p.EndDialog(IDOK);
            }),
            IDOK);
  EXPECT_EQ(inner, -1);
}

TEST_F(DialogTest, AModalRunBlocksItsOwnerOnly) {
  QWidget owner, other;
  auto *ownerButton = new QPushButton("owner", &owner);
  auto *otherButton = new QPushButton("other", &other);
  int ownerClicks = 0, otherClicks = 0;
  QObject::connect(ownerButton, &QPushButton::clicked, [&] { ++ownerClicks; });
  QObject::connect(otherButton, &QPushButton::clicked, [&] { ++otherClicks; });
  owner.setGeometry(50, 50, 200, 100);
  other.setGeometry(300, 50, 200, 100);
  owner.show();
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // Real clicks through the X server, where blocking happens.
  auto realClick = [](QWidget *w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    return vorlix::test::Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  };
  Probe d(9901, &owner);
  // Moves the dialog clear of both buttons, which span x 50 to 500, so the real clicks hit the
  // buttons and not the dialog.
  d.onInit = [](Probe &p) { p.move(600, 300); };
  EXPECT_EQ(RunModal(d, [&](Probe &p) {
              EXPECT_TRUE(realClick(ownerButton));
              EXPECT_TRUE(realClick(otherButton));
              EXPECT_TRUE(SpinUntil([&] { return otherClicks == 1; }, 10000));
              p.EndDialog(IDOK);
            }),
            IDOK);
  // The owner's click was swallowed during the run, while the unrelated window's click went
  // through.
  EXPECT_EQ(ownerClicks, 0);
  EXPECT_EQ(otherClicks, 1);
  EXPECT_TRUE(realClick(ownerButton));
  EXPECT_TRUE(SpinUntil([&] { return ownerClicks == 1; }, 10000));
}

TEST_F(DialogTest, TheProgramsExitEndsAModalRunAsCancel) {
  Probe d;
  // The program's exit ends the run as Cancel and still destroys the window.
  EXPECT_EQ(RunModal(d, [](Probe &) { QCoreApplication::exit(0); }), IDCANCEL);
  EXPECT_TRUE(d.destroyed);
}

TEST_F(DialogTest, AnOwnerDestroyedEndsItsModalDialogAsCancel) {
  auto *owner = new QWidget;
  owner->show();
  Probe d(9901, owner);
  EXPECT_EQ(RunModal(d, [&](Probe &) { delete owner; }), IDCANCEL);
}

TEST_F(DialogTest, AnchorsMoveEdgesByTheirShareOfTheGrowth) {
  Probe d;
  Open(d);
  const QRect ok = d.GetDlgItem(1)->geometry(), rows = d.GetDlgItem(1013)->geometry();
  const QRect text = d.GetDlgItem(1020)->geometry(), push = d.GetDlgItem(1001)->geometry();
  const QRect tree = d.GetDlgItem(1014)->geometry();
  d.SetResize(1, ANCHOR_BOTTOMRIGHT, ANCHOR_BOTTOMRIGHT);
  d.SetResize(1013, ANCHOR_TOPLEFT, ANCHOR_BOTTOMRIGHT);
  d.SetResize(1020, ANCHOR_TOPLEFT, ANCHOR_TOPCENTER);
  d.SetResize(1014, ANCHOR_TOPCENTER, ANCHOR_TOPCENTER);
  // The client grows by 100x40. Bottom-right edges move by the whole growth, and a top-centre edge
  // moves by half the width growth, 50.
  d.ResizeClient(d.size() + QSize(100, 40));
  ASSERT_TRUE(SpinUntil([&] { return d.GetDlgItem(1)->geometry() != ok; }, 5000));
  EXPECT_EQ(d.GetDlgItem(1)->geometry(), ok.translated(100, 40));
  EXPECT_EQ(d.GetDlgItem(1013)->geometry(), rows.adjusted(0, 0, 100, 40));
  EXPECT_EQ(d.GetDlgItem(1020)->geometry(), text.adjusted(0, 0, 50, 0));
  EXPECT_EQ(d.GetDlgItem(1014)->geometry(), tree.translated(50, 0));
  EXPECT_EQ(d.GetDlgItem(1001)->geometry(), push);  // not anchored: stays
  // Shrinking by the same amount must restore the original geometry.
  d.ResizeClient(d.size() - QSize(100, 40));
  ASSERT_TRUE(SpinUntil([&] { return d.GetDlgItem(1)->geometry() == ok; }, 5000));
  EXPECT_EQ(d.GetDlgItem(1013)->geometry(), rows);
}

TEST_F(DialogTest, AChildPageNotifiesItselfAndLeavesEscToItsParent) {
  Probe parent;
  Open(parent);
  Probe page(9902);
  // Created as a hidden child widget and not as a top-level window.
  ASSERT_TRUE(page.Create(&parent));
  EXPECT_EQ(page.parentWidget(), &parent);
  EXPECT_FALSE(page.isWindow());
  EXPECT_TRUE(page.isHidden());
  page.move(parent.GetDlgItem(1013)->pos());
  page.show();
  page.raise();
  QTest::mouseClick(page.GetDlgItem(1101), Qt::LeftButton);
  EXPECT_EQ(page.Take(), (Log{"1101 clicked"}));
  EXPECT_EQ(parent.Take(), Log{});
  page.GetDlgItem(1102)->setFocus();
  QTest::keyClick(page.GetDlgItem(1102), Qt::Key_Escape);
  // Esc in the page reaches the parent as "2 clicked", and the page logs none of its own.
  EXPECT_NE(std::find(parent.log.begin(), parent.log.end(), "2 clicked"), parent.log.end());
  EXPECT_EQ(std::count(page.log.begin(), page.log.end(), "2 clicked"), 0);
  // The page's window goes down with its parent's.
  parent.DestroyWindow();
  EXPECT_TRUE(page.destroyed);
  EXPECT_FALSE(page.HasControls());
}

TEST_F(DialogTest, ALanguageFileWidensTheDialogAndMovesItsButtons) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Deutsch.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The file sets a new caption, a width of 340 DLU and new rects for OK and Cancel. It renames
  // the control at index 5 and control 1002.
  f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<resources>
  <dialog id="9901" caption="Alle Steuerelemente" size="340,212">
    <control id="1" rect="223,190,53,15">Gut</control>
    <control id="2" rect="280,190,53,15">Abbrechen</control>
    <control index="5">&amp;Name (de):</control>
    <control id="1002">&amp;Ankreuzen</control>
  </dialog>
</resources>)");
  f.close();
  Probe english;
  ASSERT_TRUE(english.Create());
  const QRect okEnglish = english.GetDlgItem(1)->geometry();
  ASSERT_TRUE(ResourceManager::InstallLanguageFile(path));
  Probe german;
  ASSERT_TRUE(german.Create());
  // Puts the built-in templates back right after building, so the checks below read the German
  // dialog already built and later tests are not affected.
  ResourceManager::InstallBuiltIn();
  EXPECT_EQ(german.windowTitle(), "Alle Steuerelemente");
  EXPECT_EQ(german.width(), DluToPixelsX(340, SystemDpiX()));
  EXPECT_GT(german.width(), english.width());
  EXPECT_EQ(german.GetDlgItem(1)->x(), DluToPixelsX(223, SystemDpiX()));
  // OK moved from 163 to 223 DLU while its y stayed the same.
  EXPECT_EQ(german.GetDlgItem(1)->x() - okEnglish.x(), DluToPixelsX(223, SystemDpiX()) - DluToPixelsX(163, SystemDpiX()));
  EXPECT_EQ(german.GetDlgItem(1)->y(), okEnglish.y());
  EXPECT_EQ(german.GetDlgItemText(1), "Gut");
  EXPECT_EQ(german.GetDlgItemText(2), "Abbrechen");
  EXPECT_EQ(german.GetDlgItemText(1002), "&Ankreuzen");
  EXPECT_EQ(german.GetDlgItemText(1001), "&Push");  // not named: built in
  const auto labels = german.findChildren<Static *>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](Static *s) { return s->GetWindowText() == "&Name (de):"; }));
  // Controls the file does not name keep their built-in geometry.
  EXPECT_EQ(german.GetDlgItem(1013)->geometry(), english.GetDlgItem(1013)->geometry());
}

TEST_F(DialogTest, FixtureShowsEveryControlWithoutClippedText) {
  Probe d;
  Open(d);
  d.swatch.update();
  // Waits for the owner-drawn swatch to paint, so the clipping check and the screenshot include
  // it.
  ASSERT_TRUE(SpinUntil([&] { return d.swatch.draws > 0; }, 5000));
  const std::vector<std::string> clipped = vorlix::test::ClippedTexts(&d);
  EXPECT_TRUE(clipped.empty()) << [&] {
    std::string s;
    for (const auto &c : clipped) s += c + "\n";
    return s;
  }();
  const QString file = QString::fromStdString(vorlix::test::ArtifactDir()) +
                       QString("/dialog_fixture_%1dpi.png").arg(SystemDpiX());
  EXPECT_TRUE(d.grab().save(file));
  // The dialog is as large as its template says at this DPI.
  EXPECT_EQ(d.size(), DluToPixels(QSize(280, 212), SystemDpiX(), SystemDpiY()));
}

TEST_F(DialogTest, EveryBuiltInTemplateBuildsWithoutClippedText) {
  const std::vector<UINT> ids = ResourceManager::DialogTemplateIds();
  // Requires the fixture template among the built-in ones, then builds, shows, checks and destroys
  // every template.
  EXPECT_NE(std::find(ids.begin(), ids.end(), 9901u), ids.end());
  for (UINT id : ids) {
    Dialog d(id);
    ASSERT_TRUE(d.Create()) << id;
    d.show();
    const std::vector<std::string> clipped = vorlix::test::ClippedTexts(&d);
    EXPECT_TRUE(clipped.empty()) << "dialog " << id << " at " << SystemDpiX() << " dpi:\n" << [&] {
      std::string s;
      for (const auto &c : clipped) s += "  " + c + "\n";
      return s;
    }();
    d.DestroyWindow();
  }
}

}  // namespace
