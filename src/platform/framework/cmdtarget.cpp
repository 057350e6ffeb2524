#include "platform/framework/cmdtarget.h"

#include "platform/framework/icons.h"

#include <QAction>
#include <QActionGroup>

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on != FALSE;
  m_bEnableChanged = true;
  if (m_pAction) m_pAction->setEnabled(m_bEnabled);
}

void CCmdUI::SetCheck(int check) {
  m_nCheck = check;
  if (m_pAction) {
    m_pAction->setCheckable(check != 0 || m_pAction->isCheckable());
    m_pAction->setChecked(check != 0);
  }
}

void CCmdUI::SetRadio(BOOL on) {
  m_bRadio = on != FALSE;
  m_nCheck = on ? 1 : 0;
  if (m_pAction) {
    // A radio mark is drawn for checkable actions of an exclusive group; a private group per
    // action keeps the look without tying items together (the handlers decide exclusivity).
    if (!m_pAction->actionGroup()) {
      auto *g = new QActionGroup(m_pAction);
      g->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
      g->addAction(m_pAction);
      m_pAction->setProperty("fw_radio", true);
    }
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
