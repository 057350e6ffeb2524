#pragma once
// CPaneRecord: the dialog inside the Record docking pane (template 130). From top to bottom: the
// Record button; the Source group (the source toolbar 137 and the X, Y, width and height of the
// record rectangle with up-downs); the system-audio, microphone and webcam switches with their
// option drop-downs; the Output group (frame rate and quality); the Effects group (four effect
// switches with option drop-downs); Save and Discard. The controls show and edit the options record
// (theApp) directly.
//
// panerecord.cpp: the window, record state and source rectangle; panerecord_output.cpp: the effect,
// audio and output controls.
//
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "platform/framework/dialog.h"

#include <QColor>

#include <vector>

class QMenu;
class CMainFrame;

namespace fw {
class CheckBox;
class ComboBox;
class Edit;
class GroupBox;
class PushButton;
class SpinButtonCtrl;
class ToolBar;
}  // namespace fw

constexpr UINT IDR_SOURCE_TOOLBAR = 137;
constexpr UINT IDR_REGION_POPUP = 143;
constexpr UINT IDR_OPTION_POPUPS = 146;
constexpr UINT ID_SOURCE_TOOLBAR = 59515;

// Source commands of the pane's toolbar.
constexpr UINT ID_SOURCE_MONITOR1 = 32796;  // 32796..32798 Monitor 1..3
constexpr UINT ID_SOURCE_FULLSCREEN = 32799;
constexpr UINT ID_SOURCE_WINDOW = 32800;
constexpr UINT ID_SOURCE_REGION = 32801;

// Strings.
constexpr UINT IDS_PANE_RECORD = 4120;   // "Record"
constexpr UINT IDS_PANE_STOP = 4121;     // "Stop"
constexpr UINT IDS_PANE_DISCARD = 4122;  // "Discard"
constexpr UINT IDS_QUALITY_LOW = 34114;  // 34114..34116 "Low", "Medium", "High"

// Pure rules of the pane (also used by the main frame).
// A pane icon size from a DPI-scaled nominal size: rounded to the nearest multiple of 8 (halves
// up); 16 at most 16, 48 from 48 on and for 40, else the rounded value.
int PaneIconSize(int scaled);
// The source toolbar's icon size from its scaled button size S(28) and S(4): 10 · max(⌊(b − m) /
// 10⌋, 2).
int SourceToolbarIconSize(int button, int margin);
// The part of `r` inside the monitor it overlaps most (the first of equals); empty when it meets
// none.
RECT ClipToLargestOverlap(const RECT &r, const std::vector<RECT> &monitors);
// The combo index of a frame rate: the first of 0..7 whose rate is at least `fps`, else 8.
int FpsComboIndex(UINT fps, const int (&fpsList)[9]);
// A combo or command index into the frame-rate list: outside 0..8 it counts as 5 (30 fps).
int FpsListIndex(int index);
// The widest width for the size presets: the larger of the primary width and the widest monitor.
int WidestMonitorWidth(int primaryWidth, const std::vector<RECT> &monitors);
// Whether a size preset (32979 2160p .. 32806 240p, 32807 Custom) may show at that widest width.
bool RegionPresetFits(UINT id, int widestWidth);
// The frame size of a size preset command (0 x 0 for others).
SIZE RegionPresetSize(UINT id);
// Hides the size presets that do not fit (never shows one) among a pop-up's items.
void HideUnfitRegionPresets(QMenu *menu, int widestWidth);

class CPaneRecord : public fw::Dialog {
 public:
  CPaneRecord();
  ~CPaneRecord() override;

  // --- Window, record state and source rectangle (panerecord.cpp) ------------------------------
  void UpdateRecordState();
  void UpdateSourceControls();
  // Shows `rect` in the four fields and makes it, clipped to the monitor it overlaps most, the
  // record rectangle (the fields then show the clipped one); timer 28 when it changed.
  void SetRecordRect(const RECT &rect);
  // The rectangle of the four fields clipped to the monitor it overlaps most; empty when none.
  void GetRectFromControls(RECT *out);
  void UpdateThemeColors();
  LRESULT OnCreateControl(WPARAM wParam, LPARAM lParam);
  LRESULT OnInitCommandsPopup(WPARAM wParam, LPARAM lParam);

  // --- Effect, audio and output controls (panerecord_output.cpp) -------------------------------
  void UpdateEffectButtons();
  void UpdateOutputControls();
  void OnShowCursor();
  // The switches and combos the main frame reads at record start.
  BOOL IsSystemAudioChecked() const;
  BOOL IsMicrophoneChecked() const;
  int GetFpsSelection() const;
  int GetQualitySelection() const;
  void SelectFpsIndex(int index);
  void SelectQualityIndex(int index);
  // The size the dialog keeps for itself (its template's size in pixels).
  QSize GetTemplatePixelSize() const { return m_sizeTemplate; }

  BOOL OnInitDialog() override;
  void DoDataExchange() override;
  void OnDestroy() override;

  fw::ToolBar *m_wndToolBar = nullptr;
  CMainFrame *m_pCommandBars = nullptr;  // the frame whose menus build the pop-ups
  QColor m_brBack;                       // pane background; invalid before UpdateThemeColors
  COLORREF m_crText = 0;
  COLORREF m_crTextDisabled = 0;
  fw::PushButton *m_btnRecord = nullptr, *m_btnSave = nullptr, *m_btnDiscard = nullptr;
  fw::GroupBox *m_grpSource = nullptr, *m_grpRule = nullptr;
  fw::Edit *m_edX = nullptr, *m_edY = nullptr, *m_edWidth = nullptr, *m_edHeight = nullptr;
  fw::SpinButtonCtrl *m_spinX = nullptr, *m_spinY = nullptr, *m_spinWidth = nullptr, *m_spinHeight = nullptr;
  fw::CheckBox *m_btnSystemAudio = nullptr;
  fw::PushButton *m_btnSystemAudioOptions = nullptr;
  fw::CheckBox *m_btnMicrophone = nullptr;
  fw::PushButton *m_btnMicrophoneOptions = nullptr;
  fw::GroupBox *m_grpOutput = nullptr;
  fw::ComboBox *m_cbFps = nullptr, *m_cbQuality = nullptr;
  fw::GroupBox *m_grpEffects = nullptr;
  fw::CheckBox *m_btnShowCursor = nullptr;
  fw::PushButton *m_btnCursorOptions = nullptr;
  fw::CheckBox *m_btnHighlight = nullptr;
  fw::PushButton *m_btnHighlightOptions = nullptr;
  fw::CheckBox *m_btnClicks = nullptr;
  fw::PushButton *m_btnClicksOptions = nullptr;
  fw::CheckBox *m_btnWatermark = nullptr;
  fw::PushButton *m_btnWatermarkOptions = nullptr;
  fw::CheckBox *m_btnWebcam = nullptr;
  fw::PushButton *m_btnWebcamOptions = nullptr;
  BOOL m_bInitializing = FALSE;

 protected:
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;

 private:
  // Source (panerecord.cpp).
  void OnSourceMonitor(UINT id);
  void OnSourceFullScreen();
  void OnSourceWindow();
  void OnSourceRegion();
  void OnRegionPreset(UINT id);
  void OnUpdateSource(CCmdUI *pCmdUI);
  void OnRectEditChange();
  void OnRectEditKillFocus();
  void SetSpinRanges();
  void SetFields(const RECT &r);
  void PlaceSourceToolbar();
  bool m_anchorsSet = false;  // OnInitDialog anchored the controls
  void ApplyLabelColors();
  bool ForwardKeyToView(QKeyEvent *e);
  // Output (panerecord_output.cpp).
  void InitOutputMap();
  void InitToggleButton(fw::PushButton *button);
  void OnRecord();
  void OnHighlightCursor();
  void OnAnimateClicks();
  void OnWatermark();
  void OnWebcam();
  void ShowOptionsMenu(fw::PushButton *button, int subMenu);
  void OnFpsSelChange();
  void OnQualitySelChange();
  void OnSave();
  void OnDiscard();
  void SetEffectBit(DWORD bit, bool on);

  QSize m_sizeTemplate;
};
