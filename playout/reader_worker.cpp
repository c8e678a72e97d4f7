/*
 * Runs reader jobs one at a time on a thread the worker owns. Submit queues a job under mutex_ and
 * wakes the thread; Run takes the front job, runs it outside the lock and hands the result to
 * done_; Stop sets stopping_, clears the queue and joins. The constructor starts the thread last,
 * once every field Run reads is set.
 */
#include "playout/reader_worker.h"

#include <optional>

#include "engine/media/core/thread_guard.h"

namespace vexto {

TReaderWorker::TReaderWorker(std::string name, size_t capacity, Overflow overflow, Done done,
                             Logger log)
    : name_(std::move(name)),
      capacity_(capacity == 0 ? 1 : capacity),
      overflow_(overflow),
      done_(std::move(done)),
      log_(std::move(log)) {
  thread_ = std::thread([this] { Run(); });
}

TReaderWorker::~TReaderWorker() {
  Stop();
}

bool TReaderWorker::Submit(ReaderJob job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (queue_.size() >= capacity_) {
      if (overflow_ == Overflow::kRefuse) return false;
      // With kReplaceOldest the front job, the oldest still waiting, is dropped, so the queue
      // never grows past capacity.
      queue_.pop_front();
    }
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void TReaderWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TReaderWorker::Run() {
  media::NameThisThread(name_);
  bool logged = false;  // the first unexpected error only: the next ones would repeat it
  for (;;) {
    ReaderJob job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stop clears the queue when it sets stopping_, so an empty queue here means the wait ended
      // for stopping.
      if (queue_.empty()) return;  // stopping
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    ReaderJobResult result;
    // Ticket and kind are set before the call, so a job that throws past RunReaderJob still
    // reports which job it was.
    result.ticket = job.ticket;
    result.kind = job.kind;
    const auto job_error = media::GuardedCall([&] { result = RunReaderJob(job); });
    if (job_error) {
      result.ok = false;  // the job failed; its caller hears of it
      result.failure = *job_error;
    }
    const auto done_error = media::GuardedCall([&] {
      if (done_) done_(std::move(result));
    });
    // The job's error is the one logged when both fail; after the first error no later one is
    // logged.
    const std::optional<std::string>& error = job_error ? job_error : done_error;
    if (error && !logged && log_) log_(name_ + ": " + *error);
    logged = logged || error.has_value();
  }
}

}  // namespace vexto
