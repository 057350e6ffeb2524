#pragma once
// How the process's allocator gives freed memory back to the system.

namespace platform {

// Call once at start, before any thread is made. Blocks of 128 KiB and more get mappings of their
// own, returned when freed, and every allocator arena returns free memory above 128 KiB at its
// top: the allocator's own initial limits, kept. Left alone, the allocator raises both limits to
// the largest block freed so far (up to 32 and 64 MiB): after recordings and playback of large
// frames, each of the dozens of arenas that their threads used kept tens of megabytes, and the
// idle program grew by several megabytes with every recording opened in the view. Per-frame
// pictures come from pools (the recorder's slots, the player's PicturePool), so the fixed limits
// add no page faults per frame.
void ReturnFreedMemoryPromptly();

}  // namespace platform
