/*
 * Builds QMenus from menu resources and runs them as pop-ups whose commands are routed like menu
 * commands. TrackPopupMenu loads the resource, picks the submenu and fills a heap QMenu through
 * FillMenu. A preparation callback sends WM_INITCOMMANDSPOPUP and runs UpdateMenuItems through a
 * PopupRoute (owner target, then main frame) whenever a menu or submenu is about to show. The menu
 * then goes to the test hook or runs with exec, and the chosen id is checked again through the
 * same route before it is dispatched. The hook is one process-wide function, swapped by
 * SetPopupMenuHook.
 */
#include "platform/framework/popupmenu.h"

#include "platform/framework/cmdtarget.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/winapp.h"
#include "platform/framework/wnd.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWidgetAction>

namespace fw {
namespace {

PopupMenuHook &Hook() {
  static PopupMenuHook hook;
  return hook;
}

// The nearest command target at or above a widget.
CmdTarget *TargetOf(QWidget *w) {
  // Climbs the parent chain, so a plain child widget inside a command-target window resolves to
  // that window.
  for (; w; w = w->parentWidget())
    if (auto *t = dynamic_cast<CmdTarget *>(w)) return t;
  return nullptr;
}

// Routes through the pop-up's owner first, then the main frame (which routes on to the view, the
// document and the application).
class PopupRoute : public CmdTarget {
 public:
  PopupRoute(CmdTarget *owner, FrameWnd *frame) : m_owner(owner), m_frame(frame) {}
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) override {
    if (m_owner && m_owner->OnCmdMsg(id, code, pCmdUI)) return true;
    // The frame is skipped when it is the owner itself, so one target is not asked twice for the
    // same command.
    if (m_frame && static_cast<CmdTarget *>(m_frame) != m_owner) return m_frame->OnCmdMsg(id, code, pCmdUI);
    return false;
  }

 private:
  CmdTarget *m_owner;
  FrameWnd *m_frame;
};

// Counts only Popup items. For items [Item, Popup A, Separator, Popup B], index 1 gives B's
// children and index 2 gives null.
const std::vector<MenuItem> *SubMenu(const MenuResource &res, int index) {
  int n = 0;
  for (const MenuItem &item : res.items) {
    if (item.kind != MenuItem::Popup) continue;
    if (n++ == index) return &item.children;
  }
  return nullptr;
}

}  // namespace

void FillMenu(QMenu *menu, const std::vector<MenuItem> &items, const std::function<void(UINT)> &onCommand,
              const std::function<void(QMenu *)> &beforeShow, const std::vector<HWND> &askCreate) {
  // Numbers popups and command items but not separators, and is passed as info.index. For [Item,
  // Separator, Popup, Item] the indices are 0, 1 and 2.
  int index = 0;
  for (const MenuItem &item : items) {
    switch (item.kind) {
      case MenuItem::Separator: menu->addSeparator(); break;
      case MenuItem::Popup:
        FillMenu(menu->addMenu(item.text), item.children, onCommand, beforeShow, askCreate);
        ++index;
        break;
      case MenuItem::Item: {
        CreateControlInfo info;
        info.id = item.id;
        info.index = index++;
        info.menu = menu;
        bool made = false;
        for (HWND h : askCreate) {
          // The first window that answers nonzero and fills info.control wins; later windows are
          // not asked.
          if (h && SendMessage(h, WM_CREATECONTROL, 0, reinterpret_cast<LPARAM>(&info)) && info.control) {
            made = true;
            break;
          }
        }
        if (made) {
          QMenu *sub = menu->addMenu(item.text);
          sub->menuAction()->setProperty("fw_id", item.id);
          // QWidgetAction takes ownership of the default widget, and the action itself is parented
          // to the submenu, so the control lives as long as that submenu.
          auto *holder = new QWidgetAction(sub);
          holder->setDefaultWidget(info.control);
          sub->addAction(holder);
          break;
        }
        QAction *a = menu->addAction(item.text);
        a->setProperty("fw_id", item.id);
        a->setProperty("fw_text", item.text);
        if (onCommand) {
          const UINT id = item.id;
          // The id is captured by value, so each connection stays bound to its own item. `menu` is
          // the connection's context, so the connection ends with the menu.
          QObject::connect(a, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
        }
        break;
      }
    }
  }
  // Runs at every level because each recursive call connects its own submenu; the top-level menu
  // is also connected here.
  if (beforeShow) QObject::connect(menu, &QMenu::aboutToShow, menu, [beforeShow, menu] { beforeShow(menu); });
}

void UpdateMenuItems(QMenu *menu, CmdTarget *target) {
  // Snapshot: update handlers may add or remove items.
  const QList<QAction *> actions = menu->actions();
  for (QAction *a : actions) {
    // The snapshot keeps the loop valid, but it may still hold actions that an earlier item's
    // handler removed; those are skipped.
    if (!menu->actions().contains(a)) continue;
    // Submenus, separators and actions not built from a resource command have no update handler to
    // run.
    if (a->menu() || a->isSeparator() || !a->property("fw_id").isValid()) continue;
    CCmdUI ui(a->property("fw_id").toUInt(), a, menu);
    ui.DoUpdate(target, true);
  }
}

PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
  PopupMenuHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

UINT TrackPopupMenu(UINT menuId, int subMenu, QPoint screenPt, QWidget *owner, UINT flags, CmdTarget *target) {
  const auto res = ResourceManager::LoadMenu(menuId);
  if (!res) return 0;
  const std::vector<MenuItem> *items = SubMenu(*res, subMenu);
  if (!items) return 0;

  FrameWnd *frame = AfxGetMainWnd();
  PopupRoute route(target ? target : TargetOf(owner), frame);
  const HWND ownerWnd = HandleFromWidget(owner);
  const HWND frameWnd = frame ? frame->GetSafeHwnd() : nullptr;
  const auto prepare = [&](QMenu *m) {
    if (!(flags & TPM_NONOTIFY)) {
      if (ownerWnd) SendMessage(ownerWnd, WM_INITCOMMANDSPOPUP, 0, reinterpret_cast<LPARAM>(m));
      if (frameWnd && frameWnd != ownerWnd) SendMessage(frameWnd, WM_INITCOMMANDSPOPUP, 0, reinterpret_cast<LPARAM>(m));
    }
    UpdateMenuItems(m, &route);
  };

  // On the heap: the owner may be destroyed while the menu is open, and takes its children along.
  QPointer<QWidget> ownerGuard(owner);
  QPointer<QMenu> menu = new QMenu(owner);
  std::vector<HWND> askCreate;
  if (ownerWnd) askCreate.push_back(ownerWnd);
  if (frameWnd && frameWnd != ownerWnd) askCreate.push_back(frameWnd);
  FillMenu(menu, *items, nullptr, prepare, askCreate);

  UINT chosen = 0;
  if (Hook()) {
    prepare(menu);
    chosen = Hook()(menu, screenPt);
  } else {
    QAction *a = menu->exec(screenPt);
    // `menu` is tested again because destroying the owner during exec may already have deleted the
    // menu together with its actions.
    if (menu && a && a->property("fw_id").isValid()) chosen = a->property("fw_id").toUInt();
  }
  // Deleting through a QPointer that has gone null does nothing, so this line also covers a menu
  // the owner already took along.
  delete menu.data();
  if (owner && !ownerGuard) return 0;  // the owner went away while the menu was open
  if (chosen == 0) return 0;
  if (flags & TPM_RETURNCMD) return chosen;
  // The update handler runs again for the chosen id alone, so a command disabled since the menu
  // opened is refused instead of run.
  CCmdUI ui(chosen);
  ui.DoUpdate(&route, true);
  if (!ui.m_bEnabled) return 0;
  route.OnCmdMsg(chosen, CmdCode::Command, nullptr);
  return 1;
}

UINT TrackMenuReturnCmd(QMenu *menu, QPoint screenPt, QWidget *owner, UINT flags) {
  if (!menu) return 0;
  QPointer<QWidget> ownerGuard(owner);
  UINT chosen = 0;
  if (Hook()) {
    chosen = Hook()(menu, screenPt);
  } else {
    QPoint at = screenPt;
    // Shifts the menu left by its preferred width so its top-right corner lands on the point. For
    // x 500 and a width of 180, the menu opens at x 320.
    if (flags & TPM_RIGHTALIGN) at.rx() -= menu->sizeHint().width();
    QAction *a = menu->exec(at);
    if (a && a->property("fw_id").isValid()) chosen = a->property("fw_id").toUInt();
  }
  // A command picked while the owner was destroyed during the nested loop still yields 0.
  if (owner && !ownerGuard) return 0;
  return chosen;
}

UINT TrackPopupMenuUnder(QWidget *button, UINT menuId, int subMenu, UINT flags, CmdTarget *target) {
  // A null button opens the menu at the screen origin and has no owner.
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QPoint();
  return TrackPopupMenu(menuId, subMenu, at, button, flags, target);
}

}  // namespace fw
