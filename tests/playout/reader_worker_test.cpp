// The reader workers: their bounded queues and what their threads do with what they do not
// expect.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "playout/reader_worker.h"
#include "tests/playout/playback_fixture.h"

namespace vexto::test {
namespace {

using namespace std::chrono_literals;

// A reader whose open waits until it is let go, so that jobs pile up behind it.
class GatedReader final : public media::IMFReader {
 public:
  // Records the path before blocking, so a test can see that a job has started while its open is
  // still held. The wait ends only after Open(). A path of "throws" then raises std::logic_error,
  // a failure the worker does not expect.
  void OpenMediaFile(const std::string& path, int) override {
    std::unique_lock lock(mutex_);
    opened.push_back(path);
    // The predicate wait survives spurious wakeups, and it returns at once if Open() ran before
    // the job arrived, as in the second test.
    cv_.wait(lock, [&] { return open_; });
    if (path == "throws") throw std::logic_error("falha inesperada");
  }
  void CloseMediaFile() override {}
  void QueryMediaDuration(double& s) override { s = 1.0; }
  void PullFrame(media::M_AV_PROPS&, double, int, int, media::IMFFramePtr& f,
                 const std::string&) override {
    f = nullptr;
  }
  // Once opened, the gate stays open for every current and later waiter. The flag is set under the
  // lock before notifying, so a waiter checking the predicate cannot miss it.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns a copy taken under the lock, so the test thread can poll it while the worker thread
  // appends.
  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex_);
    return opened;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::vector<std::string> opened;
};

// Filled by the worker's callbacks and read by the test thread; results and log share this one
// mutex.
struct Collected {
  std::mutex mutex;
  std::vector<ReaderJobResult> results;
  std::vector<std::string> log;
  size_t Count() {
    std::lock_guard lock(mutex);
    return results.size();
  }
};

ReaderJob Measure(const std::shared_ptr<media::IMFReader>& reader, const std::string& path,
                  uint64_t ticket) {
  ReaderJob job;
  job.kind = ReaderJob::Kind::kMeasure;
  job.reader = reader;
  job.path = path;
  job.ticket = ticket;
  return job;
}

// Job "a" is held at its open, so "b" and "c" fill the two queue slots and "d" overflows.
// kReplaceOldest drops "b" (opens a, c, d); kRefuse rejects "d" (opens a, b, c). Either way
// exactly three results arrive.
TEST(ReaderWorker, ANewerJobReplacesTheOldestWaitingOneOrIsRefused) {
  for (auto overflow :
       {TReaderWorker::Overflow::kReplaceOldest, TReaderWorker::Overflow::kRefuse}) {
    const bool replace = overflow == TReaderWorker::Overflow::kReplaceOldest;
    SCOPED_TRACE(replace ? "replace" : "refuse");
    auto reader = std::make_shared<GatedReader>();
    Collected got;
    TReaderWorker worker("vx-test", 2, overflow,
                         [&](ReaderJobResult r) {
                           std::lock_guard lock(got.mutex);
                           got.results.push_back(std::move(r));
                         },
                         {});
    EXPECT_TRUE(worker.Submit(Measure(reader, "a", 1)));  // runs, held at its open
    // Waiting until "a" is inside its open ensures it has left the queue, so both slots are free
    // for "b" and "c".
    ASSERT_TRUE(RunUntil([&] { return reader->Opened().size() == 1; }, 2000ms));
    EXPECT_TRUE(worker.Submit(Measure(reader, "b", 2)));
    EXPECT_TRUE(worker.Submit(Measure(reader, "c", 3)));
    EXPECT_EQ(worker.Submit(Measure(reader, "d", 4)), replace);  // the queue holds two
    reader->Open();
    ASSERT_TRUE(RunUntil([&] { return got.Count() == 3; }, 2000ms));
    // The extra wait shows that the dropped job does not run late as a fourth result.
    RunFor(50ms);
    EXPECT_EQ(got.Count(), 3u);
    EXPECT_EQ(reader->Opened(), replace ? (std::vector<std::string>{"a", "c", "d"})
                                        : (std::vector<std::string>{"a", "b", "c"}));
    worker.Stop();
    EXPECT_FALSE(worker.Submit(Measure(reader, "e", 5)));
  }
}

// The sink throws on its first two deliveries. Five jobs yield five results, and only tickets 3, 4
// and 5 are kept, hence the count of three awaited below.
TEST(ReaderWorker, WhatItDoesNotExpectIsLoggedOnceWithItsNameAndItGoesOn) {
  auto reader = std::make_shared<GatedReader>();
  reader->Open();
  Collected got;
  int calls = 0;  // worker thread only, read after Stop
  TReaderWorker worker(
      "vx-test", 8, TReaderWorker::Overflow::kRefuse,
      [&](ReaderJobResult r) {
        if (++calls <= 2) throw std::runtime_error("o destino falhou");
        std::lock_guard lock(got.mutex);
        got.results.push_back(std::move(r));
      },
      [&](const std::string& line) {
        std::lock_guard lock(got.mutex);
        got.log.push_back(line);
      });
  // With capacity 8 and the gate already open, all five jobs fit, so Submit's result is ignored.
  for (uint64_t t = 1; t <= 4; ++t) worker.Submit(Measure(reader, "ok", t));
  ReaderJob failing = Measure(reader, "throws", 5);
  // Makes this an open job whose path makes GatedReader throw after the wait.
  failing.kind = ReaderJob::Kind::kOpen;
  worker.Submit(failing);
  ASSERT_TRUE(RunUntil([&] { return got.Count() == 3; }, 2000ms));
  worker.Stop();
  std::lock_guard lock(got.mutex);
  // The two identical sink failures leave a single line prefixed with the worker's name. The
  // reader's throw is not logged; it becomes the failed result checked below.
  EXPECT_EQ(got.log, std::vector<std::string>{"vx-test: o destino falhou"});
  // The job that threw is a failed job for its caller.
  EXPECT_EQ(got.results.back().ticket, 5u);
  EXPECT_FALSE(got.results.back().ok);
  EXPECT_EQ(got.results.back().failure, "falha inesperada");
}

}  // namespace
}  // namespace vexto::test
