/*
 * Builds and runs the Timeline pane window. The constructor registers the command and update
 * handlers, loads the toolbar sized from the screen DPI, hides the spare Pause and Unmute
 * controls, and computes m_sizePane. The toolbar's create-control hook arrives through OnMessage
 * and turns the volume control into a slider. An event filter catches key events from the pane and
 * each widget under it, including widgets added later, and posts copies to the main frame's active
 * view. The handlers act only once m_pView is set. UpdateFromPlayer converts the view's 100 ns
 * times into frames for m_wndTimeline.
 */
#include "document/panetimeline.h"

#include "app/vorlixapp.h"
#include "document/vorlixview.h"
#include "platform/framework/contrast.h"
#include "platform/framework/dpi.h"
#include "platform/framework/paintmanager.h"
#include "platform/framework/sliderctrl.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/winapp.h"
#include "ui/mainfrm.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <cmath>

// Example: if ScaleDpi gives 36, rounding up to a multiple of 8 gives 40, which maps to 32; a
// value of 28 rounds to 32 and is kept.
int TimelineIconSize(int dpiY) {
  int s = fw::ScaleDpi(24, dpiY);
  s = (s + 7) / 8 * 8;
  if (s <= 16) return 16;
  if (s >= 48) return 48;
  if (s == 40) return 32;
  return s;
}

namespace {

CMainFrame *MainFrame() { return dynamic_cast<CMainFrame *>(fw::AfxGetMainWnd()); }

}  // namespace

CPaneTimeline::CPaneTimeline(QWidget *parent) : QWidget(parent), fw::Wnd(this), m_wndTimeline(this) {
  setObjectName(QStringLiteral("panetimeline"));
  OnCommand(ID_TIMELINE_PLAY, &CPaneTimeline::OnPlay);
  OnCommand(ID_TIMELINE_PAUSE, &CPaneTimeline::OnPause);
  OnCommand(ID_TIMELINE_STOP, &CPaneTimeline::OnStop);
  OnCommand(ID_TIMELINE_START_POINT, &CPaneTimeline::OnStartPoint);
  OnCommand(ID_TIMELINE_END_POINT, &CPaneTimeline::OnEndPoint);
  OnCommand(ID_TIMELINE_REPEAT, &CPaneTimeline::OnRepeat);
  OnCommand(ID_TIMELINE_FULL_SCREEN, &CPaneTimeline::OnFullScreen);
  OnCommand(ID_TIMELINE_MUTE, &CPaneTimeline::OnMute);
  OnCommand(ID_TIMELINE_UNMUTE, &CPaneTimeline::OnMute);
  // One enable rule, CanPlay, covers every player button and the volume slider.
  for (UINT id : {ID_TIMELINE_PLAY, ID_TIMELINE_PAUSE, ID_TIMELINE_STOP, ID_TIMELINE_START_POINT,
                  ID_TIMELINE_END_POINT, ID_TIMELINE_MUTE, ID_TIMELINE_UNMUTE, ID_TIMELINE_VOLUME})
    OnUpdateCommandUI(id, &CPaneTimeline::OnUpdatePlayerCommand);
  OnUpdateCommandUI(ID_TIMELINE_FULL_SCREEN, &CPaneTimeline::OnUpdateFullScreen);
  OnUpdateCommandUI(ID_TIMELINE_REPEAT, &CPaneTimeline::OnUpdateRepeat);

  // The player toolbar; the volume control becomes the slider through the create-control hook.
  m_wndToolBar = new fw::ToolBar(this, this);
  m_wndToolBar->setObjectName(QStringLiteral("timelinebar"));
  m_wndToolBar->LoadToolBar(IDR_PANE_TIMELINE_TOOLBAR);
  const int icon = TimelineIconSize(fw::SystemDpiY());
  m_wndToolBar->SetIconSize(QSize(icon, icon));
  const int button = icon + fw::ScaleY(8);
  m_wndToolBar->SetButtonSize(QSize(button, button));
  // Controls 1 and 8 stay hidden. Control 7 switches its own id between Mute and Unmute instead
  // (see OnVolumeChanged and SetVolume).
  m_wndToolBar->SetControlVisible(kTimelinePauseControl, false);
  m_wndToolBar->SetControlVisible(kTimelineUnmuteControl, false);
  // Buttons and the slider take no keys: every key goes to the view.
  for (QWidget *w : m_wndToolBar->findChildren<QWidget *>()) w->setFocusPolicy(Qt::NoFocus);

  m_wndTimeline.setParent(this);
  m_wndTimeline.show();

  // One row of the toolbar, and room for the ruler and its labels under it.
  const QSize bar = m_wndToolBar->CalcDynamicSize(0);
  // Example: a 40 px bar and a 15 px message font give a height of 40 + 75 = 115.
  m_sizePane = SIZE{bar.width(), bar.height() + 5 * fw::GetMessageFontHeight()};
  resize(m_sizePane.cx, m_sizePane.cy);

  // Runs last, so the filter reaches the toolbar's buttons, the slider and the timeline control
  // already created; later children are caught through ChildAdded.
  ForwardKeysFrom(this);
}

CPaneTimeline::~CPaneTimeline() { DetachHandle(); }

// Installs the filter on o and, recursively, on each widget descendant; non-widget children are
// skipped.
void CPaneTimeline::ForwardKeysFrom(QObject *o) {
  o->installEventFilter(this);
  for (QObject *child : o->children())
    if (child->isWidgetType()) ForwardKeysFrom(child);
}

bool CPaneTimeline::eventFilter(QObject *watched, QEvent *e) {
  switch (e->type()) {
    // A widget added anywhere under a filtered object gets the filter too, together with its own
    // widget children.
    case QEvent::ChildAdded: {
      QObject *child = static_cast<QChildEvent *>(e)->child();
      if (child->isWidgetType()) ForwardKeysFrom(child);
      break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // The frame's shortcuts ran already (Qt runs them before key events); the rest is the
      // view's, as if typed there, and never acts here.
      CMainFrame *frame = MainFrame();
      fw::View *view = frame ? frame->GetActiveView() : nullptr;
      if (view) {
        auto *k = static_cast<QKeyEvent *>(e);
        // A copy is posted because Qt owns the original event; postEvent takes ownership of the
        // copy and delivers it after the current handler returns.
        QCoreApplication::postEvent(view, new QKeyEvent(k->type(), k->key(), k->modifiers(), k->nativeScanCode(),
                                                          k->nativeVirtualKey(), k->nativeModifiers(), k->text(),
                                                          k->isAutoRepeat(), ushort(k->count())));
      }
      // The key is consumed even when no view is active, so pane widgets never act on keys.
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

LRESULT CPaneTimeline::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_CREATECONTROL comes from the toolbar's create-control hook; every other message goes to the
  // base window.
  if (msg == fw::WM_CREATECONTROL) return OnCreateControl(lParam);
  return fw::Wnd::OnMessage(msg, wParam, lParam);
}

LRESULT CPaneTimeline::OnCreateControl(LPARAM lParam) {
  auto *info = reinterpret_cast<fw::CreateControlInfo *>(lParam);
  // FALSE leaves every control other than the volume one to the toolbar.
  if (!info || info->id != ID_TIMELINE_VOLUME || !info->bar) return FALSE;
  auto *slider = new fw::SliderCtrl(nullptr, ID_TIMELINE_VOLUME);
  slider->setObjectName(QStringLiteral("volume"));
  slider->setTickPosition(QSlider::NoTicks);
  slider->SetShowTips(true);
  slider->SetRange(0, 100);
  slider->SetPos(100);
  slider->setFixedWidth(fw::ScaleX(100));
  slider->setFocusPolicy(Qt::NoFocus);
  // User moves only; the program's SetPos is silent.
  slider->SetUserMoveHandler([this](UINT, int pos) { OnVolumeChanged(pos); });
  m_pSlider = slider;
  info->control = slider;
  return TRUE;
}

void CPaneTimeline::OnVolumeChanged(int pos) {
  // The slider range 0..100 maps to a view volume of 0.0..1.0. Position 0 gives control 7 the
  // Unmute id and any other position gives it Mute; the toolbar repaints only when that id
  // changes.
  if (m_pView) m_pView->SetVolume(float(pos) / 100.0f);
  const UINT want = pos != 0 ? ID_TIMELINE_MUTE : ID_TIMELINE_UNMUTE;
  if (m_wndToolBar->GetItemID(kTimelineMuteControl) != want) {
    m_wndToolBar->SetControlID(kTimelineMuteControl, want);
    m_wndToolBar->update();
  }
}

void CPaneTimeline::SetVolume(float volume, BOOL mute) {
  // The volume is truncated, not rounded, so 0.999 gives 99. When muted the slider shows 0, and
  // the silent SetPos leaves the view's volume untouched.
  if (m_pSlider) m_pSlider->SetPos(mute ? 0 : int(std::trunc(volume * 100.0f)));
  m_wndToolBar->SetControlID(kTimelineMuteControl, mute ? ID_TIMELINE_UNMUTE : ID_TIMELINE_MUTE);
  m_wndToolBar->update();
}

void CPaneTimeline::UpdateFromPlayer() {
  if (!m_pView) {
    m_wndTimeline.SetRange(0, 0, 0, 0, 0);
    return;
  }
  // Media with a duration but no frame rate is counted at 10 frames per second. Example: a 12.5 s
  // duration (125000000) at 30 fps gives 375 frames.
  LONGLONG fps = m_pView->m_nFps;
  const LONGLONG duration = m_pView->m_llDuration;
  if (fps == 0 && duration > 0) fps = 10;
  const LONGLONG frames = duration * fps / 10000000;
  const LONGLONG start = CTimelineCtrl::TimeToFrame(m_pView->m_llStartPoint, fps);
  const LONGLONG end = CTimelineCtrl::TimeToFrame(m_pView->m_llEndPoint, fps);
  // The control's current position is passed back unchanged, so refreshing the media does not move
  // the cursor.
  m_wndTimeline.SetRange(UINT(frames), UINT(fps), m_wndTimeline.m_nPosition, UINT(start), UINT(end));
  SetVolume(m_pView->GetVolume(), m_pView->GetMute());
}

void CPaneTimeline::UpdateThemeColors() {
  CMainFrame *frame = MainFrame();
  // Without a main frame, the style 0 colours are used.
  const int style = frame ? frame->m_nStyle : 0;
  fw::PaintManager *pm = fw::GetPaintManager();
  const QString section = QStringLiteral("DatePicker");
  switch (style) {
    case 0:
      m_wndTimeline.m_crBack = pm->GetThemeColor(section, QStringLiteral("ControlBack"));
      m_wndTimeline.m_crText = 0xC8C8C8;
      break;
    case 1:
    case 2:
      m_wndTimeline.m_crBack = pm->GetThemeColor(section, QStringLiteral("ControlBack"));
      m_wndTimeline.m_crText = pm->GetThemeColor(section, QStringLiteral("DayText"));
      break;
    default: {
      // The desktop's workspace with its window colour for the labels, unless that pair cannot
      // be read (a mid-grey workspace under white windows): then its window text colour.
      m_wndTimeline.m_crBack = pm->GetColor(fw::COLOR_APPWORKSPACE);
      const QColor text =
          fw::ReadableOn(fw::ToQColor(pm->GetColor(fw::COLOR_WINDOW)), fw::ToQColor(m_wndTimeline.m_crBack),
                         fw::ToQColor(pm->GetColor(fw::COLOR_WINDOWTEXT)));
      m_wndTimeline.m_crText = fw::ToColorRef(text);
      break;
    }
  }
  // The control is redrawn with the new colours, then the pane and each child widget are
  // repainted.
  m_wndTimeline.Redraw();
  update();
  for (QWidget *child : findChildren<QWidget *>()) child->update();
}

void CPaneTimeline::ReloadTexts() {
  // Tooltips are the string-table entries of the controls' current ids.
  for (int i = 0; i < m_wndToolBar->GetCount(); ++i) m_wndToolBar->SetControlID(i, m_wndToolBar->GetItemID(i));
}

void CPaneTimeline::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  const int cx = e->size().width(), cy = e->size().height();
  // The toolbar height is computed for the current width; the timeline takes the rest, clamped so
  // its height is never negative.
  const int barHeight = m_wndToolBar->CalcDynamicSize(cx).height();
  m_wndToolBar->setGeometry(0, 0, cx, barHeight);
  m_wndTimeline.setGeometry(0, barHeight, cx, std::max(0, cy - barHeight));
}

bool CPaneTimeline::CanPlay() const {
  // False with no view, no player, or while the view is in preview.
  return m_pView && m_pView->m_pPlayer && m_pView->m_nState != CVorlixView::STATE_PREVIEW;
}

void CPaneTimeline::OnPlay() {
  if (m_pView) m_pView->OnPlay();
}
void CPaneTimeline::OnPause() {
  if (m_pView) m_pView->Pause();
}
void CPaneTimeline::OnStop() {
  if (m_pView) m_pView->OnStop();
}
void CPaneTimeline::OnStartPoint() {
  // Sets the start point at the current position, but only once the control has a back buffer.
  if (m_wndTimeline.HasBackBuffer()) m_wndTimeline.SetStartPoint(m_wndTimeline.m_nPosition);
}
void CPaneTimeline::OnEndPoint() {
  if (m_wndTimeline.HasBackBuffer()) m_wndTimeline.SetEndPoint(m_wndTimeline.m_nPosition);
}
void CPaneTimeline::OnRepeat() {
  // Flips the app-wide repeat option; without a view the command does nothing.
  if (m_pView) theApp.m_nFlags ^= OPT_REPEAT;
}
void CPaneTimeline::OnFullScreen() {
  if (CMainFrame *frame = MainFrame()) frame->OnFullScreen();
}
void CPaneTimeline::OnMute() {
  if (m_pView) m_pView->OnMute();
}

void CPaneTimeline::OnUpdatePlayerCommand(CCmdUI *pCmdUI) {
  // Without a view the command's state is left untouched.
  if (!m_pView) return;
  pCmdUI->Enable(CanPlay());
}

void CPaneTimeline::OnUpdateFullScreen(CCmdUI *pCmdUI) {
  // Leaving full screen stays possible after the player closed under it.
  if (m_pView) pCmdUI->Enable(CanPlay() || theApp.m_bFullScreen);
  // The check mark follows the full-screen state even when there is no view.
  pCmdUI->SetCheck(theApp.m_bFullScreen ? 1 : 0);
}

void CPaneTimeline::OnUpdateRepeat(CCmdUI *pCmdUI) {
  if (!m_pView) return;
  pCmdUI->Enable(CanPlay());
  pCmdUI->SetCheck((theApp.m_nFlags & OPT_REPEAT) ? 1 : 0);
}
