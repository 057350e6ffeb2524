// Grab + pointer of a 1920 x 1080 region of the X display in $DISPLAY, against one memcpy of the
// same frame in the same run. Prints medians in milliseconds; the last line is
// "ratio <grab/memcpy>".
//
//   build/bench/capture_bench [frames]     (default 300)
#include "engine/deskdup.h"
#include "platform/capture/duplication.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::capture;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const UINT W = 1920, H = 1080;

  // The capture layer without DAMAGE, so that every acquisition delivers a frame to copy.
  std::unique_ptr<Device> device;
  HRESULT hr = CreateX11Device(&device, /*useDamage=*/false);
  if (FAILED(hr)) {
    std::fprintf(stderr, "capture_bench: no X display with MIT-SHM (0x%08X)\n", unsigned(hr));
    return 1;
  }
  OutputDesc desc;
  UINT output = 0;
  for (;; ++output) {
    hr = device->EnumOutputs(output, &desc);
    if (FAILED(hr)) {
      std::fprintf(stderr, "capture_bench: no output of at least %ux%u\n", W, H);
      return 1;
    }
    if (desc.DesktopCoordinates.Width() >= LONG(W) && desc.DesktopCoordinates.Height() >= LONG(H)) break;
  }
  std::unique_ptr<Duplication> dup;
  std::unique_ptr<StagingImage> staging;
  if (FAILED(device->DuplicateOutput(output, &dup)) || FAILED(device->CreateStagingImage(W, H, &staging))) {
    std::fprintf(stderr, "capture_bench: cannot duplicate the output\n");
    return 1;
  }
  std::vector<BYTE> dst(size_t(W) * H * 4, 1), shape(256 * 256 * 4);
  const Box box{0, 0, 0, W, H, 1};
  std::vector<double> grab, copy;
  for (int i = 0; i < frames + 10; ++i) {
    const auto t0 = Clock::now();
    FrameInfo info;
    hr = dup->AcquireNextFrame(0, &info);
    if (SUCCEEDED(hr) && info.PointerShapeBufferSize) {
      PointerShapeInfo si;
      UINT need = 0;
      if (info.PointerShapeBufferSize > shape.size()) shape.resize(info.PointerShapeBufferSize);
      dup->GetFramePointerShape(UINT(shape.size()), shape.data(), &need, &si);
    }
    MappedImage mapped;
    if (SUCCEEDED(hr)) hr = dup->CopyFrameRegion(box, staging.get());
    if (SUCCEEDED(hr)) hr = staging->Map(&mapped);
    if (FAILED(hr)) {
      std::fprintf(stderr, "capture_bench: grab failed (0x%08X)\n", unsigned(hr));
      return 1;
    }
    const auto t1 = Clock::now();
    std::memcpy(dst.data(), mapped.pBits, dst.size());
    const auto t2 = Clock::now();
    staging->Unmap();
    dup->ReleaseFrame();
    if (i >= 10) {  // the first frames warm the caches and the server up
      grab.push_back(Ms(t1 - t0));
      copy.push_back(Ms(t2 - t1));
    }
  }
  dup.reset();
  staging.reset();
  device.reset();

  // The whole engine path for comparison: CDeskDup::CopyFrameBuffer (grab, pointer and the copy
  // into the caller's buffer) on a desktop that keeps changing under the pointer.
  std::vector<double> engine;
  {
    CDeskDup dd;
    const RECT region{desc.DesktopCoordinates.left, desc.DesktopCoordinates.top,
                      desc.DesktopCoordinates.left + LONG(W), desc.DesktopCoordinates.top + LONG(H)};
    if (SUCCEEDED(dd.Initialize(&region))) {
      for (int i = 0; i < frames / 3; ++i) {
        const auto t0 = Clock::now();
        if (FAILED(dd.CopyFrameBuffer(dst.data()))) break;
        engine.push_back(Ms(Clock::now() - t0));
      }
    }
  }

  const double g = Median(grab), m = Median(copy);
  std::printf("frames %d, region %ux%u\n", frames, W, H);
  std::printf("grab+pointer median %.3f ms\n", g);
  std::printf("memcpy median %.3f ms\n", m);
  std::printf("CDeskDup::CopyFrameBuffer median %.3f ms (still desktop: mostly time-outs)\n", Median(engine));
  std::printf("ratio %.2f\n", m > 0 ? g / m : 0.0);
  return 0;
}
