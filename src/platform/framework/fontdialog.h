#pragma once
// The font dialog with a colour row, and the LOGFONT stand-in.
//
// Qt's font dialog has no colour, so FontDialog embeds Qt's own (never the platform's) font
// chooser, without its buttons, above a row that offers the sixteen basic colours of a font
// dialog (plus the current colour when it is none of them), and adds OK and Cancel. The chooser
// is an EmbeddedDialog: Escape, Enter and Return in it end the whole dialog (Cancel, OK). Its
// Sample shows the text in the row's colour. A family that is not installed opens as the family
// it is drawn with, in its weight and style; OK then answers that family (what the user saw and
// confirmed).
//
// LOGFONT <-> QFont: face <-> family (kept whole: Linux family names can exceed 31 characters,
// and cutting them would pick another font); a negative lfHeight is the character height in
// pixels at the given vertical DPI, so the size in points is MulDiv(-lfHeight, 72, dpiY); a
// positive one is a cell height, taken as the same; weight on the common 100..900 scale (0 =
// 400); italic, underline and strikeout.
//
// User-interface thread only. DoModal runs a nested event loop.
#include "platform/base/wintypes.h"

#include <QFont>
#include <QString>
#include <functional>

class QFontDialog;
class QWidget;

namespace fw {

constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_EFFECTS = 0x00000100;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;

constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  QString lfFaceName;
};

QFont FontFromLogFont(const LOGFONT &lf, int dpiY);
// The LOGFONT of a font at a vertical DPI: lfHeight = -round(points * dpiY / 72).
LOGFONT LogFontFromFont(const QFont &font, int dpiY);

// The sixteen basic colours the colour row offers, black first.
extern const COLORREF kFontDialogColors[16];

class FontDialog {
 public:
  // `lf` may be null (the application font). `dpiY` converts lfHeight (0: the screen's).
  FontDialog(const LOGFONT *lf, DWORD flags = CF_SCREENFONTS | CF_EFFECTS, QWidget *parent = nullptr,
             COLORREF color = 0, int dpiY = 0);
  virtual ~FontDialog() = default;

  // IDOK when the user confirmed, IDCANCEL otherwise.
  int DoModal();

  // After IDOK: the choice. Before: the initial values.
  QString GetFaceName() const { return m_font.family(); }
  int GetSize() const;  // tenths of a point, rounded
  LONG GetWeight() const { return LONG(m_font.weight()); }
  BOOL IsItalic() const { return m_font.italic(); }
  BOOL IsUnderline() const { return m_font.underline(); }
  BOOL IsStrikeOut() const { return m_font.strikeOut(); }
  COLORREF GetColor() const { return m_color; }
  void GetCurrentFont(LOGFONT *lf) const;
  QFont GetFont() const { return m_font; }

 private:
  DWORD m_flags;
  QWidget *m_parent;
  int m_dpiY;
  QFont m_font;
  COLORREF m_color;
};

// Tests: called instead of running the dialog, with the built dialog (the hook may show it), its
// font chooser, the font the dialog answers (the chooser's current font) and the colour the row
// holds; the hook may change both and returns IDOK or IDCANCEL. The previous hook is returned.
using FontDialogHook = std::function<int(QWidget &dialog, QFontDialog &fonts, QFont &font, COLORREF &color)>;
FontDialogHook SetFontDialogHook(FontDialogHook hook);

}  // namespace fw
