// CMainFrame: option commands of the menus and of the Record pane's option pop-ups (effects,
// devices, webcam size and position, always on top, panes), the pop-up controls the frame makes
// (colour selectors, position grids) and the preparation of pop-ups before they open.
#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/mfplayer2.h"
#include "document/vorlixview.h"
#include "platform/media/mfplay.h"
#include "platform/base/resstrings.h"
#include "platform/framework/colordialog.h"
#include "platform/framework/colorselector.h"
#include "platform/framework/dpi.h"
#include "platform/framework/icons.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/toolbargrid.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"

#include <QMenu>
#include <mutex>

namespace {

// The option's value of each size item, in id order.
constexpr int kHighlightSizes[] = {30, 70, 120};   // 32826..32828
// Each click size item maps to its index here: for example, 32842 is index 1, so choosing it
// stores 56.
constexpr int kClickSizes[] = {24, 56, 92};        // 32841..32843
// Webcam position nibbles in grid order (Top-Left .. Bottom-Right).
constexpr UINT kWebcamNibbles[] = {5, 1, 9, 4, 0, 8, 6, 2, 10};

}  // namespace

// Decides whether a percent item is checked. Value 30 checks only item 3. Value 65, 0 or any
// negative value is not a positive multiple of ten, so it checks only Other (n = 0). A multiple
// above 100, such as 110, checks no item at all.
bool PercentItemChecked(int n, int value) {
  // n = 1..10 for n × 10 %, 0 for Other.
  const bool multiple = value >= 1 && value % 10 == 0;
  // The Other item is the catch-all for every value the fixed items cannot show.
  if (n == 0) return !multiple;
  return multiple && value == n * 10;
}

// Turns a grid command into edge flags. The id must lie in ID_WATERMARK_POS_FIRST..+8, read as a
// 3×3 grid row by row. The four edge bits are cleared first, so only the new position remains. The
// middle row or column sets no bit on its axis: cell 5 (row 1, column 2) gives ST_RIGHT alone.
DWORD ApplyWatermarkPosition(DWORD stFlags, UINT id) {
  const int cell = int(id - ID_WATERMARK_POS_FIRST), row = cell / 3, column = cell % 3;
  stFlags &= ~(ST_TOP | ST_BOTTOM | ST_LEFT | ST_RIGHT);
  if (row == 0) stFlags |= ST_TOP;
  if (row == 2) stFlags |= ST_BOTTOM;
  if (column == 0) stFlags |= ST_LEFT;
  if (column == 2) stFlags |= ST_RIGHT;
  return stFlags;
}

// The inverse of ApplyWatermarkPosition. ST_TOP wins over ST_BOTTOM and ST_LEFT over ST_RIGHT if
// both are set. For example, ST_BOTTOM | ST_LEFT gives row 2, column 0, so ID_WATERMARK_POS_FIRST
// + 6.
UINT WatermarkPositionCommand(DWORD stFlags) {
  const int row = (stFlags & ST_TOP) ? 0 : (stFlags & ST_BOTTOM) ? 2 : 1;
  const int column = (stFlags & ST_LEFT) ? 0 : (stFlags & ST_RIGHT) ? 2 : 1;
  return ID_WATERMARK_POS_FIRST + UINT(row * 3 + column);
}

// Keeps only the size bits of flags and ORs in the nibble of the chosen grid cell, so every other
// bit of flags is dropped. The id must lie in ID_WEBCAM_POS_FIRST..+8, or the table is read out of
// bounds.
UINT ApplyWebcamPosition(UINT flags, UINT id) {
  return (flags & (WEBCAM_SMALL | WEBCAM_LARGE)) | kWebcamNibbles[id - ID_WEBCAM_POS_FIRST];
}

// Matches the low four bits against the table. If no nibble matches, 0 is returned and no position
// item is checked.
UINT WebcamPositionCommand(UINT flags) {
  for (UINT i = 0; i < 9; ++i)
    if (kWebcamNibbles[i] == (flags & 0xF)) return ID_WEBCAM_POS_FIRST + i;
  return 0;
}

// Binds each command, or contiguous id range, to its handler and its update handler. Each range
// must agree with the base that its handlers subtract from the id.
void CMainFrame::InitOptions() {
  // Cursor zoom: ids 32822..32825 store zoom 1..4 (id − 32821).
  OnCommandRange(32822, 32825, &CMainFrame::OnCursorZoom);
  OnUpdateCommandUIRange(32822, 32825, &CMainFrame::OnUpdateCursorZoom);
  OnCommandRange(32826, 32828, &CMainFrame::OnHighlightSize);
  OnUpdateCommandUIRange(32826, 32828, &CMainFrame::OnUpdateHighlightSize);
  // Highlight opacity: 32830..32839 store 10..100 %, and 32840 (Other) stores 65.
  OnCommandRange(32830, 32840, &CMainFrame::OnHighlightOpacity);
  OnUpdateCommandUIRange(32830, 32840, &CMainFrame::OnUpdateHighlightOpacity);
  OnCommandRange(32841, 32843, &CMainFrame::OnClickSize);
  OnUpdateCommandUIRange(32841, 32843, &CMainFrame::OnUpdateClickSize);
  // Watermark type: 32846 clears ST_TEXT and 32847 sets it.
  OnCommandRange(32846, 32847, &CMainFrame::OnWatermarkType);
  OnUpdateCommandUIRange(32846, 32847, &CMainFrame::OnUpdateWatermarkType);
  // Watermark opacity: 32848..32857 store 10..100 %, and 32858 (Other) stores 65.
  OnCommandRange(32848, 32858, &CMainFrame::OnWatermarkOpacity);
  OnUpdateCommandUIRange(32848, 32858, &CMainFrame::OnUpdateWatermarkOpacity);
  OnCommandRange(ID_WATERMARK_POS_FIRST, ID_WATERMARK_POS_FIRST + 8, &CMainFrame::OnWatermarkPosition);
  OnUpdateCommandUIRange(ID_WATERMARK_POS_FIRST, ID_WATERMARK_POS_FIRST + 8, &CMainFrame::OnUpdateWatermarkPosition);
  // Items that open pop-ups of their own: enabled, nothing to run.
  for (UINT id : {32829u, 32844u, 32845u, 36209u, 32880u}) OnCommand(id, &CMainFrame::OnEmptyCommand);
  OnCommand(ID_HIGHLIGHT_MORE_COLORS, &CMainFrame::OnHighlightMoreColors);
  OnCommand(ID_LEFTCLICK_MORE_COLORS, &CMainFrame::OnLeftClickMoreColors);
  OnCommand(ID_RIGHTCLICK_MORE_COLORS, &CMainFrame::OnRightClickMoreColors);
  OnCommand(32959, &CMainFrame::OnShowCursor);
  OnUpdateCommandUI(32959, &CMainFrame::OnUpdateShowCursor);
  OnCommand(32960, &CMainFrame::OnHighlightCursor);
  OnUpdateCommandUI(32960, &CMainFrame::OnUpdateHighlightCursor);
  OnCommand(32961, &CMainFrame::OnAnimateClicks);
  OnUpdateCommandUI(32961, &CMainFrame::OnUpdateAnimateClicks);
  OnCommand(32962, &CMainFrame::OnWatermark);
  OnUpdateCommandUI(32962, &CMainFrame::OnUpdateWatermark);
  OnCommand(32958, &CMainFrame::OnSystemAudio);
  OnUpdateCommandUI(32958, &CMainFrame::OnUpdateSystemAudio);
  OnCommand(32957, &CMainFrame::OnMicrophone);
  OnUpdateCommandUI(32957, &CMainFrame::OnUpdateMicrophone);
  OnCommand(32956, &CMainFrame::OnWebcam);
  OnUpdateCommandUI(32956, &CMainFrame::OnUpdateWebcam);
  // Device ranges begin one id below the base their handlers subtract. So 32889, 32916 and 32928
  // each store index −1, and the following ids store 0 upwards.
  OnCommandRange(32889, 32899, &CMainFrame::OnWebcamDevice);
  OnUpdateCommandUIRange(32889, 32899, &CMainFrame::OnUpdateWebcamDevice);
  OnCommandRange(32916, 32926, &CMainFrame::OnLoopbackDevice);
  OnUpdateCommandUIRange(32916, 32926, &CMainFrame::OnUpdateLoopbackDevice);
  OnCommandRange(32928, 32938, &CMainFrame::OnMicrophoneDevice);
  OnUpdateCommandUIRange(32928, 32938, &CMainFrame::OnUpdateMicrophoneDevice);
  // Webcam size: 32881 sets WEBCAM_SMALL, 32883 sets WEBCAM_LARGE, and 32882 sets neither.
  OnCommandRange(32881, 32883, &CMainFrame::OnWebcamSize);
  OnUpdateCommandUIRange(32881, 32883, &CMainFrame::OnUpdateWebcamSize);
  OnCommandRange(ID_WEBCAM_POS_FIRST, ID_WEBCAM_POS_FIRST + 8, &CMainFrame::OnWebcamPosition);
  OnUpdateCommandUIRange(ID_WEBCAM_POS_FIRST, ID_WEBCAM_POS_FIRST + 8, &CMainFrame::OnUpdateWebcamPosition);
  OnCommand(ID_ALWAYS_ON_TOP, &CMainFrame::OnAlwaysOnTop);
  OnUpdateCommandUI(ID_ALWAYS_ON_TOP, &CMainFrame::OnUpdateAlwaysOnTop);
  OnCommand(33005, &CMainFrame::OnShowTrayIcon);
  OnUpdateCommandUI(33005, &CMainFrame::OnUpdateShowTrayIcon);
  OnCommand(33008, &CMainFrame::OnRecordPane);
  OnUpdateCommandUI(33008, &CMainFrame::OnUpdateRecordPane);
  OnCommand(33009, &CMainFrame::OnTimelinePane);
  OnUpdateCommandUI(33009, &CMainFrame::OnUpdateTimelinePane);
}

// --- Helpers ---------------------------------------------------------------------------------------

void CMainFrame::EffectOn(DWORD effect) {
  // If the effect is already on, nothing changes and the buttons are not refreshed.
  if (theApp.m_effects.nEffects & effect) return;
  theApp.m_effects.nEffects |= effect;
  UpdateEffectButtons();
}

// A zero-interval timer fires on a later pass of the event loop, not inside this call.
void CMainFrame::UpdateEffectButtons() {
  // The Record pane sets its effect switches from the options and starts timer 27 itself; while
  // it has no window, the frame tells the live preview directly.
  if (m_paneRecord.HasControls()) m_paneRecord.UpdateEffectButtons();
  else SetTimer(IDT_EFFECTS_CHANGED, 0);
}

void CMainFrame::UpdateOutputControls() {
  // The Record pane's System Audio, Microphone and Webcam switches follow the options.
  m_paneRecord.UpdateOutputControls();
}

void CMainFrame::EffectsChanged() { SetTimer(IDT_EFFECTS_CHANGED, 0); }

// Audio and webcam switches stay disabled while a recording runs or a file is being saved.
static bool Busy() { return theApp.m_bRecording || theApp.m_bSaving; }

// Writes one effect option under the options' lock: a recording's writer or the live preview may
// be copying them (EFFECT_SETTINGS::Snapshot) at the same moment. User-interface thread only.
template <typename T, typename V>
static void SetEffectOption(T &member, V value) {
  // The lock is held only for the single assignment and released when the guard leaves scope.
  std::lock_guard lock(theApp.m_effects.mutex);
  member = T(value);
}

// --- Effect options ---------------------------------------------------------------------------------

void CMainFrame::OnCursorZoom(UINT id) {
  // Example: id 32824 stores zoom 3. Choosing a value also turns the cursor effect on, before the
  // change is announced.
  SetEffectOption(theApp.m_effects.nCursorZoom, int(id - 32821));
  EffectOn(EFFECT_CURSOR);
  EffectsChanged();
}

void CMainFrame::OnUpdateCursorZoom(CCmdUI *pCmdUI) {
  // Uses the same offset as OnCursorZoom, so exactly one zoom item matches the stored value.
  pCmdUI->SetCheck(theApp.m_effects.nCursorZoom == int(pCmdUI->m_nID - 32821));
}

void CMainFrame::OnHighlightSize(UINT id) {
  // Example: id 32827 stores highlight size 70.
  SetEffectOption(theApp.m_effects.nHlSize, kHighlightSizes[id - 32826]);
  EffectOn(EFFECT_HIGHLIGHT);
  EffectsChanged();
}

void CMainFrame::OnUpdateHighlightSize(CCmdUI *pCmdUI) {
  // A size that none of the three items holds leaves all of them unchecked.
  pCmdUI->SetCheck(theApp.m_effects.nHlSize == kHighlightSizes[pCmdUI->m_nID - 32826]);
}

void CMainFrame::OnHighlightOpacity(UINT id) {
  // Example: id 32833 stores 40 %.
  SetEffectOption(theApp.m_effects.nHlOpacity, id == 32840 ? 65 : int(id - 32829) * 10);
  EffectOn(EFFECT_HIGHLIGHT);
  EffectsChanged();
}

void CMainFrame::OnUpdateHighlightOpacity(CCmdUI *pCmdUI) {
  // Other maps to n = 0, so it is checked for the stored 65 and for any value that is not a
  // multiple of ten.
  const int n = pCmdUI->m_nID == 32840 ? 0 : int(pCmdUI->m_nID - 32829);
  pCmdUI->SetCheck(PercentItemChecked(n, theApp.m_effects.nHlOpacity));
}

void CMainFrame::OnClickSize(UINT id) {
  SetEffectOption(theApp.m_effects.nAniSize, kClickSizes[id - 32841]);
  EffectOn(EFFECT_CLICKS);
  EffectsChanged();
}

void CMainFrame::OnUpdateClickSize(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck(theApp.m_effects.nAniSize == kClickSizes[pCmdUI->m_nID - 32841]);
}

void CMainFrame::OnWatermarkType(UINT id) {
  const DWORD flags = theApp.m_effects.nStFlags;
  // The flags are read outside the lock and written under it. Only this thread writes them, so the
  // read sees the latest value.
  SetEffectOption(theApp.m_effects.nStFlags, id == 32847 ? flags | ST_TEXT : flags & ~DWORD(ST_TEXT));
  EffectOn(EFFECT_WATERMARK);
  EffectsChanged();
}

void CMainFrame::OnUpdateWatermarkType(CCmdUI *pCmdUI) {
  const bool text = theApp.m_effects.nStFlags & ST_TEXT;
  // The image item (32846) is checked exactly when ST_TEXT is clear.
  pCmdUI->SetCheck(pCmdUI->m_nID == 32847 ? text : !text);
}

void CMainFrame::OnWatermarkOpacity(UINT id) {
  // Example: id 32852 gives (32852 − 32847) × 10 = 50 %.
  SetEffectOption(theApp.m_effects.nStOpacity, id == 32858 ? 65 : int(id - 32847) * 10);
  EffectOn(EFFECT_WATERMARK);
  EffectsChanged();
}

void CMainFrame::OnUpdateWatermarkOpacity(CCmdUI *pCmdUI) {
  const int n = pCmdUI->m_nID == 32858 ? 0 : int(pCmdUI->m_nID - 32847);
  pCmdUI->SetCheck(PercentItemChecked(n, theApp.m_effects.nStOpacity));
}

void CMainFrame::OnWatermarkPosition(UINT id) {
  // The current flags are passed in, so the bits other than the four edges survive the position
  // change.
  SetEffectOption(theApp.m_effects.nStFlags, ApplyWatermarkPosition(theApp.m_effects.nStFlags, id));
  EffectOn(EFFECT_WATERMARK);
  EffectsChanged();
}

void CMainFrame::OnUpdateWatermarkPosition(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck(pCmdUI->m_nID == WatermarkPositionCommand(theApp.m_effects.nStFlags));
}

void CMainFrame::OnEmptyCommand() {}

// Opens a modal dialog, fully expanded and preset to the current colour. On cancel, the colour,
// the effect switch and the preview are all left untouched.
void CMainFrame::PickColor(COLORREF &color, DWORD effect) {
  fw::ColorDialog dlg(color, fw::CC_RGBINIT | fw::CC_FULLOPEN, this);
  if (dlg.DoModal() != platform::IDOK) return;
  SetEffectOption(color, dlg.GetColor());
  EffectOn(effect);
  EffectsChanged();
}

void CMainFrame::OnHighlightMoreColors() { PickColor(theApp.m_effects.crHlColor, EFFECT_HIGHLIGHT); }
void CMainFrame::OnLeftClickMoreColors() { PickColor(theApp.m_effects.crLbColor, EFFECT_CLICKS); }
void CMainFrame::OnRightClickMoreColors() { PickColor(theApp.m_effects.crRbColor, EFFECT_CLICKS); }

// Handles a colour picked in one of the three selectors. Any other id changes nothing and returns
// 0. Otherwise the colour is stored under the lock, its effect is turned on and 1 is returned.
LRESULT CMainFrame::OnColorSelected(UINT id, COLORREF color) {
  switch (id) {
    case ID_HIGHLIGHT_COLOR: SetEffectOption(theApp.m_effects.crHlColor, color); EffectOn(EFFECT_HIGHLIGHT); break;
    case ID_LEFTCLICK_COLOR: SetEffectOption(theApp.m_effects.crLbColor, color); EffectOn(EFFECT_CLICKS); break;
    case ID_RIGHTCLICK_COLOR: SetEffectOption(theApp.m_effects.crRbColor, color); EffectOn(EFFECT_CLICKS); break;
    default: return 0;
  }
  EffectsChanged();
  return 1;
}

// --- Effect toggles ----------------------------------------------------------------------------------

void CMainFrame::OnShowCursor() {
  // The switch flips with XOR. UpdateEffectButtons then refreshes the pane or, if the pane has no
  // window, starts the change timer itself.
  theApp.m_effects.nEffects ^= EFFECT_CURSOR;
  UpdateEffectButtons();
}

void CMainFrame::OnUpdateShowCursor(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck((theApp.m_effects.nEffects & EFFECT_CURSOR) != 0);
  // Effect switches cannot change while a recording runs.
  pCmdUI->Enable(!theApp.m_bRecording);
}

void CMainFrame::OnHighlightCursor() {
  theApp.m_effects.nEffects ^= EFFECT_HIGHLIGHT;
  UpdateEffectButtons();
}

void CMainFrame::OnUpdateHighlightCursor(CCmdUI *pCmdUI) {
  const DWORD e = theApp.m_effects.nEffects;
  // Shown checked only while the cursor effect is also on. The highlight bit itself can stay set
  // while the cursor is off, and returns with it.
  pCmdUI->SetCheck((e & EFFECT_HIGHLIGHT) && (e & EFFECT_CURSOR));
  pCmdUI->Enable(!theApp.m_bRecording && (e & EFFECT_CURSOR));
}

void CMainFrame::OnAnimateClicks() {
  theApp.m_effects.nEffects ^= EFFECT_CLICKS;
  UpdateEffectButtons();
}

void CMainFrame::OnUpdateAnimateClicks(CCmdUI *pCmdUI) {
  const DWORD e = theApp.m_effects.nEffects;
  pCmdUI->SetCheck((e & EFFECT_CLICKS) && (e & EFFECT_CURSOR));
  pCmdUI->Enable(!theApp.m_bRecording && (e & EFFECT_CURSOR));
}

void CMainFrame::OnWatermark() {
  theApp.m_effects.nEffects ^= EFFECT_WATERMARK;
  UpdateEffectButtons();
}

void CMainFrame::OnUpdateWatermark(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck((theApp.m_effects.nEffects & EFFECT_WATERMARK) != 0);
  pCmdUI->Enable(!theApp.m_bRecording);
}

// --- Audio and webcam ------------------------------------------------------------------------------------

void CMainFrame::OnSystemAudio() {
  // Each output switch flips its option bit, then the Record pane's switches are brought into
  // line.
  theApp.m_nFlags ^= OPT_SYSTEMAUDIO;
  UpdateOutputControls();
}

void CMainFrame::OnUpdateSystemAudio(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck((theApp.m_nFlags & OPT_SYSTEMAUDIO) != 0);
  pCmdUI->Enable(!Busy());
}

void CMainFrame::OnMicrophone() {
  theApp.m_nFlags ^= OPT_MICROPHONE;
  UpdateOutputControls();
}

void CMainFrame::OnUpdateMicrophone(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck((theApp.m_nFlags & OPT_MICROPHONE) != 0);
  pCmdUI->Enable(!Busy());
}

void CMainFrame::OnWebcam() {
  theApp.m_nFlags ^= OPT_WEBCAM;
  UpdateOutputControls();
}

void CMainFrame::OnUpdateWebcam(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck((theApp.m_nFlags & OPT_WEBCAM) != 0);
  pCmdUI->Enable(!Busy());
}

// The stored index is id − 32890, so 32890 selects device 0.
void CMainFrame::OnWebcamDevice(UINT id) { theApp.m_nWebcamId = int(id) - 32890; }
void CMainFrame::OnUpdateWebcamDevice(CCmdUI *pCmdUI) {
  // A radio mark, so only the item matching the stored index is marked.
  pCmdUI->SetRadio(pCmdUI->m_nID == UINT(theApp.m_nWebcamId + 32890));
}
void CMainFrame::OnLoopbackDevice(UINT id) { theApp.m_nLoopbackId = int(id) - 32917; }
void CMainFrame::OnUpdateLoopbackDevice(CCmdUI *pCmdUI) {
  pCmdUI->SetRadio(pCmdUI->m_nID == UINT(theApp.m_nLoopbackId + 32917));
}
void CMainFrame::OnMicrophoneDevice(UINT id) { theApp.m_nMicrophoneId = int(id) - 32929; }
void CMainFrame::OnUpdateMicrophoneDevice(CCmdUI *pCmdUI) {
  pCmdUI->SetRadio(pCmdUI->m_nID == UINT(theApp.m_nMicrophoneId + 32929));
}

void CMainFrame::OnWebcamSize(UINT id) {
  // Both size bits are cleared first, so at most one is ever set.
  UINT flags = theApp.m_nWebcamFlags & ~(WEBCAM_SMALL | WEBCAM_LARGE);
  if (id == 32881) flags |= WEBCAM_SMALL;
  if (id == 32883) flags |= WEBCAM_LARGE;
  theApp.m_nWebcamFlags = flags;
}

void CMainFrame::OnUpdateWebcamSize(CCmdUI *pCmdUI) {
  const UINT flags = theApp.m_nWebcamFlags;
  // WEBCAM_SMALL takes precedence if both bits are set. With neither set, the 32882 item is
  // checked.
  const UINT on = (flags & WEBCAM_SMALL) ? 32881 : (flags & WEBCAM_LARGE) ? 32883 : 32882;
  pCmdUI->SetCheck(pCmdUI->m_nID == on);
}

void CMainFrame::OnWebcamPosition(UINT id) { theApp.m_nWebcamFlags = ApplyWebcamPosition(theApp.m_nWebcamFlags, id); }

void CMainFrame::OnUpdateWebcamPosition(CCmdUI *pCmdUI) {
  pCmdUI->SetCheck(pCmdUI->m_nID == WebcamPositionCommand(theApp.m_nWebcamFlags));
}

// --- Window and panes ----------------------------------------------------------------------------------------

void CMainFrame::OnAlwaysOnTop() {
  // The new state comes from the window, not from OPT_TOPMOST, so the option follows what the
  // window really does.
  const bool topmost = !IsTopmost();
  SetTopmost(topmost);
  if (topmost) theApp.m_nFlags |= OPT_TOPMOST;
  else theApp.m_nFlags &= ~OPT_TOPMOST;
}

void CMainFrame::OnUpdateAlwaysOnTop(CCmdUI *pCmdUI) { pCmdUI->SetCheck(IsTopmost()); }

void CMainFrame::OnShowTrayIcon() {
  theApp.m_nFlags ^= OPT_TRAYICON;
  // The tray icon is shown or removed to match the flipped bit.
  UpdateTrayIcon((theApp.m_nFlags & OPT_TRAYICON) != 0);
}

void CMainFrame::OnUpdateShowTrayIcon(CCmdUI *pCmdUI) { pCmdUI->SetCheck((theApp.m_nFlags & OPT_TRAYICON) != 0); }

// A pane the manager does not know, or a missing manager, makes the command do nothing.
void CMainFrame::TogglePane(UINT paneId) {
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  fw::DockingPane *pane = panes ? panes->FindPane(paneId) : nullptr;
  if (!pane) return;
  if (pane->IsClosed()) panes->ShowPane(paneId);
  else panes->ClosePane(paneId);
}

void CMainFrame::UpdatePaneCheck(CCmdUI *pCmdUI, UINT paneId) {
  fw::DockingPaneManager *panes = GetDockingPaneManager();
  fw::DockingPane *pane = panes ? panes->FindPane(paneId) : nullptr;
  // Unchecked when the pane cannot be found, as well as when it is closed.
  pCmdUI->SetCheck(pane && !pane->IsClosed());
}

void CMainFrame::OnRecordPane() { TogglePane(ID_PANE_RECORD); }
void CMainFrame::OnUpdateRecordPane(CCmdUI *pCmdUI) { UpdatePaneCheck(pCmdUI, ID_PANE_RECORD); }
void CMainFrame::OnTimelinePane() { TogglePane(ID_PANE_TIMELINE); }
void CMainFrame::OnUpdateTimelinePane(CCmdUI *pCmdUI) { UpdatePaneCheck(pCmdUI, ID_PANE_TIMELINE); }

// --- Pop-up controls ---------------------------------------------------------------------------------------------

BOOL CMainFrame::OnCreateControl(fw::CreateControlInfo *info) {
  // Supplies a control for five items: a colour pop-up for 32829, 32844 and 32845, and a position
  // grid for 32880 and 36209. It returns FALSE with no control for any other id.
  if (!info) return FALSE;
  struct ColorPopup {
    UINT item, selector, more;
    COLORREF color;
  };
  // The colours are read when the pop-up is made, so each selector opens on the value current at
  // that moment.
  const ColorPopup colors[] = {
      {32829, ID_HIGHLIGHT_COLOR, ID_HIGHLIGHT_MORE_COLORS, theApp.m_effects.crHlColor},
      {32844, ID_LEFTCLICK_COLOR, ID_LEFTCLICK_MORE_COLORS, theApp.m_effects.crLbColor},
      {32845, ID_RIGHTCLICK_COLOR, ID_RIGHTCLICK_MORE_COLORS, theApp.m_effects.crRbColor},
  };
  for (const ColorPopup &c : colors)
    if (info->id == c.item) {
      // The selector reports a pick under its own id (see OnColorSelected), and its "more" command
      // opens PickColor.
      info->control = fw::CreateColorPopup(c.selector, c.more, c.color, GetSafeHwnd());
      return TRUE;
    }
  // The grid is parented to the frame. If its tool bar fails to load, it is deleted and FALSE is
  // returned, so info->control is never set to a half-built grid.
  if (info->id == 32880 || info->id == 36209) {
    auto *grid = new fw::ToolBarGrid(nullptr, this);
    grid->setObjectName(info->id == 32880 ? QStringLiteral("webcamposition") : QStringLiteral("watermarkposition"));
    if (!grid->LoadToolBar(info->id == 32880 ? IDR_WEBCAM_POSITION : IDR_WATERMARK_POSITION, 3)) {
      delete grid;
      return FALSE;
    }
    grid->SetSizes(QSize(fw::ScaleX(32), fw::ScaleY(32)), QSize(fw::ScaleX(38), fw::ScaleY(38)));
    info->control = grid;
    return TRUE;
  }
  return FALSE;
}

void CMainFrame::InitOptionPopupItems(QMenu *menu) {
  // A null or empty menu is left as it is.
  if (!menu || menu->actions().isEmpty()) return;
  const bool hasStopItem = menu->property("vorlix_own_record_item").toBool();
  for (QAction *a : menu->actions()) {
    // Items are identified by their command id stored in the "fw_id" property.
    const UINT id = a->property("fw_id").toUInt();
    // Loopback items 32917..32926 show devices 0..9. Items past the end of the device list are
    // hidden rather than left blank.
    if (id >= 32917 && id <= 32926) {
      const size_t i = id - 32917;
      a->setVisible(i < theApp.m_arrLoopbackDevices.size());
      if (a->isVisible()) a->setText(theApp.m_arrLoopbackDevices[i].strName);
    } else if (id >= 32929 && id <= 32938) {
      const size_t i = id - 32929;
      a->setVisible(i < theApp.m_arrMicrophoneDevices.size());
      if (a->isVisible()) a->setText(theApp.m_arrMicrophoneDevices[i].strName);
    } else if (id >= 32890 && id <= 32899) {
      QString name;
      const bool shown = GetWebcamName(id - 32890, &name);
      a->setVisible(shown);
      if (shown) a->setText(name);
    } else if (id == ID_RECORD && !hasStopItem) {
      // A menu that picks its own Record or Stop item (the notification area's) keeps it.
      const bool recording = theApp.m_bRecording;
      // The Record item swaps its text and icon to Stop while a recording runs.
      a->setText(platform::LoadResString(recording ? IDS_TASK_STOP : IDS_TASK_RECORD));
      a->setIcon(fw::CommandIcon(recording ? ID_RECORD_STOP : ID_RECORD));
    } else if (id == 32951) {
      // Play shows Pause while the open video plays (never for the live preview).
      const CVorlixView *view = GetVorlixView();
      platform::media::MFP_MEDIAPLAYER_STATE state = platform::media::MFP_MEDIAPLAYER_STATE_EMPTY;
      // Every pointer in the chain is checked before use. A failed GetState counts as not playing.
      const bool playing = view && view->m_nState != CVorlixView::STATE_PREVIEW && view->m_pPlayer &&
                           view->m_pPlayer->m_pPlayer && SUCCEEDED(view->m_pPlayer->m_pPlayer->GetState(&state)) &&
                           state == platform::media::MFP_MEDIAPLAYER_STATE_PLAYING;
      a->setText(platform::LoadResString(playing ? 32868 : 32867));
      a->setIcon(fw::CommandIcon(playing ? 32952 : 32951));
    }
  }
}

// Returns false for a null name pointer, an index past the list, or an empty name. It writes *name
// only when the index is in range.
bool CMainFrame::GetWebcamName(UINT index, QString *name) const {
  // A device without a readable name stays hidden, as one past the end of the list.
  if (index >= theApp.m_webcams.Count() || !name) return false;
  *name = theApp.m_webcams.Name(index);
  return !name->isEmpty();
}
