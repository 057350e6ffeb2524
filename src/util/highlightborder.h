#pragma once
// The pulsing green border around the recorded rectangle: four thin click-through, topmost tool
// windows just outside the rectangle (so the border is never recorded), clipped to the rectangle's
// monitor, whose opacity falls and rises every 60 ms. Without a compositor the strips are drawn
// opaque and do not pulse visibly, but stay where they are. User-interface thread only.
#include "platform/base/wintypes.h"

using HINSTANCE = void *;

// Class name of the border windows (a debugging aid: it is their X window class).
constexpr const char *HIGHLIGHT_BORDER_CLASS = "Vorlix_HighlightRegionBorder";
constexpr COLORREF HIGHLIGHT_BORDER_COLOR = RGB(116, 233, 0);

class CHighlightBorder {
 public:
  CHighlightBorder() = default;
  ~CHighlightBorder() { Hide(); }
  CHighlightBorder(const CHighlightBorder &) = delete;
  CHighlightBorder &operator=(const CHighlightBorder &) = delete;

  // Frames a rectangle (virtual-screen coordinates); false when nothing is shown (an empty
  // rectangle, or one that sticks out of its monitor on all four sides).
  bool Show(const RECT *rect);
  // Removes the border; nothing when it is not shown.
  void Hide();
  // Sets the opacity of all four windows.
  void SetAlpha(BYTE alpha);

  // Where strip i (0 top, 1 left, 2 bottom, 3 right) is, virtual coordinates; empty when the strip
  // is empty or the border is hidden.
  RECT GetStripRect(int i) const;

  BYTE m_nAlpha = 220;     // current opacity of the four windows
  BOOL m_bRising = FALSE;  // the opacity is rising (else falling)
  int m_nBlinkLimit = 0;   // blinks after which the border hides itself; 0 = no limit
  int m_nBlinkCount = 0;   // blinks done since Show
  BOOL m_bActive = FALSE;  // the windows exist
  HINSTANCE m_hInstance = nullptr;  // module of the windows (set by the owner; unused on X)
  HWND m_hWnds[4] = {};    // top, left, bottom, right
};

// The border windows' message handler: on WM_TIMER (0x0113) wParam is the CHighlightBorder whose
// blink advances one step. Other messages do nothing and return 0.
LRESULT HighlightBorderWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
