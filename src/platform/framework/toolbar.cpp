/*
 * Implements the resource-built toolbar: LoadToolBar makes one QAction per button, tagged with
 * dynamic properties (fw_id, fw_popup_menu, fw_popup_sub, fw_icon) that the index lookups, clicks
 * and updates read back. Clicks and UpdateCmdUI dispatch through the private Route, which tries
 * the bar's target or nearest parent command target, then the nearest frame or the main window.
 * Pop-up controls open a menu under their button; button sizes are reapplied as actions arrive.
 */
#include "platform/framework/toolbar.h"

#include "platform/base/resstrings.h"
#include "platform/framework/dpi.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/icons.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/resources.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"

#include <QActionEvent>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QWidgetAction>

#include <climits>

namespace fw {
namespace {

// The drop-down glyph in the bottom-right corner of a pop-up button: 16 × 16 at 96 dpi, 17 px in
// from the right and bottom edges (both scaled), the disabled picture while the button is
// disabled. A child of the button that lets the mouse through.
class DropGlyph : public QWidget {
 public:
  // Follows its button through an event filter rather than a layout, covering the button's whole
  // rect; mouse transparency lets clicks reach the button beneath.
  explicit DropGlyph(QWidget *button) : QWidget(button) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    button->installEventFilter(this);
    setGeometry(button->rect());
  }
  // Returning false leaves every event to the button; the filter only resizes the glyph and
  // repaints it when the button's enabled state changes.
  bool eventFilter(QObject *obj, QEvent *e) override {
    if (obj == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
      setGeometry(parentWidget()->rect());
    if (obj == parentWidget() && e->type() == QEvent::EnabledChange) update();
    return false;
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    DrawDropDownGlyph(p, rect(), parentWidget()->isEnabled());
  }
};

}  // namespace

// At a scale of 1, a 40 × 40 control at (0, 0) gives (23, 23, 16 × 16), its right and bottom edges
// one pixel inside the control.
QRect DropDownGlyphRect(const QRect &control) {
  return QRect(control.left() + control.width() - ScaleX(17), control.top() + control.height() - ScaleY(17),
               ScaleX(16), ScaleY(16));
}

void DrawDropDownGlyph(QPainter &painter, const QRect &control, bool enabled) {
  const QRect r = DropDownGlyphRect(control);
  painter.drawPixmap(r, IconPixmap(enabled ? IDI_DROPDOWN : IDI_DROPDOWN_DISABLED, std::min(r.width(), r.height())));
}

// Routes a bar's commands and updates: the bar's own target (or the nearest command target among
// its parents), then the frame's routing.
class ToolBar::Route : public CmdTarget {
 public:
  explicit Route(ToolBar *bar) : m_bar(bar) {}
  CmdTarget *fallback = nullptr;
  // The walk stops at the first FrameWnd, which becomes owner itself when nothing nearer was
  // found; last is that frame, the main window, or fallback only when neither exists. The last !=
  // owner test keeps a command from being dispatched twice.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) override {
    CmdTarget *owner = m_bar->m_target;
    FrameWnd *frame = nullptr;
    for (QWidget *w = m_bar->parentWidget(); w; w = w->parentWidget()) {
      if (!owner) owner = dynamic_cast<CmdTarget *>(w);
      if ((frame = dynamic_cast<FrameWnd *>(w))) break;
    }
    if (!frame) frame = AfxGetMainWnd();
    CmdTarget *last = frame ? static_cast<CmdTarget *>(frame) : fallback;
    if (owner && owner->OnCmdMsg(id, code, pCmdUI)) return true;
    return last && last != owner && last->OnCmdMsg(id, code, pCmdUI);
  }

 private:
  ToolBar *m_bar;
};

ToolBar::ToolBar(QWidget *parent, CmdTarget *target)
    : QToolBar(parent), m_target(target), m_route(std::make_unique<Route>(this)) {}

ToolBar::~ToolBar() = default;

// A missing resource returns false and leaves the bar as it was. A zero entry is a separator and
// does not advance index, so buttons {10, 0, 11} get indices 0 and 1, matching GetControl.
bool ToolBar::LoadToolBar(UINT id) {
  const auto res = ResourceManager::LoadToolBar(id);
  if (!res) return false;
  clear();
  m_id = id;
  const HWND owner = HandleFromWidget(parentWidget());
  int index = 0;
  for (UINT button : res->buttons) {
    if (button == 0) {
      addSeparator();
      continue;
    }
    CreateControlInfo info;
    info.id = button;
    info.index = index++;
    info.bar = this;
    // With no owner handle, or an answer of 0, the button stays ordinary; a TRUE answer without a
    // control keeps the ordinary button but may still add a pop-up.
    const bool made = owner && SendMessage(owner, WM_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&info)) != 0;
    QAction *a = nullptr;
    if (made && info.control) {
      // An owner widget gets the id and tooltip but no icon and no triggered connection.
      a = addWidget(info.control);
      a->setProperty("fw_id", button);
      a->setToolTip(platform::LoadResString(button));
    } else {
      a = addAction(QString());
      ApplyId(a, button);
      connect(a, &QAction::triggered, this, [this, a] { OnClicked(a); });
    }
    if (made && info.popupMenuId) SetControlPopup(info.index, info.popupMenuId, info.popupSubMenu, info.dropDownGlyph);
  }
  return true;
}

void ToolBar::ApplyId(QAction *a, UINT id) {
  a->setProperty("fw_id", id);
  const QString text = platform::LoadResString(id);
  // Widget actions keep their widget's own text; every action gets the tooltip.
  if (!qobject_cast<QWidgetAction *>(a)) a->setText(text);
  a->setToolTip(text);
  a->setIcon(HasIcon(id) ? LoadIconImage(id) : QIcon());
  a->setProperty("fw_icon", HasIcon(id) ? id : 0u);
}

void ToolBar::OnClicked(QAction *a) {
  if (a->property("fw_popup_menu").toUInt() != 0) {
    OpenPopup(a);
    return;
  }
  const UINT id = a->property("fw_id").toUInt();  // read now: the id may have changed
  // Clicks route with no fallback; only UpdateCmdUI supplies one.
  m_route->fallback = nullptr;
  CCmdUI ui(id);
  // The update handler runs first; a command it disables is dropped without dispatch.
  ui.DoUpdate(m_route.get(), true);
  if (!ui.m_bEnabled) return;
  // A bar that is the content of a pop-up menu closes it first, as choosing a menu item does.
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (auto *menu = qobject_cast<QMenu *>(w)) menu->close();
  m_route->OnCmdMsg(id, CmdCode::Command, nullptr);
}

void ToolBar::OpenPopup(QAction *a) {
  QWidget *button = widgetForAction(a);
  if (!button) return;
  // The owner's target handles the pop-up's commands first, as for the bar's own buttons.
  CmdTarget *owner = m_target;
  for (QWidget *w = parentWidget(); w && !owner; w = w->parentWidget()) owner = dynamic_cast<CmdTarget *>(w);
  // The button stays pressed while the menu tracks; guard skips the release if the button was
  // destroyed while the menu ran.
  if (auto *tb = qobject_cast<QToolButton *>(button)) tb->setDown(true);
  QPointer<QWidget> guard(button);
  TrackPopupMenuUnder(button, a->property("fw_popup_menu").toUInt(), a->property("fw_popup_sub").toInt(), 0, owner);
  if (guard)
    if (auto *tb = qobject_cast<QToolButton *>(guard.data())) tb->setDown(false);
}

int ToolBar::GetCount() const {
  int n = 0;
  // Only actions carrying fw_id count, so separators are skipped.
  for (QAction *a : actions()) n += a->property("fw_id").isValid();
  return n;
}

// With actions [A, separator, B], index 1 returns B.
QAction *ToolBar::GetControl(int index) const {
  if (index < 0) return nullptr;
  for (QAction *a : actions()) {
    if (!a->property("fw_id").isValid()) continue;
    if (index-- == 0) return a;
  }
  return nullptr;
}

UINT ToolBar::GetItemID(int index) const {
  QAction *a = GetControl(index);
  return a ? a->property("fw_id").toUInt() : 0;
}

// FindButton relies on GetControl(-1) returning nullptr when no control matches.
int ToolBar::CommandToIndex(UINT id) const {
  int index = 0;
  for (QAction *a : actions()) {
    if (!a->property("fw_id").isValid()) continue;
    if (a->property("fw_id").toUInt() == id) return index;
    ++index;
  }
  return -1;
}

QAction *ToolBar::FindButton(UINT id) const { return GetControl(CommandToIndex(id)); }

QWidget *ToolBar::GetControlWidget(int index) const {
  QAction *a = GetControl(index);
  return a ? widgetForAction(a) : nullptr;
}

void ToolBar::SetControlVisible(int index, bool visible) {
  if (QAction *a = GetControl(index)) a->setVisible(visible);
}

bool ToolBar::IsControlVisible(int index) const {
  QAction *a = GetControl(index);
  return a && a->isVisible();
}

void ToolBar::SetControlID(int index, UINT id) {
  QAction *a = GetControl(index);
  if (!a || a->property("fw_id").toUInt() == id) return;
  ApplyId(a, id);
}

void ToolBar::SetControlPopup(int index, UINT menuId, int subMenu, bool dropDownGlyph) {
  QAction *a = GetControl(index);
  // Widget controls cannot become pop-up buttons; the glyph is added at most once, while the menu
  // properties are replaced on each call.
  if (!a || qobject_cast<QWidgetAction *>(a)) return;
  a->setProperty("fw_popup_menu", menuId);
  a->setProperty("fw_popup_sub", subMenu);
  QWidget *button = widgetForAction(a);
  if (dropDownGlyph && button && !button->findChild<DropGlyph *>()) new DropGlyph(button);
}

void ToolBar::SetButtonSize(QSize size) {
  m_buttonSize = size;
  for (QAction *a : actions()) ApplyButtonSize(a);
}

void ToolBar::ApplyButtonSize(QAction *a) {
  if (a->isSeparator() || qobject_cast<QWidgetAction *>(a)) return;
  QWidget *w = widgetForAction(a);
  if (!w) return;
  // QSize::isEmpty is true when either side is 0 or less, so (0, 20) also lifts every limit.
  if (m_buttonSize.isEmpty()) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    w->setFixedSize(m_buttonSize);
  }
}

void ToolBar::actionEvent(QActionEvent *e) {
  QToolBar::actionEvent(e);
  // Sizes buttons added after SetButtonSize, including those LoadToolBar adds.
  if (e->type() == QEvent::ActionAdded) ApplyButtonSize(e->action());
}

// margin is the item margin plus the frame width; the handle counts only for a movable bar in a
// QMainWindow.
QSize ToolBar::CalcDynamicSize(int width) const {
  const QStyle *s = style();
  QStyleOptionToolBar opt;
  opt.initFrom(this);
  const int frame = s->pixelMetric(QStyle::PM_ToolBarFrameWidth, &opt, this);
  const int margin = s->pixelMetric(QStyle::PM_ToolBarItemMargin, &opt, this) + frame;
  const int spacing = layout() ? layout()->spacing() : s->pixelMetric(QStyle::PM_ToolBarItemSpacing, &opt, this);
  const int sepExtent = s->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, &opt, this);
  const int handle = isMovable() && qobject_cast<QMainWindow *>(parentWidget())
                         ? s->pixelMetric(QStyle::PM_ToolBarHandleExtent, &opt, this) + spacing
                         : 0;
  // Example: width 100, margin 2 and no handle give room 96; with 30 px buttons and spacing 4 a
  // row reaches 30 + 34 = 64, and a third button would make 98, so it starts row two.
  const int room = width > 0 ? width - 2 * margin - handle : INT_MAX;
  int rowW = 0, rowH = 0, maxW = 0, totalH = 0, rows = 0;
  auto endRow = [&] {
    if (rowW == 0 && rowH == 0) return;
    maxW = std::max(maxW, rowW);
    totalH += rowH + (rows > 0 ? spacing : 0);
    ++rows;
    rowW = rowH = 0;
  };
  for (QAction *a : actions()) {
    if (!a->isVisible()) continue;
    QSize item;
    if (a->isSeparator()) {
      item = QSize(sepExtent, 0);
    } else {
      QWidget *w = widgetForAction(a);
      if (!w) continue;
      item = w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
      // A fixed-size widget, as SetButtonSize makes, counts at exactly that size.
      if (w->minimumSize() == w->maximumSize()) item = w->minimumSize();
    }
    const int add = item.width() + (rowW > 0 ? spacing : 0);
    // Only a button wraps: a separator always extends the current row by its extent and adds no
    // height.
    if (rowW > 0 && rowW + add > room && !a->isSeparator()) endRow();
    rowW += item.width() + (rowW > 0 ? spacing : 0);
    rowH = std::max(rowH, item.height());
  }
  endRow();
  if (rows == 0) return QSize(2 * margin + handle, 2 * margin);
  return QSize(maxW + 2 * margin + handle, totalH + 2 * margin);
}

// fallback lasts only for this pass; each CCmdUI is given the action and the bar.
void ToolBar::UpdateCmdUI(CmdTarget *fallback) {
  m_route->fallback = fallback;
  for (QAction *a : actions()) {
    if (a->isSeparator() || !a->property("fw_id").isValid()) continue;
    CCmdUI ui(a->property("fw_id").toUInt(), a, this);
    ui.DoUpdate(m_route.get(), true);
  }
  m_route->fallback = nullptr;
}

void ToolBar::SetPaintManager(std::unique_ptr<PaintManager> manager) {
  m_paintManager = std::move(manager);
  update();
}

PaintManager *ToolBar::GetPaintManager() const {
  return m_paintManager ? m_paintManager.get() : fw::GetPaintManager();
}

void ToolBar::paintEvent(QPaintEvent *e) {
  {
    QPainter p(this);
    if (GetPaintManager()->FillBarBackground(p, this)) return;
  }
  QToolBar::paintEvent(e);
}

}  // namespace fw
