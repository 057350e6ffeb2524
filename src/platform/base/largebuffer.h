#pragma once
// Large buffers that live for a whole recording (frame slots, the encoder's input pictures).
//
// A page of fresh memory costs a fault and its clearing the first time it is written. Made lazily,
// a recording's buffers are first written on the frame path (a 3840x2160 picture is over 3 000
// pages), so the faults land in the middle of the recording, whenever a deeper queue first reaches
// another buffer. A large buffer is instead a mapping of its own, aligned to and rounded up to
// 2 MiB, asked for transparent huge pages (one fault per 2 MiB where the system grants them) and
// written through when it is made. Being its own mapping, no other allocation ever shares its
// huge pages. Any thread may make or free one.
#include <cstddef>

namespace platform {

// A zeroed buffer of at least `bytes` bytes, every page already present; nullptr when no memory.
void *AllocateLargeBuffer(std::size_t bytes);
// Frees a buffer of AllocateLargeBuffer; `bytes` as given there. Null is ignored.
void FreeLargeBuffer(void *data, std::size_t bytes);

}  // namespace platform
