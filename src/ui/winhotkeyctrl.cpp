#include "ui/winhotkeyctrl.h"

#include "platform/base/resstrings.h"
#include "platform/framework/popupmenu.h"
#include "platform/input/keycapture.h"
#include "ui/hotkeyname.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>

using platform::input::KeyboardCapture;

namespace {

constexpr UINT VK_DELETE = 0x2E;
constexpr DWORD MOD_ALT_CTRL = 0x1 | 0x2;

QAction *AddKey(QMenu *menu, UINT vk) {
  QAction *a = menu->addAction(QString::fromLatin1(GetKeyName(vk)));
  a->setProperty("fw_id", vk);
  return a;
}

}  // namespace

CWinHotkeyCtrl *CWinHotkeyCtrl::s_pTarget = nullptr;

DWORD CHotkeyState::ModifierBit(UINT vk) {
  switch (vk) {
    case 0x10: case 0xA0: case 0xA1: return 4;  // Shift
    case 0x11: case 0xA2: case 0xA3: return 2;  // Ctrl
    case 0x12: case 0xA4: case 0xA5: return 1;  // Alt
    case 0x5B: case 0x5C: return 8;             // Win
    default: return 0;
  }
}

bool CHotkeyState::OnKeyEvent(UINT vk, bool up) {
  if (const DWORD m = ModifierBit(vk)) {
    if (!up) {
      if (!m_bKeyDown && m_nKey != 0) m_nKey = m_nModifiers = m_nReleasedModifiers = 0;  // a new combination
      m_nReleasedModifiers &= ~m;
    } else if (m_nModifiers & m) {
      m_nReleasedModifiers |= m;
    }
    if (m_bKeyDown || m_nKey == 0) {  // the combination is being formed
      if (!up && (m_nModifiers & m)) return false;
      if (!up) m_nModifiers |= m;
      else m_nModifiers &= ~m;
    }
    return true;
  }
  if (vk == VK_DELETE && m_nModifiers == MOD_ALT_CTRL) {
    m_nKey = m_nModifiers = m_nReleasedModifiers = 0;
    m_bKeyDown = FALSE;
    return true;
  }
  if (up && vk == m_nKey) {
    m_bKeyDown = FALSE;
    return false;
  }
  if (!up && !m_bKeyDown) {
    if (m_nModifiers & m_nReleasedModifiers) m_nModifiers = m_nReleasedModifiers = 0;
    m_nKey = vk;
    m_bKeyDown = TRUE;
  }
  return true;
}

void CHotkeyState::OnMenuCommand(UINT c) {
  DWORD t = 0;
  switch (c) {
    case 0x5B: t = 8; break;
    case 0x11: t = 2; break;
    case 0x10: t = 4; break;
    case 0x12: t = 1; break;
    default: break;
  }
  if (t) {
    if (m_nKey != 0) {
      const bool wasOff = !(m_nModifiers & t);
      m_nModifiers ^= t;
      if (wasOff) m_nReleasedModifiers |= t;
    }
  } else {
    m_nKey = c;
    m_bKeyDown = FALSE;
  }
}

CWinHotkeyCtrl::CWinHotkeyCtrl() {
  setCursor(Qt::ArrowCursor);  // never the text cursor: nothing is typed here
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

CWinHotkeyCtrl::~CWinHotkeyCtrl() {
  if (s_pTarget == this) s_pTarget = nullptr;
  KeyboardCapture::Stop(this);
}

void CWinHotkeyCtrl::PreSubclassWindow() {
  setCursor(Qt::ArrowCursor);
  UpdateText();
}

void CWinHotkeyCtrl::SetHotkeyWord(UINT word) {
  m_nKey = word & 0xFF;
  m_nModifiers = (word >> 8) & 0xFF;
  m_nReleasedModifiers = m_nModifiers;
  m_bKeyDown = FALSE;
  UpdateText();
}

void CWinHotkeyCtrl::UpdateText() {
  QString text;
  if (!GetHotkeyName(m_nKey, m_nModifiers, text)) text = platform::LoadResString(IDS_HOTKEY_NONE);
  SetWindowText(text);
  setCursorPosition(int(text.size()));  // caret at the end, nothing selected, scrolled into view
  deselect();
}

LRESULT CWinHotkeyCtrl::OnHookKeyEvent(WPARAM vk, LPARAM up) {
  if (OnKeyEvent(UINT(vk), up != 0)) UpdateText();
  return 0;
}

LRESULT CWinHotkeyCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HOTKEY_KEY_EVENT) return OnHookKeyEvent(wParam, lParam);
  return fw::Edit::OnMessage(msg, wParam, lParam);
}

void CWinHotkeyCtrl::PostKey(const QKeyEvent *e, bool up) {
  // Auto-repeat reaches the box as presses only.
  if (up && e->isAutoRepeat()) return;
  const UINT vk = KeyboardCapture::VkFromKeyEvent(e);
  if (vk == 0) return;  // keys without a virtual key are dropped
  fw::PostMessage(GetSafeHwnd(), WM_HOTKEY_KEY_EVENT, vk, up ? 1 : 0);
}

bool CWinHotkeyCtrl::event(QEvent *e) {
  switch (e->type()) {
    case QEvent::ShortcutOverride:
      e->accept();  // no accelerator or shortcut acts while the box has the keys
      return true;
    case QEvent::KeyPress:  // Tab and Backtab included: they never move the focus from here
      keyPressEvent(static_cast<QKeyEvent *>(e));
      return true;
    case QEvent::KeyRelease:
      keyReleaseEvent(static_cast<QKeyEvent *>(e));
      return true;
    default:
      return fw::Edit::event(e);
  }
}

void CWinHotkeyCtrl::keyPressEvent(QKeyEvent *e) {
  PostKey(e, false);
  e->accept();
}

void CWinHotkeyCtrl::keyReleaseEvent(QKeyEvent *e) {
  PostKey(e, true);
  e->accept();
}

void CWinHotkeyCtrl::inputMethodEvent(QInputMethodEvent *e) { e->accept(); }

// The middle button pastes X's primary selection into a line edit: not here, where the text is
// only ever the combination. Its press would move the caret away from the end.
void CWinHotkeyCtrl::mousePressEvent(QMouseEvent *e) {
  if (e->button() == Qt::MiddleButton) {
    e->accept();
    return;
  }
  fw::Edit::mousePressEvent(e);
}

void CWinHotkeyCtrl::mouseReleaseEvent(QMouseEvent *e) {
  if (e->button() == Qt::MiddleButton) {
    e->accept();
    return;
  }
  fw::Edit::mouseReleaseEvent(e);
}

void CWinHotkeyCtrl::OnSetFocus() {
  if (s_pTarget && s_pTarget != this) KeyboardCapture::Stop(s_pTarget);
  s_pTarget = this;
  KeyboardCapture::Start(this);
}

void CWinHotkeyCtrl::OnKillFocus() {
  KeyboardCapture::Stop(this);
  if (s_pTarget == this) s_pTarget = nullptr;
}

void CWinHotkeyCtrl::focusInEvent(QFocusEvent *e) {
  OnSetFocus();
  fw::Edit::focusInEvent(e);
  setCursorPosition(int(text().size()));
  deselect();
}

void CWinHotkeyCtrl::focusOutEvent(QFocusEvent *e) {
  // The box's own context menu takes the keyboard for a moment; the capture resumes after it.
  if (e->reason() != Qt::PopupFocusReason) OnKillFocus();
  fw::Edit::focusOutEvent(e);
}

void CWinHotkeyCtrl::hideEvent(QHideEvent *e) {
  OnKillFocus();
  fw::Edit::hideEvent(e);
}

void CWinHotkeyCtrl::contextMenuEvent(QContextMenuEvent *e) {
  // The Menu key is a key like any other here (App, 0x5D): its press reached the box already;
  // the context menu that the display's key handling adds for it stays shut.
  if (e->reason() != QContextMenuEvent::Keyboard) ShowContextMenu(e->globalPos());
  e->accept();
}

UINT CWinHotkeyCtrl::ShowContextMenu(QPoint screenPt) {
  QMenu menu(this);
  QMenu *multimedia = menu.addMenu(platform::LoadResString(IDS_HOTKEY_MULTIMEDIA));
  for (UINT vk = 0xA6; vk <= 0xB7; ++vk) AddKey(multimedia, vk);
  QMenu *standard = menu.addMenu(platform::LoadResString(IDS_HOTKEY_STANDARD));
  for (UINT vk : {0x0Du, 0x1Bu, 0x09u, 0x14u, 0x08u, 0x2Du, 0x2Eu}) AddKey(standard, vk);
  for (UINT vk = 0x20; vk <= 0x28; ++vk) AddKey(standard, vk);
  QMenu *functions = menu.addMenu(platform::LoadResString(IDS_HOTKEY_FUNCTIONALITY));
  for (UINT vk = 0x70; vk <= 0x87; ++vk) AddKey(functions, vk);
  menu.addSeparator();
  const struct {
    UINT text, command;
    DWORD bit;
  } kMods[] = {{IDS_HOTKEY_WIN, 0x5B, 8}, {IDS_HOTKEY_CTRL, 0x11, 2}, {IDS_HOTKEY_SHIFT, 0x10, 4}, {IDS_HOTKEY_ALT, 0x12, 1}};
  for (const auto &m : kMods) {
    QAction *a = menu.addAction(platform::LoadResString(m.text));
    a->setProperty("fw_id", m.command);
    a->setCheckable(true);
    a->setChecked((m_nModifiers & m.bit) != 0);
  }
  QPointer<CWinHotkeyCtrl> self(this);
  const UINT c = fw::TrackMenuReturnCmd(&menu, screenPt, this,
                                        fw::TPM_RETURNCMD | fw::TPM_NONOTIFY | fw::TPM_RIGHTBUTTON | fw::TPM_RIGHTALIGN);
  if (!self) return 0;
  if (c >= 1 && c <= 255) {
    OnMenuCommand(c);
    UpdateText();
    setFocus(Qt::OtherFocusReason);
  }
  // The menu's own grab replaced the capture and let it go: hold it again while focused.
  if (hasFocus() && s_pTarget == this) KeyboardCapture::Regrab();
  return c;
}
