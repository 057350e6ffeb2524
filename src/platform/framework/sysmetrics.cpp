/*
 * Answers system metric queries: border sizes are fixed at one pixel, screen sizes come from the
 * primary screen, and every other index gives 0.
 */
#include "platform/framework/sysmetrics.h"

#include "platform/screen/screen.h"

namespace fw {

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXSCREEN:
      return platform::screen::PrimaryScreenSize().cx;
    case SM_CYSCREEN:
      return platform::screen::PrimaryScreenSize().cy;
    default:
      return 0;
  }
}

}  // namespace fw
