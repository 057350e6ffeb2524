// CPaneRecord: the pane as a window (template, anchors, theme, keyboard), the record state and the
// source rectangle with its toolbar.
#include "ui/panerecord.h"

#include "app/resource.h"
#include "app/vorlixapp.h"
#include "document/vorlixview.h"
#include "platform/base/resstrings.h"
#include "platform/framework/button.h"
#include "platform/framework/combobox.h"
#include "platform/framework/document.h"
#include "platform/framework/dpi.h"
#include "platform/framework/edit.h"
#include "platform/framework/framewnd.h"
#include "platform/framework/icons.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/spinbuttonctrl.h"
#include "platform/framework/static.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/toolbar.h"
#include "platform/screen/screen.h"
#include "ui/mainfrm.h"
#include "ui/recordcontrol.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace {

constexpr UINT IDC_RECORD = 1000, IDC_SAVE = 1001, IDC_DISCARD = 1045, IDC_SOURCE_GROUP = 1003, IDC_RULE = 1010;
constexpr UINT IDC_X = 1004, IDC_X_SPIN = 1005, IDC_Y = 1006, IDC_Y_SPIN = 1007;
constexpr UINT IDC_WIDTH = 1012, IDC_WIDTH_SPIN = 1013, IDC_HEIGHT = 1014, IDC_HEIGHT_SPIN = 1015;
constexpr UINT IDC_TIMES = 1008, IDC_TOOLBAR_PLACE = 1009;
constexpr UINT IDC_SYSTEMAUDIO = 1011, IDC_SYSTEMAUDIO_OPT = 1016, IDC_MICROPHONE = 1035, IDC_MICROPHONE_OPT = 1036;
constexpr UINT IDC_OUTPUT_GROUP = 1017, IDC_FPS_LABEL = 1018, IDC_FPS = 1019, IDC_QUALITY_LABEL = 1022,
               IDC_QUALITY = 1023;
constexpr UINT IDC_EFFECTS_GROUP = 1024, IDC_SHOWCURSOR = 1025, IDC_SHOWCURSOR_OPT = 1026, IDC_HIGHLIGHT = 1027,
               IDC_HIGHLIGHT_OPT = 1028, IDC_CLICKS = 1029, IDC_CLICKS_OPT = 1030, IDC_WATERMARK = 1031,
               IDC_WATERMARK_OPT = 1032, IDC_WEBCAM = 1033, IDC_WEBCAM_OPT = 1034;

constexpr UINT ID_REGION_1080P = 32802, ID_REGION_720P = 32803, ID_REGION_480P = 32804, ID_REGION_360P = 32805,
               ID_REGION_240P = 32806, ID_REGION_CUSTOM = 32807, ID_REGION_1440P = 32978, ID_REGION_2160P = 32979;

constexpr UINT kDiscardVideoCommand = 32977;  // "Discard Video"

// The main frame, or null when the main window is not a CMainFrame; every caller checks the
// result.
CMainFrame *MainFrame() { return dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd()); }

RECT VirtualScreen() { return platform::screen::VirtualScreenRect(); }

}  // namespace

// --- Pure rules ----------------------------------------------------------------------------------

int PaneIconSize(int scaled) {
  // Rounds to the nearest multiple of 8: 20 gives 24 and 36 gives 40.
  const int rounded = (scaled + 4) / 8 * 8;
  if (rounded <= 16) return 16;
  // 40 is not kept, and neither is anything from 48 up: both give 48, so the result is always 16,
  // 24, 32 or 48.
  if (rounded >= 48 || rounded == 40) return 48;
  return rounded;
}

// Whole tens of pixels inside the margin, at least 20: a 28-pixel button with margin 4 gives 10 *
// max(24 / 10, 2) = 20, and 42 with margin 6 gives 30.
int SourceToolbarIconSize(int button, int margin) { return 10 * std::max((button - margin) / 10, 2); }

RECT ClipToLargestOverlap(const RECT &r, const std::vector<RECT> &monitors) {
  RECT out{};
  long long outArea = 0;
  for (const RECT &m : monitors) {
    RECT i;
    if (!IntersectRect(&i, r, m)) continue;
    // Computed in long long, so the area of a large overlap cannot overflow int.
    const long long area = (long long)i.Width() * i.Height();
    // The empty start is replaced by the first overlap; after that, only a strictly larger area
    // wins, so on a tie the earlier monitor is kept.
    if (out.IsEmpty() || outArea < area) {
      out = i;
      outArea = area;
    }
  }
  // With no overlap, or no monitors at all, the result is an empty rectangle.
  return out;
}

int FpsComboIndex(UINT fps, const int (&fpsList)[9]) {
  // The first of the first eight rates not below fps; anything higher selects item 8. For example,
  // with rates 10, 15, 20, 30 in front, a stored 24 selects the 30 item.
  for (int i = 0; i < 8; ++i)
    if (UINT(fpsList[i]) >= fps) return i;
  return 8;
}

// No selection (-1) or an index outside the nine items becomes item 5.
int FpsListIndex(int index) { return (index < 0 || index > 8) ? 5 : index; }

int WidestMonitorWidth(int primaryWidth, const std::vector<RECT> &monitors) {
  int w = primaryWidth;
  // Starts from the primary width, so the result is never below it, even with an empty monitor
  // list.
  for (const RECT &m : monitors) w = std::max<int>(w, m.Width());
  return w;
}

bool RegionPresetFits(UINT id, int w) {
  switch (id) {
    // Each preset stays only when the widest width reaches its own: w > 3839 means w is at least
    // 3840.
    case ID_REGION_2160P: return w > 3839;
    case ID_REGION_1440P: return w > 2559;
    case ID_REGION_1080P: return w > 1919;
    case ID_REGION_720P: return w > 1279;
    case ID_REGION_480P: return w > 853;
    // 240p, 360p and any other id always fit.
    default: return true;
  }
}

SIZE RegionPresetSize(UINT id) {
  switch (id) {
    case ID_REGION_240P: return {426, 240};
    case ID_REGION_360P: return {640, 360};
    case ID_REGION_480P: return {854, 480};
    case ID_REGION_720P: return {1280, 720};
    case ID_REGION_1080P: return {1920, 1080};
    case ID_REGION_1440P: return {2560, 1440};
    case ID_REGION_2160P: return {3840, 2160};
    // Any other id, such as the custom entry, gives 0 x 0.
    default: return {0, 0};
  }
}

void HideUnfitRegionPresets(QMenu *menu, int widestWidth) {
  if (!menu) return;
  for (QAction *a : menu->actions()) {
    // This only hides actions; it never makes one visible again.
    if (!a->isVisible()) continue;
    const QVariant id = a->property("fw_id");
    // Separators and entries without an fw_id command id are skipped.
    if (!id.isValid()) continue;
    if (!RegionPresetFits(id.toUInt(), widestWidth)) a->setVisible(false);
  }
}

// --- The window ----------------------------------------------------------------------------------

CPaneRecord::CPaneRecord() : fw::Dialog(IDD_PANE_RECORD) {
  setObjectName(QStringLiteral("paneRecord"));
  MapMessage(fw::WM_CREATECONTROL, &CPaneRecord::OnCreateControl);
  MapMessage(fw::WM_INITCOMMANDSPOPUP, &CPaneRecord::OnInitCommandsPopup);
  // The three monitor buttons are the consecutive command ids from ID_SOURCE_MONITOR1.
  OnCommandRange(ID_SOURCE_MONITOR1, ID_SOURCE_MONITOR1 + 2, &CPaneRecord::OnSourceMonitor);
  OnCommand(ID_SOURCE_FULLSCREEN, &CPaneRecord::OnSourceFullScreen);
  OnCommand(ID_SOURCE_WINDOW, &CPaneRecord::OnSourceWindow);
  OnCommand(ID_SOURCE_REGION, &CPaneRecord::OnSourceRegion);
  // The Custom entry of the region menu acts like the Region button itself: a free region
  // selection with no preset size.
  OnCommand(ID_REGION_CUSTOM, &CPaneRecord::OnSourceRegion);
  // One update handler sets the enabled and checked state of every source command from the first
  // monitor to Region.
  OnUpdateCommandUIRange(ID_SOURCE_MONITOR1, ID_SOURCE_REGION, &CPaneRecord::OnUpdateSource);
  for (UINT id : {ID_REGION_240P, ID_REGION_360P, ID_REGION_480P, ID_REGION_720P, ID_REGION_1080P,
                  ID_REGION_1440P, ID_REGION_2160P})
    OnCommandRange(id, id, &CPaneRecord::OnRegionPreset);
  // Typing updates the stored rectangle at once without touching the fields; leaving a field clips
  // it and rewrites the fields through SetRecordRect.
  for (UINT id : {IDC_X, IDC_Y, IDC_WIDTH, IDC_HEIGHT}) {
    MapControl(fw::EN_CHANGE, id, &CPaneRecord::OnRectEditChange);
    MapControl(fw::EN_KILLFOCUS, id, &CPaneRecord::OnRectEditKillFocus);
  }
  InitOutputMap();
}

CPaneRecord::~CPaneRecord() { DetachHandle(); }

void CPaneRecord::DoDataExchange() {
  DDX_Control(IDC_RECORD, m_btnRecord);
  DDX_Control(IDC_SAVE, m_btnSave);
  DDX_Control(IDC_DISCARD, m_btnDiscard);
  DDX_Control(IDC_SOURCE_GROUP, m_grpSource);
  DDX_Control(IDC_RULE, m_grpRule);
  DDX_Control(IDC_X, m_edX);
  DDX_Control(IDC_X_SPIN, m_spinX);
  DDX_Control(IDC_Y, m_edY);
  DDX_Control(IDC_Y_SPIN, m_spinY);
  DDX_Control(IDC_WIDTH, m_edWidth);
  DDX_Control(IDC_WIDTH_SPIN, m_spinWidth);
  DDX_Control(IDC_HEIGHT, m_edHeight);
  DDX_Control(IDC_HEIGHT_SPIN, m_spinHeight);
  DDX_Control(IDC_SYSTEMAUDIO, m_btnSystemAudio);
  DDX_Control(IDC_SYSTEMAUDIO_OPT, m_btnSystemAudioOptions);
  DDX_Control(IDC_MICROPHONE, m_btnMicrophone);
  DDX_Control(IDC_MICROPHONE_OPT, m_btnMicrophoneOptions);
  DDX_Control(IDC_OUTPUT_GROUP, m_grpOutput);
  DDX_Control(IDC_FPS, m_cbFps);
  DDX_Control(IDC_QUALITY, m_cbQuality);
  DDX_Control(IDC_EFFECTS_GROUP, m_grpEffects);
  DDX_Control(IDC_SHOWCURSOR, m_btnShowCursor);
  DDX_Control(IDC_SHOWCURSOR_OPT, m_btnCursorOptions);
  DDX_Control(IDC_HIGHLIGHT, m_btnHighlight);
  DDX_Control(IDC_HIGHLIGHT_OPT, m_btnHighlightOptions);
  DDX_Control(IDC_CLICKS, m_btnClicks);
  DDX_Control(IDC_CLICKS_OPT, m_btnClicksOptions);
  DDX_Control(IDC_WATERMARK, m_btnWatermark);
  DDX_Control(IDC_WATERMARK_OPT, m_btnWatermarkOptions);
  DDX_Control(IDC_WEBCAM, m_btnWebcam);
  DDX_Control(IDC_WEBCAM_OPT, m_btnWebcamOptions);
}

BOOL CPaneRecord::OnInitDialog() {
  fw::Dialog::OnInitDialog();
  // Set while the controls are filled, so the EN_CHANGE notices sent by SetFields are ignored by
  // OnRectEditChange.
  m_bInitializing = TRUE;
  m_sizeTemplate = size();

  // Save and Discard: S(24) icons; Record: S(16) (UpdateRecordState).
  const int bigIcon = PaneIconSize(fw::ScaleX(24));
  m_btnSave->setIcon(fw::CommandIcon(ID_FILE_SAVE));
  m_btnSave->setIconSize(QSize(bigIcon, bigIcon));
  // Record and Save: the image at the left, the text centred in the button.
  m_btnRecord->SetImageLeftTextCentred(fw::ScaleX(9));
  m_btnSave->SetImageLeftTextCentred(fw::ScaleX(9));
  m_btnDiscard->setIcon(fw::CommandIcon(kDiscardVideoCommand));
  m_btnDiscard->setIconSize(QSize(bigIcon, bigIcon));
  m_btnDiscard->setToolTip(platform::LoadResString(IDS_PANE_DISCARD));
  for (fw::PushButton *b : {m_btnSystemAudioOptions, m_btnMicrophoneOptions, m_btnWebcamOptions, m_btnCursorOptions,
                            m_btnHighlightOptions, m_btnClicksOptions, m_btnWatermarkOptions})
    InitToggleButton(b);

  // The source toolbar, in the place of the hidden static 1009.
  m_wndToolBar = new fw::ToolBar(this, this);
  m_wndToolBar->setObjectName(QStringLiteral("sourceToolbar"));
  m_wndToolBar->setProperty("fw_id", ID_SOURCE_TOOLBAR);
  m_wndToolBar->LoadToolBar(IDR_SOURCE_TOOLBAR);
  m_wndToolBar->show();  // its button size: PlaceSourceToolbar

  SetSpinRanges();
  // The monitor list first: the rectangle is clipped by it.
  theApp.EnumMonitors();
  // SetRecordRect clips the stored rectangle to the monitor it overlaps most and shows the result
  // in the fields.
  SetRecordRect(theApp.m_rcRecord);
  // May replace the rectangle again when a monitor is the source (m_nMonitorIndex >= 0).
  UpdateSourceControls();

  // Anchors: each edge moves by its share of the pane's growth.
  const QPointF L(0, 0), R(1, 0), M(0.5, 0), BL(0, 1), BR(1, 1);
  for (UINT id : {IDC_RECORD, IDC_SOURCE_GROUP, IDC_RULE, IDC_SYSTEMAUDIO, IDC_OUTPUT_GROUP, IDC_EFFECTS_GROUP,
                  IDC_SHOWCURSOR, IDC_HIGHLIGHT, IDC_CLICKS, IDC_WATERMARK, IDC_WEBCAM, IDC_MICROPHONE})
    SetResize(id, L, R);
  SetResize(IDC_TOOLBAR_PLACE, L, R);  // the bar's place follows the width the bar sits in
  for (UINT id : {IDC_WIDTH_SPIN, IDC_HEIGHT_SPIN, IDC_SYSTEMAUDIO_OPT, IDC_SHOWCURSOR_OPT, IDC_HIGHLIGHT_OPT,
                  IDC_CLICKS_OPT, IDC_WATERMARK_OPT, IDC_WEBCAM_OPT, IDC_MICROPHONE_OPT})
    SetResize(id, R, R);
  for (UINT id : {IDC_X, IDC_Y, IDC_FPS_LABEL, IDC_QUALITY_LABEL}) SetResize(id, L, M);
  for (UINT id : {IDC_X_SPIN, IDC_Y_SPIN, IDC_TIMES}) SetResize(id, M, M);
  for (UINT id : {IDC_WIDTH, IDC_HEIGHT, IDC_FPS, IDC_QUALITY}) SetResize(id, M, R);
  SetResize(IDC_SAVE, BL, BR);
  SetResize(IDC_DISCARD, BR, BR);
  // From here on, resizeEvent places the toolbar again; earlier resizes are ignored because the
  // anchors were not yet in place.
  m_anchorsSet = true;
  PlaceSourceToolbar();  // and again whenever the pane's size moves its place
  UpdateThemeColors();

  m_cbFps->ResetContent();
  for (int fps : theApp.m_nFpsList) m_cbFps->AddString(QString::number(fps));
  m_cbQuality->ResetContent();
  // The three consecutive quality strings starting at IDS_QUALITY_LOW.
  for (UINT s = IDS_QUALITY_LOW; s < IDS_QUALITY_LOW + 3; ++s) m_cbQuality->AddString(platform::LoadResString(s));

  UpdateEffectButtons();
  UpdateOutputControls();

  m_bInitializing = FALSE;
  return TRUE;
}

void CPaneRecord::OnDestroy() {
  fw::Dialog::OnDestroy();
  // With m_anchorsSet cleared, resizes no longer place the toolbar until the next OnInitDialog
  // sets the anchors again.
  RemoveAllAnchors();
  m_anchorsSet = false;
  // The bar is the pane's own child, not a template control: it goes with the window (a language
  // reload makes the window anew, and a second bar would lie over the new one).
  delete m_wndToolBar;
  m_wndToolBar = nullptr;
}

void CPaneRecord::UpdateRecordState() {
  if (!HasControls()) return;
  const bool r = theApp.m_bRecording;
  const int icon = PaneIconSize(fw::ScaleX(16));
  // While recording, the button shows the stop command's icon and text.
  m_btnRecord->setIcon(fw::CommandIcon(r ? ID_RECORD_STOP : ID_RECORD));
  m_btnRecord->setIconSize(QSize(icon, icon));
  m_btnRecord->SetWindowText(platform::LoadResString(r ? IDS_PANE_STOP : IDS_PANE_RECORD));

  bool open = false;
  if (CMainFrame *frame = MainFrame())
    if (fw::Document *doc = frame->GetActiveDocument()) open = !doc->GetPathName().isEmpty();
  m_btnSave->setVisible(!r && open);
  m_btnDiscard->setVisible(!r && open);

  // Every direct child except Record, the toolbar and labels is disabled while recording, so
  // Record stays usable to stop; labels get their look from ApplyLabelColors instead.
  for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w == m_btnRecord || w == m_wndToolBar || qobject_cast<QLabel *>(w)) continue;
    w->setEnabled(!r);
  }
  // Called after the loop, so the labels follow the Source group's new enabled state.
  ApplyLabelColors();
}

void CPaneRecord::UpdateThemeColors() {
  CMainFrame *frame = MainFrame();
  // m_pCommandBars is set once, from the first frame found.
  if (frame && !m_pCommandBars) m_pCommandBars = frame;
  // The style's background (the button face when the style's colour set has none).
  COLORREF back = frame ? frame->GetBackgroundColor() : fw::PaintManager::kNoColor;
  if (back == fw::PaintManager::kNoColor) back = fw::GetPaintManager()->GetColor(fw::COLOR_BTNFACE);
  m_brBack = fw::ToQColor(back);
  m_crText = fw::GetPaintManager()->GetColor(fw::COLOR_BTNTEXT);
  m_crTextDisabled = fw::GetPaintManager()->GetColor(fw::COLOR_GRAYTEXT);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, m_brBack);
  setPalette(pal);
  // Without this, the palette's window colour would not be painted as the pane's background.
  setAutoFillBackground(true);
  if (m_wndToolBar) {
    if (frame) {
      // With a frame, the toolbar gets the frame's theme; without one, a plain bar in the pane's
      // background colour.
      m_wndToolBar->SetPaintManager(frame->CreateCustomTheme());
    } else {
      const QColor c = m_brBack;
      m_wndToolBar->SetPaintManager(std::make_unique<fw::SolidBarPaintManager>(fw::ToColorRef(c)));
    }
  }
  ApplyLabelColors();
  update();
}

void CPaneRecord::ApplyLabelColors() {
  if (!HasControls()) return;
  // Labels look disabled while the Source group is (while recording).
  const COLORREF c = (m_grpSource && m_grpSource->isEnabled()) ? m_crText : m_crTextDisabled;
  const QColor text(GetRValue(c), GetGValue(c), GetBValue(c));
  // All Static descendants get the colour, not only direct children.
  for (fw::Static *s : findChildren<fw::Static *>()) {
    QPalette pal = s->palette();
    pal.setColor(QPalette::WindowText, text);
    s->setPalette(pal);
  }
}

void CPaneRecord::paintEvent(QPaintEvent *e) { fw::Dialog::paintEvent(e); }

bool CPaneRecord::ForwardKeyToView(QKeyEvent *e) {
  // Keys that reach the pane while none of its controls has the focus go to the active view, so
  // that the frame's shortcuts work there.
  QWidget *focus = QApplication::focusWidget();
  // A focused control of the pane keeps its keys; only keys the pane itself receives are
  // forwarded.
  if (focus && focus != this) return false;
  CMainFrame *frame = MainFrame();
  QWidget *view = frame ? frame->GetActiveView() : nullptr;
  if (!view) return false;
  // postEvent takes ownership of the event it is given, so a heap copy is queued, not the caller's
  // event.
  QApplication::postEvent(view, new QKeyEvent(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(),
                                               ushort(e->count())));
  return true;
}

void CPaneRecord::keyPressEvent(QKeyEvent *e) {
  // A forwarded key is not also handled by the dialog.
  if (!ForwardKeyToView(e)) fw::Dialog::keyPressEvent(e);
}

void CPaneRecord::keyReleaseEvent(QKeyEvent *e) {
  if (!ForwardKeyToView(e)) fw::Dialog::keyReleaseEvent(e);
}

// --- Source rectangle ----------------------------------------------------------------------------

void CPaneRecord::SetSpinRanges() {
  const RECT vs = VirtualScreen();
  // X and Y span the virtual screen, which can start at negative coordinates; width and height run
  // from 0 to its full size.
  m_spinX->SetRange32(vs.left, vs.right);
  m_spinY->SetRange32(vs.top, vs.bottom);
  m_spinWidth->SetRange32(0, vs.Width());
  m_spinHeight->SetRange32(0, vs.Height());
}

void CPaneRecord::UpdateSourceControls() {
  if (!HasControls()) return;
  const int n = int(theApp.m_arrMonitors.size());
  // Buttons 0 to 2 show only with two or more monitors, and only as many as there are; button 3
  // shows only with fewer than two, and buttons 4 and 5 always show.
  for (int i = 0; i < 3; ++i) m_wndToolBar->SetControlVisible(i, n >= 2 && i < n);
  m_wndToolBar->SetControlVisible(3, n < 2);
  m_wndToolBar->SetControlVisible(4, true);
  m_wndToolBar->SetControlVisible(5, true);

  // Changing visibility changes the row's width, so the bar is placed again.
  PlaceSourceToolbar();
  // The ranges follow the virtual screen, which changes with the monitor list.
  SetSpinRanges();

  RECT rect{};
  if (theApp.m_nMonitorIndex < 0) {
    // A negative monitor index means a window or region source: the rectangle comes from the
    // fields, clipped.
    GetRectFromControls(&rect);
  } else {
    // An index past the current list falls back to monitor 0.
    if (theApp.m_nMonitorIndex >= n) theApp.m_nMonitorIndex = 0;
    if (n > 0) rect = theApp.m_arrMonitors[size_t(theApp.m_nMonitorIndex)];
  }
  // An empty result, such as a rectangle lying off every monitor, falls back to the first monitor.
  if (rect.IsEmpty() && n > 0) rect = theApp.m_arrMonitors[0];
  SetRecordRect(rect);
}

void CPaneRecord::PlaceSourceToolbar() {
  QWidget *place = GetDlgItem(IDC_TOOLBAR_PLACE);
  if (!place || !m_wndToolBar) return;
  // One row for the buttons it holds, right- and top-aligned in the hidden static's rectangle.
  // The buttons are 28 scaled pixels square; a row wider than the rectangle (three monitors, a
  // narrower template of a language file) gets smaller buttons until it fits, rather than
  // wrapping onto the rows below or reaching over the Source group's frame.
  const int margin = fw::ScaleY(4);
  auto setButton = [&](int button) {
    // An unchanged size returns early, so placing the bar again leaves its sizes alone.
    if (m_wndToolBar->GetButtonSize() == QSize(button, button)) return;
    m_wndToolBar->SetButtonSize(QSize(button, button));
    const int icon = SourceToolbarIconSize(button, margin);
    m_wndToolBar->SetIconSize(QSize(icon, icon));
  };
  int button = fw::ScaleY(28);
  setButton(button);
  QSize s = m_wndToolBar->CalcDynamicSize(0);
  int shown = 0;
  // Only visible buttons count toward the row's width.
  for (int i = 0; i < m_wndToolBar->GetCount(); ++i) shown += m_wndToolBar->IsControlVisible(i) ? 1 : 0;
  if (s.width() > place->width() && shown > 0) {
    // Everything but the buttons (frame, margins, spacing) stays as it is.
    const int rest = s.width() - shown * button;
    // Shrinks every button evenly but not below 16 scaled pixels: a 200-pixel place with a rest of
    // 20 and four buttons gives max(16, 45) = 45.
    button = std::max(fw::ScaleY(16), (place->width() - rest) / shown);
    setButton(button);
    s = m_wndToolBar->CalcDynamicSize(0);
  }
  const QRect r = place->geometry();
  // Right-aligned: QRect::right() is one less than left plus width, hence the + 1.
  m_wndToolBar->setGeometry(r.right() + 1 - s.width(), r.top(), s.width(), s.height());
}

void CPaneRecord::resizeEvent(QResizeEvent *e) {
  fw::Dialog::resizeEvent(e);  // the anchors move the static the bar sits in
  // Skipped before OnInitDialog sets the anchors and after OnDestroy removes them.
  if (m_anchorsSet) PlaceSourceToolbar();
}

void CPaneRecord::SetFields(const RECT &r) {
  // Each write rewrites its edit, which notifies EN_CHANGE.
  m_spinX->SetPos32(r.left);
  m_spinY->SetPos32(r.top);
  // Width and height come from the edges of the rectangle as given, unclipped.
  m_spinWidth->SetPos32(r.right - r.left);
  m_spinHeight->SetPos32(r.bottom - r.top);
}

void CPaneRecord::SetRecordRect(const RECT &rect) {
  const RECT before = theApp.m_rcRecord;
  // What is stored is what can be recorded: the part on the monitor the rectangle overlaps most,
  // shown in the fields too. Without a monitor list there is nothing to clip by.
  RECT clipped = rect;
  // With a window, the fields do the clipping: the raw rectangle is written, read back through
  // GetRectFromControls, and rewritten only if the clip changed it.
  if (HasControls()) {
    SetFields(rect);
    // Skipped without monitors, because GetRectFromControls would then return an empty rectangle.
    if (!theApp.m_arrMonitors.empty()) {
      GetRectFromControls(&clipped);
      if (!(clipped == rect)) SetFields(clipped);
    }
  } else if (!theApp.m_arrMonitors.empty()) {
    // No window (closed over a language reload): the same rule on the options record.
    clipped = ClipToLargestOverlap(rect, theApp.m_arrMonitors);
  }
  // Stored even when empty, for example for a rectangle that lies off every monitor.
  theApp.m_rcRecord = clipped;
  theApp.FindRecordMonitor();
  // The preview restarts only when the stored rectangle really changed, 50 ms later through the
  // frame's timer.
  if (!(clipped == before))
    if (CMainFrame *frame = MainFrame()) frame->SetTimer(IDT_RESTART_PREVIEW, 50);
}

void CPaneRecord::GetRectFromControls(RECT *out) {
  *out = RECT{};
  if (!HasControls()) return;
  const int x = m_spinX->GetPos32(), y = m_spinY->GetPos32();
  const int w = m_spinWidth->GetPos32(), h = m_spinHeight->GetPos32();
  *out = ClipToLargestOverlap(RECT{x, y, x + w, y + h}, theApp.m_arrMonitors);
}

void CPaneRecord::OnRectEditChange() {
  // Ignores the EN_CHANGE notices sent while OnInitDialog fills the fields, or before every spin
  // is attached.
  if (m_bInitializing || !m_spinX || !m_spinY || !m_spinWidth || !m_spinHeight) return;
  theApp.m_hRecordWnd = 0;  // a typed rectangle is no longer a picked window
  RECT rect;
  GetRectFromControls(&rect);
  // An unchanged rectangle, such as SetFields writing the same values again, does not restart the
  // preview.
  if (rect == theApp.m_rcRecord) return;
  // The fields are not rewritten here, so typing is left as it is; the clipped values appear when
  // the field loses focus.
  theApp.m_rcRecord = rect;
  theApp.FindRecordMonitor();
  if (CMainFrame *frame = MainFrame()) frame->SetTimer(IDT_RESTART_PREVIEW, 50);
}

void CPaneRecord::OnRectEditKillFocus() {
  RECT rect;
  GetRectFromControls(&rect);
  SetRecordRect(rect);
}

void CPaneRecord::OnSourceMonitor(UINT id) {
  // The command's offset from the first monitor command is the monitor index; an index past the
  // list is ignored.
  const size_t i = id - ID_SOURCE_MONITOR1;
  if (i < theApp.m_arrMonitors.size()) SetRecordRect(theApp.m_arrMonitors[i]);
}

void CPaneRecord::OnSourceFullScreen() {
  // Full screen records monitor 0.
  if (!theApp.m_arrMonitors.empty()) SetRecordRect(theApp.m_arrMonitors[0]);
}

void CPaneRecord::OnSourceWindow() {
  // The same frame call as the region commands, with TRUE where they pass FALSE and no preset
  // size.
  if (CMainFrame *frame = MainFrame()) frame->SelectRegion(TRUE, 0, 0);
}

void CPaneRecord::OnSourceRegion() {
  if (CMainFrame *frame = MainFrame()) frame->SelectRegion(FALSE, 0, 0);
}

void CPaneRecord::OnRegionPreset(UINT id) {
  const SIZE s = RegionPresetSize(id);
  // The preset's size goes to the frame's region selection: 720p passes 1280 x 720, and an unknown
  // id passes 0 x 0.
  if (CMainFrame *frame = MainFrame()) frame->SelectRegion(FALSE, s.cx, s.cy);
}

void CPaneRecord::OnUpdateSource(CCmdUI *pCmdUI) {
  // Every source command is disabled while recording.
  pCmdUI->Enable(!theApp.m_bRecording);
  const int index = theApp.m_nMonitorIndex;
  bool check = false;
  switch (pCmdUI->m_nID) {
    case ID_SOURCE_FULLSCREEN: check = index == 0; break;
    // Window and Region both have index -1; a picked window handle tells them apart, and typing a
    // rectangle clears it (OnRectEditChange).
    case ID_SOURCE_WINDOW: check = index == -1 && theApp.m_hRecordWnd != 0; break;
    case ID_SOURCE_REGION: check = index == -1 && theApp.m_hRecordWnd == 0; break;
    // A monitor command is checked when the index equals its offset from ID_SOURCE_MONITOR1, so
    // with index 0 both Full screen and the first monitor are checked.
    default: check = index >= 0 && UINT(index) == pCmdUI->m_nID - ID_SOURCE_MONITOR1; break;
  }
  pCmdUI->SetCheck(check ? 1 : 0);
}

LRESULT CPaneRecord::OnCreateControl(WPARAM, LPARAM lParam) {
  auto *info = reinterpret_cast<fw::CreateControlInfo *>(lParam);
  // Only the Region button of a toolbar is customised; FALSE leaves every other control to the
  // default creation.
  if (!info || !info->bar || info->id != ID_SOURCE_REGION) return FALSE;
  // The Region button opens the first submenu of menu 143 and shows the drop-down glyph.
  info->popupMenuId = IDR_REGION_POPUP;
  info->popupSubMenu = 0;
  info->dropDownGlyph = true;
  return TRUE;
}

LRESULT CPaneRecord::OnInitCommandsPopup(WPARAM, LPARAM lParam) {
  auto *menu = reinterpret_cast<QMenu *>(lParam);
  const SIZE primary = platform::screen::PrimaryScreenSize();
  // Presets wider than the widest monitor, or than the primary screen when that is wider, are
  // hidden before the menu shows.
  HideUnfitRegionPresets(menu, WidestMonitorWidth(primary.cx, theApp.m_arrMonitors));
  return 0;
}
