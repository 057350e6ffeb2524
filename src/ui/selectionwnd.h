#pragma once
// CSelectionWnd: the region selection overlay. One frameless, override-redirect, topmost window
// over the whole virtual screen, dimmed except for the selection, runs a modal loop until the user
// accepts (click, Enter, Space) or cancels (Esc). Modes: 0 free (no corner yet), 1 band (first
// corner set), 2 fixed-size frame that follows the pointer, 4 window pick. The keyboard moves the
// pointer pixel by pixel (accelerator table 131).
//
// Coordinates inside the object are the overlay's client coordinates: virtual-screen coordinates
// minus m_ptOrigin (the virtual screen's top-left corner). Select returns virtual-screen
// coordinates, the monitor list's.
//
// The picture: with a compositing manager the window is translucent and shows the premultiplied
// overlay bitmap; without one (no owner of _NET_WM_CM_S<n>) it shows the overlay over a still
// picture of the screen taken when it opens.
//
// Keys reach an override-redirect window only through a keyboard grab: it is taken when the window
// opens and released on every way out.
//
// User-interface thread only.
#include "platform/framework/resources.h"
#include "platform/framework/wnd.h"
#include "platform/screen/toplevel.h"
#include "util/fastbitmap.h"

#include <QEventLoop>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <vector>

constexpr UINT_PTR IDT_SELECTION_REDRAW = 47802;  // 32 ms: redraws a changed selection
constexpr UINT IDR_SELECTION_ACCEL = 131;

// Commands of accelerator table 131.
constexpr UINT ID_SEL_APPS = 32771;
constexpr UINT ID_SEL_BACK = 32772;
constexpr UINT ID_SEL_DELETE = 32773;
constexpr UINT ID_SEL_ENTER = 32774;
constexpr UINT ID_SEL_ESCAPE = 32775;
constexpr UINT ID_SEL_F1 = 32776;
constexpr UINT ID_SEL_SPACE = 32777;
constexpr UINT ID_SEL_TAB = 32778;
constexpr UINT ID_SEL_LEFT = 32779;        // 32779..32782 Left, Right, Up, Down
constexpr UINT ID_SEL_CTRL_LEFT = 32783;   // 32783..32786 the same with Ctrl (10 pixels)
constexpr UINT ID_SEL_ALT_LEFT = 32787;    // 32787..32790 Alt+Left, Alt+Right, Alt+Up, Alt+Down
constexpr UINT ID_SEL_CTRL_ALT_LEFT = 32791;  // 32791..32794 the same with Ctrl

class QPainter;

class CSelectionWnd : public QWidget, public fw::Wnd {
 public:
  enum { MODE_FREE = 0, MODE_BAND = 1, MODE_FRAME = 2, MODE_WINDOW = 4 };

  CSelectionWnd();
  ~CSelectionWnd() override;

  // Runs the selection. mode 0, 2 or 4; for mode 2 *rect holds the frame size as (0, 0, w, h).
  // Returns 1 when accepted (*rect the rectangle in virtual-screen coordinates, *picked the window
  // of mode 4, else 0); 0 when cancelled or the window could not be made (both left unchanged).
  int Select(int mode, RECT *rect, platform::screen::XWindow *picked);

  // The steps of Select before the window exists (mode, virtual screen, pointer, monitor, the
  // frame of mode 2). Tests drive the handlers after it without a window.
  void Prepare(int mode, const RECT *rect);
  // The accepted selection in virtual-screen coordinates: normalised, one pixel larger in mode 1
  // (the band includes the pixel under the pointer), moved by the origin.
  static RECT AcceptedRect(int mode, const RECT &selection, POINT origin);
  // Moves `r` inside `monitor` edge by edge (left before right, top before bottom), moving `pt`
  // along: a frame larger than the monitor ends at its left and top edges.
  static void MoveInside(RECT *r, POINT *pt, const RECT &monitor);

  // Handlers (client coordinates).
  void OnMouseMove(POINT p);
  void OnLButtonDown(POINT p);
  // A command of table 131 (code 1); FALSE for anything else.
  BOOL OnCommand(UINT id, UINT code);
  void UpdateOverlay(BOOL force);
  BOOL UpdateMonitorRect(POINT p);
  // How the modal loop ended: -1 while it runs (or before), else the end code.
  int GetEndCode() const { return m_nEndCode; }

  // Tests: paints over a still picture of the screen even when a compositing manager runs.
  static void ForceStillPictureForTest(bool on);
  // Tests: called on the user-interface thread once the overlay is shown and takes input.
  static void SetShownHookForTest(std::function<void(CSelectionWnd *)> hook);
  bool UsesStillPicture() const { return m_bStillPicture; }
  bool HasKeyboardGrab() const { return m_bKeyboardGrabbed; }
  // Paints the window's picture within `region` (client coordinates).
  void PaintRegion(QPainter &painter, const QRegion &region) const;
  // The rectangles changed since the last paint (or the last call), and forgets them.
  QRegion TakeDamage();
  // The picture as the window shows it (for tests): the still picture with the overlay on it, or
  // the overlay alone.
  QImage RenderForTest() const;

  int m_nMode = 0;
  POINT m_ptOrigin{};
  SIZE m_size{};
  RECT m_rcMonitor{};
  RECT m_rcSelection{};
  RECT m_rcPrevious{};
  POINT m_ptCursor{};
  CFastBitmap m_bitmap;
  BOOL m_bDirty = FALSE;
  platform::screen::XWindow m_hPickedWnd = 0;
  HCURSOR m_hCursorSizeAll = nullptr;
  HCURSOR m_hCursorHand = nullptr;
  std::vector<fw::AccelEntry> m_hAccel;  // table 131 while the window exists

 protected:
  void OnTimer(UINT_PTR id) override;
  void paintEvent(QPaintEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void closeEvent(QCloseEvent *e) override;

 private:
  bool CreateOverlay();
  void OnCreate();
  void OnDestroy();
  void OnSetCursor();
  void EndModalLoop(int code);
  void MovePointer(POINT q);
  // Mode 4: the window (or its client area) under client point p becomes the selection.
  void PickAt(POINT p);
  // The normalised selection as drawn (one pixel larger in mode 1).
  RECT DrawnRect(const RECT &r) const;
  void Invalidate(const RECT &r);

  QEventLoop m_loop;
  int m_nEndCode = -1;
  unsigned m_nPickTicks = 0;  // redraw ticks in mode 4
  bool m_bStillPicture = false;
  bool m_bKeyboardGrabbed = false;
  QRegion m_damage;      // changed since the last paint
  QImage m_still;        // the screen when the overlay opened (no compositor), window size
  QPoint m_rootOrigin;   // root coordinates of the virtual-screen origin
};
