/*
 * Implements MulDiv with a 64-bit product and a rounded unsigned division. Halves go away from
 * zero: MulDiv(5, 3, 2) is 7.5 and gives 8, and MulDiv(-5, 3, 2) gives -8.
 */
#include "platform/base/mathutil.h"

#include <limits>

namespace platform {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t p = std::int64_t(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const std::uint64_t ap = p < 0 ? std::uint64_t(-p) : std::uint64_t(p);
  const std::uint64_t ac = c < 0 ? std::uint64_t(-std::int64_t(c)) : std::uint64_t(c);
  const std::uint64_t q = (ap + ac / 2) / ac;
  const std::int64_t r = negative ? -std::int64_t(q) : std::int64_t(q);
  if (r > std::numeric_limits<std::int32_t>::max() || r < std::numeric_limits<std::int32_t>::min()) return -1;
  return std::int32_t(r);
}

}  // namespace platform
