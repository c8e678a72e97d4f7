// The hand-over from worker threads to the GUI thread.
#include "engine/gui_inbox/gui_inbox.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/playout/playback_fixture.h"

namespace vexto {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

TEST(GuiInbox, WorkFromOtherThreadsRunsOnTheGuiThreadInOrderEvenThroughANestedLoop) {
  GuiInbox inbox;
  constexpr int kThreads = 2;
  constexpr int kPerThread = 400;
  std::vector<int> next(kThreads, 0);  // GUI thread only
  int ran = 0;
  bool off_thread = false;
  bool out_of_order = false;
  bool nested_done = false;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        inbox.Post([&, t, i] {
          if (QThread::currentThread() != QCoreApplication::instance()->thread()) off_thread = true;
          if (next[t] != i) out_of_order = true;
          next[t] = i + 1;
          ++ran;
          if (t == 0 && i == 50) {
            // A message box in the middle of the work: what is queued behind keeps running.
            const int target = ran + 100;
            nested_done =
                RunUntil([&] { return ran >= target || ran == kThreads * kPerThread; }, 5000ms);
          }
        });
      }
    });
  }
  for (std::thread& p : posters) p.join();
  ASSERT_TRUE(RunUntil([&] { return ran == kThreads * kPerThread; }, 5000ms)) << ran;
  EXPECT_TRUE(nested_done);
  EXPECT_FALSE(off_thread);
  EXPECT_FALSE(out_of_order);
}

// Repaints and wake-ups coalesce: however many a thread posts under one key, one entry waits
// and it carries the newest work; must-run work beside them is never dropped, even past the
// bound, where it is counted.
TEST(GuiInbox, CoalescedWorkKeepsOneEntryPerKeyAndMustRunWorkIsNeverDropped) {
  GuiInbox inbox;
  int repaint_key = 0, wake_key = 0;
  std::vector<int> repaints;  // GUI thread only
  int wakes = 0;
  int must_run = 0;
  std::thread([&] {
    for (int i = 0; i < 10000; ++i) {
      inbox.PostCoalesced(&repaint_key, [&, i] { repaints.push_back(i); });
      inbox.PostCoalesced(&wake_key, [&] { ++wakes; });
    }
    for (int i = 0; i < 300; ++i) inbox.Post([&] { ++must_run; });
  }).join();
  EXPECT_EQ(inbox.Waiting(), 2u + 300u);
  EXPECT_EQ(inbox.Overflows(), 2 + 300 - static_cast<int64_t>(GuiInbox::kCapacity));
  ASSERT_TRUE(RunUntil([&] { return inbox.Waiting() == 0; }, 5000ms));
  EXPECT_EQ(repaints, std::vector<int>{9999});  // only the newest, once
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(must_run, 300);

  // A key posted again after its entry ran queues a new one.
  inbox.PostCoalesced(&wake_key, [&] { ++wakes; });
  ASSERT_TRUE(RunUntil([&] { return wakes == 2; }, 5000ms));
}

TEST(GuiInbox, WorkStillQueuedWhenTheInboxGoesIsDropped) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    GuiInbox inbox;
    std::thread([&] {
      for (int i = 0; i < 10; ++i) inbox.Post([ran] { ++*ran; });
    }).join();
  }
  RunFor(100ms);
  EXPECT_EQ(ran->load(), 0);
  EXPECT_EQ(ran.use_count(), 1);  // the dropped work was freed
}

}  // namespace
}  // namespace vexto
