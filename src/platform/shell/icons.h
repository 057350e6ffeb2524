#pragma once
// The shell's view of the icon store (platform/framework/icons.h): the notification area, the
// taskbar and the program's windows take their icons by resource id from there.
#include "platform/framework/icons.h"

namespace platform::shell {

using fw::IDI_APP;
using fw::IDI_APP_RECORDING;
using fw::IDI_TASK_RECORD;
using fw::IDI_TASK_STOP;

using fw::DestroyIcon;
using fw::IconFromHandle;
using fw::IconResourceId;
using fw::LoadIconImage;
using fw::LoadIconResource;
using fw::SmallIconSize;

}  // namespace platform::shell
