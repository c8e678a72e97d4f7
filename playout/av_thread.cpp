#include "playout/av_thread.h"

#include <cmath>
#include <optional>

#include "engine/media/core/thread_guard.h"

namespace vexto {

using media::IMFFramePtr;

TAVThread::TAVThread(IPumpPort& port, std::unique_ptr<IProgramClock> clock)
    : port_(port), fx_(port.Fixtures()), clock_(std::move(clock)) {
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
  port_.Log(kLogPumpEnded);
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
  while (port_.PumpRunning()) {
    const int64_t t0 = MonotonicNowNs();
    const std::optional<std::string> error = media::GuardedCall([&] { Pass(); });
    if (error) {
      // The pass's frames are lost; the next pass goes on. A run of the same error is logged
      // once.
      errors_.fetch_add(1);
      if (*error != last_error) port_.Log("AVThread: " + *error);
      last_error = *error;
    } else {
      last_error.clear();
    }
    passes_.fetch_add(1);
    if (PassObserver fn = observer_.load()) fn(observer_ctx_.load(), t0, MonotonicNowNs() - t0);
    if (!port_.PumpRunning()) break;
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
  TState& st = *fx_.state;
  IMFFramePtr camera_frame;
  IMFFramePtr playlist_frame;

  // The pass's one take of the runtime's state.
  PassTake take = port_.BeginPass(ended_ ? ended_epoch_ : 0);
  OnAirTake& air = take.on_air;

  if (take.camera) {
    take.camera->PullFrame(camera_pull_props_, st.m_dblFrameRequest.load(), -1, -1, camera_frame,
                           hints_);
  }
  if (fx_.camera_monitor) fx_.camera_monitor->PushFrame(camera_frame, 0, 0, 0);

  if (air.playing) {
    const eState mode = st.m_state.load();
    hints_.clear();
    if (mode == eState::eST_Pause) {
      hints_ = " pause=true";
    } else if (mode == eState::eST_PlayRev || mode == eState::eST_StepRev) {
      hints_ = " reverse=true";
    }
    double request = st.m_dblFrameRequest.load();
    // An ended media waits for its decision; a cue, a seek or a new epoch ends the wait.
    if (ended_ && (ended_epoch_ != air.epoch || request >= 0)) ended_ = false;
    if (ended_) {
      if (std::optional<OnAirTake> decided = port_.DecideEndOfMedia(air.epoch, true)) {
        ended_ = false;
        air = std::move(*decided);
        request = st.m_dblFrameRequest.load();
      }
    }
    if (ended_) {
      playlist_frame = held_;
      if (fx_.playlist_monitor) fx_.playlist_monitor->PushFrame(playlist_frame, 0, 0, 0);
    } else if (air.playing) {
      held_.reset();
      // Right after a cue or a hand-over the item's first frame is already there.
      playlist_frame = std::move(air.first_frame);
      if (playlist_frame && request >= 0) playlist_frame.reset();  // a seek came first
      if (!playlist_frame && air.reader) {
        air.reader->PullFrame(playlist_pull_props_, request, -1, -1, playlist_frame, hints_);
      }
      if (playlist_frame) {
        if (mode == eState::eST_StepFwd || mode == eState::eST_StepRev) {
          eState expected = mode;  // a Play that came meanwhile wins
          st.m_state.compare_exchange_strong(expected, eState::eST_Pause);
        }
        // Back to "the next frame" unless a seek arrived while we pulled.
        const double next = -std::trunc(st.m_dblRate.load());
        st.m_dblFrameRequest.compare_exchange_strong(request, next);
        fx_.program_time->Store(playlist_frame->Time());
        if (fx_.playlist_monitor) fx_.playlist_monitor->PushFrame(playlist_frame, 0, 0, 0);
        if (playlist_frame->Time().eFFlags & media::eMFF_EndOfMedia) {
          ended_ = true;
          ended_epoch_ = air.epoch;
          held_ = SilentRepeat(playlist_frame);
          // Decided at once, a loop's or a hand-over's first frame waits for the next pass.
          if (std::optional<OnAirTake> decided = port_.DecideEndOfMedia(air.epoch, false)) {
            ended_ = false;
            air = std::move(*decided);
          }
        }
      }
    }
  }

  const bool on_playlist = port_.Source() == eInput::ePlaylist;
  const IMFFramePtr& program = on_playlist ? playlist_frame : camera_frame;
  if (fx_.program_monitor) fx_.program_monitor->PushFrame(program, -1, -1, 0);
  const bool streaming = port_.IsStreaming();
  if (streaming && fx_.stream_writer) fx_.stream_writer->PushFrame(program, 0, 0, 0);

  // Levels, loudness and alarms, from the frames this pass already holds. The integrated
  // loudness counts from each start of the stream. The alarms watch what goes out: while the
  // program is streamed or recorded, whatever it carries (the black and silence of a cued or
  // stopped item included); otherwise the camera, or the playlist while an item plays (not
  // while it is paused).
  TProgramInstruments& instruments = *fx_.instruments;
  if (streaming && !was_streaming_) instruments.RestartIntegrated();
  was_streaming_ = streaming;
  const bool item_plays = air.playing && st.m_state.load() != eState::eST_Pause;
  const bool armed = streaming || (on_playlist ? item_plays : true);
  instruments.OnPass(program.get(), playlist_frame.get(), camera_frame.get(), armed);
}

}  // namespace vexto
