#pragma once
// Waiting on the calling thread's Qt event loop.
#include <functional>

namespace vorlix::test {
// Runs the event loop (sleeping between events, a 5 ms tick to look again) until cond holds or
// ms milliseconds have passed; returns cond().
bool SpinUntil(const std::function<bool()> &cond, int ms = 20000);

// For conditions that are costly to look at (each look runs a tool, reads files or grabs the
// screen): looks every 20 ms, running the event loop in between (a plain pause when the process
// has no application object), until cond holds or ms milliseconds have passed. The first yes is
// the answer: cond is not asked again, so it may keep what it found.
bool WaitFor(const std::function<bool()> &cond, int ms);
}  // namespace vorlix::test
