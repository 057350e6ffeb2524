#pragma once
// Values of the effect and watermark pages of the Preferences dialog: how their edits read and
// show numbers and colours, and the nine watermark placements. Also the two recurring control
// groups of those pages (a number with its trackbar, a colour with its swatch and eyedropper).
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QString>

namespace fw {
class Dialog;
}
class CColorButton;

// A number edit's text: empty gives `emptyValue`; otherwise read as a decimal number up to the
// first character that is not a digit (no digits: 0), then limited to lo..hi. Signed text keeps
// its sign, so a negative number gives `lo`; unsigned text is compared unsigned, so a negative
// number gives `hi`.
int ReadNumberText(const QString &text, int lo, int hi, int emptyValue, bool isSigned);

// A COLORREF (0x00BBGGRR) as the six upper-case hexadecimal digits RRGGBB.
QString ColorText(COLORREF color);
// Typed RRGGBB text (a leading "0x" accepted, reading stops at the first non-hexadecimal
// character, higher digits dropped, empty = black) as a COLORREF.
COLORREF ColorFromText(const QString &text);

// Watermark placement: the index 0..8 (row by row from the top left) of the ST_ flags (top wins
// over bottom, left over right, none = the middle), and the ST_ bits of an index (outside 0..8:
// bottom right, as when no button is checked).
int PlacementIndexForFlags(DWORD stFlags);
DWORD PlacementBitsForIndex(int index);

// A number group: a trackbar and its edit (at most 3 characters).
struct NumberGroup {
  UINT trackbar;
  UINT edit;
  int lo, hi;
  int emptyValue;
  bool isSigned;
};

// Opening: limits the edit, gives the trackbar its range and shows `value` in both.
void OpenNumberGroup(fw::Dialog &page, const NumberGroup &g, int value);
// EN_CHANGE / EN_KILLFOCUS of the group's edit: the trackbar follows the text; losing the focus
// also rewrites the edit with the number. TRUE when `id` is the group's edit and `code` one of both.
bool NumberGroupCommand(fw::Dialog &page, const NumberGroup &g, UINT id, UINT code);
// After a trackbar move: the edit shows the trackbar's position.
void ShowTrackbarInEdit(fw::Dialog &page, const NumberGroup &g);
// The collected value: the trackbar's position.
int NumberGroupValue(const fw::Dialog &page, const NumberGroup &g);

// A colour group: a swatch, its edit (at most 6 characters) and an eyedropper.
struct ColorGroup {
  CColorButton *swatch;
  UINT edit;
  UINT picker;
};
void OpenColorGroup(fw::Dialog &page, const ColorGroup &g, COLORREF color);
// EN_CHANGE / EN_KILLFOCUS of the edit and clicks on the swatch; TRUE when something changed that
// enables Apply (a typed change or a confirmed colour dialog).
bool ColorGroupCommand(fw::Dialog &page, const ColorGroup &g, UINT id, UINT code, bool *handled);
// A picked colour for the group's eyedropper `pickerId`: TRUE when the swatch took it.
bool ColorGroupPicked(fw::Dialog &page, const ColorGroup &g, UINT pickerId, COLORREF color);
