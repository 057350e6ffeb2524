#pragma once
// Desktop duplication stand-in: a capture device that lists the outputs (monitors), duplicates one
// output, acquires its frames with a time-out, copies a box of the acquired frame into a CPU-readable
// staging image and reports the pointer (position, visibility, shape) separately from the image.
//
// Results follow the duplication contract the engine relies on:
//  - the first AcquireNextFrame of a new duplication always delivers a frame;
//  - DXGI_ERROR_WAIT_TIMEOUT when nothing changed within the time-out;
//  - DXGI_ERROR_ACCESS_LOST once the screen configuration changed; the duplication stays lost and
//    a new one has to be made;
//  - a pointer shape is reported (PointerShapeBufferSize != 0) only when it changed.
//
// Objects are used by one thread at a time. A duplication and a staging image must be released
// before the device that made them.
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::capture {

// Output rotation (the image of a rotated output comes in the panel's native orientation).
enum : UINT {
  ROTATION_UNSPECIFIED = 0,
  ROTATION_IDENTITY = 1,
  ROTATION_ROTATE90 = 2,
  ROTATION_ROTATE180 = 3,
  ROTATION_ROTATE270 = 4,
};

// Pointer shape types.
enum : UINT {
  POINTER_SHAPE_TYPE_MONOCHROME = 1,    // AND mask rows, then XOR mask rows, 1 bit per pixel
  POINTER_SHAPE_TYPE_COLOR = 2,         // B, G, R, A premultiplied
  POINTER_SHAPE_TYPE_MASKED_COLOR = 4,  // B, G, R, M (M = 0 replace, M != 0 XOR)
};

struct PointerShapeInfo {
  UINT Type = 0;
  UINT Width = 0;   // pixels
  UINT Height = 0;  // rows in the buffer (twice the pointer height for monochrome)
  UINT Pitch = 0;   // bytes per row
  POINT HotSpot;
};

struct PointerPositionInfo {
  POINT Position;    // top-left corner of the shape, relative to the output's top-left corner
  BOOL Visible = 0;  // the pointer is on this output and shown
};

struct FrameInfo {
  LONGLONG LastPresentTime = 0;      // 100 ns; 0 when only the pointer changed
  LONGLONG LastMouseUpdateTime = 0;  // 100 ns; 0 when the frame carries no pointer update
  UINT AccumulatedFrames = 0;
  PointerPositionInfo PointerPosition;  // (0, 0) invisible when there is no pointer update
  UINT PointerShapeBufferSize = 0;   // bytes of a new shape; 0 when the shape did not change
};

struct OutputDesc {
  std::string DeviceName;
  RECT DesktopCoordinates;  // virtual-screen coordinates of the output
  BOOL AttachedToDesktop = 0;
  UINT Rotation = ROTATION_UNSPECIFIED;
};

// A box in the duplicated image (native orientation), right and bottom exclusive.
struct Box {
  UINT left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};

struct MappedImage {
  int Pitch = 0;          // bytes per row
  BYTE *pBits = nullptr;  // B, G, R, X rows; the fourth byte is undefined (the desktop is opaque)
};

// CPU-readable image that receives boxes of duplicated frames.
class StagingImage {
 public:
  virtual ~StagingImage() = default;
  virtual UINT Width() const = 0;
  virtual UINT Height() const = 0;
  // Gives the image's rows for reading until Unmap.
  virtual HRESULT Map(MappedImage *mapped) = 0;
  virtual void Unmap() = 0;
};

class Duplication {
 public:
  virtual ~Duplication() = default;
  // Waits up to timeoutMs for a new frame (a changed desktop or pointer). On success the frame is
  // held until ReleaseFrame; calling it again while a frame is held fails with
  // DXGI_ERROR_INVALID_CALL.
  virtual HRESULT AcquireNextFrame(UINT timeoutMs, FrameInfo *info) = 0;
  // The shape of the held frame: fills up to bufferSize bytes; `required` receives the full size;
  // DXGI_ERROR_MORE_DATA when the buffer is too small.
  virtual HRESULT GetFramePointerShape(UINT bufferSize, void *buffer, UINT *required,
                                       PointerShapeInfo *info) = 0;
  // Copies `box` of the held frame to (0, 0) of `dst` (stands in for mapping the frame's texture
  // and copying a subresource region). The box must fit the output's native image and `dst`.
  virtual HRESULT CopyFrameRegion(const Box &box, StagingImage *dst) = 0;
  virtual HRESULT ReleaseFrame() = 0;
};

// The capture device with its adapter's outputs.
class Device {
 public:
  virtual ~Device() = default;
  // Output i; DXGI_ERROR_NOT_FOUND past the last one.
  virtual HRESULT EnumOutputs(UINT index, OutputDesc *desc) = 0;
  virtual HRESULT DuplicateOutput(UINT index, std::unique_ptr<Duplication> *out) = 0;
  // A staging image of width x height pixels, B8G8R8A8.
  virtual HRESULT CreateStagingImage(UINT width, UINT height, std::unique_ptr<StagingImage> *out) = 0;
};

enum class DriverType { Hardware, Warp, Reference };

// Creates a device. The X11 device (every driver type is the same one) needs a display with
// MIT-SHM; without one it fails with DXGI_ERROR_UNSUPPORTED.
HRESULT CreateDevice(DriverType type, std::unique_ptr<Device> *out);

// Tests: makes CreateDevice use `factory` (a fake backend); an empty function returns to X11.
using DeviceFactory = std::function<HRESULT(DriverType, std::unique_ptr<Device> *)>;
void SetDeviceFactoryForTest(DeviceFactory factory);

// The X11 device without any test factory; `useDamage` false makes every acquisition deliver a
// frame (for measurements).
HRESULT CreateX11Device(std::unique_ptr<Device> *out, bool useDamage = true);

}  // namespace platform::capture
