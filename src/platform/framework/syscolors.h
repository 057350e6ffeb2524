#pragma once
// System colours by their index numbers, and the system message font, taken from the desktop's
// palette and font. They are captured when first asked for and again whenever the desktop theme,
// palette or font changes; the main window then receives WM_THEMECHANGED (posted), as it would
// from the system.
//
// Each index maps to the desktop palette role that plays the same part (window background,
// button face, grey text ...); the table is in syscolors.cpp. An index outside the table gives 0
// (black), as the system's own lookup does.
//
// User-interface thread only.
#include "platform/base/wintypes.h"

#include <QColor>
#include <QFont>

class QPalette;

namespace fw {

constexpr UINT WM_THEMECHANGED = 0x031A;

constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// The system colour of an index as COLORREF (0x00BBGGRR); 0 for an unknown index.
COLORREF GetSysColor(int index);
// The same as a QColor (black for an unknown index).
QColor SysColor(int index);
// A COLORREF (0x00BBGGRR) as an opaque QColor, and back (alpha dropped).
QColor ToQColor(COLORREF c);
COLORREF ToColorRef(const QColor &c);
// True when the index names a system colour.
bool IsSysColorIndex(int index);

// The system message font (the font of message boxes and status texts): the desktop's general font.
QFont GetMessageFont();
// Its height in pixels at the screen's DPI (what a font record's |height| holds).
int GetMessageFontHeight();

// Captures the palette and font again now (the theme watcher does this by itself).
void RefreshSystemColors();

// Makes `palette` the application's palette (a visual style of the program's own); nullptr goes
// back to the desktop's palette. The system colours above stay the desktop's either way: they
// are never taken from a palette given here.
void SetApplicationPalette(const QPalette *palette);

// Tests: replaces the desktop palette the colours are read from and captures again, as a theme
// change would; nullptr goes back to the desktop's own palette.
void SetSystemPaletteForTesting(const QPalette *palette);

}  // namespace fw
