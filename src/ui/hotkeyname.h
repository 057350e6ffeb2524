#pragma once
// Texts for global hotkeys as the user sees them ("Win + F12"). The key names and modifier
// prefixes are fixed English texts: a language file never changes them.
#include "platform/base/wintypes.h"

#include <QString>

// Modifier bits of a hotkey word's second byte.
constexpr UINT HOTKEYF_MOD_ALT = 0x1;
constexpr UINT HOTKEYF_MOD_CONTROL = 0x2;
constexpr UINT HOTKEYF_MOD_SHIFT = 0x4;
constexpr UINT HOTKEYF_MOD_WIN = 0x8;

// The name of a virtual-key code (only its low byte is used); every code 0..255 has one.
const char *GetKeyName(UINT vk);

// Fills `text` with the modifier prefixes (Win, Ctrl, Alt, Shift, in that order) followed by the
// key name when `vk` is not 0. Modifier bits other than the four above are ignored. Returns TRUE
// when the text is not empty.
BOOL GetHotkeyName(UINT vk, UINT modifiers, QString &text);
