/*
 * Runs one encode of the program and fans its packets out to every attached output. Push numbers
 * each frame and queues it under frames_mutex_. The thread started by Start takes the frames in
 * order and hands each one to StreamEncoders. Every packet that comes back is offered to each
 * attached sink under mutex_, which also guards the sink list, the failure reason and the running
 * flag that FinishStop waits on. Push does nothing until Start has opened the encoders. CloseInput
 * lets the thread encode what is queued and flush the encoders; Abort ends the thread without
 * flushing.
 */
#include "engine/media/writer/encode_pipeline.h"

#include <algorithm>

#include "engine/media/core/engine_error.h"
#include "engine/media/writer/thread_guard.h"

namespace vexto::media {
namespace {

// Unexpected errors on this many frames in a row end the encode: it is not coming back.
constexpr int kUnexpectedErrorsInARow = 30;

}  // namespace

// config_ is declared before config_text_, so the text is rendered from the moved-in member, not
// from the moved-from parameter.
EncodePipeline::EncodePipeline(StreamConfig config, WriterLogger logger)
    : config_(std::move(config)),
      config_text_(RenderStreamConfig(config_)),
      logger_(std::move(logger)) {}

EncodePipeline::~EncodePipeline() {
  // The encode thread holds its own reference, so the last reference may be dropped on that very
  // thread, where it could not join itself; detaching lets the thread end on its own.
  if (thread_.joinable()) thread_.detach();
}

void EncodePipeline::Log(const std::string& line) {
  // GuardedCall swallows a throwing logger's exception; the error text it returns is discarded on
  // purpose.
  if (logger_) (void)GuardedCall([&] { logger_(line); });
}

std::string EncodePipeline::FailureReason() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void EncodePipeline::Start() {
  // Any exception from opening the encoders or copying their parameters comes back here as text,
  // including the EngineError thrown below.
  std::optional<std::string> error = GuardedCall([&] {
    encoders_.Open(config_, true);
    streams_->video.reset(avcodec_parameters_alloc());
    streams_->audio.reset(avcodec_parameters_alloc());
    // The parameters are copied out of the encoder contexts so outputs can build their streams
    // without touching the encoders, which belong to the encode thread.
    if (!streams_->video || !streams_->audio ||
        avcodec_parameters_from_context(streams_->video.get(), encoders_.Video()) < 0 ||
        avcodec_parameters_from_context(streams_->audio.get(), encoders_.Audio()) < 0) {
      throw EngineError("sem memória para os parâmetros de saída");
    }
    // Outputs rescale packet timestamps from these time bases.
    streams_->video_tb = encoders_.Video()->time_base;
    streams_->audio_tb = encoders_.Audio()->time_base;
  });
  if (error) {
    // FailAll records the reason, so later Attach calls fail at once. accepting_ stays false, so
    // every Push is ignored, and no thread is started.
    FailAll(*error);
    Log("Streaming: falha — " + *error);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the thread exists, so a FinishStop called right after Start cannot see false and
    // return early.
    thread_running_ = true;
  }
  // Only now does Push start queueing frames; frames pushed earlier are ignored.
  accepting_.store(true);
  // The thread owns a reference, so the pipeline outlives it even if the writer lets go first.
  auto self = shared_from_this();
  thread_ = std::thread([self] {
    NameThisThread("vexto-encode");
    self->EncodeLoop();
    // The flag is cleared and the waiter notified under mutex_, so FinishStop's wait_until cannot
    // miss the change.
    std::lock_guard lock(self->mutex_);
    self->thread_running_ = false;
    self->done_cv_.notify_all();
  });
}

void EncodePipeline::Push(const IMFFramePtr& frame) {
  // Lock-free early return; accepting_ is checked again under the lock because CloseInput may
  // clear it in between.
  if (!accepting_.load() || abort_.load()) return;
  std::lock_guard lock(frames_mutex_);
  if (!accepting_.load()) return;
  // Every pushed frame takes the next index, even one dropped below, so a dropped frame leaves its
  // number unused instead of shifting the frames after it.
  const int64_t index = next_index_++;
  streams_->frames_pushed.fetch_add(1);
  // The previous frame is held until this one comes, so its picture's buffer cannot have been
  // recycled for a new picture at the same address.
  const AVFrame* picture = frame ? frame->Video() : nullptr;
  const AVFrame* before = last_pushed_ ? last_pushed_->Video() : nullptr;
  // The same non-null data[0] address in two frames in a row means the same picture buffer came
  // again, which is counted as a repeat.
  if (picture != nullptr && before != nullptr && picture->data[0] != nullptr &&
      picture->data[0] == before->data[0]) {
    streams_->frames_repeated.fetch_add(1);
  }
  last_pushed_ = frame;
  // With 30 frames already waiting, the 31st is counted as dropped and not queued, though it still
  // becomes last_pushed_.
  if (frames_.size() >= kFrameQueueCapacity) {
    streams_->frames_dropped.fetch_add(1);
    return;
  }
  frames_.emplace_back(frame, index);
  frames_cv_.notify_one();
}

void EncodePipeline::Attach(const std::shared_ptr<OutputSink>& sink) {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
    // The failure check and the add share one lock, so a sink is never added after FailAll has
    // emptied the list.
    if (failure.empty()) sinks_.push_back(sink);
  }
  if (!failure.empty()) {
    // Fail is called outside mutex_, so the pipeline's lock is never held while the sink takes its
    // own.
    sink->Fail(failure);
    return;
  }
  // The next Encode consumes this flag with exchange(false), so several attaches between two
  // frames ask for a single key frame.
  key_frame_wanted_.store(true);
}

void EncodePipeline::Detach(const std::shared_ptr<OutputSink>& sink) {
  std::lock_guard lock(mutex_);
  // Removal compares pointers; a sink that is not attached leaves the list unchanged.
  std::erase(sinks_, sink);
}

void EncodePipeline::CloseInput() {
  // Holding frames_mutex_ makes Push's recheck see the cleared flag, and releasing last_pushed_
  // frees the held frame.
  std::lock_guard lock(frames_mutex_);
  accepting_.store(false);
  last_pushed_.reset();
  frames_cv_.notify_all();
}

void EncodePipeline::Abort() {
  abort_.store(true);
  std::lock_guard lock(frames_mutex_);  // orders the flag before the encoder's next check
  frames_cv_.notify_all();
}

// Returns whether the thread ended by `until`. On timeout the thread is detached, and its own
// reference keeps the pipeline alive until it finishes.
bool EncodePipeline::FinishStop(std::chrono::steady_clock::time_point until) {
  bool done = false;
  {
    std::unique_lock lock(mutex_);
    done = done_cv_.wait_until(lock, until, [&] { return !thread_running_; });
  }
  if (thread_.joinable()) {
    if (done) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  return done;
}

void EncodePipeline::FailAll(const std::string& reason) {
  std::vector<std::shared_ptr<OutputSink>> sinks;
  {
    std::lock_guard lock(mutex_);
    failure_ = reason;
    // The sinks are swapped out, so later packets reach none of them, and each one is failed
    // outside the lock.
    sinks.swap(sinks_);
  }
  for (const auto& sink : sinks) sink->Fail(reason);
  accepting_.store(false);
}

void EncodePipeline::EncodeLoop() {
  // Runs on the encode thread under mutex_, so Attach and Detach cannot change the list during a
  // fan-out. The packet is released when the lambda returns.
  const PacketSink offer = [this](AVPacketPtr pkt) {
    std::lock_guard lock(mutex_);
    for (const auto& sink : sinks_) sink->Offer(pkt.get());
  };
  int64_t pushed = 0;
  int unexpected_in_a_row = 0;
  std::string last_unexpected;
  while (true) {
    std::pair<IMFFramePtr, int64_t> item;
    {
      std::unique_lock lock(frames_mutex_);
      frames_cv_.wait(lock,
                      [&] { return !frames_.empty() || !accepting_.load() || abort_.load(); });
      // Read under the lock each pass; when the loop ends it holds the number of indices handed
      // out, which Flush receives.
      pushed = next_index_;
      // The loop ends on abort even with frames still queued, or when it woke to an empty queue
      // because input was closed.
      if (abort_.load() || frames_.empty()) break;
      item = std::move(frames_.front());
      frames_.pop_front();
    }
    std::optional<std::string> failure;
    // The inner catch separates an encoder's EngineError, which ends the encode, from any other
    // exception, which GuardedCall returns as `unexpected`.
    const std::optional<std::string> unexpected = GuardedCall([&] {
      try {
        encoders_.Encode(item.first.get(), item.second, offer, key_frame_wanted_.exchange(false));
      } catch (const EngineError& e) {
        failure = e.what();
      }
    });
    if (failure) {
      FailAll(*failure);
      Log("Streaming: falha — " + *failure);
      // abort_ is set so the flush below is skipped after an encoder failure.
      abort_.store(true);
      break;
    }
    if (!unexpected) {
      unexpected_in_a_row = 0;
      continue;
    }
    // Not an encoder's failure: this frame is lost (a picture gap, its sound silence), said
    // once, and the next frame is tried.
    streams_->frames_dropped.fetch_add(1);
    // A repeating error is logged once, while it stays the same text.
    if (*unexpected != last_unexpected) {
      Log("Streaming: erro inesperado em vexto-encode — " + *unexpected);
      last_unexpected = *unexpected;
    }
    // The 30th unexpected error in a row fails every sink; a single success in between resets the
    // count.
    if (++unexpected_in_a_row >= kUnexpectedErrorsInARow) {
      FailAll("erro inesperado no codificador: " + *unexpected);
      abort_.store(true);
      break;
    }
  }
  // Only a normal end (CloseInput) drains the encoders into the sinks.
  if (!abort_.load()) {
    if (const auto error = GuardedCall([&] { encoders_.Flush(pushed, offer); })) {
      Log("Streaming: falha ao terminar a codificação — " + *error);
    }
  }
  {
    std::lock_guard lock(frames_mutex_);
    frames_.clear();
    last_pushed_.reset();
    // Leftover frames are freed, and accepting_ is cleared so a Push after the thread ends is
    // ignored.
    accepting_.store(false);
  }
  std::lock_guard lock(mutex_);
  // After FailAll the list is empty, so only a pipeline that did not fail closes its sinks' input.
  for (const auto& sink : sinks_) sink->CloseInput();
}

}  // namespace vexto::media
