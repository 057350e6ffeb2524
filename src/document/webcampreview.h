#pragma once
// The webcam preview: a small always-on-top window inside the record rectangle that shows the
// chosen webcam, so that the camera's picture is recorded with the screen.
//
// The window (X class "Vorlix_WebcamPreview", title "Vorlix") is a frameless tool window kept
// above, out of the taskbar, shown without taking the focus, with a resize border of its own; the
// picture can be dragged to move it. Its messages go through WebcamPreviewWndProc.
//
// User-interface thread only.
#include "document/player.h"

#include <QWidget>

class CWebcamPreview;

inline constexpr const char *kWebcamPreviewClass = "Vorlix_WebcamPreview";

// Window messages of the preview window's procedure.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15,
                   HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

// The preview's window. WM_CREATE's lParam is the creating CWebcamPreview; WM_PAINT's wParam a
// QPainter on the window; WM_NCHITTEST's lParam the point in window coordinates (x low word, y
// high word) and its result drives a system move or resize.
class CWebcamPreviewWnd : public QWidget, public fw::Wnd {
 public:
  CWebcamPreviewWnd();
  // The width of the resize border on each side, pixels.
  static int BorderWidth();
  // The client area (inside the border), window coordinates.
  QRect ClientRect() const;
  // Places the window with its client area at `client` (virtual-screen coordinates).
  void SetClientRectVirtual(const RECT &client);

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  LRESULT m_dragHit = 0;  // HTCAPTION or a border while the left button drags, else 0
  QPoint m_dragStart;
  QRect m_dragGeometry;
};

LRESULT WebcamPreviewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The webcam preview holder of the main frame.
class CWebcamPreview {
 public:
  CWebcamPreview() = default;
  ~CWebcamPreview() { Close(); }
  CWebcamPreview(const CWebcamPreview &) = delete;
  CWebcamPreview &operator=(const CWebcamPreview &) = delete;

  // Makes the window for the chosen webcam (destroying an existing one first). FALSE when there
  // is no webcam or it cannot be played: then no window exists and nothing is shown.
  BOOL Create();
  // Destroys the window (the player shuts down with it, freeing the camera).
  void Close();
  bool IsOpen() const { return m_hWnd != nullptr; }

  CPlayer *m_pPlayer = nullptr;
  HWND m_hWnd = nullptr;
};

// The process-wide address of the existing window's player member (null while none).
extern CPlayer **g_ppWebcamPlayer;

HRESULT CreateWebcamPlayer(CPlayer **ppPlayer, HWND hwnd);
// The WM_CREATE work: 0, or -1 when the player could not be made.
LRESULT PositionWebcamPreview(HWND hwnd);
// The client rectangle of the preview for record rectangle `rc` and WEBCAM_ flags.
RECT WebcamPreviewClientRect(const RECT &rc, DWORD flags);
