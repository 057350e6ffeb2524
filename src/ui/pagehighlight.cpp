/*
 * Implements the Highlight Cursor page on top of the shared number-group and colour-group helpers.
 * OnInitDialog opens two number groups and one colour group from the effect settings. OnCommand,
 * OnHScroll and OnColorPicked mark the page dirty when those helpers report a change. Apply writes
 * colour, size and opacity back while holding the effect settings' mutex.
 */
#include "ui/pagehighlight.h"

#include "app/vorlixapp.h"
#include "ui/effectpagevalues.h"

#include <mutex>

namespace {

constexpr NumberGroup kHlSize{1190, 1191, 10, 200, 10, false};
constexpr NumberGroup kHlOpacity{1192, 1193, 0, 100, 0, false};

}  // namespace

CPageHighlight::CPageHighlight() : CSettingsPage(165) {
  // Routes the picker's WM_COLOR_PICKED message to OnColorPicked, which hands it to the colour
  // group.
  MapMessage(WM_COLOR_PICKED, &CPageHighlight::OnColorPicked);
}

void CPageHighlight::DoDataExchange() {
  DDX_Control(1194, m_btnColor);
  DDX_Control(1196, m_btnPicker);
}

BOOL CPageHighlight::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const EFFECT_SETTINGS &fx = theApp.m_effects;
  OpenNumberGroup(*this, kHlSize, fx.nHlSize);
  OpenNumberGroup(*this, kHlOpacity, fx.nHlOpacity);
  OpenColorGroup(*this, {&m_btnColor, 1195, 1196}, fx.crHlColor);
  return TRUE;
}

BOOL CPageHighlight::OnCommand(UINT id, UINT code) {
  bool handled = false;
  if (NumberGroupCommand(*this, kHlSize, id, code) || NumberGroupCommand(*this, kHlOpacity, id, code)) {
    // Of the number-group notifications, only EN_CHANGE enables Apply.
    if (code == fw::EN_CHANGE) EnableParentApply(this, TRUE);
  } else if (ColorGroupCommand(*this, {&m_btnColor, 1195, 1196}, id, code, &handled)) {
    EnableParentApply(this, TRUE);
  }
  return CSettingsPage::OnCommand(id, code);
}

void CPageHighlight::OnHScroll(UINT, UINT, QWidget *) {
  // A trackbar move is copied into both groups' edits, because the handler does not tell which
  // trackbar moved.
  ShowTrackbarInEdit(*this, kHlSize);
  ShowTrackbarInEdit(*this, kHlOpacity);
  EnableParentApply(this, TRUE);
}

LRESULT CPageHighlight::OnColorPicked(WPARAM id, LPARAM color) {
  if (ColorGroupPicked(*this, {&m_btnColor, 1195, 1196}, UINT(id), COLORREF(color))) EnableParentApply(this, TRUE);
  return 0;
}

void CPageHighlight::Apply() {
  if (!HasControls()) return;
  // The lock keeps the three fields consistent for any other code that reads the effect settings
  // under the same mutex.
  std::lock_guard lock(theApp.m_effects.mutex);
  theApp.m_effects.crHlColor = m_btnColor.m_crColor;
  theApp.m_effects.nHlSize = NumberGroupValue(*this, kHlSize);
  theApp.m_effects.nHlOpacity = NumberGroupValue(*this, kHlOpacity);
}
