// The program clock that paces the frame pump at 30000/1001 frames per second.
//
// RealTimeProgramClock sleeps to absolute deadlines: deadline n is start + n * 1001/30000 s
// computed in integer nanoseconds, so the schedule never drifts. A pass that ends at or after
// its next deadline is counted as late and the schedule moves on to the first deadline still
// ahead (missed ticks are dropped, never made up in a burst). Its time source (now, and a sleep
// until an absolute deadline) is CLOCK_MONOTONIC with clock_nanosleep(TIMER_ABSTIME); tests hand
// in a source of their own and check the schedule without waiting for it. UnpacedProgramClock
// returns at once (tests, benchmarks).
//
// Thread contract: Start and WaitNextTick are called by the pump thread only (and so is the
// time source); the counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexto {

class IProgramClock {
 public:
  virtual ~IProgramClock() = default;
  // Called once before the first pass.
  virtual void Start() = 0;
  // Blocks until the next pass is due.
  virtual void WaitNextTick() = 0;
  // Passes that ended after their next deadline (their missed ticks were dropped).
  virtual int64_t LatePasses() const = 0;
  // Ticks dropped because a pass overran them.
  virtual int64_t DroppedTicks() const = 0;
};

// Nanoseconds of deadline n of a 30000/1001 schedule (exact integer arithmetic, no overflow
// for centuries: every 30000 ticks are exactly 1001 s).
constexpr int64_t ProgramTickNs(int64_t n) {
  return (n / 30000) * 1001 * 1000000000LL + (n % 30000) * 1001 * 1000000000LL / 30000;
}

int64_t MonotonicNowNs();

// What a real-time clock paces itself on.
class ITimeSource {
 public:
  virtual ~ITimeSource() = default;
  // Nanoseconds on a clock that never goes back.
  virtual int64_t NowNs() = 0;
  // Returns once NowNs() has reached deadline_ns (at once when it already has).
  virtual void SleepUntilNs(int64_t deadline_ns) = 0;
};

// CLOCK_MONOTONIC; the sleep is clock_nanosleep(TIMER_ABSTIME), resumed after a signal.
class MonotonicTimeSource final : public ITimeSource {
 public:
  int64_t NowNs() override { return MonotonicNowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override;
};

class RealTimeProgramClock final : public IProgramClock {
 public:
  // time: nullptr for MonotonicTimeSource.
  explicit RealTimeProgramClock(std::unique_ptr<ITimeSource> time = nullptr);
  void Start() override;
  void WaitNextTick() override;
  int64_t LatePasses() const override { return late_.load(std::memory_order_relaxed); }
  int64_t DroppedTicks() const override { return dropped_.load(std::memory_order_relaxed); }
  // Lateness of the last wake-up against its deadline, nanoseconds (pump thread only).
  int64_t LastWakeLatenessNs() const { return last_lateness_ns_; }

 private:
  std::unique_ptr<ITimeSource> time_;
  int64_t start_ns_ = 0;
  int64_t tick_ = 0;  // index of the deadline last waited for
  int64_t last_lateness_ns_ = 0;
  std::atomic<int64_t> late_{0};
  std::atomic<int64_t> dropped_{0};
};

class UnpacedProgramClock final : public IProgramClock {
 public:
  void Start() override {}
  void WaitNextTick() override;
  int64_t LatePasses() const override { return 0; }
  int64_t DroppedTicks() const override { return 0; }
};

}  // namespace vexto
