#pragma once
// Desktop duplication: reads one rectangle of the desktop, frame after frame, into a caller's
// buffer of 32-bit B, G, R, A pixels, with the pointer state (position, visibility, shape) kept
// apart from the image; and the pointer-shape helpers that test and draw that state.
//
// Threads: a CDeskDup is used by one thread at a time (the recorder's capture thread, or the live
// preview's sample requests under the source's lock).
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"
#include "platform/capture/duplication.h"

#include <memory>

class CErrorHolder;

using DXGI_OUTDUPL_POINTER_SHAPE_INFO = platform::capture::PointerShapeInfo;
using DXGI_OUTDUPL_FRAME_INFO = platform::capture::FrameInfo;
using DXGI_MODE_ROTATION = UINT;
constexpr UINT DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = platform::capture::POINTER_SHAPE_TYPE_MONOCHROME;
constexpr UINT DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = platform::capture::POINTER_SHAPE_TYPE_COLOR;
constexpr UINT DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = platform::capture::POINTER_SHAPE_TYPE_MASKED_COLOR;

// Pointer state of one frame. A plain record: whoever holds it owns pShapeBuffer (array new,
// array delete); copy it only with CDeskDup::CopyCursorInfo.
struct DESKDUP_CURSOR_INFO {
  BOOL bVisible;              // the pointer is visible
  BOOL bHasPixels;            // the shape changes at least one screen pixel
  UINT nShapeBufferSize;      // capacity of pShapeBuffer, bytes; grows only
  BYTE *pShapeBuffer;         // shape bytes as the duplication delivered them
  POINT ptPosition;           // shape's top-left corner relative to the region (may lie outside)
  DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo;  // type, size, pitch and hot spot of the shape
};

class CDeskDup {
 public:
  CDeskDup();
  ~CDeskDup();
  CDeskDup(const CDeskDup &) = delete;
  CDeskDup &operator=(const CDeskDup &) = delete;

  // Sets up the duplication of the monitor that holds the whole region (virtual-screen
  // coordinates). On failure everything made is released.
  HRESULT Initialize(const RECT *region);
  // Writes the next frame, w x h x 4 bytes, into dst and refreshes m_cursor. After a failure the
  // object has released everything and must not be used again.
  HRESULT CopyFrameBuffer(BYTE *dst);
  // Copies m_cursor, shape bytes included, into a record the caller keeps.
  HRESULT CopyCursorInfo(DESKDUP_CURSOR_INFO *dst);

 private:
  HRESULT DxGetDuplication(const RECT *region);
  HRESULT DxAcquireNextFrame();
  HRESULT DxUpdateCursorInfo(const DXGI_OUTDUPL_FRAME_INFO *info);
  void DxRelease();
  // After a recovered access loss: gives the staging image the size the new rotation needs.
  HRESULT DxFitStaging();
  void Report(HRESULT hr, const char *location);

 public:
  std::unique_ptr<platform::capture::Device> m_pDevice;  // the device (with its context)
  std::unique_ptr<platform::capture::Duplication> m_pDuplication;  // null while lost
  std::unique_ptr<platform::capture::StagingImage> m_pStaging;  // receives the region
  BYTE *m_pBits;          // first byte of the mapped staging image; null when nothing is mapped
  int m_nPitch;           // bytes per row of the mapped image
  DESKDUP_CURSOR_INFO m_cursor;  // pointer state of the last acquired frame
  DXGI_MODE_ROTATION m_nRotation;  // rotation of the output
  RECT m_rcOutput;        // the output, virtual-screen coordinates
  RECT m_rcRegion;        // the region relative to the output's top-left corner
  BOOL m_bFrameAcquired;  // a duplication frame is held
  CErrorHolder *m_pErrors;  // where failures are reported; null = not reported
};

// TRUE when the pointer is visible and its shape changes at least one screen pixel.
BOOL PointerShapeHasPixels(const DESKDUP_CURSOR_INFO *cursor);
// Draws the shape into a frame of width x height B, G, R, A pixels at 1:1; writes B, G, R only.
void DrawPointerShape(BYTE *frame, int width, int height, const DESKDUP_CURSOR_INFO *cursor);
// Draws the shape enlarged `scale` times (nearest neighbour), keeping the hot spot in place.
void DrawPointerShapeScaled(BYTE *frame, int width, int height, const DESKDUP_CURSOR_INFO *cursor,
                            int scale);
