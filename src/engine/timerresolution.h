#pragma once
// The recording's time origin and the raised timer period for its pacing sleeps.
//
// On this system sleeps already have sub-millisecond precision, so raising the period changes
// nothing; the period is still chosen and remembered as the pacing code expects, and the origin
// comes from the process-wide clock (platform::SystemClock), which tests replace.
// Use from one thread at a time (the user-interface thread); m_dwStart is read by workers after
// Begin returned.
#include "platform/base/wintypes.h"

#include <atomic>

class CTimerResolution {
 public:
  CTimerResolution() = default;
  ~CTimerResolution() = default;  // the owner calls End
  CTimerResolution(const CTimerResolution &) = delete;
  CTimerResolution &operator=(const CTimerResolution &) = delete;

  // Ends a period still begun, begins the finest useful one, stores and returns the start time
  // (milliseconds of the process clock).
  DWORD Begin();
  // Ends the period begun, if any.
  void End();

  DWORD m_dwStart = 0;  // clock milliseconds at Begin: the origin of recording and click times
  UINT m_uPeriod = 0;   // period begun, milliseconds; 0 = none
};

// Timer capabilities and period stand-ins: the timer's minimum and maximum period in
// milliseconds; begin and end never fail here.
struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
constexpr UINT TIMERR_NOERROR = 0;
UINT timeGetDevCaps(TIMECAPS *caps, UINT size);
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
// Milliseconds of the process clock (wraps after 49.7 days).
DWORD timeGetTime();
