#pragma once
// The Hotkeys page of the Preferences (template 169): the three global hotkeys in hotkey fields,
// "Warn if a hotkey is used by another application" and "Turn off all hotkeys".
// User-interface thread only.
#include "ui/settingspage.h"
#include "ui/winhotkeyctrl.h"

constexpr UINT IDD_PAGE_HOTKEYS = 169;
constexpr UINT IDC_HOTKEY_WARN = 1260;
constexpr UINT IDC_HOTKEY_OFF = 1261;
constexpr UINT IDC_HOTKEY_RECORD = 1263;
constexpr UINT IDC_HOTKEY_HIDE = 1267;
constexpr UINT IDC_HOTKEY_WEBCAM = 1269;

class CPageHotkeys : public CSettingsPage {
 public:
  CPageHotkeys();

  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(UINT id, UINT code) override;
  // The three words (bits 16..31 kept), OPT_HOTKEYS and OPT_NOHOTKEYWARNING.
  void Apply() override;
  // The enable rule: the warn box, the labels and the fields are enabled exactly when "Turn off
  // all hotkeys" is unchecked.
  void OnTurnOffHotkeys();
  // Checks the warn box again from OPT_NOHOTKEYWARNING (after the options were applied).
  void RefreshWarnBox();

  CWinHotkeyCtrl m_hkRecord;
  CWinHotkeyCtrl m_hkHide;
  CWinHotkeyCtrl m_hkWebcam;
};

// A stored hotkey word with its low 16 bits replaced by the field's (modifiers << 8) | key; the
// run-time marks in bits 16..31 stay.
constexpr UINT PackHotkeyWord(UINT oldWord, UINT key, UINT modifiers) {
  return (oldWord & 0xFFFF0000u) | ((modifiers & 0xFF) << 8) | (key & 0xFF);
}
