// BGRX -> I420 of a 1920x1080 frame through each conversion path, timed in CPU time of this
// thread (the machine's other load counts less than in wall time). Prints ms_per_frame for each
// path; the last line is "ratio <AVX2 / portable> avx2_ms <ms>" (the goal is <= 0.8 ms).
//
//   build/bench/convert_bench [frames]          (default 300)
// Under valgrind --tool=callgrind the instruction counts of the two paths show the same (run with
// frames 10 or so).
#include "platform/media/rgbtoyuv.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace platform::media;

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  constexpr int W = 1920, H = 1080;
  std::vector<std::uint8_t> src(size_t(W) * H * 4), y(size_t(W) * H), u(size_t(W / 2) * (H / 2)),
      v(size_t(W / 2) * (H / 2));
  std::mt19937 rng(1);
  for (auto &b : src) b = std::uint8_t(rng());
  double ms[2] = {0, 0};
  for (int p = 0; p < 2; ++p) {
    const ConvertPath path = p ? ConvertPath::Avx2 : ConvertPath::Portable;
    if (path == ConvertPath::Avx2 && !CpuHasAvx2()) break;
    ConvertBgrxToI420Path(path, src.data(), W * 4, W, 0, H, y.data(), W, u.data(), W / 2, v.data(), W / 2);
    const double t0 = ThreadCpuMs();
    for (int i = 0; i < frames; ++i)
      ConvertBgrxToI420Path(path, src.data(), W * 4, W, 0, H, y.data(), W, u.data(), W / 2, v.data(), W / 2);
    ms[p] = (ThreadCpuMs() - t0) / frames;
    std::printf("%s ms_per_frame %.3f\n", p ? "avx2" : "portable", ms[p]);
  }
  if (ms[1] <= 0) {
    std::printf("ratio - avx2_ms - (no AVX2)\n");
    return 0;
  }
  std::printf("ratio %.2f avx2_ms %.3f\n", ms[1] / ms[0], ms[1]);
  return 0;
}
