/*
 * Runs a modal rectangle or window pick over the whole virtual screen. Select calls Prepare to fix
 * the mode, origin, size, pointer and monitor, then CreateOverlay shows a frameless topmost window
 * and runs m_loop until a click or key calls EndModalLoop. Mouse, key and timer handlers change
 * m_rcSelection in client coordinates and set m_bDirty, keeping m_rcPrevious as the rectangle last
 * drawn. Every 32 ms the redraw timer turns a dirty selection into fills of the bottom-up bitmap
 * m_bitmap, and paintEvent copies that bitmap to the window, over a still picture of the screen
 * when no compositor runs. OnDestroy releases the grab and the buffers before Select turns the
 * selection back into virtual-screen coordinates.
 */
#include "ui/selectionwnd.h"

#include "platform/framework/icons.h"
#include "platform/screen/screen.h"
#include "util/windowhelpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace scr = platform::screen;

namespace {

constexpr DWORD kDimmed = 0x78000000;  // black, alpha 0x78
constexpr DWORD kClear = 0x01000000;   // black, alpha 1: looks clear, still takes the mouse

// Read by CreateOverlay and set only by ForceStillPictureForTest; it is shared by every instance.
bool g_forceStill = false;
// Copied into a queued call each time an overlay opens, so it runs inside m_loop once events flow.
std::function<void(CSelectionWnd *)> g_shownHook;

// Swaps reversed edges: a band dragged from (50,40) back to (10,20) becomes {10,20,50,40}.
RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// The right and bottom edges are exclusive: {10,20,50,40} becomes QRect(10,20,40,20).
QRect ToQRect(const RECT &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The program's own top-level windows, which are never picked (a floating pane, a dialog).
std::vector<scr::XWindow> OwnTopLevelWindows() {
  // Only widgets with a native window are listed; once shown, the overlay is one of them, so it
  // never hides what lies under it.
  std::vector<scr::XWindow> own;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->internalWinId() && w->windowHandle()) own.push_back(scr::XWindow(w->windowHandle()->winId()));
  return own;
}

// One LPARAM has to carry both the point search and the windows to skip.
struct PickSearch {
  FIND_WINDOW_DATA find;
  std::vector<scr::XWindow> own;
};

BOOL PickSkippingOwn(scr::XWindow w, LPARAM data) {
  auto *search = reinterpret_cast<PickSearch *>(data);
  // Own windows are passed over by returning TRUE. Any other window goes to FindWindowAtPointProc
  // with the inner find data.
  if (std::find(search->own.begin(), search->own.end(), w) != search->own.end()) return TRUE;
  return FindWindowAtPointProc(w, reinterpret_cast<LPARAM>(&search->find));
}

}  // namespace

// Both cursors are loaded once and freed in the destructor.
CSelectionWnd::CSelectionWnd() : QWidget(nullptr), fw::Wnd(this) {
  setObjectName(QStringLiteral("selectionwnd"));
  m_hCursorSizeAll = fw::LoadCursorResource(fw::IDC_SIZEALL);
  m_hCursorHand = fw::LoadCursorResource(fw::IDC_HAND);
}

CSelectionWnd::~CSelectionWnd() {
  // A grab still held when the object goes is released here.
  if (m_bKeyboardGrabbed) releaseKeyboard();
  DetachHandle();
  fw::DestroyCursor(m_hCursorSizeAll);
  fw::DestroyCursor(m_hCursorHand);
}

void CSelectionWnd::ForceStillPictureForTest(bool on) { g_forceStill = on; }
void CSelectionWnd::SetShownHookForTest(std::function<void(CSelectionWnd *)> hook) { g_shownHook = std::move(hook); }

void CSelectionWnd::Prepare(int mode, const RECT *rect) {
  m_nMode = mode;
  const RECT vs = scr::VirtualScreenRect();
  m_ptOrigin = POINT{vs.left, vs.top};
  m_size = SIZE{vs.Width(), vs.Height()};
  m_rcMonitor = RECT{};
  POINT pt{};
  scr::GetCursorPos(&pt);
  // Client coordinates are screen minus origin: with origin (-1920,0), a pointer at (100,200)
  // becomes (2020,200).
  m_ptCursor = POINT{pt.x - m_ptOrigin.x, pt.y - m_ptOrigin.y};
  UpdateMonitorRect(m_ptCursor);
  // The frame is centred on the pointer. For 400x300 at (2020,200) it is {1820,50,2220,350}.
  // MoveInside then shifts the frame and m_ptCursor together, so later moves offset from the
  // shifted point.
  if (mode == MODE_FRAME && rect) {
    const LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
    m_rcSelection = RECT{m_ptCursor.x - w / 2, m_ptCursor.y - h / 2, 0, 0};
    m_rcSelection.right = m_rcSelection.left + w;
    m_rcSelection.bottom = m_rcSelection.top + h;
    MoveInside(&m_rcSelection, &m_ptCursor, m_rcMonitor);
  } else {
    m_rcSelection = RECT{};
  }
  // The whole client area as the previous rectangle makes the first forced UpdateOverlay redim and
  // damage every pixel.
  m_rcPrevious = RECT{0, 0, m_size.cx, m_size.cy};
  m_bDirty = FALSE;
  m_hPickedWnd = 0;
  // Stays -1 until EndModalLoop records a code.
  m_nEndCode = -1;
}

// Example: monitor {0,0,1920,1080} and r {1800,1000,2200,1300} give dx -280 and dy -220, so r
// becomes {1520,780,1920,1080} and pt moves by the same amounts.
void CSelectionWnd::MoveInside(RECT *r, POINT *pt, const RECT &m) {
  LONG dx = 0, dy = 0;
  if (r->left < m.left)
    dx = m.left - r->left;
  else if (r->right > m.right)
    dx = m.right - r->right;
  if (r->top < m.top)
    dy = m.top - r->top;
  else if (r->bottom > m.bottom)
    dy = m.bottom - r->bottom;
  OffsetRect(r, dx, dy);
  pt->x += dx;
  pt->y += dy;
}

// Example: a band from (30,40) to (10,20) with origin (-1920,0) normalises to {10,20,30,40}, grows
// to {10,20,31,41} and ends as {-1910,20,-1889,41}.
RECT CSelectionWnd::AcceptedRect(int mode, const RECT &selection, POINT origin) {
  RECT r = Normalized(selection);
  if (mode == MODE_BAND) {
    ++r.right;
    ++r.bottom;
  }
  OffsetRect(&r, origin.x, origin.y);
  return r;
}

int CSelectionWnd::Select(int mode, RECT *rect, scr::XWindow *picked) {
  Prepare(mode, rect);
  // A window that cannot be made returns 0 before the loop, leaving *rect and *picked untouched.
  if (!CreateOverlay()) return 0;
  // exec returns the code given to m_loop.exit: 1 from an accepting click or key, 0 from Esc.
  const int result = m_loop.exec();
  // The overlay is taken down before the outputs are written.
  OnDestroy();
  if (result == 1) {
    if (rect) *rect = AcceptedRect(m_nMode, m_rcSelection, m_ptOrigin);
    if (picked) *picked = m_hPickedWnd;
  }
  // Any code but 1 counts as a cancel.
  return result == 1 ? 1 : 0;
}

bool CSelectionWnd::CreateOverlay() {
  // An empty virtual screen gets no window.
  if (m_size.cx <= 0 || m_size.cy <= 0) return false;
  POINT rootOrigin{};
  if (FAILED(scr::VirtualOrigin(&rootOrigin))) return false;
  // The window is placed in root coordinates: the virtual origin plus m_ptOrigin.
  m_rootOrigin = QPoint(rootOrigin.x + m_ptOrigin.x, rootOrigin.y + m_ptOrigin.y);
  m_bStillPicture = g_forceStill || !scr::IsCompositingManagerRunning();

  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                 Qt::WindowStaysOnTopHint | Qt::Tool);
  setWindowTitle(QStringLiteral("Vorlix"));
  // The window is translucent only with a compositor. A still picture instead makes every paint
  // opaque, with no background cleared first.
  setAttribute(Qt::WA_TranslucentBackground, !m_bStillPicture);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAttribute(Qt::WA_OpaquePaintEvent, m_bStillPicture);
  setMouseTracking(true);
  setCursor(fw::LoadCursorImage(fw::IDC_SELECTION_CROSS));
  if (m_bStillPicture) {
    // The screen as it is now; the main window is already out of the way.
    m_still = QImage();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
      const QPoint sg = screen->geometry().topLeft();
      // grabWindow takes coordinates relative to the primary screen, hence the subtraction of its
      // top-left corner.
      m_still = screen->grabWindow(0, m_rootOrigin.x() - sg.x(), m_rootOrigin.y() - sg.y(), m_size.cx, m_size.cy)
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
    }
    // A failed or short grab is replaced by black of the window's size, so the source rectangles
    // in PaintRegion stay inside the image.
    if (m_still.size() != QSize(m_size.cx, m_size.cy)) {
      m_still = QImage(m_size.cx, m_size.cy, QImage::Format_RGB32);
      m_still.fill(Qt::black);
    }
  }
  setGeometry(m_rootOrigin.x(), m_rootOrigin.y(), m_size.cx, m_size.cy);
  // The bitmap is filled before show, so the first paint has content.
  OnCreate();
  show();
  raise();
  // Override-redirect windows never get the focus: keys come through a grab.
  grabKeyboard();
  // OnDestroy and the destructor release the grab only while this flag is set.
  m_bKeyboardGrabbed = true;
  if (g_shownHook) {
    auto hook = g_shownHook;
    // The hook copy is queued, so it first runs once m_loop starts processing events after
    // CreateOverlay returns.
    QMetaObject::invokeMethod(this, [this, hook] { hook(this); }, Qt::QueuedConnection);
  }
  return true;
}

void CSelectionWnd::OnCreate() {
  m_bitmap.Create(m_size.cx, m_size.cy);
  // The whole bitmap starts dimmed; only the selection is cleared later.
  m_bitmap.Fill(kDimmed, nullptr);
  m_hAccel = fw::ResourceManager::LoadAccelerators(IDR_SELECTION_ACCEL);
  // Window mode picks at once, so a frame shows under the pointer before it moves.
  if (m_nMode == MODE_WINDOW) OnMouseMove(m_ptCursor);
  OnSetCursor();
  UpdateOverlay(TRUE);
  // The forced draw just made the screen current, so pending changes are dropped.
  m_bDirty = FALSE;
  SetTimer(IDT_SELECTION_REDRAW, 32);
}

void CSelectionWnd::OnDestroy() {
  // The timer stops first, so no tick draws into the bitmap being destroyed.
  KillTimer(IDT_SELECTION_REDRAW);
  if (m_bKeyboardGrabbed) {
    releaseKeyboard();
    m_bKeyboardGrabbed = false;
  }
  hide();
  m_bitmap.Destroy();
  m_still = QImage();
  m_hAccel.clear();
}

void CSelectionWnd::EndModalLoop(int code) {
  // The code is recorded even when no loop runs, as when tests drive the handlers after Prepare;
  // GetEndCode reads it.
  m_nEndCode = code;
  if (m_loop.isRunning()) m_loop.exit(code);
}

// Takes the monitor nearest the point, or the primary size at (0,0) when enumeration fails. The
// result is in client coordinates, and TRUE is returned only when it changed.
BOOL CSelectionWnd::UpdateMonitorRect(POINT p) {
  const POINT s{p.x + m_ptOrigin.x, p.y + m_ptOrigin.y};
  std::vector<scr::Monitor> monitors;
  RECT r{};
  const bool listed = SUCCEEDED(scr::EnumMonitors(&monitors));
  const int i = listed ? scr::MonitorFromPointNearest(monitors, s) : -1;
  if (i >= 0) {
    r = monitors[size_t(i)].rcMonitor;
  } else {
    const SIZE primary = scr::PrimaryScreenSize();
    r = RECT{0, 0, primary.cx, primary.cy};
  }
  // Example: a primary 1920x1080 with origin (-1920,0) becomes {1920,0,3840,1080}.
  OffsetRect(&r, -m_ptOrigin.x, -m_ptOrigin.y);
  if (r == m_rcMonitor) return FALSE;
  m_rcMonitor = r;
  return TRUE;
}

void CSelectionWnd::OnMouseMove(POINT p) {
  // The monitor is searched again only when the pointer leaves the current one.
  if (!PtInRect(m_rcMonitor, p)) UpdateMonitorRect(p);
  switch (m_nMode) {
    case MODE_BAND:
      // m_rcPrevious is taken only at the first change since the last draw, so it keeps what the
      // screen shows.
      if (!m_bDirty) m_rcPrevious = m_rcSelection;
      // Left and top stay as the anchor; dragging up or left leaves the rectangle reversed until
      // it is normalised.
      m_rcSelection.right = p.x;
      m_rcSelection.bottom = p.y;
      m_bDirty = TRUE;
      break;
    case MODE_FRAME:
      if (!m_bDirty) m_rcPrevious = m_rcSelection;
      // The frame moves by the pointer's step, and MoveInside clamps it. It also shifts p, so
      // m_ptCursor stores the shifted point.
      OffsetRect(&m_rcSelection, p.x - m_ptCursor.x, p.y - m_ptCursor.y);
      MoveInside(&m_rcSelection, &p, m_rcMonitor);
      m_bDirty = TRUE;
      break;
    // Free mode only tracks the pointer.
    case MODE_WINDOW: PickAt(p); break;
    default: break;
  }
  m_ptCursor = p;
}

void CSelectionWnd::PickAt(POINT p) {
  const POINT s{p.x + m_ptOrigin.x, p.y + m_ptOrigin.y};
  // The search runs in screen coordinates and skips the program's own top-level windows.
  PickSearch search{FIND_WINDOW_DATA{s, FALSE, 0, 0, 0}, OwnTopLevelWindows()};
  scr::EnumWindows(&PickSkippingOwn, reinterpret_cast<LPARAM>(&search));
  RECT r{};
  scr::XWindow found = search.find.hwndFound;
  RECT w;
  if (found && GetWindowRectEx(found, &w)) {
    r = w;
    RECT client;
    POINT rootOrigin{};
    if (scr::GetClientRect(found, &client) && SUCCEEDED(scr::VirtualOrigin(&rootOrigin))) {
      // The client rectangle is moved from root coordinates into those of w.
      OffsetRect(&client, -rootOrigin.x, -rootOrigin.y);
      RECT inside;
      // The client area is chosen only when it differs from the window, its top is not the
      // window's top, and it holds the pointer.
      IntersectRect(&inside, client, w);
      // Over the client area the client area; over the title bar or frame the whole window.
      if (!(inside == w) && inside.top != w.top && PtInRect(inside, s)) r = inside;
    }
  } else {
    // Nothing managed under the pointer: the bare desktop, which stands for its monitor.
    found = 0;
    r = m_rcMonitor;
    // Moved to screen coordinates so the shared offset below brings both cases back to client
    // coordinates.
    OffsetRect(&r, m_ptOrigin.x, m_ptOrigin.y);
  }
  OffsetRect(&r, -m_ptOrigin.x, -m_ptOrigin.y);
  RECT clipped;
  // Clipping to the monitor cuts a window that spans monitors at the monitor edge.
  IntersectRect(&clipped, r, m_rcMonitor);
  // Only a changed rectangle or window marks a redraw, so the timer's repeated picks cost no
  // painting when nothing changed.
  if (!(clipped == m_rcSelection) || found != m_hPickedWnd) {
    if (!m_bDirty) m_rcPrevious = m_rcSelection;
    m_rcSelection = clipped;
    m_hPickedWnd = found;
    m_bDirty = TRUE;
  }
}

void CSelectionWnd::OnLButtonDown(POINT p) {
  // What is under the pointer at the click is picked, even when the window drawn a moment ago
  // has gone since.
  if (m_nMode == MODE_WINDOW) PickAt(p);
  // The first click in free mode anchors a zero-size band and switches to band mode. A click in
  // band, frame or window mode accepts.
  if (m_nMode == MODE_FREE) {
    if (!m_bDirty) m_rcPrevious = m_rcSelection;
    m_rcSelection = RECT{p.x, p.y, p.x, p.y};
    m_nMode = MODE_BAND;
    m_bDirty = TRUE;
    return;
  }
  EndModalLoop(1);
}

void CSelectionWnd::MovePointer(POINT q) {
  // The real pointer is moved and the move is handled at once, without waiting for a motion event.
  scr::SetCursorPos(POINT{q.x + m_ptOrigin.x, q.y + m_ptOrigin.y});
  OnMouseMove(q);
}

BOOL CSelectionWnd::OnCommand(UINT id, UINT code) {
  if (code != 1) return FALSE;
  // The lambdas capture q by reference, and each is used at most once per command.
  POINT q = m_ptCursor;
  // Steps of the arrow keys: plain 1 pixel, Ctrl 10, clamped to 0 and the virtual size.
  auto left = [&](LONG step) {
    // Example: x 4 with a Ctrl step of 10 goes to 0; at 0 nothing happens.
    if (q.x > 0) MovePointer(POINT{std::max<LONG>(q.x - step, 0), q.y});
  };
  auto right = [&](LONG step) {
    // The limit m_size.cx is one past the last column.
    if (q.x < m_size.cx) MovePointer(POINT{std::min<LONG>(q.x + step, m_size.cx), q.y});
  };
  auto up = [&](LONG step) {
    if (q.y > 0) MovePointer(POINT{q.x, std::max<LONG>(q.y - step, 0)});
  };
  auto down = [&](LONG step) {
    if (q.y < m_size.cy) MovePointer(POINT{q.x, std::min<LONG>(q.y + step, m_size.cy)});
  };
  switch (id) {
    case ID_SEL_BACK:
    case ID_SEL_DELETE:
      // Backspace and Delete drop only a band, returning to free mode; UpdateOverlay then redims
      // m_rcPrevious.
      if (m_nMode == MODE_BAND) {
        m_nMode = MODE_FREE;
        if (!m_bDirty) m_rcPrevious = m_rcSelection;
        m_rcSelection = RECT{};
        m_bDirty = TRUE;
      }
      return TRUE;
    case ID_SEL_ENTER:
    // Enter and Space act as a click at the current pointer.
    case ID_SEL_SPACE: OnLButtonDown(m_ptCursor); return TRUE;
    case ID_SEL_ESCAPE: EndModalLoop(0); return TRUE;
    case ID_SEL_LEFT: left(1); return TRUE;
    case ID_SEL_LEFT + 1: right(1); return TRUE;
    case ID_SEL_LEFT + 2: up(1); return TRUE;
    case ID_SEL_LEFT + 3: down(1); return TRUE;
    case ID_SEL_CTRL_LEFT: left(10); return TRUE;
    case ID_SEL_CTRL_LEFT + 1: right(10); return TRUE;
    case ID_SEL_CTRL_LEFT + 2: up(10); return TRUE;
    case ID_SEL_CTRL_LEFT + 3: down(10); return TRUE;
    // Alt+Right and Alt+Down move the pointer only while no corner is set.
    case ID_SEL_ALT_LEFT + 1:
      if (m_nMode == MODE_FREE) right(1);
      return TRUE;
    case ID_SEL_ALT_LEFT + 3:
      if (m_nMode == MODE_FREE) down(1);
      return TRUE;
    case ID_SEL_CTRL_ALT_LEFT + 1:
      if (m_nMode == MODE_FREE) right(10);
      return TRUE;
    case ID_SEL_CTRL_ALT_LEFT + 3:
      if (m_nMode == MODE_FREE) down(10);
      return TRUE;
    // Alt+Left / Alt+Up and their Ctrl forms would need a selection edge above 0 while no
    // selection exists (mode 0): they never act.
    case ID_SEL_ALT_LEFT:
    case ID_SEL_ALT_LEFT + 2:
    case ID_SEL_CTRL_ALT_LEFT:
    case ID_SEL_CTRL_ALT_LEFT + 2:
    case ID_SEL_APPS:
    case ID_SEL_F1:
    // These are reported handled and change nothing.
    case ID_SEL_TAB: return TRUE;
    // Ids outside table 131 return FALSE.
    default: return FALSE;
  }
}

void CSelectionWnd::OnTimer(UINT_PTR id) {
  if (id == IDT_SELECTION_REDRAW) {
    // Windows open, close and move without the pointer moving: the frame follows what is under
    // the pointer (every third tick, about 0.1 s; a search asks the X server about each window).
    if (m_nMode == MODE_WINDOW && ++m_nPickTicks % 3 == 0) PickAt(m_ptCursor);
    if (m_bDirty) {
      // The flag is cleared before drawing; changes made later wait for the next tick.
      m_bDirty = FALSE;
      UpdateOverlay(FALSE);
    }
    return;
  }
  // Other timers go to the base class.
  fw::Wnd::OnTimer(id);
}

RECT CSelectionWnd::DrawnRect(const RECT &r) const {
  RECT n = Normalized(r);
  if (m_nMode == MODE_BAND) {
    ++n.right;
    ++n.bottom;
  }
  return n;
}

void CSelectionWnd::Invalidate(const RECT &r) {
  // Empty rectangles add no damage. Damage gathers even while hidden, and an update is asked for
  // only when visible.
  if (r.IsEmpty()) return;
  m_damage += ToQRect(r);
  if (isVisible()) update(ToQRect(r));
}

QRegion CSelectionWnd::TakeDamage() {
  QRegion d = m_damage;
  m_damage = QRegion();
  return d;
}

void CSelectionWnd::UpdateOverlay(BOOL force) {
  if (m_nMode == MODE_FREE && !force) {
    // No selection to draw. A band taken back (Backspace) is dimmed again as it was drawn:
    // normalised (a band dragged leftwards or upwards is stored reversed) and one pixel larger
    // than its corners, so a band of no width or height still covers its line.
    RECT prev = Normalized(m_rcPrevious);
    ++prev.right;
    ++prev.bottom;
    m_bitmap.Fill(kDimmed, &prev);
    Invalidate(prev);
    m_rcPrevious = RECT{};
    return;
  }
  const RECT sel = DrawnRect(m_rcSelection);
  const RECT prev = DrawnRect(m_rcPrevious);
  bool drawn = false;
  // Nothing is redrawn while the drawn rectangle stays the same, unless forced.
  if (!(sel == prev) || force) {
    if (!prev.IsEmpty()) {
      m_bitmap.Fill(kDimmed, &prev);
      Invalidate(prev);
      force = TRUE;
    }
    if (!sel.IsEmpty()) {
      // The inside becomes almost clear and gets a two-pixel frame: the outer edge and one pixel
      // in.
      m_bitmap.Fill(kClear, &sel);
      m_bitmap.DrawFrame(&sel);
      RECT inner = sel;
      InflateRect(&inner, -1, -1);
      m_bitmap.DrawFrame(&inner);
      Invalidate(sel);
      drawn = true;
    }
  }
  // A forced call that filled nothing still repaints the whole window.
  if (force && !drawn && prev.IsEmpty() && isVisible()) update();
}

void CSelectionWnd::paintEvent(QPaintEvent *e) {
  QPainter p(this);
  // A paint covers what changed, so the damage gathered so far is dropped.
  m_damage = QRegion();
  PaintRegion(p, e->region());
}

void CSelectionWnd::PaintRegion(QPainter &p, const QRegion &region) const {
  // The bitmap stores rows bottom-up and is only read here.
  const QImage &mem = const_cast<CFastBitmap &>(m_bitmap).Image();  // bottom-up rows, only read
  if (mem.isNull()) return;
  const int h = m_bitmap.m_nHeight;
  for (const QRect &r : region) {
    // Paint rectangles beyond the bitmap are cut off.
    const QRect c = r.intersected(QRect(0, 0, m_bitmap.m_nWidth, h));
    if (c.isEmpty()) continue;
    // The rows of c are memory rows h-1-bottom .. h-1-top: that band, turned upright.
    const QImage band(mem.constScanLine(h - 1 - c.bottom()) + c.left() * 4, c.width(), c.height(),
                      mem.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    // Example: height 1080 and c rows 100..199 read memory rows 880..979; the vertical mirror sets
    // them upright.
    const QImage upright = band.mirrored(false, true);
    // Without a still picture, Source writes the premultiplied pixels, alpha included, straight
    // onto the translucent window. With one, the still picture is copied first and the overlay
    // blended over it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_bStillPicture) {
      p.drawImage(c.topLeft(), m_still, c);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.drawImage(c.topLeft(), upright);
  }
}

QImage CSelectionWnd::RenderForTest() const {
  QImage out = m_bitmap.ToImage();
  // With no still picture, or a null one, the bitmap alone is returned.
  if (m_bStillPicture && !m_still.isNull()) {
    QImage base = m_still.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&base);
    p.drawImage(0, 0, out);
    p.end();
    return base;
  }
  return out;
}

void CSelectionWnd::mouseMoveEvent(QMouseEvent *e) {
  // Widget positions are client coordinates.
  const QPoint pos = e->position().toPoint();
  OnMouseMove(POINT{pos.x(), pos.y()});
  OnSetCursor();
}

void CSelectionWnd::mousePressEvent(QMouseEvent *e) {
  // Only the left button acts.
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  OnLButtonDown(POINT{pos.x(), pos.y()});
  OnSetCursor();
}

void CSelectionWnd::keyPressEvent(QKeyEvent *e) {
  // Table 131 first; a key it translates is consumed.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const QKeySequence key(QKeyCombination(mods, Qt::Key(e->key())));
  // The first entry matching the key wins, and OnCommand's result is ignored.
  for (const fw::AccelEntry &a : m_hAccel) {
    if (a.key == key) {
      OnCommand(a.id, 1);
      OnSetCursor();
      return;
    }
  }
  // Keys outside the table are accepted as well, so they go no further.
  e->accept();
}

void CSelectionWnd::closeEvent(QCloseEvent *e) {
  // Closing with the system keys does nothing: only Esc cancels.
  e->ignore();
}

void CSelectionWnd::OnSetCursor() {
  // Frame and window modes have their own cursors; free and band modes use the cross.
  if (m_nMode == MODE_FRAME)
    setCursor(fw::CursorFromHandle(m_hCursorSizeAll));
  else if (m_nMode == MODE_WINDOW)
    setCursor(fw::CursorFromHandle(m_hCursorHand));
  else
    setCursor(fw::LoadCursorImage(fw::IDC_SELECTION_CROSS));
}
