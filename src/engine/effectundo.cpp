/*
 * Keeps the frame pixels under each drawing step in one growing byte store, each rectangle
 * recording its offset there, and writes them back newest first.
 */
#include "engine/effectundo.h"

#include <algorithm>
#include <cstring>

void CEffectUndo::Save(const BYTE *frame, int width, int height, long long x, long long y, long long w,
                       long long h) {
  // Clips to the frame: x = -10, w = 30 in a frame 1920 wide saves columns 0 to 19; an empty
  // result saves nothing.
  const long long x0 = std::max<long long>(x, 0), x1 = std::min<long long>(x + w, width);
  const long long y0 = std::max<long long>(y, 0), y1 = std::min<long long>(y + h, height);
  if (!frame || x0 >= x1 || y0 >= y1) return;
  const Area a{int(x0), int(y0), int(x1 - x0), int(y1 - y0), m_used};
  const std::size_t row = std::size_t(a.w) * 4;
  const std::size_t need = m_used + row * std::size_t(a.h);
  // Resizes only past the largest total seen, since Clear keeps the memory.
  if (need > m_pixels.size()) m_pixels.resize(need);
  for (int j = 0; j < a.h; ++j)
    std::memcpy(m_pixels.data() + a.offset + row * j, frame + (std::size_t(a.y + j) * width + a.x) * 4, row);
  m_used = need;
  m_areas.push_back(a);
}

void CEffectUndo::Restore(BYTE *frame, int width) {
  for (auto it = m_areas.rbegin(); it != m_areas.rend(); ++it) {
    const std::size_t row = std::size_t(it->w) * 4;
    for (int j = 0; j < it->h; ++j)
      std::memcpy(frame + (std::size_t(it->y + j) * width + it->x) * 4, m_pixels.data() + it->offset + row * j, row);
  }
  Clear();
}

void CEffectUndo::Clear() {
  m_areas.clear();
  m_used = 0;
}

void CEffectUndo::Free() {
  Clear();
  // Swapping with empty vectors gives the memory back, which clear() does not.
  std::vector<Area>().swap(m_areas);
  std::vector<BYTE>().swap(m_pixels);
}
