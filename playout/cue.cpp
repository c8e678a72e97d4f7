// Cueing a playlist item: its file is opened on the cue reader and its first frame taken; the
// item then goes on air "Preparado", waiting for Play.
//
// The file is asked for at once, on the cue reader's worker. A cue goes on air when its file is
// open and, for a held cue, once it is released: the console holds the operator's cue while it
// runs the operator's wait and asks whether to interrupt what plays, so the file is usually
// open by the time it lets the cue go. Nothing here waits: every step runs on the GUI thread as
// the results and the release come in.
#include "playout/av_thread.h"
#include "playout/playback_runtime.h"

namespace vexto {

uint64_t TPlaybackRuntime::Cue(int row, CueOptions options) {
  SyncWithPump();
  // Only an item reading "Pronto" is cued; anything else is refused at once.
  const TMidia& item = list_.Items(row);
  if (item.FStatus != kStatusPronto) return 0;

  DropCue();  // a newer cue replaces one still on its way
  const uint64_t ticket = next_ticket_++;
  PendingCue pending;
  pending.ticket = ticket;
  pending.item = &item;
  pending.item_id = item_ids_.at(&item);
  pending.path = item.FArquivo;
  pending.released = !options.hold;
  pending.options = std::move(options);
  ReaderJob job;
  job.path = item.FArquivo;
  // The first pull after an open gives the first frame (position 0 before the first Play, -1
  // after it); a cue at a position asks for that position.
  job.position = pending.options.start_s > 0.0 ? pending.options.start_s
                 : pump_                       ? static_cast<double>(pump_->NumFrames.load())
                                               : 0.0;
  job.ticket = ticket;
  int reader = 0;
  {
    std::lock_guard lock(state_mutex_);
    reader = cue_slot_;
  }
  cue_ = std::move(pending);
  // A job that cannot even start fails here at once, and an unheld cue then ends before Cue
  // returns.
  SubmitReaderJob(reader, std::move(job));
  return ticket;
}

void TPlaybackRuntime::ReleaseCue(uint64_t ticket) {
  if (!cue_ || cue_->ticket != ticket || cue_->released) return;
  cue_->released = true;
  CueStep(*cue_);
}

void TPlaybackRuntime::CancelCue(uint64_t ticket) {
  if (cue_ && cue_->ticket == ticket) DropCue();
}

void TPlaybackRuntime::CueStep(PendingCue& pending) {
  if (!pending.released || !pending.result) return;
  PendingCue cue = std::move(pending);
  cue_.reset();
  CommitCue(std::move(cue));
}

void TPlaybackRuntime::CommitCue(PendingCue cue) {
  SyncWithPump();
  CueOutcome outcome;
  ReaderJobResult& result = *cue.result;
  if (!result.ok) {
    // Nothing changes on air; the operator reads why in the log.
    LogUnplayable(cue.path, result.failure);
    outcome.failure = result.failure;
    if (cue.options.done) cue.options.done(outcome);
    return;
  }
  const int row = IndexOf(cue.item, cue.item_id);
  // The item went away, or went on air by a hand-over, while its file was opened.
  if (row < 0 || list_.Items(row).FStatus != kStatusPronto) {
    if (cue.options.done) cue.options.done(outcome);
    return;
  }
  unplayable_.erase(cue.item);  // it plays after all
  if (!result.warning.empty()) LogHeavy(cue.path, result.warning);

  // The previous on-air item (if any) goes back to "Pronto" and nothing plays; the cued reader
  // goes on air with its first frame as the first the next Play shows (a seek left waiting by
  // the previous item no longer applies).
  {
    std::lock_guard lock(state_mutex_);
    epoch_.fetch_add(1);
    snapshot_.valid = false;
    is_playing_.store(false);
    std::swap(active_, cue_slot_);
    first_frame_ = result.frame;
    pgm_state_.m_dblFrameRequest.store(-1.0);
  }
  const int previous = OnAirIndex();
  if (previous >= 0 && previous < list_.Count()) {
    list_.Items(previous).FStatus = std::string(kStatusPronto);
  }
  on_air_index_.store(row);
  SetClockAlert(eClockAlert::kNone);
  cue_frame_ = result.frame;
  if (playlist_monitor_) playlist_monitor_->PushFrame(cue_frame_, -1, -1, 0);
  program_time_.Store(cue_frame_ ? cue_frame_->Time() : media::M_TIME{});
  FinishCue(row, result.duration_s);
  ShowCuedPosition();  // the clock at the cued frame: where Play will start
  RefreshOnAir();

  // The file that was on air is let go.
  int reader = 0;
  {
    std::lock_guard lock(state_mutex_);
    reader = cue_slot_;
  }
  CloseReader(reader);

  if (cue.options.play) TogglePlay();
  outcome.cued = true;
  outcome.row = row;
  if (cue.options.done) cue.options.done(outcome);
}

void TPlaybackRuntime::FinishCue(int row, double duration_s) {
  list_.Items(row).FStatus = std::string(kStatusPreparado);
  view_.listar();
  pgm_state_.m_dblRate.store(1.0);
  pgm_state_.m_state.store(eState::eST_PlayFwd);
  ShowProgramDuration(duration_s);
}

void TPlaybackRuntime::ShowProgramDuration(double duration_s) {
  program_duration_.store(duration_s);
  pgm_state_.m_dblDuration.store(duration_s);
  const double tenths = duration_s * 10.0;
  view_.SetProgressMax(tenths >= 2147483647.0 ? 2147483647 : static_cast<int>(tenths));
  view_.SetClockText(FormatTimecode(true, ShowElapsed() ? 0.0 : duration_s));
}

}  // namespace vexto
