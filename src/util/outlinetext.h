#pragma once
// One line of text drawn in up to three passes: a soft shadow, a thin dark outline at the four
// diagonal neighbours, and the text itself filled with one colour or a vertical two-colour
// gradient over the layout rectangle; and the text's size including the room shadow and outline
// need. Drawing goes through a QPainter (any paint device), fonts are QFonts.
//
// Text work needs the QGuiApplication (the font database); QPainter on a QImage may run on any
// thread once it exists. Not thread-safe; use one object on one thread at a time.
#include "platform/base/wintypes.h"

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;

// 0xAARRGGBB, as colours are given to the text renderer.
using ARGB = DWORD;

// Layout of a string in its rectangle, in the terms text code here is written in.
struct StringFormat {
  enum Alignment { Near = 0, Center = 1, Far = 2 };
  // Format flags.
  static constexpr int FitBlackBox = 0x4;
  static constexpr int MeasureTrailingSpaces = 0x800;
  static constexpr int NoWrap = 0x1000;
  static constexpr int LineLimit = 0x2000;
  static constexpr int NoClip = 0x4000;
  enum Trimming { TrimmingNone = 0, TrimmingCharacter = 1, TrimmingWord = 2 };

  Alignment alignment = Near;      // horizontal
  Alignment lineAlignment = Near;  // vertical
  int flags = 0;
  Trimming trimming = TrimmingCharacter;

  // The typographic default: tight layout, no clipping, no trimming.
  static StringFormat GenericTypographic() {
    StringFormat f;
    f.flags = FitBlackBox | LineLimit | NoClip;
    f.trimming = TrimmingNone;
    return f;
  }
  // Qt text flags with the same alignment, wrapping, clipping and trailing-space handling.
  int QtFlags() const;
};

class COutlineText {
 public:
  COutlineText() = default;
  ~COutlineText();
  COutlineText(const COutlineText &) = delete;
  COutlineText &operator=(const COutlineText &) = delete;

  // Drops the old format and font, takes ownership of font (may be null) and makes a new format
  // as a copy of the typographic default. TRUE when both font and format exist.
  BOOL SetFont(QFont *font);
  // Near, near, flags exactly NoWrap, no trimming.
  void SetDefaultFormat();
  // size = text size + 2 * outline width + shadow offset on both axes (trailing spaces counted).
  // FALSE when there is no font or format or no painter to measure with.
  BOOL Measure(QPainter *g, const QString &text, QSizeF *size);
  // layout: left, top, width, height. Always TRUE.
  BOOL Draw(QPainter *g, const QString &text, const RECT *layout);

  QFont *m_pFont = nullptr;           // owned
  StringFormat *m_pFormat = nullptr;  // owned
  ARGB m_crTop = 0xFFFF0000;          // fill at the layout's top
  ARGB m_crBottom = 0xFFFF0000;       // fill at the bottom; equal to m_crTop means a solid fill
  ARGB m_crOutline = 0xDC000000;
  ARGB m_crShadow = 0x50000000;
  int m_nOutlineWidth = 0;  // > 0 switches the outline on and widens shadow offset and size
  int m_nShadowOffset = 1;  // pixels on both axes; 0 = no shadow; may be negative
};
