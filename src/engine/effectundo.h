#pragma once
// What the effects covered in a frame, kept so that the frame can be given back as it was: the
// recorder draws the effects straight into its frame slot, hands the slot to the encoder, and
// then restores the slot, because the same capture may be encoded again later (with the effects
// of that later time).
//
// Save is called before each drawing step with the rectangle the step may change (a larger
// rectangle is fine); Restore puts the saved pixels back, the last saved first, so overlapping
// steps come back right. The memory grows to the largest set of rectangles seen and is then
// reused: after the first frames nothing is allocated. One thread at a time (the writer thread).
#include "platform/base/wintypes.h"

#include <cstddef>
#include <vector>

class CEffectUndo {
 public:
  // Saves the part of the rectangle at (x, y), w x h pixels, that lies inside the frame of
  // width x height B, G, R, A pixels (rows of width * 4 bytes).
  void Save(const BYTE *frame, int width, int height, long long x, long long y, long long w, long long h);
  // Writes every saved rectangle back into the frame and forgets them.
  void Restore(BYTE *frame, int width);
  // Forgets what was saved without writing it back.
  void Clear();
  // Bytes of memory held for saved pixels (grows only, until Free).
  std::size_t CapacityBytes() const { return m_pixels.capacity(); }
  void Free();

 private:
  struct Area {
    int x, y, w, h;
    std::size_t offset;  // in m_pixels
  };
  std::vector<Area> m_areas;
  std::vector<BYTE> m_pixels;
  std::size_t m_used = 0;
};
