/*
 * A Preferences page that edits theApp.m_nDefaults. The word holds a remember bit and one bit for
 * each of the four boxes in kDefaultBoxes. OnInitDialog sets the radio pair and the boxes from
 * that word. Apply rebuilds the whole word from the controls.
 */
#include "ui/pageeffects.h"

#include "app/vorlixapp.h"

namespace {

constexpr UINT IDC_REMEMBER = 1160;
constexpr UINT IDC_USE_DEFAULTS = 1161;
struct BoxBit {
  UINT id;
  DWORD bit;
};
constexpr BoxBit kDefaultBoxes[] = {
    {1162, EFFECT_CURSOR}, {1163, EFFECT_HIGHLIGHT}, {1164, EFFECT_CLICKS}, {1165, EFFECT_WATERMARK}};

}  // namespace

CPageEffects::CPageEffects() : CSettingsPage(163) {
  MapControl(fw::BN_CLICKED, IDC_REMEMBER, &CPageEffects::OnDefaultsRadio);
  MapControl(fw::BN_CLICKED, IDC_USE_DEFAULTS, &CPageEffects::OnDefaultsRadio);
}

BOOL CPageEffects::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const UINT d = theApp.m_nDefaults;
  CheckRadioButton(IDC_REMEMBER, IDC_USE_DEFAULTS, (d & DEFAULTS_REMEMBER) ? IDC_REMEMBER : IDC_USE_DEFAULTS);
  for (const BoxBit &b : kDefaultBoxes) CheckDlgButton(b.id, (d & b.bit) ? fw::BST_CHECKED : fw::BST_UNCHECKED);
  // Called once here so the boxes start enabled or disabled to match the radio that was just set.
  OnDefaultsRadio();
  return TRUE;
}

void CPageEffects::OnDefaultsRadio() {
  const bool on = IsDlgButtonChecked(IDC_USE_DEFAULTS) == fw::BST_CHECKED;
  for (const BoxBit &b : kDefaultBoxes) EnableDlgItem(b.id, on);
}

BOOL CPageEffects::OnCommand(UINT id, UINT code) {
  // Every button click, radios and boxes alike, marks the page changed.
  if (code == fw::BN_CLICKED) EnableParentApply(this, TRUE);
  return CSettingsPage::OnCommand(id, code);
}

void CPageEffects::Apply() {
  if (!HasControls()) return;
  // The word is built from zero, so bits outside the table are cleared. For example, with
  // Remember, 1162 and 1164 checked, the word is DEFAULTS_REMEMBER | EFFECT_CURSOR |
  // EFFECT_CLICKS. Disabled boxes still count by their check state.
  UINT d = IsDlgButtonChecked(IDC_REMEMBER) == fw::BST_CHECKED ? DEFAULTS_REMEMBER : 0;
  for (const BoxBit &b : kDefaultBoxes)
    if (IsDlgButtonChecked(b.id) == fw::BST_CHECKED) d |= b.bit;
  theApp.m_nDefaults = d;
}
