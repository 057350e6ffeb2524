#pragma once
// Ownership of what xcb hands out from malloc (replies, events, errors): freed with std::free.
#include <cstdlib>
#include <memory>

namespace platform {

struct XcbFree {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace platform
