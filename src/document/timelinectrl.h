#pragma once
// CTimelineCtrl: the strip under the player toolbar of the Timeline pane. It shows the opened
// recording as a row of frames: a ruler with time labels, the start and end markers of the range a
// trimmed save keeps (everything outside is shaded) and a caret at the playback position. Clicking
// or dragging seeks, the markers can be dragged, a double click moves the nearer marker and a right
// click moves the caret alone.
//
// Units: the control counts in frames of the recording's whole frame rate (m_nFps); media times
// are 100 ns. Every marker change writes the trim points into the view (m_llStartPoint and
// m_llEndPoint, 100 ns, 0 = none; an end marker on the last frame is also 0).
//
// Drawing: everything is rendered into a back buffer of the client size (only on size, range,
// marker and colour changes); painting copies the update rectangle from it. A caret move inverts
// the old and the new caret band in place and repaints only a band around them.
//
// User-interface thread only.
#include "platform/base/wintypes.h"
#include "platform/framework/wnd.h"
#include "util/fastbitmap.h"

#include <QFont>
#include <QWidget>

class CVorlixView;

class CTimelineCtrl : public QWidget, public fw::Wnd {
 public:
  // The control's id inside the pane.
  static constexpr UINT kControlId = 255;

  explicit CTimelineCtrl(QWidget *parent = nullptr);
  ~CTimelineCtrl() override;

  // --- Conversions (exact integer arithmetic) -------------------------------------------------
  // Frame to media time (100 ns), nearest unit, halves up. fps must not be 0.
  static ULONGLONG FrameToTime(ULONGLONG frame, UINT fps);
  // Media time (100 ns) to frame, nearest frame, halves up.
  static LONGLONG TimeToFrame(LONGLONG time100ns, LONGLONG fps);
  // Frame to back-buffer column for a buffer `width` wide and `frames` frames (frames > 0).
  static UINT FrameToColumn(UINT frame, int width, UINT frames);
  // The frame under column x: half a frame's width is added, the point clamped to the buffer.
  // Needs width >= 2 and frames > 0.
  static UINT FrameFromColumn(int x, int width, UINT frames);
  // A ruler label for a time in whole seconds: "s", "m:s" from a minute, "h:m:s" from an hour,
  // no zero padding.
  static QString FormatLabel(UINT seconds);

  // --- Operations -----------------------------------------------------------------------------
  // Stores the range (fps 0 forces 0 frames), limits the caret to it and redraws. Does not write
  // the view's trim points.
  void SetRange(UINT frames, UINT fps, UINT position, UINT start, UINT end);
  // Move a marker (keeping start <= end), write both trim points into the view and redraw.
  void SetStartPoint(UINT frame);
  void SetEndPoint(UINT frame);
  // Moves the caret; TRUE when it moved. With seek, the view's player seeks while the view is in
  // its seeking state (a caret drag).
  BOOL SetPosition(UINT frame, BOOL seek);
  // Renders the whole back buffer and invalidates the window.
  void Redraw();
  // Inverts the caret band in the back buffer; the caret's column, or -1 without a buffer or with
  // the caret outside it. Inverting twice restores the pixels.
  int DrawCaret();

  bool HasBackBuffer() const { return m_bitmap.m_pBits != nullptr; }
  const CFastBitmap &BackBuffer() const { return m_bitmap; }
  // How often the whole back buffer was rendered (tests check that playback never does it).
  int RenderCount() const { return m_nRenderCount; }
  // The rectangle the last redraw or caret move invalidated (client coordinates).
  QRect LastInvalidated() const { return m_rcLastInvalidated; }

  // Members, in the order of their roles (N, fps, pos, start and end in the comments).
  UINT m_nFrames = 0;      // N: frames of the media; 0 = nothing to show
  UINT m_nFps = 10;        // fps for every conversion
  UINT m_nPosition = 0;    // pos: the caret's frame, 0..N
  UINT m_nStartPoint = 0;  // start marker frame; 0 = no start point
  UINT m_nEndPoint = 0;    // end marker frame; 0 or above N shows as N; N = no end point
  RECT m_rcStartMarker{};  // hit rectangles of the markers, client coordinates
  RECT m_rcEndMarker{};
  int m_nDragMode = 0;  // 0 none, 1 seeking with the caret, 2 start marker, 3 end marker
  COLORREF m_crBack = 0x565656;
  COLORREF m_crText = 0xC8C8C8;  // ruler, ticks and labels
  QFont m_font;                  // label font: the system message font
  CFastBitmap m_bitmap;          // back buffer; W x H = the client size while N > 0
  CVorlixView *m_pView = nullptr;

 protected:
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;

 private:
  // The end marker's frame as shown: end, or N when end is 0 or above N.
  UINT ShownEnd() const { return (m_nEndPoint == 0 || m_nEndPoint > m_nFrames) ? m_nFrames : m_nEndPoint; }
  // Writes both trim points into the view.
  void PushTrimPoints();
  // Mouse input needs a buffer at least two pixels wide (the column mapping divides by W - 1).
  bool MouseUsable() const { return HasBackBuffer() && m_bitmap.m_nWidth >= 2; }
  UINT FrameAt(int x) const { return FrameFromColumn(x, m_bitmap.m_nWidth, m_nFrames); }
  void UpdateCursor(POINT pt);
  void Invalidate(const QRect &r);
  int m_nRenderCount = 0;
  QRect m_rcLastInvalidated;
};
