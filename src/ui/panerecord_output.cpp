// CPaneRecord: the effect switches, the audio and webcam switches with their option pop-ups, the
// frame-rate and quality combos, and Record, Save and Discard.
#include "app/options.h"
#include "app/vorlixapp.h"
#include "document/vorlixview.h"
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/icons.h"
#include "platform/framework/popupmenu.h"
#include "ui/mainfrm.h"
#include "ui/panerecord.h"
#include "ui/recordcontrol.h"

namespace {

// Control ids in the dialog template: InitOutputMap binds each one to its handler, and the seven
// *_OPT ids also identify the drop-down buttons whose pop-ups ShowOptionsMenu opens.
constexpr UINT IDC_RECORD = 1000, IDC_SAVE = 1001, IDC_DISCARD = 1045;
constexpr UINT IDC_SYSTEMAUDIO_OPT = 1016, IDC_MICROPHONE_OPT = 1036, IDC_WEBCAM = 1033, IDC_WEBCAM_OPT = 1034;
constexpr UINT IDC_FPS = 1019, IDC_QUALITY = 1023;
constexpr UINT IDC_SHOWCURSOR = 1025, IDC_SHOWCURSOR_OPT = 1026, IDC_HIGHLIGHT = 1027, IDC_HIGHLIGHT_OPT = 1028,
               IDC_CLICKS = 1029, IDC_CLICKS_OPT = 1030, IDC_WATERMARK = 1031, IDC_WATERMARK_OPT = 1032;
// OnDiscard posts this command id to the main frame, just as OnSave posts ID_FILE_SAVE.
constexpr UINT kDiscardVideoCommand = 32977;

// Submenus of menu 146, in order.
enum { POPUP_CURSOR, POPUP_HIGHLIGHT, POPUP_CLICKS, POPUP_WATERMARK, POPUP_WEBCAM, POPUP_LOOPBACK, POPUP_MICROPHONE };

// Null when there is no main window or it is not a CMainFrame, so every caller here checks the
// result before using it.
CMainFrame *MainFrame() { return dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd()); }

void EffectsChanged() {
  // A 0 ms one-shot timer hands the live-preview refresh to the frame's timer handler instead of
  // running it inside the click.
  if (CMainFrame *frame = MainFrame()) frame->SetTimer(IDT_EFFECTS_CHANGED, 0);
}

}  // namespace

void CPaneRecord::InitOutputMap() {
  MapControl(fw::BN_CLICKED, IDC_RECORD, &CPaneRecord::OnRecord);
  MapControl(fw::BN_CLICKED, IDC_SHOWCURSOR, &CPaneRecord::OnShowCursor);
  MapControl(fw::BN_CLICKED, IDC_HIGHLIGHT, &CPaneRecord::OnHighlightCursor);
  MapControl(fw::BN_CLICKED, IDC_CLICKS, &CPaneRecord::OnAnimateClicks);
  MapControl(fw::BN_CLICKED, IDC_WATERMARK, &CPaneRecord::OnWatermark);
  MapControl(fw::BN_CLICKED, IDC_WEBCAM, &CPaneRecord::OnWebcam);
  const struct {
    UINT id;
    int popup;
  } kOptions[] = {{IDC_SHOWCURSOR_OPT, POPUP_CURSOR},   {IDC_HIGHLIGHT_OPT, POPUP_HIGHLIGHT},
                  {IDC_CLICKS_OPT, POPUP_CLICKS},       {IDC_WATERMARK_OPT, POPUP_WATERMARK},
                  {IDC_WEBCAM_OPT, POPUP_WEBCAM},       {IDC_SYSTEMAUDIO_OPT, POPUP_LOOPBACK},
                  {IDC_MICROPHONE_OPT, POPUP_MICROPHONE}};
  for (const auto &o : kOptions) {
    // Copied out so the lambda captures a plain int by value, because kOptions is a local array
    // and is gone once InitOutputMap returns.
    const int popup = o.popup;
    // The id range is the single id, and the handler gets that id back to look up its own button.
    MapControlFn(fw::CBN_DROPDOWN, o.id, o.id, [this, popup](UINT id) {
      ShowOptionsMenu(GetDlgItemAs<fw::PushButton>(id), popup);
    });
  }
  MapControl(fw::CBN_SELCHANGE, IDC_FPS, &CPaneRecord::OnFpsSelChange);
  MapControl(fw::CBN_SELCHANGE, IDC_QUALITY, &CPaneRecord::OnQualitySelChange);
  MapControl(fw::BN_CLICKED, IDC_SAVE, &CPaneRecord::OnSave);
  MapControl(fw::BN_CLICKED, IDC_DISCARD, &CPaneRecord::OnDiscard);
}

// Turns a push button into a drop-down with the options icon at 16 x 16; a null button is ignored.
void CPaneRecord::InitToggleButton(fw::PushButton *button) {
  if (!button) return;
  button->setIcon(fw::LoadIconImage(fw::IDI_OPTIONS_DROPDOWN));  // drawn on demand: follows the style
  button->setIconSize(QSize(16, 16));
  button->SetDropDownStyle(true);
}

// The Record button only forwards to the frame, which decides whether the click starts or stops
// recording.
void CPaneRecord::OnRecord() {
  if (CMainFrame *frame = MainFrame()) frame->OnRecordStop();
}

// Sets or clears only `bit`, so the other effect bits stay as they are.
void CPaneRecord::SetEffectBit(DWORD bit, bool on) {
  DWORD e = theApp.m_effects.nEffects;
  theApp.m_effects.nEffects = on ? (e | bit) : (e & ~bit);
}

// This is both the click handler and the last step of UpdateEffectButtons, so it runs with checks
// either set by the user or taken from theApp.
void CPaneRecord::OnShowCursor() {
  if (!HasControls()) return;
  const bool on = m_btnShowCursor->GetCheck() != 0;
  for (QWidget *w : {static_cast<QWidget *>(m_btnHighlight), static_cast<QWidget *>(m_btnClicks),
                     static_cast<QWidget *>(m_btnHighlightOptions), static_cast<QWidget *>(m_btnClicksOptions)})
    w->setEnabled(on);
  // Snapshot of the bits. For example, with effects = CURSOR|HIGHLIGHT, turning the pointer off
  // unchecks Highlight but keeps its bit, and turning it on checks Highlight again.
  const DWORD effects = theApp.m_effects.nEffects;
  SetEffectBit(EFFECT_CURSOR, on);
  // The highlight and click bits stay: turning the pointer on again brings both back as they were.
  m_btnHighlight->SetCheck(on && (effects & EFFECT_HIGHLIGHT) ? 1 : 0);
  m_btnClicks->SetCheck(on && (effects & EFFECT_CLICKS) ? 1 : 0);
  EffectsChanged();
}

void CPaneRecord::OnHighlightCursor() {
  SetEffectBit(EFFECT_HIGHLIGHT, m_btnHighlight->GetCheck() != 0);
  EffectsChanged();
}

void CPaneRecord::OnAnimateClicks() {
  SetEffectBit(EFFECT_CLICKS, m_btnClicks->GetCheck() != 0);
  EffectsChanged();
}

void CPaneRecord::OnWatermark() {
  SetEffectBit(EFFECT_WATERMARK, m_btnWatermark->GetCheck() != 0);
  EffectsChanged();
}

// Copies the check into OPT_WEBCAM and nothing else; unlike the effect switches, it sets no
// preview timer.
void CPaneRecord::OnWebcam() {
  const DWORD f = theApp.m_nFlags;
  theApp.m_nFlags = m_btnWebcam->GetCheck() ? (f | OPT_WEBCAM) : (f & ~OPT_WEBCAM);
}

// Loads the four checks from theApp, then OnShowCursor enables or disables the dependent switches.
// OnShowCursor writes back the same cursor bit and also sets the effects timer.
void CPaneRecord::UpdateEffectButtons() {
  if (!HasControls()) return;
  const DWORD effects = theApp.m_effects.nEffects;
  m_btnShowCursor->SetCheck((effects & EFFECT_CURSOR) ? 1 : 0);
  m_btnHighlight->SetCheck((effects & EFFECT_HIGHLIGHT) ? 1 : 0);
  m_btnClicks->SetCheck((effects & EFFECT_CLICKS) ? 1 : 0);
  m_btnWatermark->SetCheck((effects & EFFECT_WATERMARK) ? 1 : 0);
  OnShowCursor();
}

void CPaneRecord::UpdateOutputControls() {
  if (!HasControls()) return;
  const DWORD f = theApp.m_nFlags;
  m_btnSystemAudio->SetCheck((f & OPT_SYSTEMAUDIO) ? 1 : 0);
  m_btnMicrophone->SetCheck((f & OPT_MICROPHONE) ? 1 : 0);
  m_btnWebcam->SetCheck((f & OPT_WEBCAM) ? 1 : 0);
  // A rate missing from the list selects the next higher entry, and a rate above entries 0..7
  // selects index 8.
  m_cbFps->SetCurSel(FpsComboIndex(theApp.m_nRecFPS, theApp.m_nFpsList));
  // The quality is stored as the combo index itself, in the order Low, Medium, High.
  m_cbQuality->SetCurSel(int(theApp.m_nRecQuality));
  // Writes the webcam check just loaded from the flags back into them, so the flag keeps its
  // value.
  OnWebcam();
}

// These getters return FALSE or -1 while the controls do not exist yet, so the frame can call them
// at any time.
BOOL CPaneRecord::IsSystemAudioChecked() const { return m_btnSystemAudio && m_btnSystemAudio->GetCheck() ? TRUE : FALSE; }
BOOL CPaneRecord::IsMicrophoneChecked() const { return m_btnMicrophone && m_btnMicrophone->GetCheck() ? TRUE : FALSE; }
int CPaneRecord::GetFpsSelection() const { return m_cbFps ? m_cbFps->GetCurSel() : -1; }
int CPaneRecord::GetQualitySelection() const { return m_cbQuality ? m_cbQuality->GetCurSel() : -1; }

void CPaneRecord::SelectFpsIndex(int index) {
  if (m_cbFps) m_cbFps->SetCurSel(index);
}

void CPaneRecord::SelectQualityIndex(int index) {
  if (m_cbQuality) m_cbQuality->SetCurSel(index);
}

void CPaneRecord::ShowOptionsMenu(fw::PushButton *button, int subMenu) {
  if (!button) return;
  // At the button's lower-left corner; the pane owns the pop-up, so its items route through the
  // pane, then the main frame's handlers of the option menus.
  fw::TrackPopupMenu(IDR_OPTION_POPUPS, subMenu, button->mapToGlobal(QPoint(0, button->height())), button,
                     fw::TPM_VERTICAL);
  // Puts the button back in its unpressed look after TrackPopupMenu returns.
  button->setDown(false);
}

void CPaneRecord::OnFpsSelChange() {
  // With no selection, GetCurSel gives -1 and FpsListIndex turns it into 5, which is 30 fps.
  const int i = FpsListIndex(m_cbFps->GetCurSel());
  theApp.m_nRecFPS = UINT(theApp.m_nFpsList[i]);
  CMainFrame *frame = MainFrame();
  CVorlixView *view = frame ? frame->GetVorlixView() : nullptr;
  // The preview is reopened, 50 ms later, only when the view runs at a different rate from the new
  // one.
  if (view && view->m_nFps != int(theApp.m_nRecFPS)) frame->SetTimer(IDT_RESTART_PREVIEW, 50);
}

void CPaneRecord::OnQualitySelChange() { theApp.m_nRecQuality = UINT(m_cbQuality->GetCurSel()); }

// Posted rather than sent, so the save runs after this click handler has returned.
void CPaneRecord::OnSave() {
  if (CMainFrame *frame = MainFrame()) frame->PostMessage(fw::WM_COMMAND, ID_FILE_SAVE, 0);
}

void CPaneRecord::OnDiscard() {
  if (CMainFrame *frame = MainFrame()) frame->PostMessage(fw::WM_COMMAND, kDiscardVideoCommand, 0);
}
