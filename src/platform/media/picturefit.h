#pragma once
// The size a video picture is shown at in an area (pixels), shared by the player's conversion and
// the widget that paints it, so that both arrive at the same picture.
//
// The owner of a video window usually sizes the window to the picture's shape itself, rounding
// its own way (the main view truncates a 32-bit float scale in both directions). Fitting the
// picture into that window again with another rounding can come out a pixel short and leave a
// black row or column inside the window. So an area whose shape is the picture's to within a
// pixel in each direction is filled exactly; any other area gets the picture fitted with its
// aspect ratio kept, centred, with black bars. Any thread.
#include <QSize>

namespace platform::media {

inline QSize FitPictureToArea(QSize picture, QSize area) {
  if (picture.isEmpty() || area.isEmpty()) return picture;
  // Is there a scale s with |picture.w * s - area.w| <= 1 and |picture.h * s - area.h| <= 1? That
  // is, do the ranges [(area.w - 1) / w, (area.w + 1) / w] and [(area.h - 1) / h, (area.h + 1) / h]
  // overlap; cross-multiplied in 64 bits to stay exact.
  const long long w = picture.width(), h = picture.height(), aw = area.width(), ah = area.height();
  if ((aw - 1) * h <= (ah + 1) * w && (ah - 1) * w <= (aw + 1) * h) return area;
  return picture.scaled(area, Qt::KeepAspectRatio);
}

}  // namespace platform::media
