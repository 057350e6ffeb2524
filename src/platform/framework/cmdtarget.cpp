#include "platform/framework/cmdtarget.h"

#include "platform/framework/icons.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on != FALSE;
  m_bEnableChanged = true;
  if (m_pAction) m_pAction->setEnabled(m_bEnabled);
}

void CCmdUI::SetCheck(int check) {
  m_nCheck = check;
  if (m_pAction) {
    // A menu draws an empty box beside a checkable item that is not checked, where a cleared item
    // shows nothing: an item is checkable only while it is checked. Radio items keep their mark's
    // group, whose unchecked items show nothing anyway.
    if (!m_pAction->property("fw_radio").toBool()) m_pAction->setCheckable(check != 0);
    m_pAction->setChecked(check != 0);
  }
}

namespace {

// The exclusive group a radio item belongs to: the items of one menu that show radio marks between
// two separators form one group (the menu draws them as radio items, and an unchecked one shows no
// mark at all); an item outside a menu has a group of its own. Groups allow none checked, as
// update handlers may leave every item unmarked.
void JoinRadioGroup(QAction *action) {
  QMenu *menu = nullptr;
  for (QObject *o : action->associatedObjects())
    if ((menu = qobject_cast<QMenu *>(o))) break;
  QActionGroup *group = nullptr;
  if (menu) {
    const QList<QAction *> items = menu->actions();
    const qsizetype at = items.indexOf(action);
    for (int step : {-1, 1}) {
      for (qsizetype i = at + step; !group && i >= 0 && i < items.size() && !items[i]->isSeparator(); i += step)
        if (items[i]->property("fw_radio").toBool() && items[i]->actionGroup()) group = items[i]->actionGroup();
    }
  }
  if (!group) {
    group = new QActionGroup(menu ? static_cast<QObject *>(menu) : action);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  }
  group->addAction(action);
  action->setProperty("fw_radio", true);
}

}  // namespace

void CCmdUI::SetRadio(BOOL on) {
  m_bRadio = on != FALSE;
  m_nCheck = on ? 1 : 0;
  if (m_pAction) {
    if (!m_pAction->actionGroup()) JoinRadioGroup(m_pAction);
    m_pAction->setCheckable(true);
    m_pAction->setChecked(m_bRadio);
  }
}

void CCmdUI::SetText(const QString &text) {
  m_strText = text;
  m_bTextChanged = true;
  if (m_pAction) m_pAction->setText(text);
}

void CCmdUI::Show(BOOL on) {
  m_bVisible = on != FALSE;
  if (m_pAction) m_pAction->setVisible(m_bVisible);
}

void CCmdUI::SetIcon(UINT iconId) {
  m_nIconId = iconId;
  if (m_pAction && m_pAction->property("fw_icon").toUInt() != iconId) {
    // Only a change replaces the icon: idle updates run often and a new icon repaints the button.
    m_pAction->setIcon(fw::LoadIconImage(iconId));
    m_pAction->setProperty("fw_icon", iconId);
  }
}

bool CCmdUI::DoUpdate(fw::CmdTarget *target, bool disableIfNoHandler) {
  m_bEnableChanged = false;
  const bool handled = target && target->OnCmdMsg(m_nID, fw::CmdCode::Update, this);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    const bool hasCommand = target && target->OnCmdMsg(m_nID, fw::CmdCode::Query, nullptr);
    Enable(hasCommand ? TRUE : FALSE);
  }
  return handled;
}

namespace fw {

bool CmdTarget::OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) {
  for (auto it = m_map.rbegin(); it != m_map.rend(); ++it) {
    if (id < it->first || id > it->last) continue;
    if (code == CmdCode::Query && it->command) return true;
    if (code == CmdCode::Command && it->command) {
      // Copy: the handler may destroy this target.
      auto fn = it->command;
      fn(id);
      return true;
    }
    if (code == CmdCode::Update && it->update && pCmdUI) {
      pCmdUI->m_nID = id;
      auto fn = it->update;
      fn(pCmdUI);
      return true;
    }
  }
  return false;
}

bool RouteCmdMsg(const std::vector<CmdTarget *> &route, UINT id, CmdCode code, CCmdUI *pCmdUI) {
  for (CmdTarget *t : route)
    if (t && t->OnCmdMsg(id, code, pCmdUI)) return true;
  return false;
}

}  // namespace fw
