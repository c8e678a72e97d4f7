/*
 * A capture thread publishes the newest video frame of the chosen source for pullers. Choose swaps
 * the choice under mutex_, bumps generation_ and clears newest_. Run picks up a choice with its
 * generation and runs the test bars or a video4linux2 device. Publish, Interrupted and WaitUntil
 * each compare that generation, so an older choice's frames are dropped and its loop ends. A
 * failure publishes nil and tries the same choice again after kRetryDelay. The destructor sets
 * stop_, wakes the thread and joins it.
 */
#include "engine/media/live/video_capture.h"

#include <string>

#include "engine/media/core/engine_error.h"
#include "engine/media/core/thread_guard.h"
#include "engine/media/live/device_input.h"
#include "engine/media/live/test_pattern.h"

namespace vexto::media {
namespace {

using Clock = std::chrono::steady_clock;

// A device that stops delivering for this long is closed and counted as failed.
constexpr std::chrono::milliseconds kReadTimeout{2000};
// Wait before reopening a device that failed while the choice stays the same.
constexpr std::chrono::milliseconds kRetryDelay{1000};

// A missing rate falls back to the program rate; 30000/1001 gives a period of 1001/30000 s, about
// 33.37 ms.
Clock::duration FramePeriod(const M_VID_PROPS& f) {
  const int num = f.nRateNum > 0 ? f.nRateNum : kProgramRateNum;
  const int den = f.nRateDen > 0 ? f.nRateDen : kProgramRateDen;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(den) / static_cast<double>(num)));
}

}  // namespace

VideoCapture::VideoCapture() : thread_([this] { Run(); }) {}

VideoCapture::~VideoCapture() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// The new generation makes the running capture see Interrupted and wakes any WaitUntil, so it
// stops at once. With newest_ cleared, pullers get no frame of the old choice.
void VideoCapture::Choose(const VideoCaptureChoice& choice) {
  {
    std::lock_guard lock(mutex_);
    choice_ = choice;
    ++generation_;
    newest_.reset();
  }
  wake_.notify_all();
}

// A new reference, so the caller keeps the picture after a later Publish replaces newest_.
AVFramePtr VideoCapture::Newest() const {
  std::lock_guard lock(mutex_);
  return RefAVFrame(newest_.get());
}

int64_t VideoCapture::CapturedCount() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

// Frames of an older generation are dropped; a nil frame clears newest_ without counting.
void VideoCapture::Publish(AVFramePtr frame, uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  if (frame) ++captured_;
  newest_ = std::move(frame);
}

bool VideoCapture::Interrupted(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return stop_ || generation_ != generation;
}

// True when the deadline passed with nothing changed; false on stop or a new choice, because
// wait_until returns the predicate's value.
bool VideoCapture::WaitUntil(Clock::time_point deadline, uint64_t generation) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_until(lock, deadline, [&] { return stop_ || generation_ != generation; });
}

void VideoCapture::Run() {
  NameThisThread("vexto-video");
  bool logged = false;  // an unexpected error is logged once per run of them
  for (;;) {
    VideoCaptureChoice choice;
    uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      if (stop_) return;
      choice = choice_;
      generation = generation_;
    }
    // No choice: sleep until one is made or the capture is stopped.
    if (!choice.active) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != generation; });
      continue;
    }
    const auto error = GuardedCall([&] {
      if (choice.device.kind == eCaptureKind::TestSource) {
        try {
          RunTestSource(choice, generation);
        } catch (const EngineError&) {
          // A size the bars cannot have: no picture until another choice.
          Publish(nullptr, generation);
          // Waits with no deadline, until the choice changes or the capture stops.
          WaitUntil(Clock::time_point::max(), generation);
        }
      } else {
        RunDevice(choice, generation);
      }
    });
    // A plain return means the source ended or the choice changed: go round at once with whatever
    // is chosen now.
    if (!error) {
      logged = false;
      continue;
    }
    // What the capture did not expect: no picture, then the same choice again after a while.
    if (!logged) EngineLog("vexto-video: " + *error);
    logged = true;
    Publish(nullptr, generation);
    WaitUntil(Clock::now() + kRetryDelay, generation);
  }
}

void VideoCapture::RunTestSource(const VideoCaptureChoice& choice, uint64_t generation) {
  M_VID_PROPS format = choice.format;
  if (format.nWidth <= 0 && !choice.device.formats.empty()) format = choice.device.formats[0];
  TestBars bars(format.nWidth, format.nHeight);
  const Clock::duration period = FramePeriod(format);
  Clock::time_point start = Clock::now();
  for (int64_t n = 0;; ++n) {
    Publish(bars.MakeFrame(n), generation);
    Clock::time_point next = start + period * (n + 1);
    const Clock::time_point now = Clock::now();
    // At a 33 ms period with n = 9, next is start + 330 ms. When now is more than 66 ms past that,
    // start is moved back so the next picture is due now.
    if (now > next + 2 * period) {
      // Far behind (the machine was busy): skip ahead instead of bursting.
      start = now - period * (n + 1);
      next = now;
    }
    if (!WaitUntil(next, generation)) return;
  }
}

void VideoCapture::RunDevice(const VideoCaptureChoice& choice, uint64_t generation) {
  try {
    AVDictionaryOwner options;
    const M_VID_PROPS& f = choice.format;
    // Only what the format gives is asked of the device; anything left out stays at the device's
    // own setting.
    if (f.nWidth > 0 && f.nHeight > 0) {
      options.Set("video_size", std::to_string(f.nWidth) + "x" + std::to_string(f.nHeight));
    }
    if (f.nRateNum > 0 && f.nRateDen > 0) {
      options.Set("framerate", std::to_string(f.nRateNum) + "/" + std::to_string(f.nRateDen));
    }
    if (!f.strPixelFormat.empty()) options.Set("input_format", f.strPixelFormat);
    if (choice.input > 0) options.Set("channel", std::to_string(choice.input));
    DeviceInput input(
        "video4linux2", choice.device.url, options, AVMEDIA_TYPE_VIDEO,
        [this, generation] { return Interrupted(generation); }, kReadTimeout);
    // The loop ends when Next gives no frame.
    while (AVFramePtr frame = input.Next()) {
      Publish(std::move(frame), generation);
      if (Interrupted(generation)) return;
    }
  } catch (const EngineError&) {
    // The device is gone or refused the format: no picture until it comes back.
  }
  // Reached when the device ended or failed: no picture, then after the delay Run opens the same
  // choice again, or a new one as soon as it is made.
  Publish(nullptr, generation);
  WaitUntil(Clock::now() + kRetryDelay, generation);
}

}  // namespace vexto::media
