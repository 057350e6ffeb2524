/*
 * Provides timer capability, period and time functions with fixed answers. CTimerResolution uses
 * them to begin a period, record the recording's start time on the process clock, and later end
 * that period.
 */
#include "engine/timerresolution.h"

#include "platform/base/clock.h"

#include <algorithm>

UINT timeGetDevCaps(TIMECAPS *caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return 97;  // "bad parameter": the caller takes 1 ms
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }
DWORD timeGetTime() { return platform::SystemClock().TimeMs(); }

DWORD CTimerResolution::Begin() {
  End();
  TIMECAPS tc{};
  UINT period = 1;
  // With the fixed capabilities 1 and 1000000 this gives max(1, min(1, 1000000)) = 1 ms. A failed
  // query also leaves 1.
  if (timeGetDevCaps(&tc, sizeof tc) == TIMERR_NOERROR) period = std::max(tc.wPeriodMin, std::min(1u, tc.wPeriodMax));
  timeBeginPeriod(period);
  m_uPeriod = period;
  m_dwStart = timeGetTime();
  return m_dwStart;
}

void CTimerResolution::End() {
  if (m_uPeriod != 0) {
    timeEndPeriod(m_uPeriod);
    m_uPeriod = 0;
  }
}
