#pragma once
// Pictures for a video presenter, reused once the presenter has let go of them. A fresh picture
// per frame costs an allocation of the whole frame at the frame rate: for frames at or above the
// allocator's mapping threshold (platform/base/memory.h) that is a new mapping and a page fault
// for every page of it, each frame. Use from one thread at a time (under the presenting lock).
extern "C" {
#include <libavutil/mem.h>
}

#include <QImage>

#include <array>

namespace platform::media {

class PicturePool {
 public:
  // A w x h 32-bit RGB picture that nobody else holds, to write into through this reference and
  // then hand on by copy (the copy shares it until the receiver drops it). With `stride`, its rows
  // are that many bytes apart (at least 4 * w). Null when out of memory.
  QImage &Take(int w, int h, int stride = 0) {
    const int rowBytes = stride > 0 ? stride : 4 * w;
    for (QImage &p : m_pictures)
      if (p.isDetached() && p.width() == w && p.height() == h && p.bytesPerLine() == rowBytes) return p;
    for (QImage &p : m_pictures)
      if (p.isNull() || p.isDetached()) return p = Make(w, h, rowBytes);
    // Every picture is still shown or queued: one more for this frame only.
    return m_extra = Make(w, h, rowBytes);
  }

 private:
  static QImage Make(int w, int h, int rowBytes) {
    auto *pixels = static_cast<uchar *>(av_malloc(size_t(rowBytes) * size_t(h)));
    if (!pixels) return QImage();
    return QImage(pixels, w, h, rowBytes, QImage::Format_RGB32, av_free, pixels);
  }

  // The presenter holds one picture for painting and may be handed the next meanwhile.
  std::array<QImage, 3> m_pictures;
  QImage m_extra;
};

}  // namespace platform::media
