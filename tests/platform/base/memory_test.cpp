#include "platform/base/memory.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <sys/resource.h>

#include <thread>
#include <vector>

namespace {

long ThreadMinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt;
}

// What the MP4 muxer does for every fragment: collects it in a growing buffer, hands it on and
// frees it. Returns the page faults of the fragments after the first two, per page written.
double FaultsPerPageOfLaterFragments(size_t fragmentBytes, int fragments) {
  std::vector<uint8_t> packet(64 * 1024, 0x5A);
  long faults = 0;
  for (int f = 0; f < fragments; ++f) {
    const long before = ThreadMinorFaults();
    AVIOContext *buf = nullptr;
    if (avio_open_dyn_buf(&buf) < 0) return -1;
    for (size_t done = 0; done < fragmentBytes; done += packet.size()) avio_write(buf, packet.data(), int(packet.size()));
    uint8_t *data = nullptr;
    const int size = avio_close_dyn_buf(buf, &data);
    av_free(data);
    if (size <= 0) return -1;
    if (f >= 2) faults += ThreadMinorFaults() - before;
  }
  return double(faults) / (double(fragmentBytes) / 4096.0 * (fragments - 2));
}

}  // namespace

// A file writer's fragments, 4 MiB each (a second of 3840x2160 video), on the writer's own thread
// as in the program (allocator limits as the program sets them at start): while a hold lives the
// later fragments reuse the pages of the first; without one each fragment lands on fresh pages.
TEST(FreedMemoryHoldTest, FragmentsReuseTheirPagesWhileAWriterHoldsMemory) {
  platform::ReturnFreedMemoryPromptly();
  struct Case {
    bool hold;
    double minFaultsPerPage, maxFaultsPerPage;
  };
  for (const Case c : {Case{false, 0.5, 1e9}, Case{true, 0.0, 0.05}}) {
    SCOPED_TRACE(c.hold);
    double perPage = -1;
    std::thread([&] {
      std::unique_ptr<platform::FreedMemoryHold> hold;
      if (c.hold) hold = std::make_unique<platform::FreedMemoryHold>();
      perPage = FaultsPerPageOfLaterFragments(4u << 20, 8);
    }).join();
    EXPECT_GE(perPage, c.minFaultsPerPage);
    EXPECT_LE(perPage, c.maxFaultsPerPage);
  }
}
