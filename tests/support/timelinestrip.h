#pragma once
// Finds the timeline control on a screenshot of the whole program, for end-to-end tests that
// drive its caret with the pointer and read its start and end point shading.
#include <QImage>
#include <QRect>
#include <QRgb>

namespace vorlix::test {

// The control's shading outside the start and end points (its background is white: no colour
// set is installed, so its colour is the missing entry's).
constexpr QRgb kTimelineShaded = qRgb(178, 178, 178);

// The timeline control inside `area`: the widest run of rows whose pixels are mostly the
// control's background, shaded or not. Its bottom rows hold neither ticks nor labels. Empty when
// there is none.
QRect FindTimelineStrip(const QImage &img, QRect area);

}  // namespace vorlix::test
