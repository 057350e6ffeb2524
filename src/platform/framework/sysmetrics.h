#pragma once
// System metrics that windows lay themselves out by: the width and height of a window border and
// the primary screen's size. An X window manager draws its own borders, so the border the program
// reasons about is the classic one-pixel line.
//
// User-interface thread only.
namespace fw {

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;

// The metric's value in pixels; 0 for an index not listed above (or no screen).
int GetSystemMetrics(int index);

}  // namespace fw
