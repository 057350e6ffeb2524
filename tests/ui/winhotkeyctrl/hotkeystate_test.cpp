// The hotkey field's combination rules over key-event sequences and context-menu choices.
#include "ui/hotkeyname.h"
#include "ui/winhotkeyctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a CHotkeyState through key-down and key-up sequences and context-menu commands, then
// checks the stored key, the modifier bits and the name GetHotkeyName makes of them. The
// expectations fix the bits as Alt 1, Ctrl 2, Shift 4 and Win 8, so the four right-hand modifiers
// give 15.
constexpr UINT CTRL = 0xA2, SHIFT = 0xA0, ALT = 0xA4, WIN = 0x5B, F12 = 0x7B, A = 0x41, B = 0x42, DEL = 0x2E;
// OnKeyEvent takes a release flag as its second argument, so a press passes false.
constexpr bool DOWN = false, UP = true;

struct Event {
  UINT vk;
  bool up;
};

// A false return from GetHotkeyName, as with key and modifiers both 0, reads as "None", while
// modifiers without a key still get a name: 4 gives "Shift + ".
std::string Text(const CHotkeyState &s) {
  QString t;
  return GetHotkeyName(s.m_nKey, s.m_nModifiers, t) ? t.toStdString() : "None";
}

// The order of releases decides what stays. With Ctrl and F12 down, releasing F12 first keeps Ctrl
// (2), but releasing Ctrl while F12 is held drops it to 0. A modifier or letter pressed after a
// finished combination replaces that combination.
TEST(HotkeyState, KeySequences) {
  struct Case {
    const char *name;
    std::vector<Event> events;
    DWORD key, modifiers;
    std::string text;
  } cases[] = {
      {"modifier released last keeps it", {{CTRL, DOWN}, {F12, DOWN}, {F12, UP}, {CTRL, UP}}, F12, 2, "Ctrl + F12"},
      {"modifier released while the key is held leaves it",
       {{CTRL, DOWN}, {F12, DOWN}, {CTRL, UP}, {F12, UP}}, F12, 0, "F12"},
      {"a modifier after a finished combination starts a new one",
       {{CTRL, DOWN}, {F12, DOWN}, {F12, UP}, {CTRL, UP}, {SHIFT, DOWN}}, 0, 4, "Shift + "},
      {"a letter alone after a finished combination",
       {{CTRL, DOWN}, {F12, DOWN}, {F12, UP}, {CTRL, UP}, {A, DOWN}, {A, UP}}, A, 0, "A"},
      {"holding Ctrl, A then B", {{CTRL, DOWN}, {A, DOWN}, {A, UP}, {B, DOWN}}, B, 2, "Ctrl + B"},
      {"Ctrl alone returns to None", {{CTRL, DOWN}, {CTRL, UP}}, 0, 0, "None"},
      {"Ctrl+Shift+F9 typed as xdotool does (modifiers released first)",
       {{CTRL, DOWN}, {SHIFT, DOWN}, {0x78, DOWN}, {SHIFT, UP}, {CTRL, UP}, {0x78, UP}}, 0x78, 0, "F9"},
      {"Ctrl+Shift+F9 with the key released first",
       {{CTRL, DOWN}, {SHIFT, DOWN}, {0x78, DOWN}, {0x78, UP}, {SHIFT, UP}, {CTRL, UP}}, 0x78, 6, "Ctrl + Shift + F9"},
      {"Ctrl+Alt+Del clears", {{CTRL, DOWN}, {F12, DOWN}, {F12, UP}, {ALT, DOWN}, {CTRL, DOWN}, {DEL, DOWN}}, 0, 0, "None"},
      {"a second key while the first is held changes nothing", {{WIN, DOWN}, {A, DOWN}, {B, DOWN}, {A, UP}}, A, 8, "Win + A"},
      {"auto-repeat of the key changes nothing", {{ALT, DOWN}, {A, DOWN}, {A, DOWN}, {A, DOWN}, {A, UP}}, A, 1, "Alt + A"},
      {"right-hand modifiers", {{0xA3, DOWN}, {0xA5, DOWN}, {0x5C, DOWN}, {0xA1, DOWN}, {A, DOWN}}, A, 15,
       "Win + Ctrl + Alt + Shift + A"},
  };
  for (const Case &c : cases) {
    CHotkeyState s;
    for (const Event &e : c.events) s.OnKeyEvent(e.vk, e.up);
    EXPECT_EQ(s.m_nKey, c.key) << c.name;
    EXPECT_EQ(s.m_nModifiers, c.modifiers) << c.name;
    EXPECT_EQ(Text(s), c.text) << c.name;
  }
}

// OnKeyEvent returns whether the field must be redrawn. It returns false for a held modifier's
// repeat and for the key's release, which also clears m_bKeyDown.
TEST(HotkeyState, RefreshIsSkippedOnlyForARepeatedModifierAndTheKeyRelease) {
  CHotkeyState s;
  EXPECT_TRUE(s.OnKeyEvent(CTRL, DOWN));
  EXPECT_FALSE(s.OnKeyEvent(CTRL, DOWN));  // held modifier repeating
  EXPECT_TRUE(s.OnKeyEvent(F12, DOWN));
  EXPECT_FALSE(s.OnKeyEvent(F12, UP));
  EXPECT_FALSE(s.m_bKeyDown);
}

TEST(HotkeyState, LoadedWordStartsANewCombinationAtTheNextKey) {
  // As the page loads a word: released = modifiers, key not down.
  CHotkeyState s;
  s.m_nKey = F12;
  // Marking every modifier as released makes the next key start over, so A yields "A" rather than
  // "Win + A".
  s.m_nModifiers = s.m_nReleasedModifiers = 8;
  s.OnKeyEvent(A, DOWN);
  EXPECT_EQ(Text(s), "A");
}

// A key command replaces the key and keeps the modifiers. A modifier command flips its bit, but
// only when a key is set. "All four" ORs 8, 2, 4 and 1 into 15.
TEST(HotkeyState, MenuChoices) {
  struct Case {
    const char *name;
    DWORD key, modifiers;
    std::vector<UINT> commands;
    DWORD wantKey, wantModifiers;
  } cases[] = {
      {"a key keeps the modifiers", F12, 2, {0x0D}, 0x0D, 2},
      {"a modifier toggles on with a key", F12, 0, {0x11}, F12, 2},
      {"and off again", F12, 2, {0x11}, F12, 0},
      {"all four", A, 0, {0x5B, 0x11, 0x10, 0x12}, A, 15},
      {"a modifier without a key does nothing", 0, 0, {0x10}, 0, 0},
  };
  for (const Case &c : cases) {
    CHotkeyState s;
    s.m_nKey = c.key;
    s.m_nModifiers = c.modifiers;
    for (UINT cmd : c.commands) s.OnMenuCommand(cmd);
    EXPECT_EQ(s.m_nKey, c.wantKey) << c.name;
    EXPECT_EQ(s.m_nModifiers, c.wantModifiers) << c.name;
  }
  // A modifier chosen from the menu counts as released: the next key press starts afresh.
  CHotkeyState s;
  s.m_nKey = F12;
  s.OnMenuCommand(0x11);
  s.OnKeyEvent(A, DOWN);
  EXPECT_EQ(Text(s), "A");
}

}  // namespace
