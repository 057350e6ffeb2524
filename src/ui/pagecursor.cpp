/*
 * A Preferences page for the cursor zoom, stored in theApp.m_effects.nCursorZoom. It is filled on
 * init, marked changed on edits or scrolls, and written back under the effects mutex by Apply.
 */
#include "ui/pagecursor.h"

#include "app/vorlixapp.h"
#include "ui/effectpagevalues.h"

#include <mutex>

namespace {

constexpr NumberGroup kZoom{1180, 1181, 1, 4, 1, true};

}  // namespace

BOOL CPageCursor::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  OpenNumberGroup(*this, kZoom, theApp.m_effects.nCursorZoom);
  return TRUE;
}

BOOL CPageCursor::OnCommand(UINT id, UINT code) {
  NumberGroupCommand(*this, kZoom, id, code);
  // Any EN_CHANGE enables Apply, whether or not the zoom group handled the command.
  if (code == fw::EN_CHANGE) EnableParentApply(this, TRUE);
  return CSettingsPage::OnCommand(id, code);
}

void CPageCursor::OnHScroll(UINT, UINT, QWidget *) {
  ShowTrackbarInEdit(*this, kZoom);
  EnableParentApply(this, TRUE);
}

void CPageCursor::Apply() {
  if (!HasControls()) return;
  std::lock_guard lock(theApp.m_effects.mutex);
  theApp.m_effects.nCursorZoom = NumberGroupValue(*this, kZoom);
}
