/*
 * Fixes the text of the hotkey naming functions. GetKeyName is checked for all 256 key codes
 * against a table built here, and GetHotkeyName is checked for its modifier prefixes, their order,
 * and the result for zero and out-of-range codes. ExpectedNames fills the table from explicit
 * ranges and then from loops for digits, letters, keypad digits and function keys. The first test
 * fails on any code the table leaves empty, so a gap in the table is reported as a test error
 * rather than as a name mismatch.
 */
#include "ui/hotkeyname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key-name table written as ranges: a range with one text gives it to every code; a range
// with `seq` gives sequential names (first text, then incremented last character / number).
struct Row {
  // Both bounds are inclusive: every code from `from` to `to` gets `text`.
  int from, to;
  std::string text;
};

// The result is indexed by key code. A code that no row or loop covers stays an empty string.
std::vector<std::string> ExpectedNames() {
  std::vector<std::string> names(256);
  const Row rows[] = {
      {0x00, 0x00, "Unused"}, {0x01, 0x01, "Left mouse button"}, {0x02, 0x02, "Right mouse button"},
      {0x03, 0x03, "Control-break"}, {0x04, 0x04, "Middle mouse button"},
      {0x05, 0x05, "X1 mouse button"}, {0x06, 0x06, "X2 mouse button"}, {0x07, 0x07, "Undefined"},
      {0x08, 0x08, "Backspace"}, {0x09, 0x09, "Tab"}, {0x0A, 0x0B, "Unknown"}, {0x0C, 0x0C, "Clear"},
      {0x0D, 0x0D, "Enter"}, {0x0E, 0x0F, "Unknown"}, {0x10, 0x10, "Shift"}, {0x11, 0x11, "Control"},
      {0x12, 0x12, "Alt"}, {0x13, 0x13, "Pause"}, {0x14, 0x14, "Caps Lock"},
      {0x15, 0x15, "IME Kana mode"}, {0x16, 0x16, "Unknown"}, {0x17, 0x17, "IME Junja mode"},
      {0x18, 0x18, "IME final mode"}, {0x19, 0x19, "IME Hanja mode"}, {0x1A, 0x1A, "Unknown"},
      {0x1B, 0x1B, "Esc"}, {0x1C, 0x1C, "IME convert"}, {0x1D, 0x1D, "IME nonconvert"},
      {0x1E, 0x1E, "IME accept"}, {0x1F, 0x1F, "IME mode change"}, {0x20, 0x20, "Space"},
      {0x21, 0x21, "Page Up"}, {0x22, 0x22, "Page Down"}, {0x23, 0x23, "End"}, {0x24, 0x24, "Home"},
      {0x25, 0x25, "Left Arrow"}, {0x26, 0x26, "Up Arrow"}, {0x27, 0x27, "Right Arrow"},
      {0x28, 0x28, "Down Arrow"}, {0x29, 0x29, "Select"}, {0x2A, 0x2A, "Print"},
      {0x2B, 0x2B, "Execute"}, {0x2C, 0x2C, "Print Screen"}, {0x2D, 0x2D, "Ins"},
      {0x2E, 0x2E, "Del"}, {0x2F, 0x2F, "Help"}, {0x3A, 0x40, "Unknown"}, {0x5B, 0x5B, "Left Win"},
      {0x5C, 0x5C, "Right Win"}, {0x5D, 0x5D, "App"}, {0x5E, 0x5E, "Unknown"},
      {0x5F, 0x5F, "Sleep"}, {0x6A, 0x6A, "Mul"}, {0x6B, 0x6B, "Add"}, {0x6C, 0x6C, "Separator"},
      {0x6D, 0x6D, "Sub"}, {0x6E, 0x6E, "Decimal"}, {0x6F, 0x6F, "Div"}, {0x88, 0x8F, "Unknown"},
      {0x90, 0x90, "Num Lock"}, {0x91, 0x91, "Scroll Lock"}, {0x92, 0x96, "OEM"},
      {0x97, 0x9F, "Unknown"}, {0xA0, 0xA0, "Left Shift"}, {0xA1, 0xA1, "Right Shift"},
      {0xA2, 0xA2, "Left Control"}, {0xA3, 0xA3, "Right Control"}, {0xA4, 0xA4, "Left Alt"},
      {0xA5, 0xA5, "Right Alt"}, {0xA6, 0xA6, "Browser Back"}, {0xA7, 0xA7, "Browser Forward"},
      {0xA8, 0xA8, "Browser Refresh"}, {0xA9, 0xA9, "Browser Stop"},
      {0xAA, 0xAA, "Browser Search"}, {0xAB, 0xAB, "Browser Favorites"},
      {0xAC, 0xAC, "Browser Home"}, {0xAD, 0xAD, "Volume Mute"}, {0xAE, 0xAE, "Volume Down"},
      {0xAF, 0xAF, "Volume Up"}, {0xB0, 0xB0, "Next Track"}, {0xB1, 0xB1, "Previous Track"},
      {0xB2, 0xB2, "Stop Media"}, {0xB3, 0xB3, "Play/Pause Media"}, {0xB4, 0xB4, "Start Mail"},
      {0xB5, 0xB5, "Select Media"}, {0xB6, 0xB6, "Start App 1"}, {0xB7, 0xB7, "Start App 2"},
      {0xB8, 0xB9, "Unknown"}, {0xBA, 0xBA, ";:"}, {0xBB, 0xBB, "=+"}, {0xBC, 0xBC, "),<"},
      {0xBD, 0xBD, "-_"}, {0xBE, 0xBE, ".>"}, {0xBF, 0xBF, "/?"}, {0xC0, 0xC0, "`~"},
      {0xC1, 0xDA, "Unknown"}, {0xDB, 0xDB, "[{"}, {0xDC, 0xDC, "\\|"}, {0xDD, 0xDD, "]}"},
      {0xDE, 0xDE, "'\""}, {0xDF, 0xDF, "OEM"}, {0xE0, 0xE0, "Unknown"}, {0xE1, 0xE1, "OEM"},
      {0xE2, 0xE2, "<> or \\|"}, {0xE3, 0xE4, "OEM"}, {0xE5, 0xE5, "IME Process key"},
      {0xE6, 0xE6, "OEM"}, {0xE7, 0xE7, "VK_PACKET"}, {0xE8, 0xE8, "Unknown"},
      {0xE9, 0xF5, "OEM"}, {0xF6, 0xF6, "Attn"}, {0xF7, 0xF7, "CrSel"}, {0xF8, 0xF8, "ExSel"},
      {0xF9, 0xF9, "Erase EOF"}, {0xFA, 0xFA, "Play"}, {0xFB, 0xFB, "Zoom"},
      {0xFC, 0xFC, "Unknown"}, {0xFD, 0xFD, "PA1"}, {0xFE, 0xFE, "Clear"}, {0xFF, 0xFF, "Unknown"},
  };
  // The rows never touch 0x30–0x39, 0x41–0x5A, 0x60–0x69 or 0x70–0x87, which the loops below fill,
  // so the order of the two steps does not matter.
  for (const Row &r : rows)
    for (int i = r.from; i <= r.to; ++i) names[i] = r.text;
  for (int i = 0; i <= 9; ++i) names[0x30 + i] = std::to_string(i);
  for (int i = 0; i < 26; ++i) names[0x41 + i] = std::string(1, char('A' + i));
  for (int i = 0; i <= 9; ++i) names[0x60 + i] = "Num " + std::to_string(i);
  // Starting at 1 maps 0x70 to F1 and 0x87 to F24, which ends just before the 0x88 row.
  for (int i = 1; i <= 24; ++i) names[0x6F + i] = "F" + std::to_string(i);
  return names;
}

TEST(HotkeyName, EveryKeyCodeHasItsFixedName) {
  const std::vector<std::string> expected = ExpectedNames();
  for (int vk = 0; vk < 256; ++vk) {
    ASSERT_FALSE(expected[vk].empty()) << "test table misses code " << vk;
    EXPECT_EQ(expected[vk], GetKeyName(vk)) << "code 0x" << std::hex << vk;
    QString text;
    // Code 0 is left out because with no modifiers GetHotkeyName returns FALSE and empty text, as
    // the {0, 0} case below shows.
    if (vk != 0) {
      EXPECT_TRUE(GetHotkeyName(vk, 0, text));
      EXPECT_EQ(QString::fromStdString(expected[vk]), text);
    }
  }
}

TEST(HotkeyName, ModifierPrefixesInFixedOrder) {
  struct Case {
    UINT vk, mods;
    const char *text;
    BOOL result;
  } cases[] = {
      {0x7B, 8, "Win + F12", TRUE},
      {0x41, 2 | 4, "Ctrl + Shift + A", TRUE},
      {0, 1, "Alt + ", TRUE},
      {0, 0, "", FALSE},
      {0x20, 15, "Win + Ctrl + Alt + Shift + Space", TRUE},
      {0x7A, 0xF0 | 8, "Win + F11", TRUE},    // unknown modifier bits ignored
      {0x17B, 8, "Win + F12", TRUE},          // only the key's low byte counts
      {0x100, 0, "", FALSE},
  };
  for (const Case &c : cases) {
    // The non-empty start value checks that the function overwrites the text even when it returns
    // FALSE.
    QString text = QStringLiteral("stale");
    EXPECT_EQ(c.result, GetHotkeyName(c.vk, c.mods, text)) << c.text;
    EXPECT_EQ(QString::fromLatin1(c.text), text);
  }
}

}  // namespace
