/*
 * Rectangle arithmetic on RECT, whose right and bottom edges are exclusive.
 */
#include "platform/base/wintypes.h"

#include <algorithm>

bool IntersectRect(RECT *out, const RECT &a, const RECT &b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Disjoint inputs such as {0,0,5,5} and {10,10,20,20} give right below left, hence an empty
  // result.
  if (r.IsEmpty()) {
    *out = RECT{};
    return false;
  }
  *out = r;
  return true;
}

bool UnionRect(RECT *out, const RECT &a, const RECT &b) {
  // Empty inputs are skipped, so a zero rectangle does not stretch the union to the origin.
  if (a.IsEmpty() && b.IsEmpty()) {
    *out = RECT{};
    return false;
  }
  if (a.IsEmpty()) {
    *out = b;
    return true;
  }
  if (b.IsEmpty()) {
    *out = a;
    return true;
  }
  *out = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
  return true;
}

bool PtInRect(const RECT &r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void OffsetRect(RECT *r, LONG dx, LONG dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// Negative amounts shrink the rectangle.
void InflateRect(RECT *r, LONG dx, LONG dy) {
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}
