#pragma once
// Plain value types that the system's code shares with the platform layer. They keep the sizes,
// signedness and meanings the rest of the program relies on (a COLORREF is 0x00BBGGRR, a BOOL holds
// 0 or 1, media times are 100 ns units), without pulling in any operating-system header.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT32 = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using COLORREF = std::uint32_t;
using MFTIME = std::int64_t;  // 100 ns units

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A window handle: an id from the framework's process-wide window table, never a pointer to a
// widget. A handle whose window is gone stays a valid value that simply finds no window.
struct HWND__;
using HWND = HWND__ *;
// Cursor and icon handles: opaque values that the user-interface layer maps to its own pictures.
struct HCURSOR__;
using HCURSOR = HCURSOR__ *;
struct HICON__;
using HICON = HICON__ *;

struct POINT {
  LONG x = 0;
  LONG y = 0;
  friend bool operator==(const POINT &, const POINT &) = default;
};

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const SIZE &, const SIZE &) = default;
};

// A rectangle with exclusive right and bottom edges.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RECT &, const RECT &) = default;
};

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return BYTE(v & 0xFF); }
constexpr BYTE HIBYTE(std::uintptr_t v) { return BYTE((v >> 8) & 0xFF); }

// Rectangle helpers with the usual semantics: an empty result is all zeros.
bool IntersectRect(RECT *out, const RECT &a, const RECT &b);
bool UnionRect(RECT *out, const RECT &a, const RECT &b);
bool PtInRect(const RECT &r, POINT p);
void OffsetRect(RECT *r, LONG dx, LONG dy);
void InflateRect(RECT *r, LONG dx, LONG dy);
