/*
 * Checks the two-way mapping between virtual-key codes and X keysyms. KeysymFromVk and
 * VkFromKeysym return 0 for anything they do not map.
 */
#include "platform/input/vkeys.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace platform::input;

// Each pair must map in both directions. The table covers function keys up to F24, letters,
// digits, keypad, sided modifiers and punctuation. The hex value is streamed so that a failure
// names the entry.
TEST(VirtualKeys, KnownKeysMapBothWays) {
  struct Case {
    UINT vk;
    std::uint32_t keysym;
  } cases[] = {
      {0x7B, XK_F12},       {0x70, XK_F1},         {0x87, XK_F24},      {0x41, XK_a},
      {0x5A, XK_z},         {0x30, XK_0},          {0x39, XK_9},        {0x60, XK_KP_0},
      {0x20, XK_space},     {0x0D, XK_Return},     {0x2C, XK_Print},    {0x5B, XK_Super_L},
      {0xA0, XK_Shift_L},   {0xA3, XK_Control_R},  {0xA4, XK_Alt_L},    {0xBA, XK_semicolon},
      {0xC0, XK_grave},     {0xDE, XK_apostrophe}, {0x2E, XK_Delete},   {0x25, XK_Left},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.keysym, KeysymFromVk(c.vk)) << std::hex << c.vk;
    EXPECT_EQ(c.vk, VkFromKeysym(c.keysym)) << std::hex << c.keysym;
  }
}

// The reverse map folds other shift levels onto the key's code. The generic VK_SHIFT maps to the
// left keysym, but that keysym maps back to VK_LSHIFT, so a round trip need not return the code it
// started from.
TEST(VirtualKeys, ShiftedAndGenericForms) {
  EXPECT_EQ(0x41u, VkFromKeysym(XK_A));            // capital letter keysym
  EXPECT_EQ(0xBAu, VkFromKeysym(XK_colon));        // shifted level of the same key
  EXPECT_EQ(0x09u, VkFromKeysym(XK_ISO_Left_Tab));
  EXPECT_EQ(XK_Shift_L, KeysymFromVk(VK_SHIFT));   // generic code grabs the left key
  EXPECT_EQ(VK_LSHIFT, VkFromKeysym(XK_Shift_L));  // a pressed key reports its side
  EXPECT_EQ(0u, KeysymFromVk(0x01));               // mouse buttons have no keysym
  EXPECT_EQ(0u, VkFromKeysym(0));
  EXPECT_EQ(0u, VkFromKeysym(XK_eacute));
  // 0x17B keeps its low byte 0x7B, which the first test pairs with XK_F12.
  EXPECT_EQ(XK_F12, KeysymFromVk(0x17B));          // only the low byte counts
}

// The check compares keysyms, not codes, because generic codes come back sided. For example,
// VK_SHIFT gives XK_Shift_L, which gives VK_LSHIFT, whose keysym is again XK_Shift_L.
TEST(VirtualKeys, EveryMappedCodeRoundTrips) {
  for (UINT vk = 1; vk < 256; ++vk) {
    const std::uint32_t ks = KeysymFromVk(vk);
    if (ks == 0) continue;
    const UINT back = VkFromKeysym(ks);
    ASSERT_NE(0u, back) << std::hex << vk;
    EXPECT_EQ(ks, KeysymFromVk(back)) << std::hex << vk;
  }
}
