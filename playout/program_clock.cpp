/*
 * Paces the pump on a 30000/1001 schedule: Start records a start time and tick 0, and each
 * WaitNextTick sleeps to the next absolute deadline, skipping ahead when a pass overran.
 */
#include "playout/program_clock.h"

#include <cerrno>
#include <ctime>
#include <thread>

namespace vexto {

int64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void MonotonicTimeSource::SleepUntilNs(int64_t deadline_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000LL);
  // clock_nanosleep returns its error code rather than setting errno; after a signal the same
  // absolute sleep is started again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

RealTimeProgramClock::RealTimeProgramClock(std::unique_ptr<ITimeSource> time)
    : time_(time ? std::move(time) : std::make_unique<MonotonicTimeSource>()) {}

void RealTimeProgramClock::Start() {
  start_ns_ = time_->NowNs();
  tick_ = 0;
}

void RealTimeProgramClock::WaitNextTick() {
  int64_t next = tick_ + 1;
  const int64_t now = time_->NowNs();
  if (now >= start_ns_ + ProgramTickNs(next)) {
    // The pass overran its slot: count it and skip to the first deadline still ahead.
    late_.fetch_add(1, std::memory_order_relaxed);
    // One tick is 1001/30000 s, so ticks per nanosecond is 3/100100000: 100100000 ns elapsed gives
    // 3 ticks, and ahead starts at 4.
    int64_t ahead = (now - start_ns_) * 3 / 100100000 + 1;  // ticks elapsed + 1
    while (start_ns_ + ProgramTickNs(ahead) <= now) ++ahead;
    // Going from next 2 to ahead 4 counts two ticks as dropped.
    dropped_.fetch_add(ahead - next, std::memory_order_relaxed);
    next = ahead;
  }
  const int64_t deadline = start_ns_ + ProgramTickNs(next);
  time_->SleepUntilNs(deadline);
  last_lateness_ns_ = time_->NowNs() - deadline;
  tick_ = next;
}

void UnpacedProgramClock::WaitNextTick() {
  std::this_thread::yield();
}

}  // namespace vexto
