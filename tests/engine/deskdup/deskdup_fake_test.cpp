// CDeskDup on the scripted capture device: rotations, time-outs, access loss and recovery, pointer
// updates, and the report of every failing step.
#include "engine/deskdup.h"
#include "platform/capture/fakecapture.h"
#include "platform/screen/screen.h"
#include "support/errortext.h"
#include "util/errorholder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::capture;

using vorlix::test::FirstLocation;

namespace {


// A desktop pixel that says where it is: no two pixels of a test output are equal.
uint32_t DesktopPixel(int x, int y) { return 0xFF000000u | (uint32_t(x & 0xFFF) << 12) | uint32_t(y & 0xFFF); }

// The native image of an output whose desktop is W x H: the inverse of the rotation the
// duplication undoes.
std::vector<uint32_t> NativeImage(int W, int H, UINT rotation, int salt = 0) {
  // The native image holds W*H pixels whatever the rotation; only the index order changes, so a 90
  // or 270 degree image is read as H wide and W high.
  std::vector<uint32_t> n(size_t(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      // A nonzero salt flips the same bits in every pixel, so a salted image differs from the
      // unsalted one everywhere, and a stale frame cannot pass for a new one.
      const uint32_t p = DesktopPixel(X, Y) ^ uint32_t(salt);
      switch (rotation) {
        // Desktop pixel (X, Y) goes to native row W-1-X, column Y, with a row stride of H. For
        // W=64 and H=48, desktop (0, 0) lands at row 63, column 0, which is index 63*48.
        case ROTATION_ROTATE90: n[size_t(W - 1 - X) * H + Y] = p; break;        // H wide, W high
        // Desktop pixel (X, Y) goes to native row X, column H-1-Y, again with a row stride of H,
        // so (0, 0) on a 64 x 48 desktop lands at index 47.
        case ROTATION_ROTATE270: n[size_t(X) * H + (H - 1 - Y)] = p; break;     // H wide, W high
        // Both axes are flipped and the stride stays W, so the last desktop pixel becomes native
        // index 0.
        case ROTATION_ROTATE180: n[size_t(H - 1 - Y) * W + (W - 1 - X)] = p; break;
        // The default covers both ROTATION_IDENTITY and ROTATION_UNSPECIFIED; the pixels keep
        // desktop order.
        default: n[size_t(Y) * W + X] = p; break;
      }
    }
  return n;
}



// Each test gets a fresh scripted capture state, the fake device factory built on it, and a fake
// screen whose cursor is at the origin; TearDown removes both overrides.
class DeskDupFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state is shared with the factory, so the test can script steps and failure codes and can
    // read the counters the fake devices keep.
    state = std::make_shared<FakeCaptureState>();
    SetDeviceFactoryForTest(MakeFakeDeviceFactory(state));
    // A defined cursor position gives the pointer fallback, used on frames without a pointer
    // update, a known value.
    platform::screen::FakeScreen screen;
    screen.cursor = POINT{0, 0};
    platform::screen::SetFakeScreenForTest(screen);
  }
  void TearDown() override {
    SetDeviceFactoryForTest(nullptr);
    platform::screen::SetFakeScreenForTest(std::nullopt);
  }
  // One output at `rc` (desktop coordinates).
  void AddOutput(RECT rc, UINT rotation = ROTATION_IDENTITY, int salt = 0) {
    FakeOutput o;
    o.desc.DesktopCoordinates = rc;
    o.desc.AttachedToDesktop = TRUE;
    o.desc.Rotation = rotation;
    // The image is stored in native orientation, built from the desktop size of rc, so the capture
    // must undo the rotation to get DesktopPixel order back.
    o.image = NativeImage(rc.Width(), rc.Height(), rotation, salt);
    state->outputs.push_back(o);
  }
  // What the region should look like on output `o` (desktop pixels relative to that output).
  std::vector<BYTE> Expected(const RECT &region, const RECT &output, int salt = 0) {
    std::vector<BYTE> e;
    for (int y = region.top; y < region.bottom; ++y)
      for (int x = region.left; x < region.right; ++x) {
        const uint32_t p = DesktopPixel(x - output.left, y - output.top) ^ uint32_t(salt);
        const BYTE *b = reinterpret_cast<const BYTE *>(&p);
        e.insert(e.end(), b, b + 4);
      }
    return e;
  }
  void ExpectAllReleased() {
    // The counters are read under the state's own mutex, the same lock the tests take when they
    // change outputs; all four at zero means every device, duplication, staging image and held
    // frame was given back.
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->liveDevices, 0);
    EXPECT_EQ(state->liveDuplications, 0);
    EXPECT_EQ(state->liveStaging, 0);
    EXPECT_EQ(state->framesHeld, 0);
  }
  // A default step is a plain frame with no pointer update.
  static FakeStep Frame() { return FakeStep{}; }
  // The HRESULT defaults to E_FAIL; it matters for steps of kind Fail.
  static FakeStep Kind(FakeStep::Kind k, HRESULT hr = E_FAIL) {
    FakeStep s;
    s.kind = k;
    s.hr = hr;
    return s;
  }

  std::shared_ptr<FakeCaptureState> state;
  CErrorHolder errors;
};

}  // namespace

TEST_F(DeskDupFakeTest, EveryRotationGivesTheUprightRegion) {
  const RECT output{100, 50, 100 + 64, 50 + 48};
  // Keeping the region off every edge means any wrong offset, flip or transposition changes some
  // pixel.
  const RECT region{110, 61, 150, 90};  // 40 x 29, off every edge
  for (UINT rotation : {ROTATION_UNSPECIFIED, ROTATION_IDENTITY, ROTATION_ROTATE90, ROTATION_ROTATE180,
                        ROTATION_ROTATE270}) {
    SCOPED_TRACE(rotation);
    state->outputs.clear();
    state->stagingSizes.clear();
    AddOutput(output, rotation);
    CDeskDup dd;
    dd.m_pErrors = &errors;
    ASSERT_EQ(dd.Initialize(&region), S_OK) << FirstLocation(errors);
    const bool swapped = rotation == ROTATION_ROTATE90 || rotation == ROTATION_ROTATE270;
    ASSERT_EQ(state->stagingSizes.size(), 1u);
    // For 90 and 270 degrees the staging image holds the region transposed, 29 wide and 40 high;
    // otherwise it is 40 x 29.
    EXPECT_EQ(state->stagingSizes[0], swapped ? std::make_pair(29u, 40u) : std::make_pair(40u, 29u));
    // The 0xAB fill means any byte the copy leaves untouched fails the comparison.
    std::vector<BYTE> frame(40 * 29 * 4, 0xAB);
    ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
    EXPECT_TRUE(frame == Expected(region, output));
  }
  // None of the five rotations may leave a report.
  EXPECT_EQ(FirstLocation(errors), "");
}

TEST_F(DeskDupFakeTest, TimeOutsKeepTheLastImageAndAcquisitionsNeverWait) {
  const RECT output{0, 0, 32, 32}, region{4, 4, 20, 12};
  AddOutput(output);
  // Initialize takes two steps (its first frame and one acquisition); then one per copy.
  FakeStep changed = Frame();
  changed.image = NativeImage(32, 32, ROTATION_IDENTITY, 0x5A5A);
  // Initialize uses the two plain frames; the first copy gets the salted image; the two time-outs
  // and the unscripted fourth acquisition must each keep that salted image.
  state->steps = {Frame(), Frame(), changed, Kind(FakeStep::Timeout), Kind(FakeStep::Timeout)};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  std::vector<BYTE> frame(16 * 8 * 4);
  for (int i = 0; i < 4; ++i) {  // the changed frame, two scripted time-outs, the idle time-out
    ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
    EXPECT_TRUE(frame == Expected(region, output, 0x5A5A)) << i;
  }
  EXPECT_EQ(FirstLocation(errors), "");
}

TEST_F(DeskDupFakeTest, AccessLossGivesBlackFramesUntilTheDuplicationComesBack) {
  const RECT output{0, 0, 32, 32}, region{8, 8, 24, 16};
  AddOutput(output);
  // Initialize takes this step as its first frame, so the cursor is visible before the loss.
  FakeStep withPointer = Frame();
  withPointer.pointerUpdate = true;
  withPointer.pointer.Visible = TRUE;
  withPointer.pointer.Position = POINT{10, 10};
  // A 1 x 1 colour shape with a pitch of 4 and one opaque pixel.
  withPointer.shape = FakePointerShape{{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 1, 1, 4, {0, 0}}, {1, 2, 3, 255}};
  state->steps = {withPointer, Frame(), Kind(FakeStep::AccessLost)};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  ASSERT_TRUE(dd.m_cursor.bVisible);
  state->duplicateHr = E_ACCESSDENIED;  // the desktop cannot be duplicated for now
  std::vector<BYTE> frame(16 * 8 * 4, 0x77);
  const std::vector<BYTE> black(frame.size(), 0);
  // During the loss each copy writes an all-zero frame, alpha included, over the 0x77 fill and
  // reports the pointer as hidden.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
    EXPECT_TRUE(frame == black);
    EXPECT_FALSE(dd.m_cursor.bVisible);
  }
  // The loss itself is the first report; the failed re-creations come after it.
  EXPECT_EQ(FirstLocation(errors), "in CDeskDup::DxAcquireNextFrame, deskdup on line 476");
  // Once duplication succeeds again, the next copy re-creates it and returns the desktop; one live
  // duplication shows the lost one was released.
  state->duplicateHr = S_OK;
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  EXPECT_TRUE(frame == Expected(region, output));
  EXPECT_EQ(state->liveDuplications, 1);
}

TEST_F(DeskDupFakeTest, AccessLossBeforeTheFirstImageGivesBlackFramesNotAFailure) {
  const RECT output{0, 0, 32, 32}, region{0, 0, 8, 8};
  AddOutput(output);
  // The set-up's second acquisition times out, so nothing is mapped when the loss comes; the
  // re-created duplication times out too.
  state->steps = {Frame(), Kind(FakeStep::Timeout), Kind(FakeStep::AccessLost), Kind(FakeStep::Timeout)};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  std::vector<BYTE> frame(8 * 8 * 4, 0x55);
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  // Only the first three bytes of each pixel are checked, as the following comment explains.
  for (size_t i = 0; i < frame.size(); ++i)
    if (i % 4 != 3) {
      ASSERT_EQ(frame[i], 0) << i;
    }  // black (the fourth byte is the copy's alpha)
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);  // the desktop arrives
  EXPECT_TRUE(frame == Expected(region, output));
}

TEST_F(DeskDupFakeTest, RecoveryOnARotatedOutputMakesANewStagingImage) {
  // A 40 x 30 output turned by 90 degrees makes the native image 30 wide and 40 high, while the 30
  // x 10 region stays in desktop coordinates.
  const RECT output{0, 0, 40, 30}, region{5, 3, 35, 13};  // 30 x 10
  AddOutput(output);
  state->steps = {Frame(), Frame(), Kind(FakeStep::AccessLost)};
  CDeskDup dd;
  dd.m_pErrors = &errors;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  {
    // The monitor comes back turned by 90 degrees, same desktop rectangle.
    std::lock_guard lock(state->mutex);
    // The output changes under the state's mutex, the lock ExpectAllReleased also takes.
    state->outputs[0].desc.Rotation = ROTATION_ROTATE90;
    state->outputs[0].image = NativeImage(40, 30, ROTATION_ROTATE90, 0x1234);
  }
  std::vector<BYTE> frame(30 * 10 * 4);
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  EXPECT_TRUE(frame == Expected(region, output, 0x1234));
  ASSERT_EQ(state->stagingSizes.size(), 2u);
  // The recovered staging image is the region transposed, 10 wide and 30 high; a single live
  // staging image shows the old one was released.
  EXPECT_EQ(state->stagingSizes[1], std::make_pair(10u, 30u));
  EXPECT_EQ(state->liveStaging, 1);
}

TEST_F(DeskDupFakeTest, EachFailingStepReportsItsSiteAndReleasesEverything) {
  const RECT region{10, 10, 20, 20};
  // Each case puts one failure into a fresh state, then names the HRESULT Initialize must return
  // and the first site the holder must record.
  struct Case {
    const char *name;
    std::function<void(FakeCaptureState &)> script;
    RECT region;
    HRESULT want;
    const char *location;
  } cases[] = {
      {"no device of any driver type",
       [](FakeCaptureState &s) { s.createDeviceHr[0] = s.createDeviceHr[1] = E_FAIL, s.createDeviceHr[2] = DXGI_ERROR_UNSUPPORTED; },
       region, DXGI_ERROR_UNSUPPORTED, "in CDeskDup::Initialize, deskdup on line 31"},
      {"output description", [](FakeCaptureState &s) { s.enumOutputsHr = E_UNEXPECTED; }, region, E_UNEXPECTED,
       "in CDeskDup::DxGetDuplication, deskdup on line 267"},
      {"region across two outputs", [](FakeCaptureState &) {}, RECT{90, 10, 110, 20}, E_FAIL,
       "in CDeskDup::DxGetDuplication, deskdup on line 292"},
      {"region off every output", [](FakeCaptureState &) {}, RECT{500, 10, 510, 20}, E_FAIL,
       "in CDeskDup::DxGetDuplication, deskdup on line 292"},
      {"empty region", [](FakeCaptureState &) {}, RECT{50, 10, 50, 20}, E_FAIL,
       "in CDeskDup::DxGetDuplication, deskdup on line 292"},
      {"inverted region", [](FakeCaptureState &) {}, RECT{60, 20, 50, 10}, E_FAIL,
       "in CDeskDup::DxGetDuplication, deskdup on line 292"},
      {"duplicate output", [](FakeCaptureState &s) { s.duplicateHr = E_ACCESSDENIED; }, region, E_ACCESSDENIED,
       "in CDeskDup::DxGetDuplication, deskdup on line 297"},
      {"staging image", [](FakeCaptureState &s) { s.stagingHr = E_OUTOFMEMORY; }, region, E_OUTOFMEMORY,
       "in CDeskDup::Initialize, deskdup on line 58"},
      {"first frame time-out",
       [](FakeCaptureState &s) { s.steps = {Kind(FakeStep::Timeout)}; }, region, DXGI_ERROR_WAIT_TIMEOUT,
       "in CDeskDup::Initialize, deskdup on line 68"},
      {"first frame's shape",
       [](FakeCaptureState &s) {
         FakeStep f = Frame();
         f.pointerUpdate = true;
         // A shape of type 2 whose fetch fails with E_INVALIDARG, given on Initialize's first
         // frame.
         f.shape = FakePointerShape{{2, 1, 1, 4, {}}, {0, 0, 0, 0}};
         f.shapeHr = E_INVALIDARG;
         s.steps = {f};
       },
       region, E_INVALIDARG, "in CDeskDup::DxUpdateCursorInfo, deskdup on line 368"},
      {"second acquisition", [](FakeCaptureState &s) { s.steps = {Frame(), Kind(FakeStep::Fail, DXGI_ERROR_DEVICE_REMOVED)}; },
       region, DXGI_ERROR_DEVICE_REMOVED, "in CDeskDup::DxAcquireNextFrame, deskdup on line 476"},
      {"frame copy", [](FakeCaptureState &s) { s.copyHr = E_FAIL; s.steps = {Frame(), Frame()}; }, region, E_FAIL,
       "in CDeskDup::DxAcquireNextFrame, deskdup on line 417"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again for each case, replacing the state and factory with fresh ones, so the
    // counters and scripts of one case never reach the next.
    SetUp();
    // The two outputs touch at x = 100, so the region {90, 10, 110, 20} straddles both.
    AddOutput(RECT{0, 0, 100, 100});
    AddOutput(RECT{100, 0, 200, 100});
    c.script(*state);
    CErrorHolder holder;
    CDeskDup dd;
    dd.m_pErrors = &holder;
    EXPECT_EQ(dd.Initialize(&c.region), c.want);
    EXPECT_EQ(FirstLocation(holder), c.location);
    // Whatever step failed, every counted resource is back to zero and the cursor's shape buffer
    // is gone.
    ExpectAllReleased();
    EXPECT_EQ(dd.m_cursor.pShapeBuffer, nullptr);
  }
  // state now belongs to the last case, "frame copy", where a hardware device was created at once.
  EXPECT_EQ(state->deviceAttempts.size(), 1u);  // the last case: the first driver type worked
}

TEST_F(DeskDupFakeTest, AllDriverTypesAreTriedInOrder) {
  AddOutput(RECT{0, 0, 100, 100});
  state->createDeviceHr[0] = E_FAIL;  // no hardware device: the next type does
  const RECT region{0, 0, 10, 10};
  CDeskDup dd;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  // Hardware is tried first and Warp next; once Warp succeeds, no further type is tried.
  EXPECT_EQ(state->deviceAttempts, (std::vector<DriverType>{DriverType::Hardware, DriverType::Warp}));
}

TEST_F(DeskDupFakeTest, CopyFailuresReportReleaseAndReturnTheError) {
  AddOutput(RECT{0, 0, 100, 100});
  const RECT region{0, 0, 10, 10};
  std::vector<BYTE> frame(10 * 10 * 4);
  {
    // A failed acquisition.
    state->steps = {Frame(), Frame(), Kind(FakeStep::Fail, DXGI_ERROR_DEVICE_REMOVED)};
    CErrorHolder holder;
    CDeskDup dd;
    dd.m_pErrors = &holder;
    ASSERT_EQ(dd.Initialize(&region), S_OK);
    EXPECT_EQ(dd.CopyFrameBuffer(frame.data()), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(FirstLocation(holder), "in CDeskDup::DxAcquireNextFrame, deskdup on line 476");
    ExpectAllReleased();
  }
  {
    // Nothing ever mapped: the set-up's second acquisition and the copy's both timed out.
    state->steps = {Frame(), Kind(FakeStep::Timeout), Kind(FakeStep::Timeout)};
    CErrorHolder holder;
    CDeskDup dd;
    dd.m_pErrors = &holder;
    ASSERT_EQ(dd.Initialize(&region), S_OK);
    EXPECT_EQ(dd.CopyFrameBuffer(frame.data()), E_FAIL);
    EXPECT_EQ(FirstLocation(holder), "in CDeskDup::CopyFrameBuffer, deskdup on line 118");
    ExpectAllReleased();
    // A released object stays safe to call: it fails again without touching anything.
    EXPECT_EQ(dd.CopyFrameBuffer(frame.data()), E_FAIL);
  }
  {
    // No holder: failures are returned only.
    state->steps = {Frame(), Frame(), Kind(FakeStep::Fail, E_UNEXPECTED)};
    CDeskDup dd;
    ASSERT_EQ(dd.Initialize(&region), S_OK);
    EXPECT_EQ(dd.CopyFrameBuffer(frame.data()), E_UNEXPECTED);
  }
}

TEST_F(DeskDupFakeTest, PointerPositionVisibilityAndShapeFollowTheFrames) {
  const RECT output{100, 0, 200, 100}, region{120, 10, 160, 50};
  AddOutput(RECT{0, 0, 100, 100});
  AddOutput(output);
  auto step = [](POINT pos, BOOL visible, std::optional<FakePointerShape> shape) {
    FakeStep s = Frame();
    s.pointerUpdate = true;
    s.pointer.Position = pos;
    s.pointer.Visible = visible;
    s.shape = std::move(shape);
    return s;
  };
  // A 4 x 4 colour shape, pitch 16, 64 bytes of 0xFF, with its hot spot at (1, 2).
  const FakePointerShape big{{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 4, 4, 16, {1, 2}}, std::vector<BYTE>(64, 0xFF)};
  // A 2 x 2 shape, pitch 8, whose 16 zero bytes are fully transparent.
  const FakePointerShape clear{{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 2, 2, 8, {0, 0}}, std::vector<BYTE>(16, 0)};
  state->steps = {
      step({30, 40}, TRUE, big),     // Initialize: shape and position
      step({31, 41}, TRUE, std::nullopt),
      step({50, 60}, TRUE, std::nullopt),   // movement only: the shape stays
      Frame(),                              // no pointer update: the system pointer's position
      step({5, 5}, TRUE, clear),            // a fully transparent shape: no pixels
      step({5, 5}, FALSE, std::nullopt),    // hidden
  };
  CDeskDup dd;
  ASSERT_EQ(dd.Initialize(&region), S_OK);
  // Initialize consumed the first two steps, so the position is the second one, (31, 41), made
  // relative to the region: the region starts 20, 10 inside the output at x 100, giving (11, 31).
  // Duplication positions are not reduced by the hot spot.
  EXPECT_EQ(dd.m_cursor.ptPosition, (POINT{31 - 20, 41 - 10}));
  EXPECT_TRUE(dd.m_cursor.bVisible);
  EXPECT_TRUE(dd.m_cursor.bHasPixels);
  EXPECT_EQ(dd.m_cursor.nShapeBufferSize, 64u);
  EXPECT_EQ(dd.m_cursor.shapeInfo.HotSpot, (POINT{1, 2}));

  std::vector<BYTE> frame(40 * 40 * 4);
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  // (50, 60) minus the region's offset of (20, 10) gives (30, 50); the big shape is still held.
  EXPECT_EQ(dd.m_cursor.ptPosition, (POINT{30, 50}));
  EXPECT_EQ(dd.m_cursor.shapeInfo.Width, 4u);
  EXPECT_TRUE(dd.m_cursor.bHasPixels);

  platform::screen::FakeScreen screen;
  screen.cursor = POINT{150, 30};  // desktop coordinates of the hot spot
  platform::screen::SetFakeScreenForTest(screen);
  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  // Without a pointer update the screen's cursor is the hot spot in desktop coordinates, so the
  // output origin, the region offset and the hot spot are all subtracted: 150-100-20-1 = 29 and
  // 30-0-10-2 = 18.
  EXPECT_EQ(dd.m_cursor.ptPosition, (POINT{150 - 100 - 20 - 1, 30 - 0 - 10 - 2}));
  EXPECT_TRUE(dd.m_cursor.bVisible);

  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  EXPECT_EQ(dd.m_cursor.nShapeBufferSize, 16u);  // the shape's own size, in the larger buffer
  // All 16 bytes of the clear shape are zero, so it has no pixels to draw.
  EXPECT_FALSE(dd.m_cursor.bHasPixels);

  ASSERT_EQ(dd.CopyFrameBuffer(frame.data()), S_OK);
  // A hidden pointer also reports no pixels, even though no new shape came.
  EXPECT_FALSE(dd.m_cursor.bVisible);
  EXPECT_FALSE(dd.m_cursor.bHasPixels);
}

TEST_F(DeskDupFakeTest, CopyCursorInfoCopiesExactlyTheSourceShape) {
  AddOutput(RECT{0, 0, 100, 100});
  FakeStep f = Frame();
  f.pointerUpdate = true;
  f.pointer = PointerPositionInfo{POINT{7, 8}, TRUE};
  std::vector<BYTE> bytes(16);
  for (int i = 0; i < 16; ++i) bytes[size_t(i)] = BYTE(i + 1);
  // A masked-colour shape, 2 x 2 with a pitch of 8, whose 16 bytes run from 1 to 16 so a shifted
  // copy would show.
  f.shape = FakePointerShape{{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR, 2, 2, 8, {1, 1}}, bytes};
  FakeStep again = f;
  // The second step leaves out the shape, so Initialize's second acquisition keeps the first one.
  again.shape.reset();
  state->steps = {f, again};
  const RECT region{0, 0, 10, 10};
  CDeskDup dd;
  ASSERT_EQ(dd.Initialize(&region), S_OK);

  // A slot that already holds a larger buffer keeps it; only the source's bytes are written.
  DESKDUP_CURSOR_INFO slot{};
  slot.pShapeBuffer = new BYTE[64];
  slot.nShapeBufferSize = 64;
  std::memset(slot.pShapeBuffer, 0xEE, 64);
  BYTE *kept = slot.pShapeBuffer;
  ASSERT_EQ(dd.CopyCursorInfo(&slot), S_OK);
  EXPECT_EQ(slot.pShapeBuffer, kept);
  EXPECT_EQ(slot.nShapeBufferSize, 64u);
  EXPECT_EQ(std::memcmp(slot.pShapeBuffer, bytes.data(), 16), 0);
  // Byte 16 keeps its 0xEE fill, which proves exactly the source's 16 bytes were written.
  EXPECT_EQ(slot.pShapeBuffer[16], 0xEE);
  EXPECT_EQ(slot.ptPosition, (POINT{7, 8}));
  EXPECT_EQ(slot.shapeInfo.Type, DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR);
  EXPECT_TRUE(slot.bVisible);
  EXPECT_TRUE(slot.bHasPixels);
  // The slot owns its buffer and is freed here with delete[], as is the one CopyCursorInfo gives
  // the empty slot below.
  delete[] slot.pShapeBuffer;

  // An empty slot gets a buffer of the source's size.
  DESKDUP_CURSOR_INFO empty{};
  ASSERT_EQ(dd.CopyCursorInfo(&empty), S_OK);
  ASSERT_NE(empty.pShapeBuffer, nullptr);
  EXPECT_EQ(empty.nShapeBufferSize, 16u);
  EXPECT_EQ(std::memcmp(empty.pShapeBuffer, bytes.data(), 16), 0);
  delete[] empty.pShapeBuffer;
}
