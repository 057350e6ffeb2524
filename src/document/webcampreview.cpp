/*
 * Shows the chosen webcam in a frameless, always-on-top window that the user can move by its
 * picture and resize by its border. CWebcamPreview::Create enumerates the webcams, makes a
 * CWebcamPreviewWnd and sends WM_CREATE through WebcamPreviewWndProc. That step stores the address
 * of the holder's m_pPlayer in g_ppWebcamPlayer, then PositionWebcamPreview builds the player and
 * places and shows the window. Qt paint, resize and mouse events are turned into the procedure's
 * WM_PAINT, WM_SIZE and WM_NCHITTEST calls. WM_DESTROY shuts the player down and clears both
 * pointers, so Close must send it before the widget is deleted.
 */
#include "document/webcampreview.h"

#include "app/vorlixapp.h"
#include "platform/framework/dpi.h"
#include "platform/framework/syscolors.h"
#include "platform/screen/screen.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace platform;
using namespace platform::media;

// Set only by WM_CREATE and cleared by WM_DESTROY; each branch of the procedure checks it for
// null, and it serves one preview at a time.
CPlayer **g_ppWebcamPlayer = nullptr;

namespace {

// Sets both parts of WM_CLASS, so the window manager and window pickers see the preview's class.
void SetX11Class(QWidget *w, const char *cls) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Without an X11 connection, as on another Qt platform, no class is set.
  if (!x11 || !x11->connection()) return;
  // WM_CLASS holds two NUL-terminated strings, instance then class; both get cls, so a class of n
  // characters gives a property of 2n+2 bytes.
  QByteArray value(cls);
  value.append('\0').append(cls).append('\0');
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
  xcb_flush(x11->connection());
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  // A round trip to the server; the reply is freed with free as xcb requires, and a failed lookup
  // yields XCB_ATOM_NONE.
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Keeps the (unmapped) window out of the taskbar and pager; the window manager reads the state
// when it maps the window, and Qt adds its own states (above) beside these.
void SkipTaskbar(QWidget *w) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t *c = x11->connection();
  const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  // Replace mode overwrites any states already on the window; the two atoms are sent as 32-bit
  // items.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2,
                      states);
  xcb_flush(c);
}

// Null when the handle belongs to some other kind of window.
CWebcamPreviewWnd *PreviewFromHandle(HWND hwnd) { return dynamic_cast<CWebcamPreviewWnd *>(fw::Wnd::FromHandle(hwnd)); }

}  // namespace

CWebcamPreviewWnd::CWebcamPreviewWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      fw::Wnd(this) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // never erased: the picture or the menu colour covers it
  setWindowTitle(QStringLiteral("Vorlix"));
  setMouseTracking(true);
  // The contents margins equal the border, so contentsRect() is the client area; the minimum size
  // leaves an 8 x 6 client area.
  const int b = BorderWidth();
  setContentsMargins(b, b, b, b);
  setMinimumSize(2 * b + 8, 2 * b + 6);
  // Creates the native window now, so the X properties below have a window to go on before it is
  // shown.
  winId();
  SetX11Class(this, kWebcamPreviewClass);
  SkipTaskbar(this);
}

// 4 pixels at 96 dpi, scaled for the display.
int CWebcamPreviewWnd::BorderWidth() { return fw::ScaleX(4); }

QRect CWebcamPreviewWnd::ClientRect() const { return contentsRect(); }

// The rectangle is offset by the origin VirtualOrigin reports. With origin (0,0), border 4 and
// client {100,50,260,170}, the geometry is x 96, y 46, 168 x 128.
void CWebcamPreviewWnd::SetClientRectVirtual(const RECT &client) {
  POINT origin{};
  screen::VirtualOrigin(&origin);
  const int b = BorderWidth();
  // The client rectangle grows by the resize border on every side (as a thick frame does).
  setGeometry(client.left - b + origin.x, client.top - b + origin.y, client.right - client.left + 2 * b,
              client.bottom - client.top + 2 * b);
}

LRESULT CWebcamPreviewWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return WebcamPreviewWndProc(GetSafeHwnd(), msg, wParam, lParam);
}

// The whole window is filled first; the clip and the translation then let the procedure paint from
// (0,0) in client coordinates without touching the border.
void CWebcamPreviewWnd::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // The resize border in the window colour, the client area by the procedure.
  p.fillRect(rect(), QColor::fromRgb(GetRValue(fw::GetSysColor(fw::COLOR_WINDOW)),
                                     GetGValue(fw::GetSysColor(fw::COLOR_WINDOW)),
                                     GetBValue(fw::GetSysColor(fw::COLOR_WINDOW))));
  p.setClipRect(ClientRect());
  p.translate(ClientRect().topLeft());
  WebcamPreviewWndProc(GetSafeHwnd(), WM_PAINT, WPARAM(&p), 0);
}

void CWebcamPreviewWnd::resizeEvent(QResizeEvent *) {
  const QRect c = ClientRect();
  // Client width goes in the low word and height in the high word: 160 x 120 gives 0x007800A0, and
  // WM_SIZE adds the border offset back.
  WebcamPreviewWndProc(GetSafeHwnd(), WM_SIZE, 0, LPARAM(DWORD(c.width() & 0xFFFF) | (DWORD(c.height() & 0xFFFF) << 16)));
}

namespace {

// Bands b pixels wide along each edge; corners are tested before edges. With b 4 and width 168,
// (2,2) is HTTOPLEFT and (100,100) is HTCLIENT.
LRESULT DefaultHitTest(const QWidget *w, QPoint p) {
  const int b = CWebcamPreviewWnd::BorderWidth();
  const bool left = p.x() < b, right = p.x() >= w->width() - b, top = p.y() < b, bottom = p.y() >= w->height() - b;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

// Client, caption and unknown codes map to no edge.
Qt::Edges EdgesOf(LRESULT hit) {
  switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

// Negative coordinates keep their low 16 bits; WM_NCHITTEST recovers the sign by casting each word
// to short.
LPARAM PointParam(QPoint p) { return LPARAM(DWORD(p.x() & 0xFFFF) | (DWORD(p.y() & 0xFFFF) << 16)); }

}  // namespace

void CWebcamPreviewWnd::mousePressEvent(QMouseEvent *event) {
  // Other buttons neither start nor change a drag.
  if (event->button() != Qt::LeftButton) return;
  // The hit test decides: the picture moves the window, the border resizes it. The window tracks
  // the drag itself (the pointer is grabbed while the button is down), as a modal move loop would.
  m_dragHit = WebcamPreviewWndProc(GetSafeHwnd(), WM_NCHITTEST, 0, PointParam(event->position().toPoint()));
  // The start point and geometry are kept so that every move is computed from the press, not added
  // up step by step.
  m_dragStart = event->globalPosition().toPoint();
  m_dragGeometry = geometry();
}

void CWebcamPreviewWnd::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) m_dragHit = 0;
}

void CWebcamPreviewWnd::mouseMoveEvent(QMouseEvent *event) {
  // Only while a press started a drag and the left button is still held.
  if (m_dragHit && (event->buttons() & Qt::LeftButton)) {
    const QPoint d = event->globalPosition().toPoint() - m_dragStart;
    QRect g = m_dragGeometry;
    if (m_dragHit == HTCAPTION) {
      g.translate(d);
    } else {
      const Qt::Edges e = EdgesOf(m_dragHit);
      const QSize min = minimumSize();
      // Each dragged edge stops at the minimum size from the opposite edge. With minimum width 16
      // and left 100, right 267, a drag of +200 on the left edge sets the left edge to 251.
      if (e & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - min.width()));
      if (e & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + min.width()));
      if (e & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - min.height()));
      if (e & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + min.height()));
    }
    setGeometry(g);
    return;
  }
  // With no drag in progress, the raw hit test picks the pointer shape; the client area keeps the
  // arrow.
  const LRESULT hit = DefaultHitTest(this, event->position().toPoint());
  switch (hit) {
    case HTLEFT: case HTRIGHT: setCursor(Qt::SizeHorCursor); break;
    case HTTOP: case HTBOTTOM: setCursor(Qt::SizeVerCursor); break;
    case HTTOPLEFT: case HTBOTTOMRIGHT: setCursor(Qt::SizeFDiagCursor); break;
    case HTTOPRIGHT: case HTBOTTOMLEFT: setCursor(Qt::SizeBDiagCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
  }
}

// Any message not handled below returns 0.
LRESULT WebcamPreviewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // Create passes the holder in lParam.
      auto *preview = reinterpret_cast<CWebcamPreview *>(lParam);
      g_ppWebcamPlayer = &preview->m_pPlayer;
      // -1 here makes Create destroy the window.
      return PositionWebcamPreview(hwnd);
    }
    case fw::WM_DESTROY:
      // The player is shut down, its closed event closed and its reference released before the
      // holder's member is cleared.
      if (g_ppWebcamPlayer && *g_ppWebcamPlayer) {
        CPlayer *player = *g_ppWebcamPlayer;
        player->Shutdown();
        player->CloseClosedEvent();
        player->Release();
        *g_ppWebcamPlayer = nullptr;
      }
      // Cleared even when there was no player, so later messages find no player.
      g_ppWebcamPlayer = nullptr;
      return 0;
    case WM_SIZE:
      // Only once the player has a display control; before that there is nothing to place.
      if (g_ppWebcamPlayer && *g_ppWebcamPlayer && (*g_ppWebcamPlayer)->m_pDisplayControl) {
        CWebcamPreviewWnd *w = PreviewFromHandle(hwnd);
        // Without a preview window behind the handle, the picture is placed with no border offset.
        const int b = w ? CWebcamPreviewWnd::BorderWidth() : 0;
        // Client coordinates of the picture, placed inside the resize border of the window.
        const RECT dest{b, b, b + LONG(LOWORD(lParam)), b + LONG(HIWORD(lParam))};
        (*g_ppWebcamPlayer)->m_pDisplayControl->SetVideoPosition(nullptr, &dest);
      }
      return 0;
    case WM_PAINT: {
      auto *painter = reinterpret_cast<QPainter *>(wParam);
      // With a display control the video is repainted by it; otherwise the client area is filled
      // with the menu colour.
      if (g_ppWebcamPlayer && *g_ppWebcamPlayer && (*g_ppWebcamPlayer)->m_pDisplayControl) {
        (*g_ppWebcamPlayer)->m_pDisplayControl->RepaintVideo();
      } else if (painter) {
        const COLORREF c = fw::GetSysColor(fw::COLOR_MENU);
        painter->fillRect(QRect(QPoint(0, 0), painter->window().size()), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // 1 reports the background as handled, so nothing is erased.
      return 1;
    case WM_NCHITTEST: {
      CWebcamPreviewWnd *w = PreviewFromHandle(hwnd);
      if (!w) return HTCLIENT;
      const LRESULT hit = DefaultHitTest(w, QPoint(short(LOWORD(lParam)), short(HIWORD(lParam))));
      // The client area answers as a caption so that it drags the window.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_SESSION_EVENT: {
      auto *ev = reinterpret_cast<IMFMediaEvent *>(wParam);
      // The event is released on every path below, including when there is no player or its status
      // is a failure.
      if (!ev) return 0;
      MediaEventType type = MEUnknown;
      HRESULT status = S_OK;
      CPlayer *player = g_ppWebcamPlayer ? *g_ppWebcamPlayer : nullptr;
      // Dispatch needs a player, a readable type and status, and a successful status.
      if (player && SUCCEEDED(ev->GetType(&type)) && SUCCEEDED(ev->GetStatus(&status)) && SUCCEEDED(status)) {
        switch (type) {
          case MESessionTopologyStatus: player->OnTopologyStatus(ev); break;
          case MENewPresentation: player->OnNewPresentation(ev); break;
          case MEEndOfPresentation: player->OnPresentationEnded(ev); break;
          default: player->OnSessionEvent(ev); break;
        }
      }
      ev->Release();
      return 0;
    }
    default:
      return 0;
  }
}

HRESULT CreateWebcamPlayer(CPlayer **ppPlayer, HWND hwnd) {
  CVideoDeviceList &list = theApp.m_webcams;
  // No devices gives E_FAIL with nothing created.
  if (list.m_nCount == 0) return E_FAIL;
  // A webcam id of -1 or one out of range becomes UINT32 at or above the count, so device 0 is
  // used.
  const UINT32 index = UINT32(theApp.m_nWebcamId) < list.m_nCount ? UINT32(theApp.m_nWebcamId) : 0;
  ComPtr<IMFMediaSource> source;
  HRESULT hr = list.m_ppDevices[index]->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void **>(&source));
  if (FAILED(hr)) return hr;
  // Stored before the session exists, so on failure the holder still owns the player and
  // WM_DESTROY releases it.
  auto *player = new CPlayer(hwnd, hwnd);
  *ppPlayer = player;
  hr = MFCreateMediaSession(nullptr, &player->m_pMediaSession);
  if (SUCCEEDED(hr)) hr = player->m_pMediaSession->BeginGetEvent(player, nullptr);
  if (SUCCEEDED(hr)) {
    player->m_nState = CPlayer::Ready;
    player->m_pMediaSource = source;
    ComPtr<PresentationDescriptor> pd;
    ComPtr<IMFTopology> topology;
    hr = source->CreatePresentationDescriptor(&pd);
    if (SUCCEEDED(hr)) hr = CreatePlaybackTopology(source.Get(), pd.Get(), hwnd, &topology);
    if (SUCCEEDED(hr)) hr = player->m_pMediaSession->SetTopology(0, topology.Get());
    if (SUCCEEDED(hr)) {
      // Success returns with the player still OpenPending, not started.
      player->m_nState = CPlayer::OpenPending;
      return S_OK;
    }
  }
  // Reached when any step after activation fails; hr keeps that step's error.
  player->m_nState = CPlayer::Closed;
  // The activated camera would otherwise stay open (and busy for every other program) until the
  // player is released: shut the source down now, once.
  if (!player->m_pMediaSource) source->Shutdown();
  else player->Shutdown();
  // Detaches the device's activation object from the source so that a later activation creates a
  // new one.
  list.m_ppDevices[index]->DetachObject();
  return hr;
}

RECT WebcamPreviewClientRect(const RECT &r, DWORD flags) {
  const LONG rw = r.right - r.left, rh = r.bottom - r.top;
  // SMALL wins over LARGE when both are set, LEFT over RIGHT, TOP over BOTTOM; the height is
  // always 4:3.
  const LONG w = (flags & WEBCAM_SMALL) ? rw / 12 : (flags & WEBCAM_LARGE) ? rw / 4 : rw / 6;
  const LONG h = w * 480 / 640;
  // Margin is a 25th of the smaller leftover. For {0,0,1920,1080} with no flags: w 320, h 240, m
  // min(1600,840)/25 = 33, centred at (800,420); LEFT|TOP puts it at (33,33).
  const LONG m = std::max<LONG>(0, std::min(rw - w, rh - h)) / 25;
  const LONG x = (flags & WEBCAM_LEFT) ? r.left + m : (flags & WEBCAM_RIGHT) ? r.right - m - w : (r.left + r.right - w) / 2;
  const LONG y = (flags & WEBCAM_TOP) ? r.top + m : (flags & WEBCAM_BOTTOM) ? r.bottom - h - m : (r.top + r.bottom - h) / 2;
  return RECT{x, y, x + w, y + h};
}

LRESULT PositionWebcamPreview(HWND hwnd) {
  // -1 when no holder is linked, the player cannot be made or the handle is not a preview window.
  if (!g_ppWebcamPlayer) return -1;
  if (FAILED(CreateWebcamPlayer(g_ppWebcamPlayer, hwnd))) return -1;
  CWebcamPreviewWnd *w = PreviewFromHandle(hwnd);
  if (!w) return -1;
  w->SetClientRectVirtual(WebcamPreviewClientRect(theApp.m_rcRecord, theApp.m_nWebcamFlags));
  w->show();
  w->raise();
  return 0;
}

BOOL CWebcamPreview::Create() {
  // Any window from an earlier call is destroyed first, so each holder has at most one.
  Close();
  theApp.m_webcams.Enumerate();
  // An id beyond the freshly enumerated list is reset to -1.
  if (theApp.m_nWebcamId >= 0 && UINT32(theApp.m_nWebcamId) >= theApp.m_webcams.m_nCount) theApp.m_nWebcamId = -1;
  auto *w = new CWebcamPreviewWnd;
  m_hWnd = w->GetSafeHwnd();
  if (WebcamPreviewWndProc(m_hWnd, WM_CREATE, 0, LPARAM(this)) == -1) {
    // Creation failed: the window goes through WM_DESTROY (releasing a half-made player) and
    // no window remains.
    WebcamPreviewWndProc(m_hWnd, fw::WM_DESTROY, 0, 0);
    delete w;
    m_hWnd = nullptr;
    return FALSE;
  }
  return TRUE;
}

void CWebcamPreview::Close() {
  if (!m_hWnd) return;
  // m_hWnd is cleared before the destroy message, so IsOpen() is already false and a nested Close
  // does nothing.
  const HWND hwnd = std::exchange(m_hWnd, nullptr);
  // The player is released before the widget is deleted.
  WebcamPreviewWndProc(hwnd, fw::WM_DESTROY, 0, 0);
  delete fw::WidgetFromHandle(hwnd);
}
