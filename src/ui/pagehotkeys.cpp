/*
 * Implements the Hotkeys page. OnInitDialog loads the three stored hotkey words into the fields,
 * sets the warn box from OPT_NOHOTKEYWARNING and the off box from OPT_HOTKEYS (both inverted),
 * then applies the enable rule. Apply packs each field back into its word with PackHotkeyWord and
 * sets the two option bits, again inverted from the boxes.
 */
#include "ui/pagehotkeys.h"

#include "app/vorlixapp.h"

CPageHotkeys::CPageHotkeys() : CSettingsPage(IDD_PAGE_HOTKEYS) {
  // Clicking the off box re-runs the enable rule at once; OnCommand still marks the page dirty for
  // the same click.
  MapControl(fw::BN_CLICKED, IDC_HOTKEY_OFF, &CPageHotkeys::OnTurnOffHotkeys);
}

void CPageHotkeys::DoDataExchange() {
  DDX_Control(IDC_HOTKEY_RECORD, m_hkRecord);
  DDX_Control(IDC_HOTKEY_HIDE, m_hkHide);
  DDX_Control(IDC_HOTKEY_WEBCAM, m_hkWebcam);
}

BOOL CPageHotkeys::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  m_hkRecord.SetHotkeyWord(theApp.m_nRecordHK);
  m_hkHide.SetHotkeyWord(theApp.m_nHideHK);
  m_hkWebcam.SetHotkeyWord(theApp.m_nWebcamHK);
  RefreshWarnBox();
  // Checked means the hotkeys are off, the inverse of OPT_HOTKEYS.
  CheckDlgButton(IDC_HOTKEY_OFF, (theApp.m_nFlags & OPT_HOTKEYS) ? fw::BST_UNCHECKED : fw::BST_CHECKED);
  // Run after the box is set, so the fields start enabled or disabled to match it.
  OnTurnOffHotkeys();
  return TRUE;
}

BOOL CPageHotkeys::OnCommand(UINT id, UINT code) {
  if (code == fw::BN_CLICKED || code == fw::EN_CHANGE) EnableParentApply(this, TRUE);
  return CSettingsPage::OnCommand(id, code);
}

void CPageHotkeys::OnTurnOffHotkeys() {
  const bool on = IsDlgButtonChecked(IDC_HOTKEY_OFF) != fw::BST_CHECKED;
  // The three numeric ids are greyed together with the warn box and the three fields.
  for (UINT id : {IDC_HOTKEY_WARN, 1262u, 1266u, 1268u, IDC_HOTKEY_RECORD, IDC_HOTKEY_HIDE, IDC_HOTKEY_WEBCAM})
    EnableDlgItem(id, on);
}

void CPageHotkeys::RefreshWarnBox() {
  // Returns quietly when the page has no window, so it can be called while the page is closed.
  if (!HasControls()) return;
  CheckDlgButton(IDC_HOTKEY_WARN, (theApp.m_nFlags & OPT_NOHOTKEYWARNING) ? fw::BST_UNCHECKED : fw::BST_CHECKED);
}

void CPageHotkeys::Apply() {
  if (!HasControls()) return;
  theApp.m_nRecordHK = PackHotkeyWord(theApp.m_nRecordHK, m_hkRecord.m_nKey, m_hkRecord.m_nModifiers);
  theApp.m_nHideHK = PackHotkeyWord(theApp.m_nHideHK, m_hkHide.m_nKey, m_hkHide.m_nModifiers);
  theApp.m_nWebcamHK = PackHotkeyWord(theApp.m_nWebcamHK, m_hkWebcam.m_nKey, m_hkWebcam.m_nModifiers);
  DWORD flags = theApp.m_nFlags;
  flags = SetOptionBit(flags, OPT_HOTKEYS, IsDlgButtonChecked(IDC_HOTKEY_OFF) != fw::BST_CHECKED);
  // A checked warn box clears OPT_NOHOTKEYWARNING, and an unchecked one sets it.
  flags = SetOptionBit(flags, OPT_NOHOTKEYWARNING, IsDlgButtonChecked(IDC_HOTKEY_WARN) != fw::BST_CHECKED);
  theApp.m_nFlags = flags;
}
