// Hands work from any thread to the GUI thread.
//
// The work itself travels through a queue under our own mutex; Qt only carries a wake-up, a
// queued call by name that holds none of our data. Every hand-over is therefore ordered by a
// lock the race detector can see: Qt's own event queue is invisible to it, so a functor handed
// straight to QMetaObject::invokeMethod from the pump looks like a race even when it is not.
//
// Work runs on the GUI thread in the order it was posted. Work still queued when the inbox is
// destroyed is dropped, as a queued call to a deleted QObject is.
//
// Bound and overflow policy. Work comes in two kinds:
// - coalesced (PostCoalesced): at most one entry per key waits; a newer post with the same key
//   replaces the waiting one's work in its place in the queue. For work that only needs the
//   newest state: a monitor's repaint, a wake-up that makes the GUI thread read what a thread
//   left for it (the pump's end-of-media decisions, the readers' results, which their owners
//   hold in bounded state of their own). It never grows the queue beyond one entry per key.
// - must-run (Post): never dropped, never merged.
// The queue is bounded at kCapacity entries for what the console posts (its producers only post
// coalesced work, so it holds one entry per key, a handful). A must-run post past the bound is
// still queued, never dropped, and counted as an overflow; a coalesced post past the bound with
// a new key is queued as well (dropping it could lose the one wake-up its producer waits for).
#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vexto {

class GuiInbox final : public QObject {
  Q_OBJECT

 public:
  static constexpr size_t kCapacity = 256;

  // May be made on any thread; it lives on the application's thread (or, without an
  // application, on the thread that made it). Destroy it on that thread.
  GuiInbox();

  // Any thread. Never blocks on the GUI thread. Must-run work.
  void Post(std::function<void()> work);
  // Any thread. Never blocks on the GUI thread. Replaces the work waiting under `key`, if any.
  void PostCoalesced(const void* key, std::function<void()> work);

  // Entries waiting now, and posts that found the queue at its bound. Any thread.
  size_t Waiting() const;
  int64_t Overflows() const { return overflows_.load(); }

 private:
  struct Entry {
    const void* key = nullptr;  // nullptr: must-run
    std::function<void()> work;
  };
  void Enqueue(const void* key, std::function<void()> work);
  Q_INVOKABLE void Drain();

  mutable std::mutex mutex_;
  std::deque<Entry> queue_;
  bool wake_pending_ = false;  // a Drain is queued and has not yet taken the queue
  std::atomic<int64_t> overflows_{0};
};

}  // namespace vexto
