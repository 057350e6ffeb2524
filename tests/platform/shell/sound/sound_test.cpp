/*
 * Checks asynchronous resource sounds: an id with no wave resource fails, SND_NOWAIT drops a sound
 * asked for while another still plays, and the played count and last sound record only the sounds
 * that started.
 */
#include "platform/shell/sound.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace platform::shell;

TEST(Sound, StartAndStopSoundsPlayToTheEndWithoutBlockingTheCaller) {
  if (!vorlix::test::HavePulse()) GTEST_SKIP() << "no sound server";
  const int before = PlayedSoundCount();
  EXPECT_FALSE(PlaySound(999, SND_RESOURCE | SND_ASYNC));
  ASSERT_TRUE(PlaySound(IDR_WAVE_START, SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOWAIT));
  // A second sound while one plays is skipped with SND_NOWAIT.
  EXPECT_FALSE(PlaySound(IDR_WAVE_STOP, SND_RESOURCE | SND_ASYNC | SND_NOWAIT));
  EXPECT_EQ(IDR_WAVE_START, LastPlayedSound());
  ASSERT_TRUE(WaitForSoundsIdle(10000));
  ASSERT_TRUE(PlaySound(IDR_WAVE_STOP, SND_RESOURCE | SND_ASYNC | SND_NOWAIT));
  EXPECT_EQ(IDR_WAVE_STOP, LastPlayedSound());
  // Two, not three: the failed id and the dropped sound add nothing to the count.
  EXPECT_EQ(before + 2, PlayedSoundCount());
  EXPECT_TRUE(WaitForSoundsIdle(10000));
}
