#pragma once
// Icon resources of the program by id, and icon handles. An HICON owns one QIcon; DestroyIcon
// frees it. The pictures are drawn here (no image files): 128 the program (idle), 129 the program
// while recording, 136 the Record task, 140 the recording overlay and Stop task.
// User-interface thread only (QPixmap).
#include "platform/base/wintypes.h"

#include <QIcon>

namespace platform::shell {

constexpr UINT IDI_APP = 128;
constexpr UINT IDI_APP_RECORDING = 129;
constexpr UINT IDI_TASK_RECORD = 136;
constexpr UINT IDI_TASK_STOP = 140;

// The icon picture of a resource id at the given size (pixels); a null icon for unknown ids.
QIcon LoadIconImage(UINT id, int size);

// A new icon handle for a resource id (nullptr for unknown ids). The caller destroys it.
HICON LoadIconResource(UINT id, int size);
void DestroyIcon(HICON icon);
// The picture behind a handle; a null icon for nullptr.
QIcon IconFromHandle(HICON icon);
// The resource id an icon handle was loaded from (0 for nullptr): lets tests see which picture
// the notification area shows.
UINT IconResourceId(HICON icon);

// Small-icon size of the notification area, pixels (16 at 96 dpi).
int SmallIconSize();

}  // namespace platform::shell
