#include "platform/framework/framewnd.h"

#include "platform/base/resstrings.h"
#include "platform/framework/document.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/popupmenu.h"
#include "platform/framework/resources.h"
#include "platform/framework/view.h"
#include "platform/framework/winapp.h"
#include "platform/screen/screen.h"
#include "platform/screen/toplevel.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <utility>

#include <xcb/xcb.h>

namespace fw {

// ---- StatusBar -------------------------------------------------------------------------------

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

bool StatusBar::SetIndicators(const UINT *ids, int count) {
  for (Pane &p : m_panes) delete p.label;
  m_panes.clear();
  for (int i = 0; i < count; ++i) {
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("pane_%1").arg(ids[i]));
    if (i == 0) {
      label->setText(platform::LoadResString(AFX_IDS_IDLEMESSAGE));
      addWidget(label, 1);
    } else {
      label->setText(platform::LoadResString(ids[i]));
      label->setAlignment(Qt::AlignCenter);
      label->setFrameShape(QFrame::NoFrame);
      addPermanentWidget(label);
    }
    m_panes.push_back({ids[i], label, nullptr, false});
  }
  return true;
}

int StatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].id == id) return int(i);
  return -1;
}

UINT StatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[index].id : 0;
}

void StatusBar::SetPaneText(int index, const QString &text) {
  if (index >= 0 && index < GetCount()) m_panes[index].label->setText(text);
}

QString StatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[index].label->text() : QString();
}

void StatusBar::SetPaneWidth(int index, int width) {
  if (index <= 0 || index >= GetCount()) return;
  m_panes[index].label->setFixedWidth(width);
  if (m_panes[index].control) m_panes[index].control->setFixedWidth(width);
}

void StatusBar::SetPaneVisible(int index, bool visible) {
  if (index < 0 || index >= GetCount()) return;
  Pane &p = m_panes[index];
  p.hidden = !visible;
  if (p.control) {
    p.control->setVisible(visible);
    p.label->setVisible(false);
  } else {
    p.label->setVisible(visible);
  }
}

bool StatusBar::IsPaneVisible(int index) const {
  return index >= 0 && index < GetCount() && !m_panes[index].hidden;
}

void StatusBar::SetPaneControl(int index, QWidget *control) {
  if (index <= 0 || index >= GetCount()) return;
  Pane &p = m_panes[index];
  p.control = control;
  control->setParent(this);
  control->setFixedWidth(p.label->width() > 0 && p.label->minimumWidth() > 0 ? p.label->minimumWidth()
                                                                             : control->sizeHint().width());
  insertPermanentWidget(index, control);
  p.label->setVisible(false);
  control->setVisible(!p.hidden);
}

QWidget *StatusBar::GetPaneWidget(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_panes[index].control ? m_panes[index].control.data() : m_panes[index].label;
}

void StatusBar::UpdateCmdUI(CmdTarget *target) {
  for (Pane &p : m_panes) {
    if (p.id == ID_SEPARATOR) continue;
    CCmdUI ui(p.id, nullptr, this);
    if (!ui.DoUpdate(target, false)) continue;
    if (ui.m_bTextChanged) p.label->setText(ui.m_strText);
    if (ui.m_bEnableChanged) p.label->setEnabled(ui.m_bEnabled);
  }
}

// ---- Docking panes ---------------------------------------------------------------------------

DockingPane::DockingPane(UINT id, QWidget *parent) : QDockWidget(parent), m_id(id) {
  setObjectName(QStringLiteral("pane_%1").arg(id));
  setWindowTitle(platform::LoadResString(id));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
              QDockWidget::DockWidgetFloatable);
}

void DockingPane::Attach(QWidget *window) {
  m_child = window;
  setWidget(window);
  // The limits set before there was a window bound the pane itself; from now on they bound the
  // window, and the pane is the window and its title bar (bound as the pane, the window would be
  // cut by the title bar's height, until full screen or floating freed the pane).
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window->show();
  ApplyLimits();
}

QWidget *DockingPane::Detach() {
  QWidget *w = m_child;
  if (w) {
    w->hide();
    setWidget(nullptr);
    w->setParent(nullptr);
  }
  m_child = nullptr;
  return w;
}

void DockingPane::SetMinTrackSize(QSize size) {
  m_min = size;
  ApplyLimits();
}

void DockingPane::SetMaxTrackSize(QSize size) {
  m_max = size;
  ApplyLimits();
}

void DockingPane::ApplyLimits() {
  // The limits bound the pane's content. A zero minimum leaves the content's own minimum.
  QWidget *w = m_child ? m_child.data() : this;
  const int kMax = QWIDGETSIZE_MAX;
  if (m_child) {
    // Limits set before the content came bounded the pane itself, its title bar included: they
    // go, or the content would get that much less room than it asked for.
    setMinimumSize(0, 0);
    setMaximumSize(kMax, kMax);
  }
  w->setMinimumSize(std::max(0, m_min.width()), std::max(0, m_min.height()));
  w->setMaximumSize(std::min(kMax, m_max.width()), std::min(kMax, m_max.height()));
}

DockingPaneManager::DockingPaneManager(QMainWindow *frame, Wnd *notify) : m_frame(frame), m_notify(notify) {
  frame->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
}

DockingPane *DockingPaneManager::CreatePane(UINT id, QRect rect, DockSide side) {
  auto *pane = new DockingPane(id, m_frame);
  pane->m_side = side;
  Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
  Qt::Orientation orientation = Qt::Horizontal;
  switch (side) {
    case DockSide::Left: area = Qt::LeftDockWidgetArea; break;
    case DockSide::Top: area = Qt::TopDockWidgetArea; orientation = Qt::Vertical; break;
    case DockSide::Right: area = Qt::RightDockWidgetArea; break;
    case DockSide::Bottom: area = Qt::BottomDockWidgetArea; orientation = Qt::Vertical; break;
  }
  // A pane docked later lies outside the ones docked before it: it takes the corners of its side,
  // so a side pane docked after a bottom pane runs the frame's whole height beside it.
  const bool vertical = orientation == Qt::Vertical;
  const bool first = side == DockSide::Left || side == DockSide::Top;
  m_frame->setCorner(vertical ? (first ? Qt::TopLeftCorner : Qt::BottomLeftCorner)
                              : (first ? Qt::TopLeftCorner : Qt::TopRightCorner),
                     area);
  m_frame->setCorner(vertical ? (first ? Qt::TopRightCorner : Qt::BottomRightCorner)
                              : (first ? Qt::BottomLeftCorner : Qt::BottomRightCorner),
                     area);
  m_frame->addDockWidget(area, pane, orientation);
  m_panes.push_back(pane);
  NotifyShow(pane);
  if (orientation == Qt::Horizontal && rect.width() > 1)
    m_frame->resizeDocks({pane}, {rect.width()}, Qt::Horizontal);
  if (orientation == Qt::Vertical && rect.height() > 1)
    m_frame->resizeDocks({pane}, {rect.height()}, Qt::Vertical);
  QObject::connect(pane, &QDockWidget::visibilityChanged, pane, [this, pane](bool visible) {
    if (visible && !pane->GetChild()) NotifyShow(pane);
  });
  return pane;
}

void DockingPaneManager::NotifyShow(DockingPane *pane) {
  if (pane->GetChild() || !m_notify) return;
  m_notify->SendMessage(WM_DOCKINGPANE_NOTIFY, DPN_SHOWWINDOW, reinterpret_cast<LPARAM>(pane));
}

DockingPane *DockingPaneManager::FindPane(UINT id) const {
  for (DockingPane *p : m_panes)
    if (p->GetID() == id) return p;
  return nullptr;
}

void DockingPaneManager::ShowPane(UINT id) {
  if (DockingPane *p = FindPane(id)) {
    NotifyShow(p);
    p->show();
  }
}

void DockingPaneManager::ClosePane(UINT id) {
  if (DockingPane *p = FindPane(id)) p->hide();
}

void DockingPaneManager::HideFloatingWithFrame(const DockingPane *except) {
  for (DockingPane *p : m_panes) {
    if (p == except || !p->isFloating() || !p->isVisible()) continue;
    p->m_hiddenWithFrame = true;
    p->hide();
  }
}

void DockingPaneManager::ShowFloatingWithFrame(const DockingPane *except) {
  for (DockingPane *p : m_panes) {
    if (p == except || !p->isFloating() || (!p->isVisible() && !p->m_hiddenWithFrame)) continue;
    p->m_hiddenWithFrame = false;
    // The window manager minimised it with the frame (hiding to the tray minimises first).
    if (p->isMinimized() || !p->isVisible()) p->showNormal();
    p->raise();
  }
}

void DockingPaneManager::FloatPane(DockingPane *pane, const QRect &outer) {
  pane->setFloating(true);
  pane->setGeometry(outer);
  pane->show();
}

void DockingPaneManager::DockPane(DockingPane *pane, Qt::DockWidgetArea area) {
  // Listed by the frame's layout first: the toolkit docks a floating pane only at a place the
  // layout holds for it, and leaves one the layout no longer lists floating.
  m_frame->addDockWidget(area, pane);
  pane->setFloating(false);
}

void DockingPaneManager::RecalcFramesLayout() {
  for (DockingPane *p : m_panes) {
    p->ApplyLimits();
    if (p->IsClosed() || !p->GetChild()) continue;
    const bool horizontal = p->GetSide() == DockSide::Left || p->GetSide() == DockSide::Right;
    const QSize min = p->GetMinTrackSize();
    const QSize max = p->GetMaxTrackSize();
    if (horizontal && min.width() > 0 && min.width() == max.width())
      m_frame->resizeDocks({p}, {min.width()}, Qt::Horizontal);
    if (!horizontal && min.height() > 0 && min.height() == max.height())
      m_frame->resizeDocks({p}, {min.height()}, Qt::Vertical);
  }
}

namespace {

// The frames alive, for the X events that concern them. User-interface thread only.
std::vector<FrameWnd *> &LiveFrames() {
  static std::vector<FrameWnd *> frames;
  return frames;
}

// Sees the X events that move, size, map or re-decorate a frame's window before the toolkit
// handles them, and has the frame check its geometry once they are handled.
class NativeGeometryWatch final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *ev = static_cast<const xcb_generic_event_t *>(message);
    xcb_window_t window = XCB_NONE;
    switch (ev->response_type & 0x7F) {
      case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t *>(ev)->window; break;
      case XCB_PROPERTY_NOTIFY: window = reinterpret_cast<const xcb_property_notify_event_t *>(ev)->window; break;
      case XCB_MAP_NOTIFY: window = reinterpret_cast<const xcb_map_notify_event_t *>(ev)->window; break;
      case XCB_REPARENT_NOTIFY: window = reinterpret_cast<const xcb_reparent_notify_event_t *>(ev)->window; break;
      default: return false;
    }
    for (FrameWnd *frame : LiveFrames()) {
      const QWindow *native = frame->windowHandle();
      if (native && native->handle() && xcb_window_t(native->winId()) == window) frame->OnNativeGeometryEvent();
    }
    return false;
  }
};

}  // namespace

// ---- FrameWnd --------------------------------------------------------------------------------

FrameWnd::FrameWnd() : QMainWindow(nullptr), Wnd(this) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  static NativeGeometryWatch *watch = nullptr;
  if (!watch && QCoreApplication::instance()) {
    watch = new NativeGeometryWatch;
    QCoreApplication::instance()->installNativeEventFilter(watch);
  }
  LiveFrames().push_back(this);
  auto *dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher) {
    // Idle: after the loop handled something, once, just before it waits again.
    m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { m_idleDirty = true; });
    m_aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (!m_idleDirty || m_destroying) return;
      m_idleDirty = false;
      // The main window's idle work goes through the application (which may add its own);
      // other frames update themselves.
      WinApp *app = AfxGetApp();
      if (app && app->m_pMainWnd == this) app->OnIdle(0);
      else OnIdleUpdateCmdUI();
    });
  }
}

FrameWnd::~FrameWnd() {
  std::erase(LiveFrames(), this);
  QObject::disconnect(m_awake);
  QObject::disconnect(m_aboutToBlock);
  DetachHandle();
  if (WinApp *app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

bool FrameWnd::LoadFrame(UINT resourceId) {
  const QRect avail(0, 0, 800, 600);
  m_cs = CreateStruct{};
  m_cs.x = avail.x();
  m_cs.y = avail.y();
  if (!PreCreateWindow(m_cs)) return false;
  move(m_cs.x, m_cs.y);
  resize(m_cs.cx, m_cs.cy);
  m_restored = QRect(m_cs.x, m_cs.y, m_cs.cx, m_cs.cy);
  // The native window never carries the toolkit's always-on-top flag: the frame alone gives the
  // state to the window manager (see SetTopmost).
  m_topmost = m_cs.topmost;
  m_fitPending = true;
  m_strTitle = platform::LoadResString(resourceId).section(QLatin1Char('\n'), 0, 0);
  return OnCreate() != -1;
}

namespace {

// The X window that shows the widget now. Not QWidget::winId(): that keeps the first window's id,
// while the toolkit's X connection makes the X window anew at the next showing after the native
// window's always-on-top flag changed (this frame no longer changes it; a dialog's may).
platform::screen::XWindow CurrentXWindow(const QWidget *w) {
  return w->windowHandle() ? platform::screen::XWindow(w->windowHandle()->winId()) : 0;
}

}  // namespace

bool FrameWnd::IsOnScreen() const {
  return isVisible() && !isMinimized() && m_exposedSinceShow && windowHandle() && windowHandle()->isExposed();
}

bool FrameWnd::IsTopmost() const {
  // The window manager's state once it has answered the last request; until then, and while the
  // window is not on the screen (the manager keeps no state for it), what was asked for.
  if (IsOnScreen() && !m_topmostAsked) return platform::screen::IsWindowAbove(CurrentXWindow(this));
  return m_topmost;
}

void FrameWnd::SetTopmost(bool topmost) {
  m_topmost = topmost;
  ApplyTopmostToWindow();
  // Dialogs and boxes shown for this window stand above it, and above other windows only while
  // it is always on top: they follow now (the window manager keeps their own state). A hidden one
  // takes the owner's state as it is placed again (PlaceAboveOwner).
  if (!windowHandle()) return;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QDialog *>(w) || !w->isVisible() || !w->windowHandle()) continue;
    bool owned = false;
    for (const QWindow *p = w->windowHandle()->transientParent(); p && !owned; p = p->transientParent())
      owned = p == windowHandle();
    if (!owned) continue;
    const auto xid = CurrentXWindow(w);
    if (platform::screen::IsWindowAbove(xid) != topmost) platform::screen::SetWindowAbove(xid, topmost);
  }
}

namespace {

// Waits until the X server has handled every request the toolkit made so far: a request of ours
// on our own connection then reaches the window manager after them.
void SyncToolkitRequests() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (xcb_connection_t *c = x11 ? x11->connection() : nullptr)
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

void FrameWnd::ApplyTopmostToWindow() {
  // Off the screen the window manager keeps no state for the window: it is asked once the window
  // is on the screen again (showEvent).
  if (!IsOnScreen()) return;
  const auto xid = CurrentXWindow(this);
  if (!xid) return;
  // Asked every time, also when the property says so already: the property can show the state
  // while the manager does not keep it (written by another hand while the manager held the
  // window), and the manager then rewrites it without the state at its next change. After the
  // toolkit's own requests, which drop the state whenever the native window's flags change.
  SyncToolkitRequests();
  platform::screen::SetWindowAbove(xid, m_topmost);
  m_topmostAsked = true;
  NoteTopmostAnswer();
}

void FrameWnd::NoteTopmostAnswer() {
  if (!IsOnScreen()) return;
  const bool above = platform::screen::IsWindowAbove(CurrentXWindow(this));
  if (m_topmostAsked) {
    // The request is answered once the X server shows it; a request made before the manager
    // changed the property once more is answered too.
    if (above == m_topmost) m_topmostAsked = false;
    return;
  }
  // Changed by another hand (the window manager's menu, another program): that is the window's
  // state from now on.
  m_topmost = above;
}

void FrameWnd::SetFrameless(bool frameless) {
  // The native window changes its decoration hints (_MOTIF_WM_HINTS) in place. It also hands the
  // window manager the always-on-top state of its own flag, which may not be the one asked for.
  SetWindowFlagInPlace(Qt::FramelessWindowHint, frameless);
  ApplyTopmostToWindow();
}

bool FrameWnd::SetWindowFlagInPlace(Qt::WindowType flag, bool on) {
  Qt::WindowFlags flags = windowFlags();
  if (flags.testFlag(flag) != on) {
    flags.setFlag(flag, on);
    QWindow *native = windowHandle();
    if (!native) {
      // No native window yet: it is made with the flag.
      setWindowFlags(flags);
      return false;
    }
    // QWidget::setWindowFlags would hide and re-create a shown window. Record the flag on the
    // widget only and hand it to the native window, which changes it in place.
    overrideWindowFlags(flags);
    native->setFlags(native->flags().setFlag(flag, on));
  }
  return true;
}

void FrameWnd::PrepareNormalMap() {
  if (const auto xid = CurrentXWindow(this)) platform::screen::SetWindowMapsNormal(xid);
}

void FrameWnd::showEvent(QShowEvent *e) {
  QMainWindow::showEvent(e);
  // Before the toolkit maps the window (the show event comes first).
  if (!e->spontaneous() && !isMinimized()) PrepareNormalMap();
  // Once the window manager has the window on screen again, it gets the state asked for: a
  // hidden window's state is dropped, and is not always given back from the flag alone.
  m_topmostPending = true;
  // What the window showed before it was hidden is no sign of the window manager having it now.
  m_exposedSinceShow = false;
  m_shownOnce = true;
  if (QWindow *native = windowHandle()) native->installEventFilter(this);
}

void FrameWnd::moveEvent(QMoveEvent *e) {
  QMainWindow::moveEvent(e);
  NoteRestoredRect();
}

void FrameWnd::resizeEvent(QResizeEvent *e) {
  QMainWindow::resizeEvent(e);
  NoteRestoredRect();
}

void FrameWnd::NoteRestoredRect() {
  if (m_restoredHeld || !IsOnScreen() ||
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) ||
      windowFlags().testFlag(Qt::FramelessWindowHint))
    return;
  // The toolkit's state changes as soon as the program asks for another one (showNormal, leaving
  // full screen), before the window manager has changed the window: what the X server holds now
  // decides, or a maximised or full-screen rectangle would pass for the restored one.
  const auto xid = CurrentXWindow(this);
  if (platform::screen::IsWindowMaximized(xid) || platform::screen::IsWindowFullScreen(xid) ||
      platform::screen::IsWindowMinimized(xid))
    return;
  // The native window's geometry and frame: the widget's may still lag behind what the X server
  // last reported (see AdoptNativeGeometry).
  const QWindow *native = windowHandle();
  const QRect client = native->geometry();
  const QMargins frame = native->frameMargins();
  // Those, too, may lag behind the X server (a full-screen size the window manager reported before
  // it took full screen away again): taken only once the size agrees with the server's (to a
  // pixel, for a scaled desktop; the position's scaling depends on the screen, the size's not).
  RECT server{};
  if (!platform::screen::GetClientRect(xid, &server)) return;
  const qreal dpr = native->devicePixelRatio();
  if (std::abs(qRound(client.width() * dpr) - int(server.right - server.left)) > 1 ||
      std::abs(qRound(client.height() * dpr) - int(server.bottom - server.top)) > 1)
    return;
  if (platform::screen::IsWindowFramed(xid) && !frame.isNull()) {
    m_framedOnce = true;
  } else if (m_framedOnce) {
    // Framed before and not (as far as the X server or the toolkit knows) yet again: frameless a
    // moment ago, the window manager has not given the frame back, and the client's corner would
    // pass for the outer corner.
    return;
  }
  // The window manager's answer to an earlier full-screen switch, on its way back to the goal.
  if (IsLateFullScreenAnswer(QRect(int(server.left), int(server.top), int(server.Width()), int(server.Height()))))
    return;
  m_restored = QRect(client.topLeft() - QPoint(frame.left(), frame.top()), client.size());
  m_restoredFrame = QPoint(frame.left(), frame.top());
}

QRect FrameWnd::GetRestoredClientRect() const { return m_restored.translated(m_restoredFrame); }

bool FrameWnd::eventFilter(QObject *watched, QEvent *e) {
  if (e->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    m_exposedSinceShow = true;
    if (m_topmostPending) {
      m_topmostPending = false;
      ApplyTopmostToWindow();
    }
    if (m_fitPending) FitToWorkArea();
    NoteRestoredRect();
    for (auto &fn : std::exchange(m_onScreen, {})) fn();
  }
  return QMainWindow::eventFilter(watched, e);
}

void FrameWnd::AdoptNativeGeometry() {
  QWindow *native = windowHandle();
  if (!native || !native->handle() || !isVisible() || isMinimized()) return;
  const QRect real = native->geometry(), mine = geometry(), outer = frameGeometry();
  const QMargins frame = native->frameMargins();
  const QMargins widgetFrame(mine.left() - outer.left(), mine.top() - outer.top(), outer.right() - mine.right(),
                             outer.bottom() - mine.bottom());
  // The native window's own handlers take its geometry and frame over into the widget and lay
  // it out again.
  if (real.size() != mine.size()) {
    QResizeEvent resize(real.size(), mine.size());
    QCoreApplication::sendEvent(native, &resize);
  }
  if (real.topLeft() != mine.topLeft() || frame != widgetFrame) {
    QMoveEvent move(real.topLeft(), mine.topLeft());
    QCoreApplication::sendEvent(native, &move);
  }
  NoteRestoredRect();
}

void FrameWnd::OnNativeGeometryEvent() {
  if (m_nativeCheckPending) return;
  m_nativeCheckPending = true;
  // Once the toolkit has handled what came with the event.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_nativeCheckPending = false;
        NoteTopmostAnswer();
        AdoptNativeGeometry();
        KeepFullScreenState();
      },
      Qt::QueuedConnection);
}

bool FrameWnd::FullScreenReturnsMaximized() const {
  if (m_fullScreenWanted || m_fullScreenReturning) return m_fullScreenReturnMaximized;
  const auto xid = CurrentXWindow(this);
  return isMaximized() || (xid && platform::screen::IsWindowMaximized(xid));
}

void FrameWnd::ShowFullScreenAt(const QRect &client) {
  // Entered again before the way back from the last full screen is over: the window is between
  // states, and what it comes back to stays the state that full screen began from.
  m_fullScreenReturnMaximized = FullScreenReturnsMaximized();
  m_fullScreenWanted = true;
  m_fullScreenReturning = false;
  m_fullScreenClient = client;
  m_placeGoal = QRect();
  m_placeAttempts = m_maximizeAttempts = 0;
  // Without caption and border; the window manager is also asked for its full-screen state, so
  // that panels do not stay above the window (it may snap the window to the monitor exactly). A
  // maximised window keeps that state underneath and is not placed: the manager would take the
  // placement for the normal rectangle to restore it to later.
  SetFrameless(true);
  if (!m_fullScreenReturnMaximized) setGeometry(client);
  show();
  setWindowState(windowState() | Qt::WindowFullScreen | (m_fullScreenReturnMaximized ? Qt::WindowMaximized : Qt::WindowNoState));
}

void FrameWnd::EndFullScreen(const QRect &client) {
  const bool maximize = m_fullScreenReturnMaximized;
  m_fullScreenWanted = false;
  m_fullScreenReturning = true;
  // Back to maximised: the window manager still has the state and the normal rectangle to
  // restore the window to later.
  setWindowState(maximize ? (windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized)) | Qt::WindowMaximized
                          : windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
  SetFrameless(false);
  // A normal one is placed by its client area: the window manager's frame comes back around it
  // whenever the manager gets to it.
  if (!maximize) setGeometry(client);
  HoldRestoredRect(true);
  m_placeGoal = maximize ? QRect() : client;
  m_placeAttempts = maximize ? 0 : 3;
  m_maximizeAttempts = 0;
  // A window hidden meanwhile is mapped again by show(); the manager may have been told to end
  // full screen too late for that mapping: it is told again then.
  show();
  WhenOnScreen([this, maximize] {
    if (m_fullScreenWanted) return;
    const auto xid = CurrentXWindow(this);
    if (platform::screen::IsWindowFullScreen(xid)) platform::screen::SetWindowFullScreen(xid, false);
    // A manager that still had the window full screen may drop the maximised state it is asked
    // to keep: asked again then (KeepFullScreenState).
    if (maximize) m_maximizeAttempts = 3;
    KeepFullScreenState();
  });
}

bool FrameWnd::IsLateFullScreenAnswer(const QRect &serverClient) const {
  // Where the manager keeps a window it had full screen: its answer to an earlier switch.
  return !m_placeGoal.isNull() && serverClient.topLeft() == m_fullScreenClient.topLeft() && serverClient != m_placeGoal;
}

void FrameWnd::KeepFullScreenState() {
  if (m_destroying || !isVisible() || isMinimized() || !windowHandle()) return;
  const auto xid = CurrentXWindow(this);
  if (!platform::screen::IsWindowVisible(xid)) return;
  const bool fullScreen = platform::screen::IsWindowFullScreen(xid);
  if (fullScreen != m_fullScreenWanted) {
    // Entering, asked only once the window is frameless (it then covers its monitor).
    if (!m_fullScreenWanted || windowFlags().testFlag(Qt::FramelessWindowHint)) {
      SyncToolkitRequests();
      platform::screen::SetWindowFullScreen(xid, m_fullScreenWanted);
    }
    return;
  }
  if (m_fullScreenWanted) return;
  const bool framed = platform::screen::IsWindowFramed(xid), maximized = platform::screen::IsWindowMaximized(xid);
  if (!m_placeGoal.isNull() && framed && !maximized) {
    RECT rc{};
    if (!platform::screen::GetClientRect(xid, &rc)) return;
    const QRect client(int(rc.left), int(rc.top), int(rc.Width()), int(rc.Height()));
    const bool lateAnswer = IsLateFullScreenAnswer(client);
    if (client == m_placeGoal) {
      m_placeAttempts = 0;
    } else if (lateAnswer || m_placeAttempts > 0) {
      if (!lateAnswer) --m_placeAttempts;
      // Before the request: the toolkit's own requests (the end of full screen among them) reach the
      // manager first.
      SyncToolkitRequests();
      const QRect &g = m_placeGoal;
      platform::screen::RequestClientRect(xid, RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
      return;
    }
    // Framed and normal at the goal, or where the manager keeps it after the attempts (never at the
    // full-screen corner): from here on the window's rectangle is the restored one again.
    m_fullScreenReturning = false;
    if (m_restoredHeld) {
      HoldRestoredRect(false);
      NoteRestoredRect();
    }
  }
  if (m_maximizeAttempts <= 0) return;
  if (maximized || !isMaximized()) {
    // Maximised again, or asked for another state since: the normal rectangle counts from the
    // next restore on.
    m_maximizeAttempts = 0;
    m_fullScreenReturning = false;
    HoldRestoredRect(false);
  } else if (!fullScreen) {
    // Out of full screen and not maximised while the toolkit takes it for maximised: the request
    // went nowhere. Asked again (the toolkit asks only for a state it does not think the window has).
    if (--m_maximizeAttempts > 0) {
      setWindowState(windowState() & ~Qt::WindowMaximized);
      showMaximized();
    } else {
      m_fullScreenReturning = false;
      HoldRestoredRect(false);  // it stands normal after all
    }
  }
}

void FrameWnd::WhenOnScreen(std::function<void()> fn) {
  if (IsOnScreen()) {
    fn();
    return;
  }
  m_onScreen.push_back(std::move(fn));
  if (QWindow *native = windowHandle()) native->installEventFilter(this);
}

void FrameWnd::FitToWorkArea() {
  if (!IsOnScreen()) {
    m_fitPending = true;
    if (QWindow *native = windowHandle()) native->installEventFilter(this);
    return;
  }
  m_fitPending = false;
  if (isMaximized() || isFullScreen()) return;
  const QRect outer = frameGeometry(), client = geometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                       outer.bottom() - client.bottom());
  std::vector<platform::screen::Monitor> monitors;
  POINT origin{};
  if (FAILED(platform::screen::EnumMonitors(&monitors)) || FAILED(platform::screen::VirtualOrigin(&origin))) return;
  const RECT virt{outer.left() - origin.x, outer.top() - origin.y, outer.left() + outer.width() - origin.x,
                  outer.top() + outer.height() - origin.y};
  int i = platform::screen::MonitorFromRect(monitors, virt);
  if (i < 0) i = 0;  // on no monitor: the first (primary) one
  if (monitors.empty()) return;
  const RECT &w = monitors[size_t(i)].rcWork;
  const QRect work(w.left + origin.x, w.top + origin.y, w.right - w.left, w.bottom - w.top);
  if (work.isEmpty()) return;
  // Shrunk by what the outer rectangle is too large, then moved inside (its top-left corner
  // stays visible when even the minimum size does not fit).
  const QSize size(std::max(minimumWidth(), client.width() - std::max(0, outer.width() - work.width())),
                   std::max(minimumHeight(), client.height() - std::max(0, outer.height() - work.height())));
  const QSize outerSize = size.grownBy(frame);
  const int x = std::max(work.left(), std::min(outer.left(), work.left() + work.width() - outerSize.width()));
  const int y = std::max(work.top(), std::min(outer.top(), work.top() + work.height() - outerSize.height()));
  const QRect fitted(QPoint(x + frame.left(), y + frame.top()), size);
  if (fitted != client) setGeometry(fitted);
}

BOOL FrameWnd::PreCreateWindow(CreateStruct &) { return TRUE; }

int FrameWnd::OnCreate() { return 0; }

void FrameWnd::OnClose() { DestroyWindow(); }

void FrameWnd::DestroyWindow() {
  if (m_destroying) return;
  m_destroying = true;
  OnDestroy();
  WinApp *app = AfxGetApp();
  const bool isMain = app && app->m_pMainWnd == this;
  // Closed while the program starts (a signal or -exit while a start-up box is open): the
  // program's loop does not run yet, so nothing would end the boxes that belong to this window,
  // and a delete from a box's loop would pull the window from under the start-up code that opened
  // the box. The boxes end as cancelled now (before the hide would take them out of sight to
  // wait for the window's return); the object stays until start-up has returned.
  const bool startingUp = isMain && app->IsStartingUp();
  if (startingUp) EndModalRunsOf(this);
  hide();
  DetachHandle();  // posts and sends to this window find nothing from now on
  if (isMain) app->m_pMainWnd = nullptr;
  if (startingUp) {
    app->DeleteAfterStartUp(this);
    return;
  }
  deleteLater();
  if (isMain) QCoreApplication::quit();
}

void FrameWnd::closeEvent(QCloseEvent *e) {
  // Closing goes through OnClose, which destroys the window itself when it agrees.
  e->ignore();
  if (!m_destroying) OnClose();
}

LRESULT FrameWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_COMMAND: OnCmdMsg(UINT(LOWORD(wParam)), CmdCode::Command, nullptr); return 0;
    case WM_CLOSE: OnClose(); return 0;
    default: return 0;
  }
}

bool FrameWnd::OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) {
  View *view = GetActiveView();
  Document *doc = view ? view->GetDocument() : nullptr;
  if (view && static_cast<CmdTarget *>(view)->OnCmdMsg(id, code, pCmdUI)) return true;
  if (doc && doc->OnCmdMsg(id, code, pCmdUI)) return true;
  if (CmdTarget::OnCmdMsg(id, code, pCmdUI)) return true;
  WinApp *app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, pCmdUI);
}

void FrameWnd::OnCommandFromUI(UINT id) {
  CCmdUI ui(id);
  ui.DoUpdate(this, true);
  if (!ui.m_bEnabled) return;
  OnCmdMsg(id, CmdCode::Command, nullptr);
}

void FrameWnd::SetActiveView(View *view) {
  m_pActiveView = view;
  m_hActiveView = view ? view->GetSafeHwnd() : nullptr;
}

Document *FrameWnd::GetActiveDocument() const {
  View *v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

void FrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  Document *doc = GetActiveDocument();
  if (addToTitle && doc && !doc->GetTitle().isEmpty())
    setWindowTitle(doc->GetTitle() + QStringLiteral(" - ") + m_strTitle);
  else
    setWindowTitle(m_strTitle);
}

void FrameWnd::BuildMenu(QMenu *menu, const std::vector<MenuItem> &items) {
  FillMenu(
      menu, items, [this](UINT id) { OnCommandFromUI(id); }, [this](QMenu *m) { UpdateMenuCmdUI(m); },
      {GetSafeHwnd()});
}

void FrameWnd::LoadMenuBar(UINT menuId) {
  m_menuId = menuId;
  QMenuBar *bar = menuBar();
  bar->clear();
  const auto res = ResourceManager::LoadMenu(menuId);
  if (!res) return;
  for (const MenuItem &top : res->items) {
    if (top.kind == MenuItem::Popup) {
      QMenu *m = bar->addMenu(top.text);
      BuildMenu(m, top.children);
    } else if (top.kind == MenuItem::Item) {
      QAction *a = bar->addAction(top.text);
      a->setProperty("fw_id", top.id);
      const UINT id = top.id;
      QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommandFromUI(id); });
    }
  }
  RefreshShortcutTexts();
}

QList<QAction *> FrameWnd::FindMenuActions(UINT id) const {
  QList<QAction *> found;
  std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
    for (QAction *a : actions) {
      if (a->menu()) walk(a->menu()->actions());
      else if (a->property("fw_id").isValid() && a->property("fw_id").toUInt() == id) found.push_back(a);
    }
  };
  walk(menuBar()->actions());
  return found;
}

void FrameWnd::LoadAccelTable(UINT id) {
  for (QAction *a : m_accelActions) delete a;
  m_accelActions.clear();
  m_accelKeys.clear();
  m_accelId = id;
  for (const AccelEntry &e : ResourceManager::LoadAccelerators(id)) {
    auto *a = new QAction(this);
    a->setShortcut(e.key);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setProperty("fw_accel", e.id);
    const UINT cmd = e.id;
    QObject::connect(a, &QAction::triggered, this, [this, cmd] { OnCommandFromUI(cmd); });
    addAction(a);
    m_accelActions.push_back(a);
    if (!m_accelKeys.count(cmd)) m_accelKeys[cmd] = e.key;
  }
  RefreshShortcutTexts();
}

void FrameWnd::RefreshShortcutTexts() {
  // Menu items show their accelerator after a tab, as the menu draws a shortcut column.
  for (const auto &[id, key] : m_accelKeys) {
    for (QAction *a : FindMenuActions(id)) {
      QString text = a->text().section(QLatin1Char('\t'), 0, 0);
      a->setText(text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
    }
  }
}

StatusBar *FrameWnd::CreateStatusBar() {
  if (!m_statusBar) {
    m_statusBar = new StatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusbar"));
    setStatusBar(m_statusBar);
  }
  return m_statusBar;
}

DockingPaneManager *FrameWnd::InstallDockingPanes() {
  if (!m_paneManager) m_paneManager = std::make_unique<DockingPaneManager>(this, this);
  return m_paneManager.get();
}

void FrameWnd::UpdateMenuCmdUI(QMenu *menu) {
  SendMessage(WM_INITCOMMANDSPOPUP, 0, reinterpret_cast<LPARAM>(menu));
  UpdateMenuItems(menu, this);
}

void FrameWnd::OnIdleUpdateCmdUI() {
  if (m_statusBar && m_statusBar->isVisible()) m_statusBar->UpdateCmdUI(this);
  for (ToolBar *bar : findChildren<ToolBar *>())
    if (bar->isVisible()) bar->UpdateCmdUI(this);
}

void FrameWnd::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void FrameWnd::dragEnterEvent(QDragEnterEvent *e) {
  const auto urls = e->mimeData()->urls();
  for (const QUrl &u : urls) {
    if (u.isLocalFile()) {
      e->acceptProposedAction();
      return;
    }
  }
}

void FrameWnd::dropEvent(QDropEvent *e) {
  QStringList paths;
  for (const QUrl &u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();  // whole paths, no length limit
  e->acceptProposedAction();
  if (!paths.isEmpty()) OnDropFiles(paths);
}

void FrameWnd::OnDropFiles(const QStringList &paths) {
  activateWindow();
  raise();
  WinApp *app = AfxGetApp();
  if (!app) return;
  for (const QString &p : paths) app->OpenDocumentFile(p);
}

}  // namespace fw
