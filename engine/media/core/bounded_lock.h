// Taking a lock that its other holder keeps only for a moment, without waiting for long.
//
// A thread that must keep its own pace (the frame pump) shares a small queue with a worker that
// holds the queue's lock for a few instructions at a time. A plain try_lock fails whenever the
// two meet in that moment, which on a busy machine is about once in ten thousand attempts;
// LockWithin tries again for a bounded time instead: first by yielding the processor (the holder
// may be waiting for it), then in short sleeps, and gives up once `patience` has passed since
// the call (the holder lost its processor and will not be back soon).
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace vexto::media {

// Locks `lock` (which must not own its mutex yet); false when the mutex stayed held for longer
// than `patience`. Never blocks for longer than about `patience` plus one short sleep.
inline bool LockWithin(std::unique_lock<std::mutex>& lock, std::chrono::microseconds patience) {
  if (lock.try_lock()) return true;
  constexpr int kYields = 8;
  constexpr std::chrono::microseconds kNap{50};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (int attempt = 0;; ++attempt) {
    if (attempt < kYields) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(kNap);
    }
    if (lock.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace vexto::media
