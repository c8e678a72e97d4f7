// The playlist's edits, each keeping the on-air index on its item and the next item held ready
// on the standby reader. GUI thread.
#include <stdexcept>

#include "engine/state/timecode.h"
#include "playout/on_air_index.h"
#include "playout/playback_runtime.h"

namespace vexto {

void TPlaybackRuntime::InsertItem(int index, std::unique_ptr<TMidia> item, bool measure_duration) {
  SyncWithPump();
  if (!item) throw std::invalid_argument("TPlaybackRuntime::InsertItem: no item");
  TMidia* added = item.get();
  list_.Insert(index, std::move(item));  // "Argument out of range" before anything changed
  item_ids_[added] = next_item_id_++;
  on_air_index_.store(IndexAfterInsert(OnAirIndex(), index));
  if (measure_duration && probe_reader_ && probe_worker_) {
    // Measured on the probe worker; the row shows the duration when it comes back.
    ReaderJob job;
    job.kind = ReaderJob::Kind::kMeasure;
    job.reader = probe_reader_;
    job.path = added->FArquivo;
    job.ticket = next_ticket_++;
    if (probe_worker_->Submit(job)) {
      probes_[job.ticket] = {added, item_ids_.at(added)};
    } else {
      Log("Duração não medida (arquivos demais de uma vez): " + added->FArquivo);
    }
  }
  RefreshOnAir();
}

bool TPlaybackRuntime::RemoveItem(int index) {
  SyncWithPump();
  const TMidia* item = &list_.Items(index);  // "Argument out of range" before anything changed
  // The pump may no longer hand over to this item; a hand-over to it that came first is
  // applied by the second sync, so the status read after it is the true one.
  RevokeStandby(item);
  SyncWithPump();
  if (item->FStatus == kStatusPausado || item->FStatus == kStatusReproduzindo) {
    RefreshOnAir();
    return false;
  }
  if (index == OnAirIndex()) LeaveNothingOnAir();  // the cued item goes
  ForgetItem(item);
  list_.Delete(index);
  on_air_index_.store(IndexAfterRemove(OnAirIndex(), index));
  RefreshOnAir();
  return true;
}

void TPlaybackRuntime::MoveItem(int from, int to) {
  SyncWithPump();
  list_.Move(from, to);  // "Argument out of range" before anything changed
  on_air_index_.store(IndexAfterMove(OnAirIndex(), from, to));
  RefreshOnAir();
}

void TPlaybackRuntime::ClearItems() {
  SyncWithPump();
  LeaveNothingOnAir();
  item_ids_.clear();
  unplayable_.clear();
  list_.Clear();
  RefreshOnAir();
}

void TPlaybackRuntime::LoadPlaylist(const std::function<void(TMediaList&)>& load) {
  SyncWithPump();
  LeaveNothingOnAir();
  item_ids_.clear();
  unplayable_.clear();
  list_.Clear();
  // Whatever the load put in before an error stays, with ids like every listed item.
  struct Adopt {
    TPlaybackRuntime& rt;
    ~Adopt() {
      for (int i = 0; i < rt.list_.Count(); ++i) {
        rt.item_ids_[&rt.list_.Items(i)] = rt.next_item_id_++;
      }
      rt.RefreshOnAir();
    }
  } adopt{*this};
  load(list_);
}

void TPlaybackRuntime::SetItemLoop(int index, bool loop) {
  SyncWithPump();
  list_.Items(index).FLoop = loop;
  RefreshOnAir();
}

void TPlaybackRuntime::SetItemPause(int index, bool pause) {
  SyncWithPump();
  list_.Items(index).FPause = pause;
  RefreshOnAir();
}

void TPlaybackRuntime::ForgetItem(const TMidia* item) {
  item_ids_.erase(item);
  unplayable_.erase(item);
  if (cue_ && cue_->item == item) DropCue();
  RevokeStandby(item);
}

void TPlaybackRuntime::DropCue() {
  if (!cue_) return;
  PendingCue dropped = std::move(*cue_);
  cue_.reset();
  if (dropped.options.done) dropped.options.done(CueOutcome{});
}

void TPlaybackRuntime::RevokeStandby(const TMidia* item) {
  std::lock_guard lock(state_mutex_);
  if (item != nullptr && standby_item_ != item) return;
  standby_ticket_ = 0;  // its job's result no longer counts
  {
    standby_item_ = nullptr;
    standby_path_.clear();
    standby_ready_ = false;
    standby_first_.reset();
    snapshot_.valid = false;
  }
}

void TPlaybackRuntime::LeaveNothingOnAir() {
  DropCue();
  int reader = 0;
  {
    std::lock_guard lock(state_mutex_);
    epoch_.fetch_add(1);
    snapshot_.valid = false;
    is_playing_.store(false);
    first_frame_.reset();
    standby_item_ = nullptr;
    standby_path_.clear();
    standby_ready_ = false;
    standby_first_.reset();
    reader = active_;
  }
  standby_ticket_ = 0;
  const int previous = OnAirIndex();
  if (previous >= 0 && previous < list_.Count()) {
    list_.Items(previous).FStatus = std::string(kStatusPronto);
  }
  on_air_index_.store(-1);
  cue_frame_.reset();
  CloseReader(reader);
  // The playlist monitor no longer shows a frame of a file that is gone.
  if (playlist_monitor_) playlist_monitor_->PushFrame(nullptr, -1, -1, 0);
  if (previous < 0) return;  // nothing was on air: the clock and the bars show nothing already
  // Clock, seek bar and button as before anything was cued.
  program_time_.Store(media::M_TIME{});
  view_.SetUpdateTimerEnabled(false);
  ShowProgramDuration(0.0);
  view_.SetElapsedText(FormatTimecode(false, 0.0));
  view_.SetProgressPosition(0);
  SetClockAlert(eClockAlert::kNone);
  SetSeekBarPosition(0);
  view_.PGMPaintPlay();
}

}  // namespace vexto
