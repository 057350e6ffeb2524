/*
 * Maps virtual-key codes to fixed English key names and builds hotkey texts from a key and its
 * modifier bits. The names sit in a 256-entry table built on the first call to GetKeyName and kept
 * for the rest of the run; GetHotkeyName puts the modifier prefixes in front of the key's name
 * from that table.
 */
#include "ui/hotkeyname.h"

#include "app/options.h"

#include <array>

namespace {

// Built once: the 256 key names, indexed by virtual-key code. Ranges that share one text or
// follow a sequence (digits, letters, keypad digits, function keys) are filled in a loop.
std::array<const char *, 256> BuildKeyNames() {
  // Value-initialised to null pointers; every code from 0x00 to 0xFF is assigned below, so none
  // stays null.
  std::array<const char *, 256> n{};
  // Both ends are inclusive: fill(0x0A, 0x0B, ...) sets two entries.
  auto fill = [&n](int from, int to, const char *text) {
    for (int i = from; i <= to; ++i) n[i] = text;
  };
  n[0x00] = "Unused";
  n[0x01] = "Left mouse button";
  n[0x02] = "Right mouse button";
  n[0x03] = "Control-break";
  n[0x04] = "Middle mouse button";
  n[0x05] = "X1 mouse button";
  n[0x06] = "X2 mouse button";
  n[0x07] = "Undefined";
  n[0x08] = "Backspace";
  n[0x09] = "Tab";
  fill(0x0A, 0x0B, "Unknown");
  n[0x0C] = "Clear";
  n[0x0D] = "Enter";
  fill(0x0E, 0x0F, "Unknown");
  n[0x10] = "Shift";
  n[0x11] = "Control";
  n[0x12] = "Alt";
  n[0x13] = "Pause";
  n[0x14] = "Caps Lock";
  n[0x15] = "IME Kana mode";
  n[0x16] = "Unknown";
  n[0x17] = "IME Junja mode";
  n[0x18] = "IME final mode";
  n[0x19] = "IME Hanja mode";
  n[0x1A] = "Unknown";
  n[0x1B] = "Esc";
  n[0x1C] = "IME convert";
  n[0x1D] = "IME nonconvert";
  n[0x1E] = "IME accept";
  n[0x1F] = "IME mode change";
  n[0x20] = "Space";
  n[0x21] = "Page Up";
  n[0x22] = "Page Down";
  n[0x23] = "End";
  n[0x24] = "Home";
  n[0x25] = "Left Arrow";
  n[0x26] = "Up Arrow";
  n[0x27] = "Right Arrow";
  n[0x28] = "Down Arrow";
  n[0x29] = "Select";
  n[0x2A] = "Print";
  n[0x2B] = "Execute";
  n[0x2C] = "Print Screen";
  n[0x2D] = "Ins";
  n[0x2E] = "Del";
  n[0x2F] = "Help";
  static const char *const kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Codes 0x30..0x39 are the digit keys, in the same order as their characters.
  for (int i = 0; i < 10; ++i) n[0x30 + i] = kDigits[i];
  fill(0x3A, 0x40, "Unknown");
  static const char *const kLetters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                           "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                           "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Codes 0x41..0x5A: A is 0x41, Z is 0x5A.
  for (int i = 0; i < 26; ++i) n[0x41 + i] = kLetters[i];
  n[0x5B] = "Left Win";
  n[0x5C] = "Right Win";
  n[0x5D] = "App";
  n[0x5E] = "Unknown";
  n[0x5F] = "Sleep";
  static const char *const kNum[10] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                       "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
  // Keypad digits 0x60..0x69, named apart from the top-row digits.
  for (int i = 0; i < 10; ++i) n[0x60 + i] = kNum[i];
  n[0x6A] = "Mul";
  n[0x6B] = "Add";
  n[0x6C] = "Separator";
  n[0x6D] = "Sub";
  n[0x6E] = "Decimal";
  n[0x6F] = "Div";
  static const char *const kF[24] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                     "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                     "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  // F1 is 0x70, so F24 is 0x87; the next fill starts at 0x88.
  for (int i = 0; i < 24; ++i) n[0x70 + i] = kF[i];
  fill(0x88, 0x8F, "Unknown");
  n[0x90] = "Num Lock";
  n[0x91] = "Scroll Lock";
  fill(0x92, 0x96, "OEM");
  fill(0x97, 0x9F, "Unknown");
  // The left and right forms get names of their own, next to the plain Shift, Control and Alt at
  // 0x10..0x12.
  n[0xA0] = "Left Shift";
  n[0xA1] = "Right Shift";
  n[0xA2] = "Left Control";
  n[0xA3] = "Right Control";
  n[0xA4] = "Left Alt";
  n[0xA5] = "Right Alt";
  n[0xA6] = "Browser Back";
  n[0xA7] = "Browser Forward";
  n[0xA8] = "Browser Refresh";
  n[0xA9] = "Browser Stop";
  n[0xAA] = "Browser Search";
  n[0xAB] = "Browser Favorites";
  n[0xAC] = "Browser Home";
  n[0xAD] = "Volume Mute";
  n[0xAE] = "Volume Down";
  n[0xAF] = "Volume Up";
  n[0xB0] = "Next Track";
  n[0xB1] = "Previous Track";
  n[0xB2] = "Stop Media";
  n[0xB3] = "Play/Pause Media";
  n[0xB4] = "Start Mail";
  n[0xB5] = "Select Media";
  n[0xB6] = "Start App 1";
  n[0xB7] = "Start App 2";
  fill(0xB8, 0xB9, "Unknown");
  n[0xBA] = ";:";
  n[0xBB] = "=+";
  n[0xBC] = "),<";
  n[0xBD] = "-_";
  n[0xBE] = ".>";
  n[0xBF] = "/?";
  n[0xC0] = "`~";
  fill(0xC1, 0xDA, "Unknown");
  n[0xDB] = "[{";
  n[0xDC] = "\\|";
  n[0xDD] = "]}";
  n[0xDE] = "'\"";
  n[0xDF] = "OEM";
  n[0xE0] = "Unknown";
  n[0xE1] = "OEM";
  n[0xE2] = "<> or \\|";
  fill(0xE3, 0xE4, "OEM");
  n[0xE5] = "IME Process key";
  n[0xE6] = "OEM";
  n[0xE7] = "VK_PACKET";
  n[0xE8] = "Unknown";
  fill(0xE9, 0xF5, "OEM");
  n[0xF6] = "Attn";
  n[0xF7] = "CrSel";
  n[0xF8] = "ExSel";
  n[0xF9] = "Erase EOF";
  n[0xFA] = "Play";
  n[0xFB] = "Zoom";
  n[0xFC] = "Unknown";
  n[0xFD] = "PA1";
  n[0xFE] = "Clear";
  n[0xFF] = "Unknown";
  return n;
}

const std::array<const char *, 256> &KeyNames() {
  // A function-local static: BuildKeyNames runs once, on the first call, and the table lives until
  // the program ends.
  static const std::array<const char *, 256> names = BuildKeyNames();
  return names;
}

}  // namespace

// The mask keeps any UINT inside the table: 0x17B names the same key as 0x7B, F12.
const char *GetKeyName(UINT vk) { return KeyNames()[vk & 0xFF]; }

BOOL GetHotkeyName(UINT vk, UINT modifiers, QString &text) {
  // Cleared first, so the result never carries an earlier text.
  text.clear();
  // Prefix order is Win, Ctrl, Alt, Shift, whatever the bit values.
  if (modifiers & HOTKEY_MOD_WIN) text += QStringLiteral("Win + ");
  if (modifiers & HOTKEY_MOD_CONTROL) text += QStringLiteral("Ctrl + ");
  if (modifiers & HOTKEY_MOD_ALT) text += QStringLiteral("Alt + ");
  if (modifiers & HOTKEY_MOD_SHIFT) text += QStringLiteral("Shift + ");
  // Only the low byte counts, as in GetKeyName: vk 0 or 0x100 adds no name, so modifiers alone
  // give a text such as "Ctrl + " with its trailing separator.
  if ((vk & 0xFF) != 0) text += QString::fromLatin1(GetKeyName(vk));
  // Example: F12 (0x7B) with the Win and Shift bits gives "Win + Shift + F12" and TRUE; no key and
  // no modifiers give an empty text and FALSE.
  return text.isEmpty() ? FALSE : TRUE;
}
