#pragma once
// Scripted capture device for tests: outputs with images in their native orientation (any
// rotation), frames, time-outs, access loss and pointer shapes of every type, and failures of each
// step. A test keeps the shared state, installs MakeFakeDeviceFactory(state) with
// SetDeviceFactoryForTest, and may change the state between calls (under `mutex`).
#include "platform/capture/duplication.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::capture {

struct FakeOutput {
  OutputDesc desc;
  // Native image, B, G, R, A words, rows top-down without gaps: the desktop size, with width and
  // height swapped for ROTATION_ROTATE90 and ROTATION_ROTATE270.
  std::vector<uint32_t> image;
  UINT NativeWidth() const;
  UINT NativeHeight() const;
  // An upright output attached to the desktop at `rc`, filled with one B, G, R, A word.
  static FakeOutput Solid(RECT rc, uint32_t pixel);
};

struct FakePointerShape {
  PointerShapeInfo info;
  std::vector<BYTE> bytes;
};

// One result of AcquireNextFrame.
struct FakeStep {
  enum Kind { Frame, Timeout, AccessLost, Fail } kind = Frame;
  HRESULT hr = E_FAIL;                         // Fail: the result
  std::optional<std::vector<uint32_t>> image;  // Frame: new native image of the output
  bool pointerUpdate = false;                  // Frame: carries a pointer position
  PointerPositionInfo pointer;
  std::optional<FakePointerShape> shape;       // Frame: carries a new shape
  HRESULT shapeHr = S_OK;                      // Frame: result of GetFramePointerShape
};

struct FakeCaptureState {
  std::mutex mutex;  // guards every member; hold it while changing the script during a capture
  std::vector<FakeOutput> outputs;
  // Steps taken by AcquireNextFrame in order. With none left, every acquisition delivers a frame
  // of the output's current image (a desktop that keeps changing).
  std::deque<FakeStep> steps;
  HRESULT createDeviceHr[3] = {S_OK, S_OK, S_OK};  // Hardware, Warp, Reference
  HRESULT enumOutputsHr = S_OK;  // returned by EnumOutputs for an existing output
  HRESULT duplicateHr = S_OK;
  HRESULT stagingHr = S_OK;
  HRESULT copyHr = S_OK;

  // Observations.
  std::vector<DriverType> deviceAttempts;
  int duplicationsMade = 0;
  std::vector<std::pair<UINT, UINT>> stagingSizes;  // width, height of every staging image made
  int liveDevices = 0, liveDuplications = 0, liveStaging = 0, framesHeld = 0;
};

DeviceFactory MakeFakeDeviceFactory(std::shared_ptr<FakeCaptureState> state);

}  // namespace platform::capture
