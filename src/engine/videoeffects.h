#pragma once
// The recording effects drawn into each captured frame: a translucent highlight disc under the
// pointer, an expanding soft ring after a left or right click, the pointer itself (at its own
// size or enlarged) and a watermark (an image file or a text).
//
// Prepare builds the effect pictures once from the effect options of theApp; Draw then only blends
// integers into each frame: no allocation, no painter, work only inside the disc, one ring frame,
// the pointer and the watermark.
//
// Which options act when: the disc, the ring pictures and the watermark picture follow the options
// at the last Prepare; the switches, the pointer scale, the watermark placement, the frame rate and
// the record rectangle are read at Draw time.
//
// Threads: Prepare and Draw run on the thread that writes frames (the recorder's writer thread, or
// the live preview's sample requests under the source's lock), never at the same time for one
// object. A text watermark needs the QGuiApplication to exist (fonts); without it the text
// watermark is left out. The click state is read without a lock (see clicktracker.h).
//
// Frames are 32-bit B, G, R, A, top-down rows of width * 4 bytes; the frame's fourth byte is never
// changed. Times are milliseconds since the recording's (or preview's) start, the clock of the
// click times.
#include "engine/clicktracker.h"
#include "app/options.h"
#include "engine/effectundo.h"
#include "engine/directbitmap.h"
#include "platform/base/wintypes.h"

#include <QImage>

#include <memory>
#include <vector>

struct DESKDUP_CURSOR_INFO;

class CVideoEffects {
 public:
  CVideoEffects() = default;
  ~CVideoEffects();
  CVideoEffects(const CVideoEffects &) = delete;
  CVideoEffects &operator=(const CVideoEffects &) = delete;

  // (Re)builds the highlight disc, the ring frames and the watermark from the current options.
  void Prepare();
  // Composites the effects into one frame whose time is timeMs. cursor may be null (no pointer).
  void Draw(BYTE *frame, int width, int height, UINT timeMs, const DESKDUP_CURSOR_INFO *cursor);
  // Stops the click tracking, then drops every picture.
  void Free();

  CClickTracker m_clickTracker;   // the click-tracking thread of this compositor's owner
  CDirectBitmap m_bmpHighlight;   // the highlight disc
  CDirectBitmap m_bmpWatermark;   // the watermark, opacity already applied
  std::vector<std::unique_ptr<CDirectBitmap>> m_arrLeftRing;   // left-click ring animation frames
  std::vector<std::unique_ptr<CDirectBitmap>> m_arrRightRing;  // right-click ring animation frames
  // When set, Draw first saves there every area it is about to change (the recorder draws into
  // its frame slot and restores it after encoding). Not owned; null for the live preview.
  CEffectUndo *m_pUndo = nullptr;
};

// Blends a premultiplied B, G, R, A picture into a frame with its top-left corner at (x, y),
// clipped to the frame: each colour byte becomes (s * 255 + d * (255 - a)) / 255 rounded down.
// The frame's fourth byte is kept.
void AlphaBlendBitmap(BYTE *dst, int dstWidth, int dstHeight, const BYTE *src, int srcWidth, int srcHeight,
                      int x, int y);

// The watermark text of the options, drawn without outline or shadow in its font, size, style and
// colour on a transparent picture just large enough (Format_ARGB32_Premultiplied). A null image
// for an empty text, an empty measurement or when there is no QGuiApplication.
QImage CreateWatermarkTextBitmap();
QImage CreateWatermarkTextBitmap(const EFFECT_SETTINGS &fx);
