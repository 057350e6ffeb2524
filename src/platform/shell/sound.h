#pragma once
// Short sounds from the program's sound resources, played on the default output device:
// 147 marks the start of a recording (a rising two-note chime), 148 its end (a falling one).
// The sounds are synthesised here (0.25 s, 16-bit PCM at the device's rate). Any thread; playing
// never blocks the caller.
#include "platform/base/wintypes.h"

namespace platform::shell {

constexpr UINT IDR_WAVE_START = 147;
constexpr UINT IDR_WAVE_STOP = 148;

constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_NOWAIT = 0x2000;
constexpr DWORD SND_RESOURCE = 0x00040004;

// Starts playing sound resource `id` on a thread of its own. With SND_NOWAIT a sound that is
// already playing makes this call do nothing. FALSE for an unknown id (and nothing plays) or when
// skipped; a missing sound server is found out on the playing thread and only means silence.
BOOL PlaySound(UINT id, DWORD flags);

// Tests: how many sounds were started, and the id of the last one.
int PlayedSoundCount();
UINT LastPlayedSound();
// Tests: waits up to timeoutMs until no sound is playing; true when none is.
bool WaitForSoundsIdle(int timeoutMs);

}  // namespace platform::shell
