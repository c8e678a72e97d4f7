#include "engine/media/core/picture_memory.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace vexto::media {
namespace {

std::atomic<bool> left_alone{false};

}  // namespace

void ReturnFreedPictureMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (left_alone.load()) return;
    // A fixed threshold keeps every block from 128 KB up (each plane of a picture) in a mapping
    // of its own, unmapped when it is freed; setting it also turns off glibc's raising of it.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  });
}

void LeaveAllocatorAsItIs() {
  left_alone.store(true);
}

}  // namespace vexto::media
