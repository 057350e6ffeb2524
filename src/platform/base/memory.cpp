#include "platform/base/memory.h"

#include <malloc.h>

namespace platform {

void ReturnFreedMemoryPromptly() {
  constexpr int kLimitBytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLimitBytes);
  mallopt(M_TRIM_THRESHOLD, kLimitBytes);
}

}  // namespace platform
