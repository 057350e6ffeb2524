#include "platform/base/largebuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void *AllocateLargeBuffer(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const std::size_t size = MappedSize(bytes);
  // One huge page more than needed, so that an aligned stretch can be kept and the rest let go.
  void *raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (begin + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > begin) munmap(raw, aligned - begin);
  if (const std::size_t tail = begin + size + kHugePage - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void *>(aligned + size), tail);
  void *data = reinterpret_cast<void *>(aligned);
  // Advice only: without huge pages (disabled, or none free) the pages are ordinary ones.
  madvise(data, size, MADV_HUGEPAGE);
  std::memset(data, 0, size);  // fresh pages read as zero: this only makes them present
  return data;
}

void FreeLargeBuffer(void *data, std::size_t bytes) {
  if (data) munmap(data, MappedSize(bytes));
}

}  // namespace platform
