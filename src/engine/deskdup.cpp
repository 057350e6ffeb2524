/*
 * Captures one rectangle of the desktop through a duplication of the single output that contains
 * it, and writes each frame into a caller's buffer with alpha forced opaque and the output's
 * rotation undone. Initialize must succeed before CopyFrameBuffer: it creates the device, the
 * duplication and a staging image sized for the rotation. Each copy polls for the next frame,
 * copies the region's box into the staging image and reads it through the mapping kept in m_pBits,
 * while the frame's pointer data updates m_cursor. CopyFrameBuffer recovers from an access loss
 * itself, and any other failure releases everything. The helpers at the end test and draw a
 * pointer record's shape.
 */
#include "engine/deskdup.h"

#include "platform/screen/screen.h"
#include "util/errorholder.h"

#include <cstring>
#include <new>
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace platform::capture;

namespace {

// Copies n pixels and makes each opaque: the X server leaves the fourth byte of a desktop pixel
// as padding, and the desktop has no transparency.
inline void CopyOpaque(BYTE *dst, const BYTE *src, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Each 16-byte load holds four pixels, and OR-ing 0xFF into byte 3 of each sets A and leaves B,
  // G, R alone; for n = 10 the vector loop covers pixels 0 to 7 and the scalar loop below the last
  // 2.
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), _mm_or_si128(v, alpha));
  }
#endif
  for (; i < n; ++i) {
    uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    p |= 0xFF000000u;
    std::memcpy(dst + i * 4, &p, 4);
  }
}

// One-pixel form of CopyOpaque for the rotated copies, whose source pixels are not contiguous;
// memcpy keeps the 32-bit access free of alignment needs.
inline void CopyPixelOpaque(BYTE *dst, const BYTE *src) {
  uint32_t p;
  std::memcpy(&p, src, 4);
  p |= 0xFF000000u;
  std::memcpy(dst, &p, 4);
}

// For 90 and 270 degrees the region's box in the duplicated surface is the region turned on its
// side, so the staging image is h wide and w high.
bool RotatedStaging(UINT rotation) {
  return rotation == ROTATION_ROTATE90 || rotation == ROTATION_ROTATE270;
}

}  // namespace

CDeskDup::CDeskDup()
    : m_pBits(nullptr), m_nPitch(0), m_cursor{}, m_nRotation(0), m_rcOutput{}, m_rcRegion{},
      m_bFrameAcquired(FALSE), m_pErrors(nullptr) {}

CDeskDup::~CDeskDup() { DxRelease(); }

void CDeskDup::Report(HRESULT hr, const char *location) {
  if (m_pErrors) m_pErrors->SetErrorHr(hr, location);
}

HRESULT CDeskDup::Initialize(const RECT *region) {
  // hr keeps the last driver type's failure, which is what gets reported when none works.
  HRESULT hr = E_FAIL;
  // The device: the first driver type that works.
  for (DriverType type : {DriverType::Hardware, DriverType::Warp, DriverType::Reference}) {
    hr = CreateDevice(type, &m_pDevice);
    if (SUCCEEDED(hr)) break;
  }
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 31");
    DxRelease();
    return hr;
  }
  hr = DxGetDuplication(region);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 33");
    DxRelease();
    return hr;
  }
  // w and h are the region's size as seen on the desktop; DxGetDuplication has already made
  // m_rcRegion relative to the output.
  const UINT w = UINT(m_rcRegion.right - m_rcRegion.left);
  const UINT h = UINT(m_rcRegion.bottom - m_rcRegion.top);
  hr = RotatedStaging(m_nRotation) ? m_pDevice->CreateStagingImage(h, w, &m_pStaging)
                                   : m_pDevice->CreateStagingImage(w, h, &m_pStaging);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 58");
    DxRelease();
    return hr;
  }
  // The staging image is its own surface (no separate query that could fail).
  DXGI_OUTDUPL_FRAME_INFO info;
  // Unlike the polls in DxAcquireNextFrame, this first acquisition waits up to 1000 ms.
  hr = m_pDuplication->AcquireNextFrame(1000, &info);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 68");
    DxRelease();
    return hr;
  }
  // Set as soon as the frame is held, so DxRelease gives it back on every error path below.
  m_bFrameAcquired = TRUE;
  hr = DxUpdateCursorInfo(&info);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 72");
    DxRelease();
    return hr;
  }
  // Only this frame's pointer is used; its image is not copied.
  hr = DxAcquireNextFrame();
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::Initialize, deskdup on line 76");
    DxRelease();
    return hr;
  }
  // Rewrite the pixel at the region's corner with its own colour: the write counts as a desktop
  // change, so the next acquisition has a frame even when nothing on screen moves.
  platform::screen::RefreshScreenPixel(POINT{region->left, region->top});
  return S_OK;
}

HRESULT CDeskDup::DxGetDuplication(const RECT *region) {
  if (!m_pDevice) return E_UNEXPECTED;  // released after a failure
  // Device and adapter queries (sites 259, 261) cannot fail here: the device is its adapter.
  UINT found = UINT(-1);
  // Outputs are asked for by index until the enumeration reports DXGI_ERROR_NOT_FOUND; the first
  // one attached to the desktop whose rectangle holds the whole region is taken.
  for (UINT i = 0;; ++i) {
    OutputDesc desc;
    HRESULT hr = m_pDevice->EnumOutputs(i, &desc);
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    if (FAILED(hr)) {
      Report(hr, "in CDeskDup::DxGetDuplication, deskdup on line 267");
      return hr;
    }
    RECT inter;
    // Output (1920, 0, 3840, 1080) and region (2000, 100, 2640, 580): the intersection equals the
    // region, so m_rcRegion becomes (80, 100, 720, 580). A region straddling two outputs matches
    // neither and ends in E_FAIL.
    if (desc.AttachedToDesktop && IntersectRect(&inter, desc.DesktopCoordinates, *region) &&
        inter == *region) {
      // Rotation, output and region change only on a match, so after a failed search the
      // access-loss recovery can rebuild the same desktop rectangle again.
      m_nRotation = desc.Rotation;
      m_rcOutput = desc.DesktopCoordinates;
      m_rcRegion = *region;
      OffsetRect(&m_rcRegion, -m_rcOutput.left, -m_rcOutput.top);
      found = i;
      break;
    }
  }
  if (found == UINT(-1)) {
    Report(E_FAIL, "in CDeskDup::DxGetDuplication, deskdup on line 292");
    return E_FAIL;
  }
  HRESULT hr = m_pDevice->DuplicateOutput(found, &m_pDuplication);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::DxGetDuplication, deskdup on line 297");
    return hr;
  }
  return S_OK;
}

HRESULT CDeskDup::DxAcquireNextFrame() {
  // A null duplication, dropped after an access loss, is reported as an access loss, so
  // CopyFrameBuffer tries to re-create it on each call.
  if (!m_pDuplication) return DXGI_ERROR_ACCESS_LOST;
  HRESULT hr;
  if (m_bFrameAcquired) {
    // The flag is cleared before ReleaseFrame, so a failed release is not attempted again by
    // DxRelease.
    m_bFrameAcquired = FALSE;
    hr = m_pDuplication->ReleaseFrame();
    if (FAILED(hr)) return hr;
  }
  DXGI_OUTDUPL_FRAME_INFO info;
  // A zero timeout only polls and never waits for a desktop change.
  hr = m_pDuplication->AcquireNextFrame(0, &info);
  if (hr == DXGI_ERROR_WAIT_TIMEOUT) return S_OK;  // keep the last image and pointer state
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::DxAcquireNextFrame, deskdup on line 476");
    return hr;
  }
  // Only a frame actually acquired is marked held; after a timeout nothing is held until the next
  // successful poll.
  m_bFrameAcquired = TRUE;
  hr = DxUpdateCursorInfo(&info);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::DxAcquireNextFrame, deskdup on line 414");
    return hr;
  }
  // When nothing is mapped yet, as for the first frame, the copy happens even without a new image
  // so that m_pBits gets set.
  if (info.LastPresentTime == 0 && m_pBits) {
    // Only the pointer changed: the staging image already holds this desktop.
    return S_OK;
  }
  const LONG W = m_rcOutput.right - m_rcOutput.left;
  const LONG H = m_rcOutput.bottom - m_rcOutput.top;
  const RECT &r = m_rcRegion;
  Box box;
  // The box is the region in the output's unrotated surface. For ROTATE90 with W = 1080 and region
  // (0, 0, 100, 50) it is (0, 980) to (50, 1080): 50 wide and 100 high, the staging image's size.
  // ROTATE180 mirrors both axes; other values use the region as it is.
  switch (m_nRotation) {
    case ROTATION_ROTATE90: box = Box{UINT(r.top), UINT(W - r.right), 0, UINT(r.bottom), UINT(W - r.left), 1}; break;
    case ROTATION_ROTATE270: box = Box{UINT(H - r.bottom), UINT(r.left), 0, UINT(H - r.top), UINT(r.right), 1}; break;
    case ROTATION_ROTATE180: box = Box{UINT(W - r.right), UINT(H - r.bottom), 0, UINT(W - r.left), UINT(H - r.top), 1}; break;
    default: box = Box{UINT(r.left), UINT(r.top), 0, UINT(r.right), UINT(r.bottom), 1}; break;
  }
  hr = m_pDuplication->CopyFrameRegion(box, m_pStaging.get());
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::DxAcquireNextFrame, deskdup on line 417");
    return hr;
  }
  // The staging image is unmapped and mapped again after each copy, so m_pBits and m_nPitch
  // describe the newest contents; they are cleared first, so a failed Map leaves m_pBits null.
  if (m_pBits) {
    m_pBits = nullptr;
    m_nPitch = 0;
    m_pStaging->Unmap();
  }
  MappedImage mapped;
  hr = m_pStaging->Map(&mapped);
  if (FAILED(hr)) {
    Report(hr, "in CDeskDup::DxAcquireNextFrame, deskdup on line 465");
    return hr;
  }
  m_pBits = mapped.pBits;
  m_nPitch = mapped.Pitch;
  return S_OK;
}

HRESULT CDeskDup::DxUpdateCursorInfo(const DXGI_OUTDUPL_FRAME_INFO *info) {
  const auto &pp = info->PointerPosition;
  if (!pp.Visible && pp.Position.x == 0 && pp.Position.y == 0 && m_cursor.bVisible &&
      m_cursor.pShapeBuffer) {
    // No pointer update in this frame: follow the system pointer with the known shape.
    POINT pt;
    platform::screen::GetCursorPos(&pt);
    // The system pointer is in virtual-screen coordinates and marks the hot spot; subtracting
    // output, region and hot spot gives the shape's top-left corner in the region. Output at x
    // 1920, region left 100, hot spot 3, pointer at 2100: 2100 - 1920 - 100 - 3 = 77.
    m_cursor.ptPosition.x = pt.x - m_rcOutput.left - m_rcRegion.left - m_cursor.shapeInfo.HotSpot.x;
    m_cursor.ptPosition.y = pt.y - m_rcOutput.top - m_rcRegion.top - m_cursor.shapeInfo.HotSpot.y;
  } else {
    // The reported position is taken as output-relative, so only the region's offset is
    // subtracted.
    m_cursor.ptPosition.x = pp.Position.x - m_rcRegion.left;
    m_cursor.ptPosition.y = pp.Position.y - m_rcRegion.top;
    m_cursor.bVisible = pp.Visible;
    // A zero buffer size means the shape is unchanged: the stored bytes and shapeInfo stay as they
    // are.
    if (info->PointerShapeBufferSize != 0) {
      HRESULT hr = S_OK;
      const char *location = nullptr;
      // The buffer is replaced only for a larger shape; the old one is freed first, so an
      // allocation failure leaves no buffer at all.
      if (info->PointerShapeBufferSize > m_cursor.nShapeBufferSize) {
        delete[] m_cursor.pShapeBuffer;
        m_cursor.pShapeBuffer = new (std::nothrow) BYTE[info->PointerShapeBufferSize];
        if (!m_cursor.pShapeBuffer) {
          hr = E_OUTOFMEMORY;
          location = "in CDeskDup::DxUpdateCursorInfo, deskdup on line 357";
        }
      }
      if (SUCCEEDED(hr)) {
        m_cursor.nShapeBufferSize = info->PointerShapeBufferSize;
        UINT required = 0;
        hr = m_pDuplication->GetFramePointerShape(m_cursor.nShapeBufferSize, m_cursor.pShapeBuffer,
                                                  &required, &m_cursor.shapeInfo);
        if (FAILED(hr)) location = "in CDeskDup::DxUpdateCursorInfo, deskdup on line 368";
      }
      // On failure the shape is forgotten entirely; with pShapeBuffer null GetShapeView rejects
      // the record, so nothing is tested or drawn from it.
      if (FAILED(hr)) {
        Report(hr, location);
        delete[] m_cursor.pShapeBuffer;
        m_cursor.pShapeBuffer = nullptr;
        m_cursor.bHasPixels = FALSE;
        m_cursor.nShapeBufferSize = 0;
        return hr;
      }
    }
  }
  // Recomputed from the stored state after every successful update, so bHasPixels follows bVisible
  // and the current shape.
  m_cursor.bHasPixels = PointerShapeHasPixels(&m_cursor);
  return S_OK;
}

HRESULT CDeskDup::DxFitStaging() {
  const UINT w = UINT(m_rcRegion.right - m_rcRegion.left);
  const UINT h = UINT(m_rcRegion.bottom - m_rcRegion.top);
  const UINT sw = RotatedStaging(m_nRotation) ? h : w;
  const UINT sh = RotatedStaging(m_nRotation) ? w : h;
  // An image already of the needed size is kept, with its mapping and contents.
  if (m_pStaging && m_pStaging->Width() == sw && m_pStaging->Height() == sh) return S_OK;
  // The output came back with another orientation: the old image cannot hold the new box.
  std::unique_ptr<StagingImage> staging;
  HRESULT hr = m_pDevice->CreateStagingImage(sw, sh, &staging);
  MappedImage mapped;
  if (SUCCEEDED(hr)) hr = staging->Map(&mapped);
  if (FAILED(hr)) return hr;  // the old image stays mapped
  // Until the new duplication delivers a frame, the new image shows black.
  for (UINT y = 0; y < sh; ++y) std::memset(mapped.pBits + size_t(y) * mapped.Pitch, 0, size_t(sw) * 4);
  // The old image is unmapped only once the new one is mapped, so any failure above leaves
  // m_pStaging, m_pBits and m_nPitch matching each other.
  if (m_pBits) m_pStaging->Unmap();
  m_pStaging = std::move(staging);
  m_pBits = mapped.pBits;
  m_nPitch = mapped.Pitch;
  return S_OK;
}

HRESULT CDeskDup::CopyFrameBuffer(BYTE *dst) {
  HRESULT hr = DxAcquireNextFrame();
  if (hr == DXGI_ERROR_ACCESS_LOST) {
    // The lost duplication is dropped, the region is turned back into virtual-screen coordinates
    // and the outputs are searched again, which may find another output or rotation.
    m_pDuplication.reset();
    RECT desktop = m_rcRegion;
    OffsetRect(&desktop, m_rcOutput.left, m_rcOutput.top);
    if (SUCCEEDED(DxGetDuplication(&desktop))) {
      // If the staging image cannot be fitted or no frame comes, the duplication is dropped again,
      // so the next call repeats the whole recovery.
      if (FAILED(DxFitStaging()) || FAILED(DxAcquireNextFrame())) m_pDuplication.reset();
    }
    // Access loss never fails a copy, also when it came before any frame was mapped: the frame is
    // black until a duplication delivers one.
    if (!m_pBits && m_pStaging) {
      MappedImage mapped;
      if (SUCCEEDED(m_pStaging->Map(&mapped))) {
        for (UINT y = 0; y < m_pStaging->Height(); ++y)
          std::memset(mapped.pBits + size_t(y) * mapped.Pitch, 0, size_t(m_pStaging->Width()) * 4);
        m_pBits = mapped.pBits;
        m_nPitch = mapped.Pitch;
      }
    }
    hr = S_OK;
  } else if (FAILED(hr)) {
    Report(hr, "in CDeskDup::CopyFrameBuffer, deskdup on line 117");
    DxRelease();
    return hr;
  }
  // With no mapped image there is nothing to copy, for instance when every poll since Initialize
  // has timed out; this counts as a failure and releases everything.
  if (!m_pBits) {
    Report(E_FAIL, "in CDeskDup::CopyFrameBuffer, deskdup on line 118");
    DxRelease();
    return E_FAIL;
  }
  // dst holds w x h pixels of 4 bytes with no row padding, in desktop orientation.
  const int w = m_rcRegion.right - m_rcRegion.left;
  const int h = m_rcRegion.bottom - m_rcRegion.top;
  if (!m_pDuplication) {
    // Lost and not yet re-created: a black, transparent frame without the pointer.
    m_cursor.bVisible = FALSE;
    std::memset(dst, 0, size_t(w) * h * 4);
    return S_OK;
  }
  const BYTE *T = m_pBits;
  const size_t pitch = size_t(m_nPitch);
  // Each case undoes the rotation by reading the staging image transposed or mirrored. With w =
  // 100 and h = 50, destination (x, y) reads staging row 99 - x, column y for ROTATE90; row x,
  // column 49 - y for ROTATE270; row 49 - y, column 99 - x for ROTATE180.
  switch (m_nRotation) {
    case ROTATION_ROTATE90:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          CopyPixelOpaque(dst + (size_t(y) * w + x) * 4, T + size_t(w - 1 - x) * pitch + size_t(y) * 4);
      break;
    case ROTATION_ROTATE270:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          CopyPixelOpaque(dst + (size_t(y) * w + x) * 4, T + size_t(x) * pitch + size_t(h - 1 - y) * 4);
      break;
    case ROTATION_ROTATE180:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          CopyPixelOpaque(dst + (size_t(y) * w + x) * 4,
                          T + size_t(h - 1 - y) * pitch + size_t(w - 1 - x) * 4);
      break;
    default:
      // Without row padding the image is one run of w * h pixels; otherwise each row is copied
      // from its own pitch offset.
      if (pitch == size_t(w) * 4) {
        CopyOpaque(dst, T, size_t(w) * h);
      } else {
        for (int y = 0; y < h; ++y) CopyOpaque(dst + size_t(y) * w * 4, T + size_t(y) * pitch, size_t(w));
      }
      break;
  }
  return S_OK;
}

HRESULT CDeskDup::CopyCursorInfo(DESKDUP_CURSOR_INFO *dst) {
  // Visibility and the pixel flag are copied before any allocation, so they are set even when the
  // shape copy fails.
  dst->bVisible = m_cursor.bVisible;
  dst->bHasPixels = m_cursor.bHasPixels;
  // The destination's buffer only grows and its nShapeBufferSize records that capacity; the old
  // buffer is freed before allocating, so on failure dst has no buffer and size 0.
  if (m_cursor.nShapeBufferSize > dst->nShapeBufferSize) {
    delete[] dst->pShapeBuffer;
    dst->pShapeBuffer = new (std::nothrow) BYTE[m_cursor.nShapeBufferSize];
    if (!dst->pShapeBuffer) {
      dst->nShapeBufferSize = 0;
      Report(E_OUTOFMEMORY, "in CDeskDup::CopyCursorInfo, deskdup on line 953");
      return E_OUTOFMEMORY;
    }
    dst->nShapeBufferSize = m_cursor.nShapeBufferSize;
  }
  // Exactly the source's bytes: the destination may be larger than what the source holds.
  if (m_cursor.nShapeBufferSize != 0 && m_cursor.pShapeBuffer)
    std::memcpy(dst->pShapeBuffer, m_cursor.pShapeBuffer, m_cursor.nShapeBufferSize);
  dst->ptPosition = m_cursor.ptPosition;
  dst->shapeInfo = m_cursor.shapeInfo;
  return S_OK;
}

void CDeskDup::DxRelease() {
  // The frame is given back before the duplication goes, and the image unmapped before it goes.
  // Each step checks its own state, so a second call, such as the destructor's after a failed
  // Initialize, finds nothing more to do.
  if (m_bFrameAcquired) {
    if (m_pDuplication) m_pDuplication->ReleaseFrame();
    m_bFrameAcquired = FALSE;
  }
  if (m_pBits) {
    m_pBits = nullptr;
    m_nPitch = 0;
    if (m_pStaging) m_pStaging->Unmap();
  }
  m_pStaging.reset();
  m_pDuplication.reset();
  m_pDevice.reset();
  delete[] m_cursor.pShapeBuffer;
  m_cursor.pShapeBuffer = nullptr;
  m_cursor.nShapeBufferSize = 0;
}

// ---------------------------------------------------------------------------------------------
// Pointer shapes.

namespace {

// The shape's geometry, checked against its buffer so a bad record never reads past it.
struct ShapeView {
  UINT type = 0;
  int cols = 0;  // pixels per row
  int rows = 0;  // pointer rows (half the buffer rows for monochrome)
  // Bytes per row of the shape buffer.
  size_t pitch = 0;
  size_t xorOffset = 0;  // monochrome: bytes from an AND row to its XOR row
  const BYTE *bits = nullptr;
};

bool GetShapeView(const DESKDUP_CURSOR_INFO *c, ShapeView *v) {
  if (!c || !c->pShapeBuffer) return false;
  const auto &si = c->shapeInfo;
  v->type = si.Type;
  v->cols = int(si.Width);
  v->pitch = si.Pitch;
  v->bits = c->pShapeBuffer;
  // Width and height are capped at 0x7FFF so the int fields and the index arithmetic below stay in
  // range.
  if (si.Width > 0x7FFF || si.Height > 0x7FFF) return false;
  // The whole Height x Pitch block must lie inside the buffer; for a monochrome shape that covers
  // both masks.
  if (size_t(si.Height) * si.Pitch > c->nShapeBufferSize) return false;
  switch (si.Type) {
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME:
      if (si.Pitch * 8ull < si.Width) return false;
      // A 32 x 64 monochrome shape with pitch 4 gives 32 rows, with the XOR mask 128 bytes after
      // the AND mask; with an odd height the last buffer row is not used.
      v->rows = int(si.Height / 2);
      v->xorOffset = size_t(si.Height / 2) * si.Pitch;
      return true;
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR:
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR:
      if (si.Pitch < si.Width * 4ull) return false;
      v->rows = int(si.Height);
      return true;
    // Unknown shape types give no view, so nothing is tested or drawn.
    default:
      return false;
  }
}

// x / 255 for 0 <= x <= 65025, as the frame arithmetic defines it.
inline BYTE Div255(unsigned x) { return BYTE((x + (x >> 8) + 1) >> 8); }

// Applies shape pixel (i, j) to the frame pixel d.
inline void ApplyPixel(const ShapeView &v, int i, int j, BYTE *d) {
  // COLOR adds the shape colour to the frame colour scaled by 255 - A: s = 200, A = 128, d = 100
  // gives Div255(51000 + 12700) = 249. The frame's A byte is never written by any type.
  switch (v.type) {
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR: {
      const BYTE *s = v.bits + size_t(j) * v.pitch + size_t(i) * 4;
      const unsigned inv = 255u - s[3];
      for (int k = 0; k < 3; ++k) d[k] = Div255(s[k] * 255u + d[k] * inv);
      break;
    }
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR: {
      const BYTE *s = v.bits + size_t(j) * v.pitch + size_t(i) * 4;
      // A mask byte of 0 replaces B, G, R with the shape's; otherwise they are XOR-ed with it, so
      // a black shape pixel leaves the screen alone.
      if (s[3] == 0) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      } else {
        d[0] ^= s[0], d[1] ^= s[1], d[2] ^= s[2];
      }
      break;
    }
    case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME: {
      const size_t byte = size_t(j) * v.pitch + size_t(i) / 8;
      const BYTE bit = BYTE(0x80 >> (i % 8));
      // AND bit 0 blackens and XOR bit 1 then inverts: AND 0 with XOR 0 gives black, 0 with 1
      // white, 1 with 1 the inverted screen, 1 with 0 the screen unchanged.
      if (!(v.bits[byte] & bit)) d[0] = d[1] = d[2] = 0;
      if (v.bits[byte + v.xorOffset] & bit) d[0] = BYTE(~d[0]), d[1] = BYTE(~d[1]), d[2] = BYTE(~d[2]);
      break;
    }
  }
}

}  // namespace

BOOL PointerShapeHasPixels(const DESKDUP_CURSOR_INFO *cursor) {
  if (!cursor || !cursor->bVisible) return FALSE;
  ShapeView v;
  if (!GetShapeView(cursor, &v)) return FALSE;
  // Stops at the first shape pixel that would change the screen by ApplyPixel's rules: a non-zero
  // alpha, a replacing or non-black XOR pixel, or a clearing AND or inverting XOR bit.
  for (int j = 0; j < v.rows; ++j) {
    for (int i = 0; i < v.cols; ++i) {
      switch (v.type) {
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR:
          if (v.bits[size_t(j) * v.pitch + size_t(i) * 4 + 3] != 0) return TRUE;
          break;
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR: {
          const BYTE *s = v.bits + size_t(j) * v.pitch + size_t(i) * 4;
          if (s[3] == 0 || s[0] || s[1] || s[2]) return TRUE;
          break;
        }
        case DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME: {
          const size_t byte = size_t(j) * v.pitch + size_t(i) / 8;
          const BYTE bit = BYTE(0x80 >> (i % 8));
          if (!(v.bits[byte] & bit) || (v.bits[byte + v.xorOffset] & bit)) return TRUE;
          break;
        }
      }
    }
  }
  return FALSE;
}

void DrawPointerShape(BYTE *frame, int width, int height, const DESKDUP_CURSOR_INFO *cursor) {
  ShapeView v;
  if (!frame || width <= 0 || height <= 0 || !GetShapeView(cursor, &v)) return;
  const long long X = cursor->ptPosition.x, Y = cursor->ptPosition.y;
  // [i0, i1) and [j0, j1) clip the shape to the frame, in long long so extreme positions cannot
  // overflow int. X = -5, width 1920, 32 columns: i0 = 5, i1 = 32; a shape wholly off the frame
  // gets an empty range and draws nothing.
  const int i0 = int(std::max<long long>(0, -X)), i1 = int(std::min<long long>(v.cols, width - X));
  const int j0 = int(std::max<long long>(0, -Y)), j1 = int(std::min<long long>(v.rows, height - Y));
  for (int j = j0; j < j1; ++j) {
    BYTE *row = frame + size_t(Y + j) * width * 4;
    for (int i = i0; i < i1; ++i) ApplyPixel(v, i, j, row + size_t(X + i) * 4);
  }
}

void DrawPointerShapeScaled(BYTE *frame, int width, int height, const DESKDUP_CURSOR_INFO *cursor,
                            int scale) {
  ShapeView v;
  // A scale below 1 draws nothing; scale 1 draws exactly what DrawPointerShape draws.
  if (scale < 1 || !frame || width <= 0 || height <= 0 || !GetShapeView(cursor, &v)) return;
  const long long s = scale;
  // Moving the corner by HotSpot * (s - 1) keeps the hot spot on the same frame pixel: X = 100,
  // hot spot 4, s = 3 gives X0 = 92, and 92 + 4 * 3 = 104 = 100 + 4.
  const long long X0 = cursor->ptPosition.x - (long long)cursor->shapeInfo.HotSpot.x * (s - 1);
  const long long Y0 = cursor->ptPosition.y - (long long)cursor->shapeInfo.HotSpot.y * (s - 1);
  // A monochrome pointer is Height / 2 rows: enlarge exactly those, never the XOR mask's rows.
  const long long cols = v.cols * s, rows = v.rows * s;
  const long long x0 = std::max<long long>(X0, 0), x1 = std::min<long long>(width, X0 + cols);
  const long long y0 = std::max<long long>(Y0, 0), y1 = std::min<long long>(height, Y0 + rows);
  for (long long y = y0; y < y1; ++y) {
    BYTE *row = frame + size_t(y) * width * 4;
    // Each frame pixel takes shape pixel ((x - X0) / s, (y - Y0) / s), so every shape pixel covers
    // an s x s block, clipped like the 1:1 case.
    const int j = int((y - Y0) / s);
    for (long long x = x0; x < x1; ++x) ApplyPixel(v, int((x - X0) / s), j, row + size_t(x) * 4);
  }
}
