#pragma once
// Stand-in for the multimedia class scheduler: raises the calling thread's scheduling priority for
// a named task ("Audio") and restores it. Best effort: when the system refuses a higher priority
// the thread simply keeps its own, and the call still succeeds, so audio capture never fails for
// lack of a privilege.
#include "platform/base/wintypes.h"

namespace platform::audio {

struct MmcssTask;
using HANDLE_MMCSS = MmcssTask *;

// Returns a handle for AvRevertMmThreadCharacteristics (never null for a known task name;
// null with *taskIndex untouched only for an empty name).
HANDLE_MMCSS AvSetMmThreadCharacteristicsW(const wchar_t *taskName, DWORD *taskIndex);
BOOL AvRevertMmThreadCharacteristics(HANDLE_MMCSS handle);

}  // namespace platform::audio
