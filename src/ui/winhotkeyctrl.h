#pragma once
// CWinHotkeyCtrl: an edit box in which the user defines a global hotkey by pressing it. While it
// has the focus, the keyboard of the whole display is captured for it (platform/input/keycapture.h)
// and every press and release reaches it as a posted WM_HOTKEY_KEY_EVENT (virtual key, 1 for a
// release); the box builds a key and a modifier set from them (CHotkeyState) and shows the
// combination ("Ctrl + F12", or "None"). It never takes typed or pasted text (the Menu key
// is App, like any key); its context menu offers hard-to-type keys and toggles the modifiers.
// Setting the text notifies the parent EN_CHANGE.
//
// User-interface thread only.
#include "platform/framework/edit.h"
#include "platform/framework/winmsg.h"

#include <QPointer>

// Posted to the focused hotkey field for every key of the display: wParam = virtual key,
// lParam = 1 for a release, 0 for a press (auto-repeated presses included).
constexpr UINT WM_HOTKEY_KEY_EVENT = platform::WM_USER + 0x1BC;

// Context-menu texts.
constexpr UINT IDS_HOTKEY_MULTIMEDIA = 34500;
constexpr UINT IDS_HOTKEY_STANDARD = 34501;
constexpr UINT IDS_HOTKEY_FUNCTIONALITY = 34502;
constexpr UINT IDS_HOTKEY_WIN = 34503;
constexpr UINT IDS_HOTKEY_CTRL = 34504;
constexpr UINT IDS_HOTKEY_SHIFT = 34505;
constexpr UINT IDS_HOTKEY_ALT = 34506;
constexpr UINT IDS_HOTKEY_NONE = 34507;

// The combination being edited and the rules that build it from key events and menu choices.
// Modifier bits: 1 Alt, 2 Ctrl, 4 Shift, 8 Win.
struct CHotkeyState {
  DWORD m_nKey = 0;                // virtual key of the main key; 0 = none
  DWORD m_nModifiers = 0;          // modifier set
  DWORD m_nReleasedModifiers = 0;  // modifiers released (or menu-chosen) since the combination formed
  BOOL m_bKeyDown = FALSE;         // the main key is held down

  // A key event; TRUE when the shown text is to be refreshed.
  bool OnKeyEvent(UINT vk, bool up);
  // A context-menu choice (1..255): a modifier item toggles its bit (only with a main key), any
  // other item becomes the main key. Always refreshes.
  void OnMenuCommand(UINT command);
  // The modifier bit of a modifier key's virtual key; 0 for a main key.
  static DWORD ModifierBit(UINT vk);
};

class CWinHotkeyCtrl : public fw::Edit, public CHotkeyState {
 public:
  CWinHotkeyCtrl();
  ~CWinHotkeyCtrl() override;

  void PreSubclassWindow() override;
  // Shows the combination ("None" when empty), caret at the end, nothing selected.
  void UpdateText();
  // Loads a hotkey word (key bits 0..7, modifiers bits 8..15): the next key starts a new combination.
  void SetHotkeyWord(UINT word);
  // The word's low 16 bits: (modifiers << 8) | key.
  UINT GetHotkeyWord() const { return ((m_nModifiers & 0xFF) << 8) | (m_nKey & 0xFF); }
  LRESULT OnHookKeyEvent(WPARAM vk, LPARAM up);
  // The context menu at a screen point; returns the choice (0 dismissed).
  UINT ShowContextMenu(QPoint screenPt);

  // The box that receives the key events now; null when none (one for the whole process).
  static CWinHotkeyCtrl *Target() { return s_pTarget; }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool event(QEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void hideEvent(QHideEvent *e) override;
  void contextMenuEvent(QContextMenuEvent *e) override;
  void inputMethodEvent(QInputMethodEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;

 private:
  void OnSetFocus();
  void OnKillFocus();
  void PostKey(const QKeyEvent *e, bool up);

  static CWinHotkeyCtrl *s_pTarget;
};
