/*
 * A Preferences page for the click animation: its size and the colours of the left and right click
 * rings, all kept in theApp.m_effects. OnInitDialog fills the controls from those settings.
 * Commands, trackbar scrolls and WM_COLOR_PICKED messages only turn on the parent's Apply button.
 * Apply then copies the three values back while holding the settings' mutex.
 */
#include "ui/pageanimate.h"

#include "app/vorlixapp.h"
#include "ui/effectpagevalues.h"

#include <mutex>

namespace {

constexpr NumberGroup kAniSize{1206, 1207, 10, 200, 10, false};

}  // namespace

CPageAnimate::CPageAnimate() : CSettingsPage(166) { MapMessage(WM_COLOR_PICKED, &CPageAnimate::OnColorPicked); }

void CPageAnimate::DoDataExchange() {
  DDX_Control(1200, m_btnLeftColor);
  DDX_Control(1202, m_btnLeftPicker);
  DDX_Control(1203, m_btnRightColor);
  DDX_Control(1205, m_btnRightPicker);
}

BOOL CPageAnimate::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const EFFECT_SETTINGS &fx = theApp.m_effects;
  OpenNumberGroup(*this, kAniSize, fx.nAniSize);
  OpenColorGroup(*this, {&m_btnLeftColor, 1201, 1202}, fx.crLbColor);
  OpenColorGroup(*this, {&m_btnRightColor, 1204, 1205}, fx.crRbColor);
  return TRUE;
}

// The number group is tried first, then the left colour group. The right group is tried only if
// the left one neither claimed the command nor set handled. The command is always passed on to the
// base page afterwards.
BOOL CPageAnimate::OnCommand(UINT id, UINT code) {
  bool handled = false;
  if (NumberGroupCommand(*this, kAniSize, id, code)) {
    // From the number group, only an edit change enables Apply; its other notifications leave
    // Apply as it is.
    if (code == fw::EN_CHANGE) EnableParentApply(this, TRUE);
  } else if (ColorGroupCommand(*this, {&m_btnLeftColor, 1201, 1202}, id, code, &handled)) {
    EnableParentApply(this, TRUE);
  } else if (!handled && ColorGroupCommand(*this, {&m_btnRightColor, 1204, 1205}, id, code, &handled)) {
    EnableParentApply(this, TRUE);
  }
  return CSettingsPage::OnCommand(id, code);
}

void CPageAnimate::OnHScroll(UINT, UINT, QWidget *) {
  ShowTrackbarInEdit(*this, kAniSize);
  EnableParentApply(this, TRUE);
}

LRESULT CPageAnimate::OnColorPicked(WPARAM id, LPARAM color) {
  if (ColorGroupPicked(*this, {&m_btnLeftColor, 1201, 1202}, UINT(id), COLORREF(color)) ||
      ColorGroupPicked(*this, {&m_btnRightColor, 1204, 1205}, UINT(id), COLORREF(color)))
    EnableParentApply(this, TRUE);
  return 0;
}

void CPageAnimate::Apply() {
  // Without controls nothing is written, so the stored colours and size stay as they are.
  if (!HasControls()) return;
  // The lock makes the three writes one step for any reader that takes the same mutex.
  std::lock_guard lock(theApp.m_effects.mutex);
  theApp.m_effects.crLbColor = m_btnLeftColor.m_crColor;
  theApp.m_effects.crRbColor = m_btnRightColor.m_crColor;
  theApp.m_effects.nAniSize = NumberGroupValue(*this, kAniSize);
}
