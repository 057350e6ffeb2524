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

// While one of these lives, freed blocks of up to 16 MiB stay with the allocator for reuse; when
// the last one goes, the limits of ReturnFreedMemoryPromptly come back and all free memory is
// returned. A file writer holds one: the MP4 muxer collects each fragment (a second of video, up
// to several MiB at 3840x2160) in a buffer it grows by reallocation and frees once the fragment is
// written, so with the prompt limits every byte of video landed on freshly mapped pages (at
// 3840x2160 about 500 page faults a second, each page cleared by the kernel). Kept, the next
// fragment reuses the same pages. Any thread may make or destroy one.
class FreedMemoryHold {
 public:
  FreedMemoryHold();
  ~FreedMemoryHold();
  FreedMemoryHold(const FreedMemoryHold &) = delete;
  FreedMemoryHold &operator=(const FreedMemoryHold &) = delete;
};

}  // namespace platform
