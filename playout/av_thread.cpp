#include "playout/av_thread.h"

#include <cmath>
#include <optional>

#include "engine/media/core/thread_guard.h"
#include "playout/playback_runtime.h"

namespace vexto {

using media::IMFFramePtr;

TAVThread::TAVThread(TPlaybackRuntime& runtime, std::unique_ptr<IProgramClock> clock)
    : rt_(runtime), clock_(std::move(clock)) {
  if (!clock_) clock_ = std::make_unique<RealTimeProgramClock>();
  thread_ = std::thread([this] { Execute(); });
}

TAVThread::~TAVThread() {
  WaitFor();
}

void TAVThread::WaitFor() {
  if (!thread_.joinable()) return;
  thread_.join();
  // Written by the joining thread, not by the pump as its loop ends: a close that stops the
  // pump first and writes its own lines before joining (the playlist kept, the stream
  // stopped) still ends the log with this line.
  rt_.Log(kLogPumpEnded);
}

PumpStats TAVThread::Stats() const {
  PumpStats s;
  s.passes = passes_.load();
  s.errors = errors_.load();
  s.late_passes = clock_->LatePasses();
  s.dropped_ticks = clock_->DroppedTicks();
  return s;
}

void TAVThread::SetPassObserver(PassObserver fn, void* ctx) {
  observer_ctx_.store(ctx);
  observer_.store(fn);
}

void TAVThread::Execute() {
  media::NameThisThread("vexto-pump");
  clock_->Start();
  std::string last_error;  // the error of the previous pass ("" when it went well)
  while (rt_.PumpRunning()) {
    const int64_t t0 = MonotonicNowNs();
    const std::optional<std::string> error = media::GuardedCall([&] { Pass(); });
    if (error) {
      // The pass's frames are lost; the next pass goes on. A run of the same error is logged
      // once.
      errors_.fetch_add(1);
      if (*error != last_error) rt_.Log("AVThread: " + *error);
      last_error = *error;
    } else {
      last_error.clear();
    }
    passes_.fetch_add(1);
    if (PassObserver fn = observer_.load()) fn(observer_ctx_.load(), t0, MonotonicNowNs() - t0);
    if (!rt_.PumpRunning()) break;
    clock_->WaitNextTick();
  }
}

namespace {

// The same picture and time, without sound and without the end-of-media bit.
IMFFramePtr SilentRepeat(const IMFFramePtr& frame) {
  if (!frame) return nullptr;
  media::M_TIME t = frame->Time();
  t.eFFlags &= ~static_cast<uint32_t>(media::eMFF_EndOfMedia);
  return media::IMFFrame::Make(media::RefAVFrame(frame->Video()),
                               std::vector<int16_t>(frame->Audio().size(), 0), t);
}

}  // namespace

void TAVThread::Pass() {
  TState& st = rt_.pgm_state_;
  IMFFramePtr camera_frame;
  IMFFramePtr playlist_frame;

  // Camera: our own reference for this pass, so a replacement never frees it under us.
  if (std::shared_ptr<media::IMFLive> camera = rt_.CameraSource()) {
    camera->PullFrame(camera_pull_props_, st.m_dblFrameRequest.load(), -1, -1, camera_frame,
                      hints_);
  }
  if (rt_.camera_monitor_) rt_.camera_monitor_->PushFrame(camera_frame, 0, 0, 0);

  if (rt_.IsPlaying()) {
    const eState mode = st.m_state.load();
    hints_.clear();
    if (mode == eState::eST_Pause) {
      hints_ = " pause=true";
    } else if (mode == eState::eST_PlayRev || mode == eState::eST_StepRev) {
      hints_ = " reverse=true";
    }
    const uint64_t epoch = rt_.Epoch();
    double request = st.m_dblFrameRequest.load();
    // An ended media waits for its decision; a cue, a seek or a new epoch ends the wait.
    if (ended_ && (ended_epoch_ != epoch || request >= 0)) ended_ = false;
    if (ended_ && rt_.DecideEndOfMedia(epoch)) {
      ended_ = false;
      request = st.m_dblFrameRequest.load();
    }
    if (ended_) {
      playlist_frame = held_;
      if (rt_.playlist_monitor_) rt_.playlist_monitor_->PushFrame(playlist_frame, 0, 0, 0);
    } else if (rt_.IsPlaying()) {
      held_.reset();
      // Right after a cue or a hand-over the item's first frame is already there.
      playlist_frame = rt_.TakeFirstFrame();
      if (playlist_frame && request >= 0) playlist_frame.reset();  // a seek came first
      std::shared_ptr<media::IMFReader> reader;
      if (!playlist_frame) reader = rt_.PlaylistReader();
      if (reader) reader->PullFrame(playlist_pull_props_, request, -1, -1, playlist_frame, hints_);
      if (playlist_frame) {
        if (mode == eState::eST_StepFwd || mode == eState::eST_StepRev) {
          eState expected = mode;  // a Play that came meanwhile wins
          st.m_state.compare_exchange_strong(expected, eState::eST_Pause);
        }
        // Back to "the next frame" unless a seek arrived while we pulled.
        const double next = -std::trunc(st.m_dblRate.load());
        st.m_dblFrameRequest.compare_exchange_strong(request, next);
        rt_.program_time_.Store(playlist_frame->Time());
        if (rt_.playlist_monitor_) rt_.playlist_monitor_->PushFrame(playlist_frame, 0, 0, 0);
        if (playlist_frame->Time().eFFlags & media::eMFF_EndOfMedia) {
          ended_ = true;
          ended_epoch_ = epoch;
          held_ = SilentRepeat(playlist_frame);
          if (rt_.DecideEndOfMedia(epoch)) ended_ = false;
        }
      }
    }
  }

  const bool on_playlist = rt_.Source() == eInput::ePlaylist;
  const IMFFramePtr& program = on_playlist ? playlist_frame : camera_frame;
  if (rt_.program_monitor_) rt_.program_monitor_->PushFrame(program, -1, -1, 0);
  const bool streaming = rt_.IsStreaming();
  if (streaming && rt_.stream_writer_) rt_.stream_writer_->PushFrame(program, 0, 0, 0);

  // Levels, loudness and alarms, from the frames this pass already holds. The integrated
  // loudness counts from each start of the stream; the alarms watch the camera, or the
  // playlist while an item plays (not while it is paused).
  TProgramInstruments& instruments = rt_.Instruments();
  if (streaming && !was_streaming_) instruments.RestartIntegrated();
  was_streaming_ = streaming;
  const bool item_plays = rt_.IsPlaying() && st.m_state.load() != eState::eST_Pause;
  instruments.OnPass(program.get(), playlist_frame.get(), camera_frame.get(),
                     on_playlist ? item_plays : true);
}

}  // namespace vexto
