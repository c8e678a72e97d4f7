// TReaderWorker: a thread of its own that runs reader jobs (open a file and take its first
// frame, close, measure), so that neither the GUI thread nor the frame pump ever waits for a
// file to open or a decoder to start. The playout runtime keeps one per playlist reader (cue,
// standby, and the one on air, which only ever gets a close) and one for the duration probe.
//
// Queue: at most `capacity` jobs wait; a job in progress does not count. When the queue is full,
// kReplaceOldest drops the oldest waiting job for the new one (a reader's newer open makes an
// older one pointless; its result never comes and the caller goes by tickets), and kRefuse
// refuses the new one (Submit returns false; the probe's caller keeps its placeholder).
//
// Threads: Submit and Stop from any thread (the runtime: the GUI thread); `done` is called on
// the worker's thread once per job run, and must not block. The worker's entry catches what it
// does not expect: logged once with the thread's name, the job counts as failed, and the
// worker goes on with the next job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "playout/reader_job.h"

namespace vexto {

class TReaderWorker {
 public:
  enum class Overflow : uint8_t { kReplaceOldest, kRefuse };
  using Done = std::function<void(ReaderJobResult)>;
  using Logger = std::function<void(const std::string&)>;

  // name: the thread's name (at most 15 characters), also used in its log lines.
  TReaderWorker(std::string name, size_t capacity, Overflow overflow, Done done, Logger log);
  ~TReaderWorker();  // Stop()
  TReaderWorker(const TReaderWorker&) = delete;
  TReaderWorker& operator=(const TReaderWorker&) = delete;

  // Queues a job; never blocks. false when it was refused (kRefuse, queue full, or stopped).
  bool Submit(ReaderJob job);
  // Waiting jobs are dropped, the job in progress finishes (its result still goes to done),
  // and the thread is joined. Idempotent.
  void Stop();

 private:
  void Run();

  const std::string name_;
  const size_t capacity_;
  const Overflow overflow_;
  const Done done_;
  const Logger log_;

  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable cv_;
  std::deque<ReaderJob> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vexto
