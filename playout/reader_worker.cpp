#include "playout/reader_worker.h"

#include <pthread.h>

#include <exception>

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
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  bool logged = false;  // the first unexpected error only: the next ones would repeat it
  for (;;) {
    ReaderJob job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    ReaderJobResult result;
    result.ticket = job.ticket;
    result.kind = job.kind;
    try {
      result = RunReaderJob(job);
    } catch (const std::exception& e) {
      result.failure = e.what();
    } catch (...) {
      result.failure = "erro desconhecido";
    }
    try {
      if (done_) done_(std::move(result));
    } catch (const std::exception& e) {
      if (!logged && log_) log_(name_ + ": " + e.what());
      logged = true;
    } catch (...) {
      if (!logged && log_) log_(name_ + ": erro desconhecido");
      logged = true;
    }
  }
}

}  // namespace vexto
