#pragma once
// Waiting on the calling thread's Qt event loop.
#include <functional>

namespace vorlix::test {
// Runs the event loop (sleeping between events, a 5 ms tick to look again) until cond holds or
// ms milliseconds have passed; returns cond().
bool SpinUntil(const std::function<bool()> &cond, int ms = 20000);
}  // namespace vorlix::test
