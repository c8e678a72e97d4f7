// The program clock's schedule, on a time source the test moves: exact deadlines, late passes
// counted, missed ticks dropped. (How well the real clock keeps time on a machine is measured
// by the pump's benchmarks, not here.)
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "playout/program_clock.h"

namespace vexto {
namespace {

// Time that moves only when told: a sleep jumps to its deadline (plus a set wake-up lateness),
// a pass's work is Spend.
class FakeTime final : public ITimeSource {
 public:
  explicit FakeTime(int64_t now_ns) : now_ns_(now_ns) {}
  int64_t NowNs() override { return now_ns_; }
  void SleepUntilNs(int64_t deadline_ns) override {
    deadlines.push_back(deadline_ns);
    now_ns_ = std::max(now_ns_, deadline_ns) + wake_late_ns;
  }
  void Spend(int64_t ns) { now_ns_ += ns; }
  std::vector<int64_t> deadlines;  // every sleep's deadline, in order
  int64_t wake_late_ns = 0;

 private:
  int64_t now_ns_;
};

constexpr int64_t kStartNs = 7000000000;  // the clock starts at this time of the source
constexpr int64_t kMs = 1000000;

TEST(ProgramClock, DeadlinesAreExactAndNeverDrift) {
  EXPECT_EQ(ProgramTickNs(0), 0);
  EXPECT_EQ(ProgramTickNs(1), 33366666);
  EXPECT_EQ(ProgramTickNs(30000), 1001LL * 1000000000LL);  // 30000 frames are exactly 1001 s
  // Ten days of ticks, still exact at every multiple of 30000.
  const int64_t ten_days = 10LL * 24 * 3600 * 30000 / 1001;
  const int64_t n = ten_days / 30000 * 30000;
  EXPECT_EQ(ProgramTickNs(n), n / 30000 * 1001LL * 1000000000LL);
  EXPECT_GT(ProgramTickNs(n + 1), ProgramTickNs(n));
}

TEST(ProgramClock, PacesToTheDeadlinesOfItsStartWhateverEachPassTook) {
  auto owned = std::make_unique<FakeTime>(kStartNs);
  FakeTime& time = *owned;
  RealTimeProgramClock clock(std::move(owned));
  clock.Start();
  time.wake_late_ns = 200000;  // every wake-up 0.2 ms late
  const int64_t work_ns[] = {0, 10 * kMs, 33 * kMs, 1 * kMs};
  for (int i = 0; i < 40000; ++i) {
    time.Spend(work_ns[i % 4]);
    clock.WaitNextTick();
  }
  ASSERT_EQ(time.deadlines.size(), 40000u);
  for (size_t i = 0; i < time.deadlines.size(); ++i) {
    ASSERT_EQ(time.deadlines[i], kStartNs + ProgramTickNs(static_cast<int64_t>(i) + 1)) << i;
  }
  EXPECT_EQ(clock.LatePasses(), 0);
  EXPECT_EQ(clock.DroppedTicks(), 0);
  EXPECT_EQ(clock.LastWakeLatenessNs(), 200000);
}

TEST(ProgramClock, ALatePassIsCountedAndItsMissedTicksAreDroppedNotBurst) {
  // The pass after tick 1 takes `work_ns`; the clock then waits for `next_tick`.
  const struct {
    const char* name;
    int64_t work_ns;
    bool late;
    int64_t next_tick;
  } cases[] = {
      {"ends just before its next deadline", ProgramTickNs(2) - ProgramTickNs(1) - 1, false, 2},
      {"ends on its next deadline", ProgramTickNs(2) - ProgramTickNs(1), true, 3},
      {"overruns by about three ticks", 120 * kMs, true, 5},
      {"overruns by a second", 1000 * kMs, true, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<FakeTime>(kStartNs);
    FakeTime& time = *owned;
    RealTimeProgramClock clock(std::move(owned));
    clock.Start();
    clock.WaitNextTick();
    time.Spend(c.work_ns);
    clock.WaitNextTick();
    EXPECT_EQ(time.deadlines.back(), kStartNs + ProgramTickNs(c.next_tick));
    EXPECT_EQ(clock.LatePasses(), c.late ? 1 : 0);
    EXPECT_EQ(clock.DroppedTicks(), c.next_tick - 2);
    // The next wait is a whole tick again, not a burst of the missed ones.
    clock.WaitNextTick();
    EXPECT_EQ(time.deadlines.back(), kStartNs + ProgramTickNs(c.next_tick + 1));
    EXPECT_EQ(clock.LatePasses(), c.late ? 1 : 0);
  }
}

TEST(ProgramClock, TheMonotonicSourceNeverWakesBeforeItsDeadline) {
  MonotonicTimeSource time;
  const int64_t deadline = time.NowNs() + 2 * kMs;
  time.SleepUntilNs(deadline);
  EXPECT_GE(time.NowNs(), deadline);
  time.SleepUntilNs(deadline - 1000 * kMs);  // already past: returns
  EXPECT_GE(time.NowNs(), deadline);
}

}  // namespace
}  // namespace vexto
