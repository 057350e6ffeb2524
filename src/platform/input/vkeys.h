#pragma once
// Virtual-key codes (the key byte of a hotkey word) and their X keysyms. One table serves the
// global hotkeys (virtual key -> keysym -> keycodes to grab) and the hotkey entry field (keysym of
// a pressed key -> virtual key). Thread-safe: the table is constant.
#include "platform/base/wintypes.h"

#include <cstdint>

namespace platform::input {

// Virtual-key codes used by name in the program.
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F11 = 0x7A;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;

// The keysym that a virtual key stands for (only the low byte counts); 0 when the key has none
// on X (mouse buttons, IME keys, most OEM codes).
std::uint32_t KeysymFromVk(UINT vk);

// The virtual key of a keysym; 0 when there is none. Letters map case-insensitively; side-specific
// modifier keysyms give the side-specific codes (Shift_L -> VK_LSHIFT), as a keyboard hook reports.
UINT VkFromKeysym(std::uint32_t keysym);

}  // namespace platform::input
