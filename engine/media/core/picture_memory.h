// Where a freed picture's memory goes. Decoded pictures are a few MB each (3 MB at 1080p, 50 MB
// at 8K), allocated by the decoders' threads and freed by whichever thread lets go of the last
// reference. With glibc's default settings the allocator raises its mmap threshold each time
// such a block is freed, so later pictures come from its per-thread arenas, and what is freed
// there stays with the arena instead of going back to the system.
#pragma once

namespace vexto::media {

// Sets the allocator once for the whole process so that the memory of a freed picture goes back
// to the system. Called at the console's start, before the engine's objects are made; later
// calls change nothing. Any thread.
void ReturnFreedPictureMemory();

// For a benchmark that weighs settings of the allocator against each other: the process keeps
// the setting it made itself, and ReturnFreedPictureMemory changes nothing. Call before it.
void LeaveAllocatorAsItIs();

}  // namespace vexto::media
