// The options record: construction without a display, defaults.
#include "app/vorlixapp.h"

#include <gtest/gtest.h>

TEST(OptionsRecord, ConstructsWithoutDisplayWithTableDefaults) {
  CVorlixApp app;
  EXPECT_EQ(app.m_nFlags, 0x4033035Cu);
  EXPECT_EQ(app.m_nMainFlags, 0x3F00u);
  EXPECT_EQ(app.m_nRecFPS, 30u);
  EXPECT_EQ(app.m_effects.nEffects, 7u);
  EXPECT_EQ(app.m_effects.nStFlags, 0xA1u);
  EXPECT_EQ(app.m_effects.crHlColor, 0x00FFFFu);
  EXPECT_EQ(app.m_effects.crLbColor, 0x0000FFu);
  EXPECT_EQ(app.m_effects.crRbColor, 0xFF0000u);
  EXPECT_EQ(app.m_effects.strStText, QStringLiteral("Vorlix \u263B"));
  EXPECT_EQ(app.m_nWebcamFlags, 9u);
  EXPECT_EQ(app.m_nLoopbackId, -1);
  EXPECT_EQ(app.m_nMicrophoneId, -1);
  EXPECT_EQ(app.m_nWebcamId, -1);
  EXPECT_EQ(app.m_nMonitorIndex, -1);
  EXPECT_EQ(app.m_webcams.Count(), 0u);
  EXPECT_EQ(app.m_strAutoName, QStringLiteral("Vorlix-%DATE%-[%TIME%]"));
  EXPECT_STREQ(app.m_pszNamePatterns[3], "Vorlix-%DATE%-[%NUM%]");
  EXPECT_EQ(app.m_nFpsList[8], 60);
  EXPECT_EQ(theApp.m_nTimerOSD, 3);
}
