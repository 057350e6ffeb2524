#pragma once
// Texts for global hotkeys as the user sees them ("Win + F12"). The key names and modifier
// prefixes are fixed English texts: a language file never changes them.
#include "platform/base/wintypes.h"

#include <QString>

// The name of a virtual-key code (only its low byte is used); every code 0..255 has one.
const char *GetKeyName(UINT vk);

// Fills `text` with the modifier prefixes (Win, Ctrl, Alt, Shift, in that order) followed by the
// key name when `vk` is not 0. Modifiers are the HOTKEY_MOD_ bits of a hotkey word's second byte
// (app/options.h); other bits are ignored. Returns TRUE
// when the text is not empty.
BOOL GetHotkeyName(UINT vk, UINT modifiers, QString &text);
