/*
 * Draws the program's icons and cursors with QPainter rather than loading image files. Lookup
 * turns a resource id into a Picture (a glyph, plus a cell for position grids), Paint draws that
 * Picture in a 16-unit box, and Render scales it to a square pixmap and can derive a grey, faded
 * disabled copy. Standard message-box ids go to the application style instead. Icons come either
 * as QIcons backed by DrawnIconEngine, which draws at whatever size Qt asks, or as fixed-size
 * pixmaps. HICON and HCURSOR values point to heap handles that carry the id and are freed with
 * DestroyIcon and DestroyCursor.
 */
#include "platform/framework/icons.h"

#include "platform/framework/contrast.h"
#include "platform/framework/dpi.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QThread>

#include <cmath>
#include <map>
#include <optional>

namespace fw {
namespace {

// ---- Pictures ----------------------------------------------------------------------------------
// Every picture is drawn in a 16 × 16 unit box scaled to the asked size, so one shape serves 16 to
// 48 px and any DPI. Colours: the program's blue, the record red, and for the glyphs of bars and
// buttons an ink that reads at 3:1 or more on the style's face: near-black on light faces, near-
// white on dark ones, with a blue and a green of the same strength.

const QColor kBlue(0x1E, 0x6F, 0xD9);
// Red fills the record dot and draws the Discard and Unmute crosses, the Home door and the Exit
// arrow.
const QColor kRed(0xE0, 0x20, 0x20);
// Green is used only for the arrows of ShowWindow and Update; Play takes the face-dependent Go
// instead.
const QColor kGreen(0x2E, 0x9E, 0x3E);
// Amber fills the folder body shared by Open and ShowInFolder.
const QColor kAmber(0xE8, 0xA3, 0x17);

// True while the application's look has a dark face (read on the user-interface thread only;
// pictures drawn elsewhere take the light-face inks).
bool DarkFace() {
  // qobject_cast gives null when there is no application or only a QCoreApplication; the
  // light-face inks are used then.
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  // The palette is read only on the thread that owns the application; any other thread gets false
  // and so the light-face inks.
  if (!app || QThread::currentThread() != app->thread()) return false;
  return IsDarkBackground(QGuiApplication::palette().color(QPalette::Window));
}
// Each ink pair is chosen again on every call, so a picture drawn after the palette changes picks
// up the new face.
QColor Ink() { return DarkFace() ? QColor(0xE4, 0xE4, 0xE4) : QColor(0x30, 0x30, 0x30); }
QColor Accent() { return DarkFace() ? QColor(0x6C, 0xB0, 0xFF) : QColor(0x1A, 0x5F, 0xBF); }
// Go fills the Play triangle; its outline is the same colour made 30% darker by darker(130).
QColor Go() { return DarkFace() ? QColor(0x4C, 0xC8, 0x5C) : QColor(0x1E, 0x7A, 0x2E); }

// None is the "no picture" result: LoadIconImage and IconPixmap return a null icon or pixmap for
// it, and HasIcon returns false.
enum class Glyph {
  None, App, AppRecording, TaskRecord, TaskStop, DropArrow, DropGlyph, DropGlyphDisabled, Eyedropper,
  Save, Discard, ShowInFolder, Open, Record, Stop, Play, Pause, StopPlayback, StartPoint, EndPoint,
  Repeat, FullScreen, ShowWindow, HideWindow, Preferences, Help, Home, Update, Exit, Mute, Unmute,
  Volume, Monitor1, Monitor2, Monitor3, MonitorFull, WindowPick, Region, Position,
};

// Only Glyph::Position uses cell; every other picture keeps -1, which Paint never matches to a
// grid cell.
struct Picture {
  Glyph glyph = Glyph::None;
  int cell = -1;  // position grids: 0..8, row by row
};

// The two position ranges are checked before the table. An id in neither gives a default Picture
// (None). Example: 32990 is in the second range, so cell 4 is drawn filled (row 4/3 = 1, column
// 4%3 = 1, the middle).
Picture Lookup(UINT id) {
  // The static table is built once, on the first call. Several ids map to the same glyph, and only
  // the first of any duplicate key in the initializer list would be kept.
  static const std::map<UINT, Glyph> kTable = {
      {IDI_APP, Glyph::App}, {IDI_APP_RECORDING, Glyph::AppRecording},
      {IDI_OPTIONS_DROPDOWN, Glyph::DropArrow}, {IDI_TASK_RECORD, Glyph::TaskRecord},
      {IDI_TASK_STOP, Glyph::TaskStop}, {IDI_DROPDOWN, Glyph::DropGlyph},
      {IDI_DROPDOWN_DISABLED, Glyph::DropGlyphDisabled}, {IDI_EYEDROPPER, Glyph::Eyedropper},
      // Commands of the menus and the main command strip.
      {57603, Glyph::Save}, {57604, Glyph::Save}, {32977, Glyph::Discard}, {36205, Glyph::ShowInFolder},
      {57601, Glyph::Open}, {32859, Glyph::Record}, {32821, Glyph::Stop}, {32951, Glyph::Play},
      {32952, Glyph::Pause}, {32953, Glyph::StopPlayback}, {35002, Glyph::StartPoint},
      {35003, Glyph::EndPoint}, {32954, Glyph::Repeat}, {32955, Glyph::FullScreen},
      {32860, Glyph::ShowWindow}, {32861, Glyph::HideWindow}, {32865, Glyph::Preferences},
      {33020, Glyph::Help}, {33022, Glyph::Home}, {33023, Glyph::Update}, {57665, Glyph::Exit},
      // The timeline's player toolbar.
      {32867, Glyph::Play}, {32868, Glyph::Pause}, {32869, Glyph::StopPlayback},
      {32872, Glyph::StartPoint}, {32873, Glyph::EndPoint}, {32874, Glyph::Repeat},
      {32875, Glyph::FullScreen}, {32876, Glyph::Mute}, {32877, Glyph::Unmute}, {32878, Glyph::Volume},
      {35009, Glyph::Mute},
      // The record pane's source toolbar.
      {32796, Glyph::Monitor1}, {32797, Glyph::Monitor2}, {32798, Glyph::Monitor3},
      {32799, Glyph::MonitorFull}, {32800, Glyph::WindowPick}, {32801, Glyph::Region},
      {32795, Glyph::MonitorFull}, {32817, Glyph::WindowPick}, {32807, Glyph::Region},
  };
  // Position grids: webcam 32906..32914 and watermark 32986..32994, three rows of three.
  if (id >= 32906 && id <= 32914) return {Glyph::Position, int(id - 32906)};
  if (id >= 32986 && id <= 32994) return {Glyph::Position, int(id - 32986)};
  auto it = kTable.find(id);
  return it == kTable.end() ? Picture{} : Picture{it->second, -1};
}

QPen Pen(const QColor &c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A blue rounded band from y 2.4 to 13.6 with a white circle of radius 3.5 at the centre.
// AppRecording draws it first and lays the record dot over it.
void FilmFrame(QPainter &p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(0, 2.4, 16, 11.2), 1.9, 1.9);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
}

// With ring set, a white 1-unit outline parts the dot from the film frame it overlaps. Without it,
// the dot has no outline.
void RecordDot(QPainter &p, QPointF c, qreal r, bool ring) {
  p.setPen(ring ? Pen(Qt::white, 1.0) : Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(c, r, r);
}

// The screen fill is a fixed light blue whatever the face, which is why the label below keeps a
// fixed dark ink. An empty label (MonitorFull) draws no text.
void Monitor(QPainter &p, const QString &label) {
  p.setPen(Pen(Ink(), 1.2));
  p.setBrush(QColor(0xCF, 0xE3, 0xFA));
  p.drawRoundedRect(QRectF(1, 2, 14, 9.5), 1, 1);
  p.drawLine(QPointF(8, 11.5), QPointF(8, 14));
  p.drawLine(QPointF(5, 14.2), QPointF(11, 14.2));
  if (!label.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x30, 0x30, 0x30));  // on the screen's light fill, whatever the face
    p.drawText(QRectF(1, 2, 14, 9.5), Qt::AlignCenter, label);
  }
}

// A closed box-and-cone outline filled and stroked in ink, kept left of x 8.5 so that the waves or
// cross drawn after it fit at the right.
void Speaker(QPainter &p) {
  QPainterPath s;
  s.moveTo(1.5, 6);
  s.lineTo(4.5, 6);
  s.lineTo(8.5, 2.5);
  s.lineTo(8.5, 13.5);
  s.lineTo(4.5, 10);
  s.lineTo(1.5, 10);
  s.closeSubpath();
  p.setPen(Pen(Ink(), 1.0));
  p.setBrush(Ink());
  p.drawPath(s);
}

// Draws the shaft, then two head strokes of length 2.6 back along the direction u and to either
// side along its normal n. Example: (8, 12.5) to (8, 7.5) gives u = (0, -1), n = (1, 0), and head
// ends at (10.6, 10.1) and (5.4, 10.1). A zero-length arrow gets no head.
void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &c, qreal w) {
  p.setPen(Pen(c, w));
  p.drawLine(from, to);
  const QPointF d = to - from;
  const qreal len = std::hypot(d.x(), d.y());
  if (len <= 0) return;
  const QPointF u = d / len, n(-u.y(), u.x());
  const qreal h = 2.6;
  p.drawLine(to, to - u * h + n * h);
  p.drawLine(to, to - u * h - n * h);
}

// Expects the painter to be scaled already so that 16 units span the target. Pen and brush set in
// one case stay set for the rest of that case.
void Paint(QPainter &p, Picture pic) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (pic.glyph) {
    case Glyph::None: break;
    case Glyph::App: FilmFrame(p); break;
    case Glyph::AppRecording:
      FilmFrame(p);
      RecordDot(p, QPointF(12.5, 12.5), 3.2, true);
      break;
    case Glyph::TaskRecord:
    // Both ids draw the same red dot of radius 6 with no outline.
    case Glyph::Record: RecordDot(p, QPointF(8, 8), 6, false); break;
    case Glyph::TaskStop:
    case Glyph::Stop:
      p.setPen(Qt::NoPen);
      // Stop takes the face-dependent ink, while TaskStop always takes the fixed dark grey.
      p.setBrush(pic.glyph == Glyph::Stop ? Ink() : QColor(0x30, 0x30, 0x30));
      p.drawRoundedRect(QRectF(2.4, 2.4, 11.2, 11.2), 1.6, 1.6);
      break;
    // A downward triangle centred across the box, from x 4 to 12 and from y 6 down to its tip at y
    // 11.
    case Glyph::DropArrow: {
      QPainterPath t;
      t.moveTo(4, 6);
      t.lineTo(12, 6);
      t.lineTo(8, 11);
      t.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(Ink());
      p.drawPath(t);
      break;
    }
    case Glyph::DropGlyph:
    case Glyph::DropGlyphDisabled: {
      // A small filled triangle in the bottom-right corner of the 16 × 16 box.
      QPainterPath t;
      t.moveTo(9, 11);
      t.lineTo(15, 11);
      t.lineTo(12, 14.5);
      t.closeSubpath();
      p.setPen(Qt::NoPen);
      // The disabled glyph: solid, a grey that stands back from the face the ink stands out on.
      p.setBrush(pic.glyph == Glyph::DropGlyph ? Ink() : DarkFace() ? QColor(0x70, 0x70, 0x70) : QColor(0xA0, 0xA0, 0xA0));
      p.drawPath(t);
      break;
    }
    case Glyph::Eyedropper: {
      p.setPen(Pen(Ink(), 1.1));
      p.setBrush(QColor(0xE8, 0xE8, 0xE8));
      QPainterPath body;  // the glass tube, from the tip at the bottom left to the bulb
      body.moveTo(1.5, 14.5);
      body.lineTo(2.2, 12.0);
      body.lineTo(9.0, 5.2);
      body.lineTo(10.8, 7.0);
      body.lineTo(4.0, 13.8);
      body.closeSubpath();
      p.drawPath(body);
      p.setBrush(Ink());
      // The ink-filled bulb sits at the top right; the line after it crosses the end of the tube
      // below the bulb.
      p.drawEllipse(QPointF(12, 4), 2.6, 2.6);
      p.drawLine(QPointF(8.2, 4.4), QPointF(11.6, 7.8));
      break;
    }
    // A blue disk with a white shutter along its top edge and a pale label across its lower part.
    case Glyph::Save:
      p.setPen(Pen(Ink(), 1.0));
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.setBrush(QColor(0xDD, 0xE6, 0xF2));
      p.drawRect(QRectF(3.5, 9, 9, 5.5));
      break;
    // A grey bin with a lid line and a handle above it, crossed out in red.
    case Glyph::Discard:
      p.setPen(Pen(Ink(), 1.1));
      p.setBrush(QColor(0xE4, 0xE4, 0xE4));
      p.drawRect(QRectF(3.5, 4.5, 9, 10));
      p.drawLine(QPointF(2, 4), QPointF(14, 4));
      p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
      p.setPen(Pen(kRed, 1.4));
      p.drawLine(QPointF(6, 7.5), QPointF(10, 12));
      p.drawLine(QPointF(10, 7.5), QPointF(6, 12));
      break;
    case Glyph::ShowInFolder:
    // Both draw the same folder body. Open adds a lighter front flap; ShowInFolder adds a blue
    // magnifier over the folder instead.
    case Glyph::Open: {
      p.setPen(Pen(QColor(0x9A, 0x6B, 0x00), 1.0));
      p.setBrush(kAmber);
      QPainterPath f;
      f.moveTo(1, 3);
      f.lineTo(6, 3);
      f.lineTo(7.5, 4.5);
      f.lineTo(15, 4.5);
      f.lineTo(15, 14);
      f.lineTo(1, 14);
      f.closeSubpath();
      p.drawPath(f);
      if (pic.glyph == Glyph::Open) {
        p.setBrush(QColor(0xF6, 0xCE, 0x6A));
        QPainterPath lid;
        lid.moveTo(3.5, 7);
        lid.lineTo(15.5, 7);
        lid.lineTo(13.5, 14);
        lid.lineTo(1, 14);
        lid.closeSubpath();
        p.drawPath(lid);
      } else {
        p.setPen(Pen(kBlue, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 9.5), 2.3, 2.3);
        p.drawLine(QPointF(9.7, 11.2), QPointF(12, 13.5));
      }
      break;
    }
    case Glyph::Play: {
      QPainterPath t;
      t.moveTo(4, 2.5);
      t.lineTo(13.5, 8);
      t.lineTo(4, 13.5);
      t.closeSubpath();
      p.setPen(Pen(Go().darker(130), 0.8));
      p.setBrush(Go());
      p.drawPath(t);
      break;
    }
    // Two ink bars 3.2 wide, leaving a 2.6-unit gap between them.
    case Glyph::Pause:
      p.setPen(Qt::NoPen);
      p.setBrush(Ink());
      p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 0.6, 0.6);
      p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 0.6, 0.6);
      break;
    case Glyph::StopPlayback:
      p.setPen(Qt::NoPen);
      p.setBrush(Ink());
      p.drawRoundedRect(QRectF(3, 3, 10, 10), 1, 1);
      break;
    // A bracket whose upright stands at x 4 (start) or 12 (end), with arms reaching 3 units inward
    // to x 7 or 9. The triangle's tip is at x 13 for the start and x 3 for the end.
    case Glyph::StartPoint:
    case Glyph::EndPoint: {
      const bool start = pic.glyph == Glyph::StartPoint;
      p.setPen(Pen(Accent(), 1.6));
      const qreal x = start ? 4 : 12, tip = start ? 7 : 9;
      p.drawLine(QPointF(x, 2), QPointF(x, 14));
      p.drawLine(QPointF(x, 2), QPointF(tip, 2));
      p.drawLine(QPointF(x, 14), QPointF(tip, 14));
      QPainterPath t;  // a small triangle pointing into the kept range
      const qreal a = start ? 8 : 8, b = start ? 13 : 3;
      t.moveTo(a, 5);
      t.lineTo(b, 8);
      t.lineTo(a, 11);
      t.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(Ink());
      p.drawPath(t);
      break;
    }
    // drawArc takes angles in sixteenths of a degree. Each arc spans 150°, one from 30° and one
    // from 210°, which leaves the gaps from 0° to 30° and from 180° to 210° where the two
    // arrowheads sit.
    case Glyph::Repeat:
      p.setPen(Pen(Accent(), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(2, 3, 12, 10), 30 * 16, 150 * 16);
      p.drawArc(QRectF(2, 3, 12, 10), 210 * 16, 150 * 16);
      Arrow(p, QPointF(10.5, 3.3), QPointF(13.3, 5.6), Accent(), 1.5);
      Arrow(p, QPointF(5.5, 12.7), QPointF(2.7, 10.4), Accent(), 1.5);
      break;
    case Glyph::FullScreen:
      p.setPen(Pen(Ink(), 1.5));
      // The four corners lie at 8 ± 6 on each axis, and each gets two 4-unit strokes running back
      // toward the centre. Example: sx = sy = -1 gives the corner (2, 2) with strokes to (6, 2)
      // and (2, 6).
      for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
          const QPointF c(8 + sx * 6, 8 + sy * 6);
          p.drawLine(c, c - QPointF(sx * 4, 0));
          p.drawLine(c, c - QPointF(0, sy * 4));
        }
      }
      break;
    // A window with a blue title band. HideWindow adds a bar near the bottom; ShowWindow adds a
    // green arrow pointing up.
    case Glyph::ShowWindow:
    case Glyph::HideWindow:
      p.setPen(Pen(Ink(), 1.0));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.setBrush(kBlue);
      p.drawRect(QRectF(1.5, 2.5, 13, 3));
      if (pic.glyph == Glyph::HideWindow) {
        p.setPen(Pen(Ink(), 1.6));
        p.drawLine(QPointF(5, 11), QPointF(11, 11));
      } else {
        Arrow(p, QPointF(8, 12.5), QPointF(8, 7.5), kGreen, 1.6);
      }
      break;
    // Eight teeth at 45° steps, each 2.8 wide and reaching from radius 4.2 out to 7.2, are joined
    // to a body of radius 5.2. simplified() merges the overlapping shapes into one outline, and a
    // white hub is drawn over the centre.
    case Glyph::Preferences: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x60, 0x60, 0x60));
      QPainterPath gear;
      for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(8, 8);
        t.rotate(i * 45);
        gear.addPolygon(t.map(QPolygonF(QRectF(-1.4, -7.2, 2.8, 3))));
      }
      gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
      p.drawPath(gear.simplified());
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(8, 8), 2.1, 2.1);
      break;
    }
    // The font's pixel size of 11 is in box units, so the painter's scale also scales the question
    // mark.
    case Glyph::Help: {
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      QFont f = p.font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case Glyph::Home: {
      p.setPen(Pen(Ink(), 1.0));
      p.setBrush(QColor(0xF2, 0xF2, 0xF2));
      QPainterPath h;
      h.moveTo(8, 1.5);
      h.lineTo(15, 8);
      h.lineTo(13, 8);
      h.lineTo(13, 14.5);
      h.lineTo(3, 14.5);
      h.lineTo(3, 8);
      h.lineTo(1, 8);
      h.closeSubpath();
      p.drawPath(h);
      p.setBrush(kRed);
      p.drawRect(QRectF(6.5, 10, 3, 4.5));
      break;
    }
    // A globe made of an outer circle, an equator and a meridian ellipse, with a green arrow
    // pointing down over its right side.
    case Glyph::Update:
      p.setPen(Pen(kBlue, 1.1));
      p.setBrush(QColor(0xCF, 0xE3, 0xFA));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
      p.drawEllipse(QRectF(5, 1.5, 6, 13));
      Arrow(p, QPointF(11.5, 6.5), QPointF(11.5, 14.5), kGreen, 1.8);
      break;
    // A brown door with a red arrow leaving it to the right.
    case Glyph::Exit:
      p.setPen(Pen(Ink(), 1.1));
      p.setBrush(QColor(0xB8, 0x86, 0x4B));
      p.drawRect(QRectF(2, 1.5, 7.5, 13));
      Arrow(p, QPointF(7, 8), QPointF(15, 8), kRed, 1.7);
      break;
    case Glyph::Mute:
    // Mute and Volume draw the same speaker with two waves; only Unmute draws the red cross.
    case Glyph::Volume:
      Speaker(p);
      p.setPen(Pen(Ink(), 1.1));
      p.setBrush(Qt::NoBrush);
      // Both waves span from -50° to +50°, so they open to the right of the speaker.
      p.drawArc(QRectF(6.5, 5, 5, 6), -50 * 16, 100 * 16);
      p.drawArc(QRectF(6, 2.5, 8.5, 11), -50 * 16, 100 * 16);
      break;
    case Glyph::Unmute:
      Speaker(p);
      p.setPen(Pen(kRed, 1.5));
      p.drawLine(QPointF(10.5, 5.5), QPointF(14.5, 10.5));
      p.drawLine(QPointF(14.5, 5.5), QPointF(10.5, 10.5));
      break;
    case Glyph::Monitor1: Monitor(p, QStringLiteral("1")); break;
    case Glyph::Monitor2: Monitor(p, QStringLiteral("2")); break;
    case Glyph::Monitor3: Monitor(p, QStringLiteral("3")); break;
    case Glyph::MonitorFull: Monitor(p, QString()); break;
    // A small window with a black pointer outlined in white over its lower right corner.
    case Glyph::WindowPick:
      p.setPen(Pen(Ink(), 1.0));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 11, 9));
      p.setBrush(kBlue);
      p.drawRect(QRectF(1.5, 2.5, 11, 2.5));
      {
        QPainterPath ptr;  // a pointer over the window
        ptr.moveTo(9, 7);
        ptr.lineTo(9, 15);
        ptr.lineTo(11, 13);
        ptr.lineTo(12.5, 15.5);
        ptr.lineTo(13.6, 15);
        ptr.lineTo(12.4, 12.5);
        ptr.lineTo(15, 12.5);
        ptr.closeSubpath();
        p.setPen(Pen(Qt::white, 0.8));
        p.setBrush(Qt::black);
        p.drawPath(ptr);
      }
      break;
    // A dashed outline over a blue fill at alpha 60 of 255, with a plus sign at the lower right.
    case Glyph::Region: {
      QPen dash(Ink(), 1.2, Qt::DashLine);
      dash.setDashPattern({2, 1.5});
      p.setPen(dash);
      p.setBrush(QColor(0x1E, 0x6F, 0xD9, 60));
      p.drawRect(QRectF(2, 3, 12, 10));
      p.setPen(Pen(Ink(), 1.0));
      p.drawLine(QPointF(14, 11), QPointF(14, 15));
      p.drawLine(QPointF(12, 13), QPointF(16, 13));
      break;
    }
    case Glyph::Position: {
      // A 3 × 3 grid with the cell of the placement filled.
      p.setPen(Pen(Ink(), 0.8));
      for (int i = 0; i < 9; ++i) {
        // Cells sit 4.8 units apart and are 4.2 wide, leaving a 0.6 gap. Example: i = 5 is column
        // 2, row 1, at (10.6, 5.8). The last cell ends at 14.8, inside the box.
        const QRectF cell(1 + (i % 3) * 4.8, 1 + (i / 3) * 4.8, 4.2, 4.2);
        p.setBrush(i == pic.cell ? kBlue : QColor(0xEE, 0xEE, 0xEE));
        p.drawRect(cell);
      }
      break;
    }
  }
}

// A size of zero or less falls back to 16. The scale factor maps the 16-unit box onto the pixmap:
// 24 px gives 1.5.
QPixmap Render(Picture pic, int sizePx, bool disabled) {
  if (sizePx <= 0) sizePx = 16;

  QPixmap pm(sizePx, sizePx);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.scale(sizePx / 16.0, sizePx / 16.0);
    Paint(p, pic);
  }
  if (!disabled) return pm;
  // The disabled look: the same shape in grey at reduced opacity.
  QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      // Grey runs from 96 to 223 and alpha drops to 45%. Example: opaque black (gray 0, alpha 255)
      // becomes grey 96 at alpha 114; opaque white becomes grey 223.
      const int g = 96 + qGray(c) / 2;
      line[x] = qRgba(g, g, g, qAlpha(c) * 45 / 100);
    }
  }
  return QPixmap::fromImage(img);
}

// The style exists only with a widgets QApplication; without one the result is a null icon.
// IDI_APPLICATION maps to the drawn application picture, not to a style icon.
QIcon StandardIcon(UINT id) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return QIcon();
  QStyle *style = QApplication::style();
  switch (id) {
    case IDI_APPLICATION: return LoadIconImage(IDI_APP);
    case IDI_ERROR: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case IDI_QUESTION: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case IDI_WARNING: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case IDI_INFORMATION: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return QIcon();
  }
}

// Every id from IDI_APPLICATION through IDI_INFORMATION counts as standard. Such an id without a
// case in StandardIcon gets a null icon and is not looked up in the drawn table.
bool IsStandardIcon(UINT id) { return id >= IDI_APPLICATION && id <= IDI_INFORMATION; }

// Draws on demand at the exact size Qt asks for.
class DrawnIconEngine : public QIconEngine {
 public:
  // The engine keeps only the Picture and caches nothing: every paint or pixmap call draws the
  // picture again.
  explicit DrawnIconEngine(Picture pic) : m_pic(pic) {}
  // The picture is drawn as a square with the smaller side, rendered at that side times the device
  // pixel ratio, and centred. Example: a 40 × 24 rect at ratio 2 renders 48 px and draws it at x +
  // 8.
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
    const int side = std::min(rect.width(), rect.height());
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Only Disabled mode gives the grey, faded copy; Active and Selected draw like Normal, and the
    // state is ignored.
    const QPixmap pm = Render(m_pic, int(std::lround(side * dpr)), mode == QIcon::Disabled);
    painter->drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), pm);
  }
  // Unlike paint, the size here is taken as it is, with no pixel ratio; a non-square size gives a
  // square of the smaller side.
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
    return Render(m_pic, std::min(size.width(), size.height()), mode == QIcon::Disabled);
  }
  QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return QSize(side, side);
  }
  // Lists kIconSizes as the sizes on offer, although paint and pixmap draw at any size.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int s : kIconSizes) sizes << QSize(s, s);
    return sizes;
  }
  // The clone carries the same Picture, so every copy of the icon draws the same glyph and cell.
  QIconEngine *clone() const override { return new DrawnIconEngine(m_pic); }
  QString key() const override { return QStringLiteral("vorlix-drawn"); }

 private:
  Picture m_pic;
};

// Cursors: a 32 × 32 picture at 96 dpi.
QPixmap RenderCursor(UINT id, int sizePx) {
  QPixmap pm(sizePx, sizePx);
  pm.fill(Qt::transparent);
  if (id == IDC_BLANK) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(sizePx / 32.0, sizePx / 32.0);
  // The white 3-wide pass is drawn under the black 1-wide one. Flat caps end each stroke exactly
  // at 12 and 19, leaving the centre open.
  if (id == IDC_SELECTION_CROSS) {
    // Crosshair through (15.5, 15.5): black lines on a white outline, open at the centre.
    for (const auto &[pen, w] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::black), 1.0}}) {
      p.setPen(QPen(pen, w, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(15.5, 1), QPointF(15.5, 12));
      p.drawLine(QPointF(15.5, 19), QPointF(15.5, 30));
      p.drawLine(QPointF(1, 15.5), QPointF(12, 15.5));
      p.drawLine(QPointF(19, 15.5), QPointF(30, 15.5));
    }
  } else if (id == IDC_EYEDROPPER) {
    // The tip at (3, 28), the bulb at the top right; white outline so it reads on any colour.
    QPainterPath body;
    body.moveTo(3, 28.5);
    body.lineTo(4.5, 24);
    body.lineTo(18, 10.5);
    body.lineTo(21.5, 14);
    body.lineTo(8, 27.5);
    body.closeSubpath();
    // The white 3-wide outline of the tube and bulb is drawn first, then the black outline and
    // fills over it.
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawEllipse(QPointF(23.5, 8.5), 5, 5);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(body);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(23.5, 8.5), 5, 5);
    p.drawLine(QPointF(16, 9), QPointF(23, 16));
  }
  return pm;
}

// HICON points to one of these. The caller owns it and frees it with DestroyIcon.
struct IconHandle {
  UINT id;
  QIcon icon;
};
// HCURSOR points to one of these. The caller owns it and frees it with DestroyCursor.
struct CursorHandle {
  UINT id;
  std::optional<QCursor> cursor;  // made on first use: a handle may be loaded before the GUI exists
};

}  // namespace

// The scalable form: standard ids come from the style, and drawn ids get an engine that draws at
// whatever size is asked.
QIcon LoadIconImage(UINT id) {
  if (IsStandardIcon(id)) return StandardIcon(id);
  const Picture pic = Lookup(id);
  if (pic.glyph == Glyph::None) return QIcon();
  return QIcon(new DrawnIconEngine(pic));
}

// The fixed-size form holds one normal pixmap and one disabled pixmap. A standard icon becomes a
// single pixmap at that size, and Qt derives its disabled look.
QIcon LoadIconImage(UINT id, int sizePx) {
  if (sizePx <= 0) sizePx = 16;
  if (IsStandardIcon(id)) {
    const QIcon std = StandardIcon(id);
    return std.isNull() ? std : QIcon(std.pixmap(sizePx, sizePx));
  }
  const QPixmap pm = IconPixmap(id, sizePx);
  if (pm.isNull()) return QIcon();
  QIcon icon(pm);
  icon.addPixmap(IconPixmap(id, sizePx, true), QIcon::Disabled);
  return icon;
}

// Takes the same route as LoadIconImage but returns one pixmap; a null pixmap means the id has no
// icon.
QPixmap IconPixmap(UINT id, int sizePx, bool disabled) {
  if (IsStandardIcon(id)) {
    const QIcon std = StandardIcon(id);
    return std.isNull() ? QPixmap() : std.pixmap(sizePx, sizePx, disabled ? QIcon::Disabled : QIcon::Normal);
  }
  const Picture pic = Lookup(id);
  if (pic.glyph == Glyph::None) return QPixmap();
  return Render(pic, sizePx, disabled);
}

bool HasIcon(UINT id) { return IsStandardIcon(id) || Lookup(id).glyph != Glyph::None; }

// Keeps the last entry of kIconSizes that is not above the scaled size, which is the largest
// fitting one when the list ascends. When every entry is larger, the first entry is returned.
int ScaledIconSize(int nominal96) {
  const int want = ScaleY(nominal96);
  int best = kIconSizes[0];
  for (int s : kIconSizes)
    if (s <= want) best = s;
  return best;
}

// Scaled but not snapped to kIconSizes, unlike ScaledIconSize.
int SmallIconSize() { return ScaleX(16); }

// An unknown id gives a null handle. The handle holds its own QIcon along with the id, which
// IconResourceId returns.
HICON LoadIconResource(UINT id, int sizePx) {
  QIcon icon = LoadIconImage(id, sizePx);
  if (icon.isNull()) return nullptr;
  return reinterpret_cast<HICON>(new IconHandle{id, icon});
}

void DestroyIcon(HICON icon) { delete reinterpret_cast<IconHandle *>(icon); }

// A null handle gives a null icon, and IconResourceId gives 0 for one.
QIcon IconFromHandle(HICON icon) { return icon ? reinterpret_cast<IconHandle *>(icon)->icon : QIcon(); }

UINT IconResourceId(HICON icon) { return icon ? reinterpret_cast<IconHandle *>(icon)->id : 0; }

// Hot spots are in the 32-unit cursor box at 96 dpi; LoadCursorImage scales them with the same
// ScaleX and ScaleY calls as the picture. Other ids get (0, 0).
POINT CursorHotSpot(UINT id) {
  switch (id) {
    case IDC_SELECTION_CROSS: return {15, 15};
    case IDC_EYEDROPPER: return {3, 28};
    default: return {0, 0};
  }
}

QCursor LoadCursorImage(UINT id) {
  switch (id) {
    case IDC_SELECTION_CROSS:
    case IDC_BLANK:
    case IDC_EYEDROPPER: {
      // The drawn size and the hot spot are scaled by the same DPI functions, so the hot spot
      // stays on the crosshair centre or the dropper tip.
      const int size = ScaleY(32);
      const POINT hot = CursorHotSpot(id);
      return QCursor(RenderCursor(id, size), ScaleX(hot.x), ScaleY(hot.y));
    }
    case IDC_IBEAM: return QCursor(Qt::IBeamCursor);
    case IDC_WAIT: return QCursor(Qt::WaitCursor);
    case IDC_CROSS: return QCursor(Qt::CrossCursor);
    case IDC_SIZEALL: return QCursor(Qt::SizeAllCursor);
    case IDC_SIZEWE: return QCursor(Qt::SizeHorCursor);
    case IDC_SIZENS: return QCursor(Qt::SizeVerCursor);
    case IDC_NO: return QCursor(Qt::ForbiddenCursor);
    case IDC_HAND: return QCursor(Qt::PointingHandCursor);
    // IDC_ARROW and any id not listed above both get the arrow.
    default: return QCursor(Qt::ArrowCursor);
  }
}

// Only the ids listed below get a handle; any other gives null. No QCursor is made yet, so a
// handle can be created before the GUI exists.
HCURSOR LoadCursorResource(UINT id) {
  const bool known = id == IDC_SELECTION_CROSS || id == IDC_BLANK || id == IDC_EYEDROPPER || id == IDC_ARROW ||
                     id == IDC_IBEAM || id == IDC_WAIT || id == IDC_CROSS || id == IDC_SIZEALL || id == IDC_SIZEWE ||
                     id == IDC_SIZENS || id == IDC_NO || id == IDC_HAND;
  if (!known) return nullptr;
  return reinterpret_cast<HCURSOR>(new CursorHandle{id, std::nullopt});
}

void DestroyCursor(HCURSOR cursor) { delete reinterpret_cast<CursorHandle *>(cursor); }

// A null handle gives the arrow cursor without touching any handle.
QCursor CursorFromHandle(HCURSOR cursor) {
  if (!cursor) return QCursor(Qt::ArrowCursor);
  auto *handle = reinterpret_cast<CursorHandle *>(cursor);
  // The cursor is built on the first call and stored in the handle, and later calls return a copy
  // of it.
  if (!handle->cursor) handle->cursor = LoadCursorImage(handle->id);
  return *handle->cursor;
}

UINT CursorResourceId(HCURSOR cursor) { return cursor ? reinterpret_cast<CursorHandle *>(cursor)->id : 0; }

}  // namespace fw
