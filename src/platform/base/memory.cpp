#include "platform/base/memory.h"

#include <malloc.h>

#include <mutex>

namespace platform {

namespace {

constexpr int kPromptLimitBytes = 128 * 1024;
// Blocks up to this size come from the arenas while a hold lives (the allocator's own ceiling for
// that limit is 32 MiB)...
constexpr int kHeldBlockBytes = 16 * 1024 * 1024;
// ...and an arena keeps this much free memory at its top: room for a fragment buffer and the
// copy its last growth makes.
constexpr int kHeldTopBytes = 64 * 1024 * 1024;

struct Holds {
  std::mutex lock;
  int count = 0;  // guarded by lock
};

Holds &TheHolds() {
  static Holds holds;
  return holds;
}

}  // namespace

void ReturnFreedMemoryPromptly() {
  mallopt(M_MMAP_THRESHOLD, kPromptLimitBytes);
  mallopt(M_TRIM_THRESHOLD, kPromptLimitBytes);
}

FreedMemoryHold::FreedMemoryHold() {
  Holds &h = TheHolds();
  std::lock_guard guard(h.lock);
  if (h.count++ == 0) {
    mallopt(M_MMAP_THRESHOLD, kHeldBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kHeldTopBytes);
  }
}

FreedMemoryHold::~FreedMemoryHold() {
  Holds &h = TheHolds();
  std::lock_guard guard(h.lock);
  if (--h.count == 0) {
    ReturnFreedMemoryPromptly();
    malloc_trim(0);
  }
}

}  // namespace platform
