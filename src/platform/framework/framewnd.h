#pragma once
// The frame window of the single-document template: a QMainWindow that is a window (fw::Wnd) and
// a command target routing commands view -> document -> frame -> application. It builds its menu
// bar from a menu resource, takes accelerator tables, holds a status bar with panes by id and a
// docking-pane manager, refreshes command states before a menu opens and whenever the event loop
// goes idle, and accepts dropped files.
//
// User-interface thread only.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/resources.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/winmsg.h"
#include "platform/framework/wnd.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QDockWidget>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QMenu;

namespace fw {

class Document;
class View;
class DockingPaneManager;

constexpr UINT WM_INITCOMMANDSPOPUP = WM_USER + 0x245B;  // lParam: the QMenu about to open

// Where and how a frame is created; PreCreateWindow may change every field.
struct CreateStruct {
  int x = 0, y = 0, cx = 800, cy = 600;  // outer window rectangle, virtual-screen pixels
  bool topmost = false;
  QString className;
};

// A status bar with panes by id: index 0 is the message pane (stretching), the others fixed panes.
class StatusBar : public QStatusBar {
 public:
  explicit StatusBar(QWidget *parent);
  // ids[0] must be ID_SEPARATOR (the message pane). A pane's text is the string of its id.
  bool SetIndicators(const UINT *ids, int count);
  int CommandToIndex(UINT id) const;  // -1 when there is no such pane
  UINT GetItemID(int index) const;
  int GetCount() const { return int(m_panes.size()); }
  void SetPaneText(int index, const QString &text);
  QString GetPaneText(int index) const;
  void SetPaneWidth(int index, int width);
  // Hides or shows a pane (its label or control).
  void SetPaneVisible(int index, bool visible);
  bool IsPaneVisible(int index) const;
  // Puts `control` into the pane in place of its text.
  void SetPaneControl(int index, QWidget *control);
  QWidget *GetPaneWidget(int index) const;
  // Runs the update handlers of the panes (idle).
  void UpdateCmdUI(CmdTarget *target);

 private:
  struct Pane {
    UINT id;
    QLabel *label;
    QPointer<QWidget> control;
    bool hidden = false;
  };
  std::vector<Pane> m_panes;
};

enum class DockSide { Left, Top, Right, Bottom };

// A docking pane: a dock widget with an id whose window is attached when the pane is first shown.
//
// However it floats and docks (the frame's full screen, a double click on its caption, a drag),
// a floating pane is a top-level X window made when it floats, and the toolkit destroys that
// window when the pane docks: docked, the pane has no X window of its own and is drawn by the
// frame (SetToolkitAttributes keeps it so; nothing may ask for a pane's or its children's window
// id). An X window that the window manager has held is never taken back into the frame: the
// manager lets go of a withdrawn window by putting it back on the root, and may do so after the
// frame took it, so that the program then maps it there as a second window (ICCCM 4.1.4: a client
// reuses a top-level window only once the manager has withdrawn it).
class DockingPane : public QDockWidget {
 public:
  DockingPane(UINT id, QWidget *parent);
  UINT GetID() const { return m_id; }
  void Attach(QWidget *window);
  // Takes the window out again (the caller destroys it); the pane stays.
  QWidget *Detach();
  QWidget *GetChild() const { return m_child; }
  // Closed by the user (or the program); a floating pane out of sight with its frame is not.
  bool IsClosed() const { return isHidden() && !m_hiddenWithFrame; }
  // Tracking limits of the pane's content; 0x7FFFFFFF = no limit.
  void SetMinTrackSize(QSize size);
  void SetMaxTrackSize(QSize size);
  QSize GetMinTrackSize() const { return m_min; }
  QSize GetMaxTrackSize() const { return m_max; }
  DockSide GetSide() const { return m_side; }

 private:
  friend class DockingPaneManager;
  void ApplyLimits();
  UINT m_id;
  QPointer<QWidget> m_child;
  QSize m_min{0, 0};
  QSize m_max{0x7FFFFFFF, 0x7FFFFFFF};
  DockSide m_side = DockSide::Right;
  bool m_hiddenWithFrame = false;  // floating, hidden because its frame was
};

class DockingPaneManager {
 public:
  explicit DockingPaneManager(QMainWindow *frame, Wnd *notify);
  // Creates a pane docked at `side` with the size of `rect`; its title is the string `id`. Before it
  // is shown the frame gets WM_DOCKINGPANE_NOTIFY (DPN_SHOWWINDOW, pane) to attach its window.
  DockingPane *CreatePane(UINT id, QRect rect, DockSide side);
  DockingPane *FindPane(UINT id) const;
  void ShowPane(UINT id);
  void ClosePane(UINT id);
  // Applies tracking limits and sizes the panes again.
  void RecalcFramesLayout();
  const std::vector<DockingPane *> &Panes() const { return m_panes; }
  // Floating panes go out of sight when the program hides the frame (they are windows of their
  // own) and come back with it: shown, not minimised, above the frame. Call ShowFloatingWithFrame
  // once the frame is on the screen again, so that the window manager stacks the panes above it.
  // `except`: a floating pane that the frame shows and hides itself.
  void HideFloatingWithFrame(const DockingPane *except);
  void ShowFloatingWithFrame(const DockingPane *except);
  // Floats a pane as a window of its own with its outer rectangle at `outer` (root coordinates),
  // shown; DockPane docks it again at `area`, visible or hidden as it was. A floating
  // pane is docked only at a place its frame's layout holds for it: the toolkit leaves a pane the
  // layout no longer lists floating, a window of its own over the screen at the size of its
  // docked place, while the frame takes it for docked. DockPane gives it its place first.
  void FloatPane(DockingPane *pane, const QRect &outer);
  void DockPane(DockingPane *pane, Qt::DockWidgetArea area);

 private:
  void NotifyShow(DockingPane *pane);
  QMainWindow *m_frame;
  Wnd *m_notify;
  std::vector<DockingPane *> m_panes;
};

class FrameWnd : public QMainWindow, public Wnd, public CmdTarget {
 public:
  FrameWnd();
  ~FrameWnd() override;

  // Creates the window: PreCreateWindow, then OnCreate (which returns -1 to fail). The window is
  // not shown. False on failure (the caller deletes the frame).
  bool LoadFrame(UINT resourceId);
  virtual BOOL PreCreateWindow(CreateStruct &cs);
  virtual int OnCreate();
  // The user or WM_CLOSE asks to close. The base destroys the window.
  virtual void OnClose();
  // The window is being destroyed (once). The base does nothing.
  virtual void OnDestroy() {}
  // Destroys the window now: OnDestroy, then the widget is deleted (later, from the event loop).
  // The application ends when this is its main window.
  void DestroyWindow();
  bool IsDestroying() const { return m_destroying; }

  // Command routing: active view, its document, this frame, the application.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI *pCmdUI) override;
  // A command from a menu, accelerator or button: refused when its update handler disables it.
  void OnCommandFromUI(UINT id);

  View *GetActiveView() const { return IsWindow(m_hActiveView) ? m_pActiveView : nullptr; }
  void SetActiveView(View *view);
  Document *GetActiveDocument() const;

  // Titles: the base title (the application's), the caption built by OnUpdateFrameTitle.
  void SetTitle(const QString &title) { m_strTitle = title; }
  const QString &GetTitle() const { return m_strTitle; }
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void SetWindowText(const QString &text) { setWindowTitle(text); }

  // Menu bar from menu resource `menuId`, replacing the current one.
  void LoadMenuBar(UINT menuId);
  UINT GetMenuBarId() const { return m_menuId; }
  // The command actions of the menu bar, for tests and for update handlers.
  QList<QAction *> FindMenuActions(UINT id) const;
  // Accelerator table `id` (replacing the previous one); keys appear beside menu items.
  void LoadAccelTable(UINT id);
  UINT GetAccelTableId() const { return m_accelId; }

  StatusBar *GetStatusBar() const { return m_statusBar; }
  StatusBar *CreateStatusBar();
  DockingPaneManager *GetDockingPaneManager() const { return m_paneManager.get(); }
  DockingPaneManager *InstallDockingPanes();

  // Updates every command item outside menus (status bar panes, toolbars); runs when idle.
  virtual void OnIdleUpdateCmdUI();
  // Updates the actions of one menu (before it opens).
  void UpdateMenuCmdUI(QMenu *menu);

  // Dropped files: accepted after DragAcceptFiles(). The base activates the window and opens each
  // path through the application, so of several files the last one stays open.
  void DragAcceptFiles(bool accept = true);
  virtual void OnDropFiles(const QStringList &paths);

  // Always on top: the window manager keeps the window above normal windows (_NET_WM_STATE_ABOVE).
  // The frame is the one owner of that state: the native window never carries the toolkit's
  // always-on-top flag (the toolkit would write the state into the property itself as it maps the
  // window, where a manager that still holds the window never reads it, and would ask to drop it
  // whenever another of the window's flags changes). Changing it neither hides, moves nor
  // re-creates the window. The window keeps what was asked for across hiding and showing (a hidden
  // window has no state: the manager drops it) and the manager is asked for it again each time
  // the window is on screen and whenever the toolkit changed the window's flags. IsTopmost reads
  // what the manager keeps for the shown window once it has answered the last request (another
  // program or the manager's own menu may change it, and that change is kept), what was asked for
  // meanwhile and while the window is not shown.
  bool IsTopmost() const;
  void SetTopmost(bool topmost);

  // Without caption and border (the window manager's frame) or with them again. Changing it
  // neither hides, moves nor re-creates the window: the window manager re-decorates the mapped
  // window in place. (QWidget::setWindowFlags would withdraw and map the window again, and a
  // second change before the manager had handled the first one's withdrawal could leave the
  // window withdrawn while the toolkit takes it for shown.)
  void SetFrameless(bool frameless);

  // The outer window rectangle as PreCreateWindow chose it.
  const CreateStruct &GetCreateStruct() const { return m_cs; }

  // The restored rectangle: where the window stands when it is neither maximised, full screen nor
  // minimised, in the form LoadFrame makes a frame from (CreateStruct): the outer top-left corner,
  // the window manager's frame included, and the client size, in root coordinates. It starts as
  // the created rectangle and follows the window while it is on screen normal and decorated;
  // maximised, full screen, minimised, frameless or hidden, the window keeps the last one. Qt's
  // own normalGeometry is no stand-in: it holds a client position, and the frame to take off it
  // is the one the window has now (a maximised window's is narrower), or none before the window
  // was first framed.
  QRect GetRestoredRect() const { return m_restored; }
  // The client area of the restored rectangle, with the frame the window had there (no frame
  // before the window was first framed).
  QRect GetRestoredClientRect() const;
  // The restored rectangle was taken with the window manager's frame around the window.
  bool HasRestoredFrame() const { return m_framedOnce; }
  // While held, the window's rectangle does not count as the restored one even when it stands
  // normal: it is on its way to another state (shown normal for a moment before it is maximised
  // again, placed where the frame it will get is not known yet).
  void HoldRestoredRect(bool hold) { m_restoredHeld = hold; }
  // Shown at least once since it was made (a window shown maximised from the start gets its
  // state before it is visible).
  bool HasBeenShown() const { return m_shownOnce; }

  // Fits the window, with the frame the window manager draws around it, into the work area of
  // the monitor that holds most of it: shrunk (not below its minimum size) where it is larger,
  // then moved inside. A maximised, full-screen or minimised window is left alone. The frame
  // is known once the window is on screen: until then the fit waits for it. The first showing
  // of a frame made by LoadFrame is fitted this way (a remembered or computed rectangle never
  // runs off the screen once the frame is added).
  void FitToWorkArea();
  // Runs fn once the window is on screen again (at once when it is): what the window manager is
  // asked for before it has taken a window that was just shown can be lost.
  void WhenOnScreen(std::function<void()> fn);
  // Full screen is the frame's state, whatever the window manager answers and in whatever order:
  // the X server is read after each of its events and the manager is asked again where it shows
  // the window otherwise (an answer to a quick earlier switch can turn full screen on again after
  // the program left it, or off after it entered it, and the toolkit, taking each answer for the
  // window's state, no longer asks). ShowFullScreenAt shows the window frameless with its client
  // area at `client` (the caller's full-screen rectangle) and asks the manager for full screen.
  // EndFullScreen ends it and brings the window back as it stood when full screen began: framed
  // again with its client area at `client`, or maximised again.
  //
  // A maximised window stays maximised underneath full screen: the window manager keeps its
  // normal rectangle, as it placed the window there (the program cannot place it as exactly: the
  // frame a normal window gets is not known while it has never stood normal, as when it started
  // maximised). Until the X server shows the window back, framed and normal at `client` (or
  // maximised), the restored rectangle is held (HoldRestoredRect); the window is put there again,
  // by a request of the frame's own that the toolkit cannot take for done, while the manager's
  // answers to earlier switches move it elsewhere (a few times), and every time an answer puts its
  // client area at the full-screen corner (where the manager keeps a window it had full screen),
  // which never counts as restored. Entering again before the way back is over keeps the state
  // that first full screen began from.
  void ShowFullScreenAt(const QRect &client);
  void EndFullScreen(const QRect &client);
  // What full screen comes back to (read while it is on, or on the way back from it): maximised
  // or normal. Outside full screen, the window's state now (the toolkit's or the X server's).
  bool FullScreenReturnsMaximized() const;
  // The window's next mapping shows it rather than minimised. The program calls it before it
  // shows the window again out of the minimised state (the toolkit may map the window as it
  // leaves that state, before it has told the window manager); showing a window that is not
  // minimised calls it too: the window manager may have restored the window by itself after the
  // program had minimised it, and would minimise it again from what the window said then.
  void PrepareNormalMap();
  // An X event moved, sized, mapped or re-decorated the window: once the toolkit has handled the
  // event, its geometry is checked (see AdoptNativeGeometry) and the always-on-top and full-screen
  // states are kept (NoteTopmostAnswer, KeepFullScreenState).
  void OnNativeGeometryEvent();

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void closeEvent(QCloseEvent *e) override;
  void showEvent(QShowEvent *e) override;
  void moveEvent(QMoveEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;

  QString m_strTitle;

 private:
  // Sets or clears one window flag without hiding or re-creating the window (the widget records
  // it; the native window changes it in place). False when there is no native window yet: the
  // flag is then simply set, and the window is made with it.
  bool SetWindowFlagInPlace(Qt::WindowType flag, bool on);
  // Asks the window manager for the always-on-top state of m_topmost while the window is on the
  // screen (a hidden or just shown one is asked once it is on the screen).
  void ApplyTopmostToWindow();
  // The X server showed a change of the window's state: answers the request for always on top,
  // or takes a change made by another hand.
  void NoteTopmostAnswer();
  // Shown, not minimised, and exposed since it was last shown: the window manager has taken the
  // window and keeps its state. (The toolkit's exposure alone still holds between a hide and the
  // next showing's map.)
  bool IsOnScreen() const;
  // Takes the native window's geometry and frame over where the widget's lag behind them: the
  // window manager may move, size or re-decorate the window in a way the toolkit does not report
  // as a change (back to a size reported earlier while the widget asked for another one in
  // between, frame extents changed after the last move).
  void AdoptNativeGeometry();
  // Takes the window's rectangle as the restored one when it stands normal and framed on screen.
  void NoteRestoredRect();
  // After an X event: asks the window manager again for the full-screen state, the placement and
  // the maximised state the frame wants where the X server shows otherwise (see EndFullScreen).
  void KeepFullScreenState();
  // The client area as the X server shows it is where a late answer of the window manager put it
  // after full screen: at the full-screen rectangle's corner while a placement goal elsewhere waits.
  bool IsLateFullScreenAnswer(const QRect &serverClient) const;
  void BuildMenu(QMenu *menu, const std::vector<MenuItem> &items);
  void RefreshShortcutTexts();
  View *m_pActiveView = nullptr;
  HWND m_hActiveView = nullptr;  // tells whether m_pActiveView still lives
  StatusBar *m_statusBar = nullptr;
  std::unique_ptr<DockingPaneManager> m_paneManager;
  std::vector<QAction *> m_accelActions;
  std::map<UINT, QKeySequence> m_accelKeys;
  UINT m_menuId = 0;
  UINT m_accelId = 0;
  CreateStruct m_cs;
  QRect m_restored;  // GetRestoredRect
  bool m_restoredHeld = false;
  QPoint m_restoredFrame;   // the client's offset from the outer corner where m_restored was taken
  bool m_framedOnce = false;  // the window manager has framed the window
  bool m_shownOnce = false;
  bool m_topmost = false;         // always on top as asked for
  bool m_topmostPending = false;  // shown: the state is given again once the window is on screen
  bool m_topmostAsked = false;    // asked the window manager for m_topmost, no answer seen yet
  bool m_fitPending = false;      // FitToWorkArea once the window is on screen
  bool m_fullScreenWanted = false;  // ShowFullScreenAt, until EndFullScreen
  bool m_fullScreenReturnMaximized = false;  // full screen began from a maximised window
  bool m_fullScreenReturning = false;        // EndFullScreen, until the X server shows the window back
  QRect m_fullScreenClient;         // the client area full screen last placed (root coordinates)
  QRect m_placeGoal;                // after full screen: the normal client area to stand at; null: none
  int m_placeAttempts = 0;          // placements left for a window moved elsewhere than the goal
  int m_maximizeAttempts = 0;       // requests left to maximise the window again after full screen
  std::vector<std::function<void()>> m_onScreen;  // WhenOnScreen's, in order
  bool m_exposedSinceShow = false;                // an exposure arrived after the last showEvent
  bool m_nativeCheckPending = false;              // AdoptNativeGeometry queued
  bool m_destroying = false;
  bool m_idleDirty = true;
  QMetaObject::Connection m_awake, m_aboutToBlock;
};


}  // namespace fw
