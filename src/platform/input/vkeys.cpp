#include "platform/input/vkeys.h"

#include <X11/keysym.h>

#include <array>

namespace platform::input {
namespace {

// Keysyms of the XF86 multimedia keys (X11/XF86keysym.h values).
constexpr std::uint32_t kXF86AudioLowerVolume = 0x1008FF11;
constexpr std::uint32_t kXF86AudioMute = 0x1008FF12;
constexpr std::uint32_t kXF86AudioRaiseVolume = 0x1008FF13;
constexpr std::uint32_t kXF86AudioPlay = 0x1008FF14;
constexpr std::uint32_t kXF86AudioStop = 0x1008FF15;
constexpr std::uint32_t kXF86AudioPrev = 0x1008FF16;
constexpr std::uint32_t kXF86AudioNext = 0x1008FF17;
constexpr std::uint32_t kXF86HomePage = 0x1008FF18;
constexpr std::uint32_t kXF86Mail = 0x1008FF19;
constexpr std::uint32_t kXF86Search = 0x1008FF1B;
constexpr std::uint32_t kXF86Calculator = 0x1008FF1D;
constexpr std::uint32_t kXF86Back = 0x1008FF26;
constexpr std::uint32_t kXF86Forward = 0x1008FF27;
constexpr std::uint32_t kXF86Stop = 0x1008FF28;
constexpr std::uint32_t kXF86Refresh = 0x1008FF29;
constexpr std::uint32_t kXF86Sleep = 0x1008FF2F;
constexpr std::uint32_t kXF86Favorites = 0x1008FF30;
constexpr std::uint32_t kXF86AudioMedia = 0x1008FF32;
constexpr std::uint32_t kXF86MyComputer = 0x1008FF33;

std::array<std::uint32_t, 256> BuildTable() {
  std::array<std::uint32_t, 256> t{};
  t[0x03] = XK_Break;
  t[0x08] = XK_BackSpace;
  t[0x09] = XK_Tab;
  t[0x0C] = XK_Clear;
  t[0x0D] = XK_Return;
  t[0x10] = XK_Shift_L;
  t[0x11] = XK_Control_L;
  t[0x12] = XK_Alt_L;
  t[0x13] = XK_Pause;
  t[0x14] = XK_Caps_Lock;
  t[0x1B] = XK_Escape;
  t[0x20] = XK_space;
  t[0x21] = XK_Prior;
  t[0x22] = XK_Next;
  t[0x23] = XK_End;
  t[0x24] = XK_Home;
  t[0x25] = XK_Left;
  t[0x26] = XK_Up;
  t[0x27] = XK_Right;
  t[0x28] = XK_Down;
  t[0x29] = XK_Select;
  t[0x2B] = XK_Execute;
  t[0x2C] = XK_Print;
  t[0x2D] = XK_Insert;
  t[0x2E] = XK_Delete;
  t[0x2F] = XK_Help;
  for (int i = 0; i < 10; ++i) t[0x30 + i] = XK_0 + i;
  for (int i = 0; i < 26; ++i) t[0x41 + i] = XK_a + i;
  t[0x5B] = XK_Super_L;
  t[0x5C] = XK_Super_R;
  t[0x5D] = XK_Menu;
  t[0x5F] = kXF86Sleep;
  for (int i = 0; i < 10; ++i) t[0x60 + i] = XK_KP_0 + i;
  t[0x6A] = XK_KP_Multiply;
  t[0x6B] = XK_KP_Add;
  t[0x6C] = XK_KP_Separator;
  t[0x6D] = XK_KP_Subtract;
  t[0x6E] = XK_KP_Decimal;
  t[0x6F] = XK_KP_Divide;
  for (int i = 0; i < 24; ++i) t[0x70 + i] = XK_F1 + i;
  t[0x90] = XK_Num_Lock;
  t[0x91] = XK_Scroll_Lock;
  t[0xA0] = XK_Shift_L;
  t[0xA1] = XK_Shift_R;
  t[0xA2] = XK_Control_L;
  t[0xA3] = XK_Control_R;
  t[0xA4] = XK_Alt_L;
  t[0xA5] = XK_Alt_R;
  t[0xA6] = kXF86Back;
  t[0xA7] = kXF86Forward;
  t[0xA8] = kXF86Refresh;
  t[0xA9] = kXF86Stop;
  t[0xAA] = kXF86Search;
  t[0xAB] = kXF86Favorites;
  t[0xAC] = kXF86HomePage;
  t[0xAD] = kXF86AudioMute;
  t[0xAE] = kXF86AudioLowerVolume;
  t[0xAF] = kXF86AudioRaiseVolume;
  t[0xB0] = kXF86AudioNext;
  t[0xB1] = kXF86AudioPrev;
  t[0xB2] = kXF86AudioStop;
  t[0xB3] = kXF86AudioPlay;
  t[0xB4] = kXF86Mail;
  t[0xB5] = kXF86AudioMedia;
  t[0xB6] = kXF86MyComputer;
  t[0xB7] = kXF86Calculator;
  t[0xBA] = XK_semicolon;
  t[0xBB] = XK_equal;
  t[0xBC] = XK_comma;
  t[0xBD] = XK_minus;
  t[0xBE] = XK_period;
  t[0xBF] = XK_slash;
  t[0xC0] = XK_grave;
  t[0xDB] = XK_bracketleft;
  t[0xDC] = XK_backslash;
  t[0xDD] = XK_bracketright;
  t[0xDE] = XK_apostrophe;
  t[0xE2] = XK_less;
  return t;
}

const std::array<std::uint32_t, 256> &Table() {
  static const std::array<std::uint32_t, 256> table = BuildTable();
  return table;
}

}  // namespace

std::uint32_t KeysymFromVk(UINT vk) { return Table()[vk & 0xFF]; }

UINT VkFromKeysym(std::uint32_t keysym) {
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  // Keysyms that the shifted level of a key produces map back to the key's unshifted code.
  switch (keysym) {
    case XK_ISO_Left_Tab: keysym = XK_Tab; break;
    case XK_colon: keysym = XK_semicolon; break;
    case XK_plus: keysym = XK_equal; break;
    case XK_underscore: keysym = XK_minus; break;
    case XK_greater: keysym = XK_period; break;
    case XK_question: keysym = XK_slash; break;
    case XK_asciitilde: keysym = XK_grave; break;
    case XK_braceleft: keysym = XK_bracketleft; break;
    case XK_bar: keysym = XK_backslash; break;
    case XK_braceright: keysym = XK_bracketright; break;
    case XK_quotedbl: keysym = XK_apostrophe; break;
    case XK_Meta_L: keysym = XK_Alt_L; break;
    case XK_Meta_R: keysym = XK_Alt_R; break;
    default: break;
  }
  if (keysym == 0) return 0;
  // From the top down, so that the side-specific modifier codes (0xA0..0xA5) win over the
  // generic ones (0x10..0x12) that share their keysyms.
  const auto &t = Table();
  for (int vk = 255; vk > 0; --vk)
    if (t[vk] == keysym) return UINT(vk);
  return 0;
}

}  // namespace platform::input
