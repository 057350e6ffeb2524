/*
 * Scripted fake of the capture device, for tests. Every device, duplication and staging image
 * shares one FakeCaptureState. Acquisitions pop its steps in order, its HRESULT members inject
 * failures, and its counters record what was made and what still lives. A duplication copies its
 * output's image on each delivered frame, so script changes while a frame is held do not alter
 * what CopyFrameRegion reads.
 */
#include "platform/capture/fakecapture.h"

#include <cstring>

namespace platform::capture {

FakeOutput FakeOutput::Solid(RECT rc, uint32_t pixel) {
  FakeOutput o;
  o.desc.DesktopCoordinates = rc;
  o.desc.AttachedToDesktop = TRUE;
  o.desc.Rotation = ROTATION_IDENTITY;
  // One word per desktop pixel: a 1920x1080 rectangle gives 2,073,600 words.
  o.image.assign(std::size_t(rc.Width()) * rc.Height(), pixel);
  return o;
}

UINT FakeOutput::NativeWidth() const {
  // A quarter turn swaps the desktop's width and height, so a 1920x1080 output rotated by 90 is
  // 1080 wide natively.
  const bool swap = desc.Rotation == ROTATION_ROTATE90 || desc.Rotation == ROTATION_ROTATE270;
  return UINT(swap ? desc.DesktopCoordinates.Height() : desc.DesktopCoordinates.Width());
}
UINT FakeOutput::NativeHeight() const {
  const bool swap = desc.Rotation == ROTATION_ROTATE90 || desc.Rotation == ROTATION_ROTATE270;
  return UINT(swap ? desc.DesktopCoordinates.Width() : desc.DesktopCoordinates.Height());
}

namespace {

using State = std::shared_ptr<FakeCaptureState>;

class FakeStaging final : public StagingImage {
 public:
  // Four bytes per pixel with no row padding, which matches the pitch of width * 4 that Map
  // reports.
  FakeStaging(State s, UINT w, UINT h) : m_state(std::move(s)), m_w(w), m_h(h), m_bits(size_t(w) * h * 4) {
    std::lock_guard lock(m_state->mutex);
    ++m_state->liveStaging;
  }
  ~FakeStaging() override {
    std::lock_guard lock(m_state->mutex);
    --m_state->liveStaging;
  }
  UINT Width() const override { return m_w; }
  UINT Height() const override { return m_h; }
  HRESULT Map(MappedImage *m) override {
    m->pBits = m_bits.data();
    m->Pitch = int(m_w * 4);
    return S_OK;
  }
  void Unmap() override {}
  State m_state;
  UINT m_w, m_h;
  std::vector<BYTE> m_bits;
};

class FakeDuplication final : public Duplication {
 public:
  FakeDuplication(State s, UINT output) : m_state(std::move(s)), m_output(output) {}
  ~FakeDuplication() override {
    std::lock_guard lock(m_state->mutex);
    --m_state->liveDuplications;
    // Undoes the counts that DuplicateOutput and AcquireNextFrame raised, including a frame that
    // is still held.
    if (m_held) --m_state->framesHeld;
  }
  HRESULT AcquireNextFrame(UINT, FrameInfo *info) override {
    std::lock_guard lock(m_state->mutex);
    // The held check comes first, so a second acquisition fails as an invalid call even on a lost
    // duplication. Neither check consumes a step.
    if (m_held) return DXGI_ERROR_INVALID_CALL;
    if (m_lost || m_output >= m_state->outputs.size()) return DXGI_ERROR_ACCESS_LOST;
    FakeStep step;
    if (!m_state->steps.empty()) {
      step = std::move(m_state->steps.front());
      m_state->steps.pop_front();
    }
    // A default step, used when the script is empty, is a Frame with no new image. The time-out
    // argument is never waited on.
    switch (step.kind) {
      case FakeStep::Timeout: return DXGI_ERROR_WAIT_TIMEOUT;
      // Access loss sticks, so every later acquisition returns it too.
      case FakeStep::AccessLost: m_lost = true; return DXGI_ERROR_ACCESS_LOST;
      case FakeStep::Fail: return step.hr;
      case FakeStep::Frame: break;
    }
    FakeOutput &out = m_state->outputs[m_output];
    // A new image replaces the output's image for all later frames and duplications, and is then
    // copied for this frame.
    if (step.image) out.image = std::move(*step.image);
    m_image = out.image;
    m_nativeWidth = out.NativeWidth();
    *info = FrameInfo{};
    info->LastPresentTime = 1;
    info->AccumulatedFrames = 1;
    if (step.pointerUpdate) {
      info->LastMouseUpdateTime = 1;
      info->PointerPosition = step.pointer;
    }
    m_shape = std::move(step.shape);
    m_shapeHr = step.shapeHr;
    if (m_shape) info->PointerShapeBufferSize = UINT(m_shape->bytes.size());
    m_held = true;
    ++m_state->framesHeld;
    return S_OK;
  }
  HRESULT GetFramePointerShape(UINT size, void *buf, UINT *required, PointerShapeInfo *info) override {
    if (!m_held || !m_shape) return DXGI_ERROR_INVALID_CALL;
    // The scripted shape failure is returned before `required` is filled.
    if (FAILED(m_shapeHr)) return m_shapeHr;
    const UINT need = UINT(m_shape->bytes.size());
    if (required) *required = need;
    if (size < need) return DXGI_ERROR_MORE_DATA;
    std::memcpy(buf, m_shape->bytes.data(), need);
    *info = m_shape->info;
    return S_OK;
  }
  HRESULT CopyFrameRegion(const Box &box, StagingImage *dstImage) override {
    {
      std::lock_guard lock(m_state->mutex);
      // Tested before the held check, so an injected copy failure wins over every other error.
      if (FAILED(m_state->copyHr)) return m_state->copyHr;
    }
    if (!m_held) return DXGI_ERROR_INVALID_CALL;
    auto *dst = dynamic_cast<FakeStaging *>(dstImage);
    if (!dst) return E_INVALIDARG;
    // Derived from the frame's copy of the image: an 800-word image 40 wide has 20 rows.
    const UINT nativeHeight = m_nativeWidth ? UINT(m_image.size() / m_nativeWidth) : 0;
    const UINT w = box.right - box.left, h = box.bottom - box.top;
    // Box edges are compared before w and h are used, because both are unsigned and an inverted
    // box would wrap them to huge values.
    if (box.right < box.left || box.bottom < box.top || box.right > m_nativeWidth ||
        box.bottom > nativeHeight || w > dst->m_w || h > dst->m_h)
      return E_INVALIDARG;
    for (UINT y = 0; y < h; ++y)
      std::memcpy(dst->m_bits.data() + size_t(y) * dst->m_w * 4,
                  m_image.data() + size_t(box.top + y) * m_nativeWidth + box.left, size_t(w) * 4);
    return S_OK;
  }
  HRESULT ReleaseFrame() override {
    std::lock_guard lock(m_state->mutex);
    if (!m_held) return DXGI_ERROR_INVALID_CALL;
    m_held = false;
    --m_state->framesHeld;
    return S_OK;
  }

 private:
  State m_state;
  UINT m_output;
  bool m_held = false, m_lost = false;
  std::vector<uint32_t> m_image;
  UINT m_nativeWidth = 0;
  std::optional<FakePointerShape> m_shape;
  HRESULT m_shapeHr = S_OK;
};

class FakeDevice final : public Device {
 public:
  explicit FakeDevice(State s) : m_state(std::move(s)) { ++m_state->liveDevices; }
  ~FakeDevice() override {
    std::lock_guard lock(m_state->mutex);
    --m_state->liveDevices;
  }
  HRESULT EnumOutputs(UINT index, OutputDesc *desc) override {
    std::lock_guard lock(m_state->mutex);
    if (index >= m_state->outputs.size()) return DXGI_ERROR_NOT_FOUND;
    if (FAILED(m_state->enumOutputsHr)) return m_state->enumOutputsHr;
    *desc = m_state->outputs[index].desc;
    return S_OK;
  }
  HRESULT DuplicateOutput(UINT index, std::unique_ptr<Duplication> *out) override {
    std::lock_guard lock(m_state->mutex);
    // The injected failure comes before the index check here. In EnumOutputs it is the other way
    // round, and an index past the end returns not-found first.
    if (FAILED(m_state->duplicateHr)) return m_state->duplicateHr;
    if (index >= m_state->outputs.size()) return DXGI_ERROR_NOT_FOUND;
    ++m_state->duplicationsMade;
    ++m_state->liveDuplications;
    out->reset(new FakeDuplication(m_state, index));
    return S_OK;
  }
  HRESULT CreateStagingImage(UINT w, UINT h, std::unique_ptr<StagingImage> *out) override {
    {
      std::lock_guard lock(m_state->mutex);
      if (FAILED(m_state->stagingHr)) return m_state->stagingHr;
      m_state->stagingSizes.emplace_back(w, h);
    }
    out->reset(new FakeStaging(m_state, w, h));
    return S_OK;
  }

 private:
  State m_state;
};

}  // namespace

DeviceFactory MakeFakeDeviceFactory(std::shared_ptr<FakeCaptureState> state) {
  return [state](DriverType type, std::unique_ptr<Device> *out) -> HRESULT {
    std::lock_guard lock(state->mutex);
    // Every attempt is recorded, failed ones included. createDeviceHr is indexed in DriverType
    // order: Hardware, Warp, Reference.
    state->deviceAttempts.push_back(type);
    const HRESULT hr = state->createDeviceHr[int(type)];
    if (FAILED(hr)) return hr;
    out->reset(new FakeDevice(state));
    return S_OK;
  };
}

}  // namespace platform::capture
