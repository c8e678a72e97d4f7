// Construction, engine objects, the pump's life, the next item held ready on the standby
// reader, the pump's end-of-media decisions and their GUI side.
#include "playout/playback_runtime.h"

#include <algorithm>

#include "engine/media/core/class_ids.h"
#include "engine/media/core/factory.h"
#include "playout/av_thread.h"

namespace vexto {

using namespace media;

TPlaybackRuntime::TPlaybackRuntime(IPlaybackView& view, LoggerFn logger)
    : view_(view), logger_(std::move(logger)) {}

TPlaybackRuntime::~TPlaybackRuntime() {
  StopPump();
}

void TPlaybackRuntime::CreateEngineObjects() {
  PlayoutEngineObjects o;
  o.playlist_reader = CreateEngineInterface<IMFReader>(CLSID_MFReader);
  o.probe_reader = CreateEngineInterface<IMFReader>(CLSID_MFReader);
  o.playlist_monitor = CreateEngineInterface<IMFPreview>(CLSID_MFPreview);
  o.camera_monitor = CreateEngineInterface<IMFPreview>(CLSID_MFPreview);
  o.program_monitor = CreateEngineInterface<IMFPreview>(CLSID_MFPreview);
  o.camera_source = CreateEngineInterface<IMFLive>(CLSID_MFLive);
  o.stream_writer = CreateEngineInterface<IMFWriter>(CLSID_MFWriter);
  o.standby_reader = CreateEngineInterface<IMFReader>(CLSID_MFReader);
  o.cue_reader = CreateEngineInterface<IMFReader>(CLSID_MFReader);
  SetEngineObjects(std::move(o));
}

void TPlaybackRuntime::SetEngineObjects(PlayoutEngineObjects o) {
  StopWorkers();
  probe_reader_ = std::move(o.probe_reader);
  playlist_monitor_ = std::move(o.playlist_monitor);
  camera_monitor_ = std::move(o.camera_monitor);
  program_monitor_ = std::move(o.program_monitor);
  stream_writer_ = std::move(o.stream_writer);
  {
    std::lock_guard lock(state_mutex_);
    readers_[0] = std::move(o.playlist_reader);
    readers_[1] = std::move(o.standby_reader);
    readers_[2] = std::move(o.cue_reader);
    active_ = 0;
    standby_ = 1;
    cue_slot_ = 2;
    camera_source_ = std::move(o.camera_source);
    standby_item_ = nullptr;
    standby_path_.clear();
    standby_ready_ = false;
    standby_first_.reset();
  }
  StartWorkers();
}

void TPlaybackRuntime::StartWorkers() {
  const auto done = [this](ReaderJobResult result) {
    {
      std::lock_guard lock(results_mutex_);
      results_.push_back(std::move(result));
    }
    gui_inbox_.PostCoalesced(&results_, [this] { TakeReaderResults(); });
  };
  const auto log = [this](const std::string& line) { Log(line); };
  const char* names[3] = {"vexto-reader-0", "vexto-reader-1", "vexto-reader-2"};
  for (int i = 0; i < 3; ++i) {
    workers_[i] = std::make_unique<TReaderWorker>(
        names[i], kReaderQueue, TReaderWorker::Overflow::kReplaceOldest, done, log);
  }
  probe_worker_ = std::make_unique<TReaderWorker>("vexto-probe", kProbeQueue,
                                                  TReaderWorker::Overflow::kRefuse, done, log);
}

void TPlaybackRuntime::StopWorkers() {
  for (auto& worker : workers_) {
    if (worker) worker->Stop();
  }
  if (probe_worker_) probe_worker_->Stop();
}

void TPlaybackRuntime::BindMonitors(int64_t playlistWindow, int64_t cameraWindow,
                                    int64_t programWindow) {
  const std::pair<IMFPreview*, int64_t> monitors[] = {{playlist_monitor_.get(), playlistWindow},
                                                      {camera_monitor_.get(), cameraWindow},
                                                      {program_monitor_.get(), programWindow}};
  for (const auto& [monitor, window] : monitors) {
    if (!monitor) continue;
    monitor->BindMonitorWindow("", window);
    monitor->SetMonitorAudioVideo("", 0, 1);
  }
}

void TPlaybackRuntime::StartPump(std::unique_ptr<IProgramClock> clock) {
  if (pump_) return;
  pump_running_.store(true);
  is_playing_.store(false);
  show_elapsed_.store(false);
  pump_ = std::make_unique<TAVThread>(static_cast<IPumpPort&>(*this), std::move(clock));
}

void TPlaybackRuntime::StopPump() {
  is_playing_.store(false);
  pump_running_.store(false);
  if (pump_) pump_->WaitFor();
  StopWorkers();
}

std::shared_ptr<IMFReader> TPlaybackRuntime::PlaylistReader() const {
  std::lock_guard lock(state_mutex_);
  return readers_[active_];
}

std::shared_ptr<IMFLive> TPlaybackRuntime::CameraSource() const {
  std::lock_guard lock(state_mutex_);
  return camera_source_;
}

void TPlaybackRuntime::ReplaceCameraSource(std::shared_ptr<IMFLive> source) {
  std::shared_ptr<IMFLive> old;
  {
    std::lock_guard lock(state_mutex_);
    old = std::exchange(camera_source_, std::move(source));
  }
  // old is released here, outside the lock; the pump may still hold its own reference until
  // the end of its pass.
}

void TPlaybackRuntime::Log(const std::string& line) const {
  if (logger_) logger_(line);
}

void TPlaybackRuntime::PostWake() {
  // The decisions themselves wait in pump_events_: one wake-up at a time is enough.
  gui_inbox_.PostCoalesced(&pump_events_, [this] { SyncWithPump(); });
}

std::string TPlaybackRuntime::OnAirStatus() const {
  const int idx = OnAirIndex();
  if (idx < 0 || idx >= list_.Count()) return {};
  return list_.Items(idx).FStatus;
}

int TPlaybackRuntime::IndexOf(const TMidia* item, uint64_t id) const {
  if (item == nullptr) return -1;
  const auto it = item_ids_.find(item);
  if (it == item_ids_.end() || it->second != id) return -1;
  for (int i = 0; i < list_.Count(); ++i) {
    if (&list_.Items(i) == item) return i;
  }
  return -1;
}

uint64_t TPlaybackRuntime::BumpEpoch() {
  std::lock_guard lock(state_mutex_);
  snapshot_.valid = false;
  return epoch_.fetch_add(1) + 1;
}

// ---- the next item on the standby reader, and the snapshot (GUI thread) ----

void TPlaybackRuntime::RefreshOnAir() {
  OnAirSnapshot s;
  s.epoch = epoch_.load();
  const int idx = OnAirIndex();
  const TMidia* next = nullptr;
  uint64_t next_id = 0;
  if (idx >= 0 && idx < list_.Count()) {
    const TMidia& item = list_.Items(idx);
    s.valid = true;
    s.loop = item.FLoop;
    s.pause = item.FPause;
    if (item.FLoop) {
      // A looping item's next is itself: its file is held open at its first frame on the
      // standby reader, so the loop does not wait for a seek to frame 0 to be decoded. When that
      // open failed, the loop seeks the on-air reader instead.
      const uint64_t id = item_ids_.at(&item);
      if (loop_open_failed_id_ != id) {
        next = &item;
        next_id = id;
      }
    } else {
      // The next item that can be played: those found unplayable are skipped.
      for (int i = idx + 1; next == nullptr && i < list_.Count(); ++i) {
        if (!MarkedUnplayable(&list_.Items(i))) next = &list_.Items(i);
      }
      if (next) next_id = item_ids_.at(next);
    }
  }

  int to_open = -1;
  int to_close = -1;
  {
    std::lock_guard lock(state_mutex_);
    // The pump ended the item meanwhile: its decision is applied first (a wake-up is on its
    // way), and that derives the next item again.
    if (epoch_.load() != s.epoch) return;
    const bool holds_next = next != nullptr && standby_item_ == next &&
                            standby_item_id_ == next_id && standby_path_ == next->FArquivo;
    if (next == nullptr) {
      s.next = OnAirSnapshot::Next::kNone;
      // Nothing comes next: what the standby reader holds is let go.
      if (standby_holds_file_) to_close = standby_;
      standby_holds_file_ = false;
    } else if (holds_next) {
      s.next = standby_ready_ ? OnAirSnapshot::Next::kReady : OnAirSnapshot::Next::kPending;
    } else {
      // The standby reader is given the new next item.
      standby_item_ = next;
      standby_item_id_ = next_id;
      standby_path_ = next->FArquivo;
      standby_ready_ = false;
      standby_first_.reset();
      standby_holds_file_ = true;
      to_open = standby_;
      s.next = OnAirSnapshot::Next::kPending;
    }
    snapshot_ = s;
  }
  if (to_close >= 0) CloseReader(to_close);
  if (to_open >= 0) {
    ReaderJob job;
    job.path = next->FArquivo;
    job.ticket = next_ticket_++;
    standby_ticket_ = job.ticket;
    SubmitReaderJob(to_open, std::move(job));
  }
}

void TPlaybackRuntime::CloseReader(int reader) {
  ReaderJob close;
  close.kind = ReaderJob::Kind::kClose;
  close.ticket = next_ticket_++;
  SubmitReaderJob(reader, std::move(close));
}

void TPlaybackRuntime::SubmitReaderJob(int reader, ReaderJob job) {
  job.reader = readers_[reader];
  if (job.reader && workers_[reader] && workers_[reader]->Submit(job)) return;
  // No reader (the engine could not make one) or no worker any more: the job fails at once.
  ReaderJobResult failed;
  failed.ticket = job.ticket;
  failed.kind = job.kind;
  failed.failure = "sem leitor de mídia";
  OnReaderResult(std::move(failed));
}

void TPlaybackRuntime::TakeReaderResults() {
  std::vector<ReaderJobResult> results;
  {
    std::lock_guard lock(results_mutex_);
    results.swap(results_);
  }
  SyncWithPump();
  for (ReaderJobResult& result : results) {
    if (result.kind == ReaderJob::Kind::kMeasure) {
      OnDurationMeasured(result);
    } else {
      OnReaderResult(std::move(result));
    }
  }
}

void TPlaybackRuntime::OnDurationMeasured(const ReaderJobResult& result) {
  const auto it = probes_.find(result.ticket);
  if (it == probes_.end()) return;
  const auto [item, id] = it->second;
  probes_.erase(it);
  const int row = IndexOf(item, id);
  if (row < 0) return;  // removed meanwhile
  list_.Items(row).FDuracao = FormatTimecode(false, result.duration_s);
  view_.listar();
}

void TPlaybackRuntime::OnReaderResult(ReaderJobResult result) {
  if (cue_ && cue_->ticket == result.ticket) {
    cue_->result = std::move(result);
    CueStep(*cue_);
    return;
  }
  if (result.ticket == 0 || result.ticket != standby_ticket_) return;  // a close, or stale
  standby_ticket_ = 0;
  {
    std::lock_guard lock(state_mutex_);
    if (!result.ok) {
      const int idx = OnAirIndex();
      if (standby_item_ && idx >= 0 && idx < list_.Count() && standby_item_ == &list_.Items(idx)) {
        // The looping item's own file did not open again: it loops on the on-air reader.
        loop_open_failed_id_ = standby_item_id_;
      } else if (standby_item_) {
        // Marked, and the item after it is tried next.
        unplayable_[standby_item_] = Unplayable{standby_item_id_, standby_path_, result.failure};
      }
      standby_item_ = nullptr;
      standby_path_.clear();
      standby_ready_ = false;
      standby_first_.reset();
    } else {
      standby_ready_ = true;
      standby_first_ = std::move(result.frame);
      standby_duration_s_ = result.duration_s;
    }
  }
  if (result.ok && !result.warning.empty()) {
    // Said once as the next item, before it airs; a looping item's own file opened again for its
    // next loop is not a new item.
    const int idx = OnAirIndex();
    const bool loop_of_on_air =
        idx >= 0 && idx < list_.Count() && standby_item_ == &list_.Items(idx);
    if (!loop_of_on_air && standby_item_ != nullptr && heavy_warned_id_ != standby_item_id_) {
      heavy_warned_id_ = standby_item_id_;
      LogHeavy(standby_path_, result.warning);
    }
  }
  RefreshOnAir();
}

bool TPlaybackRuntime::MarkedUnplayable(const TMidia* item) const {
  const auto it = unplayable_.find(item);
  return it != unplayable_.end() && it->second.path == item->FArquivo && item_ids_.count(item) &&
         item_ids_.at(item) == it->second.id;
}

void TPlaybackRuntime::LogUnplayable(const std::string& path, const std::string& reason) const {
  Log("Mídia não pode ser reproduzida: " + path + " (" + reason + ")");
}

void TPlaybackRuntime::LogHeavy(const std::string& path, const std::string& warning) const {
  Log("Mídia acima do que o console decodifica em tempo real: " + path + " (" + warning + ")");
}

void TPlaybackRuntime::LogSkipped(int from, int to) {
  for (int i = std::max(from, 0); i < to && i < list_.Count(); ++i) {
    const TMidia* item = &list_.Items(i);
    if (!MarkedUnplayable(item)) continue;
    LogUnplayable(unplayable_.at(item).path, unplayable_.at(item).reason);
    unplayable_.erase(item);
  }
}

// ---- pump side (IPumpPort) ----

PumpFixtures TPlaybackRuntime::Fixtures() {
  PumpFixtures f;
  f.playlist_monitor = playlist_monitor_;
  f.camera_monitor = camera_monitor_;
  f.program_monitor = program_monitor_;
  f.stream_writer = stream_writer_;
  f.instruments = &instruments_;
  f.state = &pgm_state_;
  f.program_time = &program_time_;
  return f;
}

OnAirTake TPlaybackRuntime::OnAirTakeLocked(bool take_first_frame) {
  OnAirTake take;
  take.reader = readers_[active_];
  take.epoch = epoch_.load();
  take.playing = is_playing_.load();
  // Not while nothing plays: the frame waits for the Play that shows it.
  if (take.playing && take_first_frame) take.first_frame = std::exchange(first_frame_, nullptr);
  return take;
}

PassTake TPlaybackRuntime::BeginPass(uint64_t held_epoch) {
  PassTake take;
  std::lock_guard lock(state_mutex_);
  take.camera = camera_source_;
  take.on_air = OnAirTakeLocked(epoch_.load() != held_epoch);
  return take;
}

IMFFramePtr TPlaybackRuntime::PutStandbyOnAir() {
  // The standby reader goes on air; its first frame is shown by the next pass, which then pulls
  // the frame after it. The standby reader now holds the finished file, and is free.
  std::swap(active_, standby_);
  first_frame_ = std::exchange(standby_first_, nullptr);
  standby_item_ = nullptr;
  standby_path_.clear();
  standby_ready_ = false;
  standby_holds_file_ = true;  // the file that ended
  pgm_state_.m_dblFrameRequest.store(-1.0);
  return first_frame_;
}

std::optional<OnAirTake> TPlaybackRuntime::DecideEndOfMedia(uint64_t epoch, bool take_first_frame) {
  IMFFramePtr first;
  OnAirTake decided;
  {
    std::lock_guard lock(state_mutex_);
    const OnAirSnapshot& s = snapshot_;
    if (!s.valid || s.epoch != epoch || epoch_.load() != epoch) return std::nullopt;
    if (!s.loop && !s.pause && s.next == OnAirSnapshot::Next::kPending) {
      return std::nullopt;  // the next item is still being opened
    }
    PumpEvents& ev = pump_events_;
    if (ev.epoch != epoch) ev = PumpEvents{};  // what is left of an older epoch no longer applies
    ev.epoch = epoch;
    if (s.loop && s.next == OnAirSnapshot::Next::kReady &&
        pgm_state_.m_state.load() == eST_PlayFwd && pgm_state_.m_dblRate.load() == 1.0) {
      // Played to its end: the same file, held at its first frame on the standby reader, goes
      // on air as an advance would; the GUI thread opens it again on the other reader for the
      // next loop. (An end reached by stepping loops by the seek below and stays in its mode.)
      first = PutStandbyOnAir();
      snapshot_.next = OnAirSnapshot::Next::kPending;
      ++ev.loops;
    } else if (s.loop) {
      seekPGM(pgm_state_, 0.0);  // the next pull takes the first frame
      ++ev.loops;
    } else {
      // The item ends: a new epoch, in which the GUI thread applies the ending and publishes a
      // new snapshot; until then no decision is taken on this one.
      ev.epoch = epoch + 1;
      epoch_.store(epoch + 1);
      snapshot_.valid = false;
      if (s.pause) {
        is_playing_.store(false);
        seekPGM(pgm_state_, 0.0);
        ev.end = PumpEvents::End::kPause;
      } else if (s.next == OnAirSnapshot::Next::kNone) {
        is_playing_.store(false);
        ev.end = PumpEvents::End::kLast;
      } else {
        ev.end = PumpEvents::End::kAdvance;
        ev.advanced_to = standby_item_;
        ev.advanced_id = standby_item_id_;
        ev.advanced_duration_s = standby_duration_s_;
        first = PutStandbyOnAir();
        pgm_state_.m_dblRate.store(1.0);
        pgm_state_.m_state.store(eST_PlayFwd);
      }
    }
    decided = OnAirTakeLocked(take_first_frame);
  }
  // The clock goes over to the new item now: a GUI tick between the hand-over and the next
  // pass would otherwise count the new item's duration down from the old item's last frame.
  if (first) program_time_.Store(first->Time());
  PostWake();
  return decided;
}

// ---- GUI side of the pump's decisions ----

void TPlaybackRuntime::SyncWithPump() {
  PumpEvents ev;
  {
    std::lock_guard lock(state_mutex_);
    ev = std::exchange(pump_events_, PumpEvents{});
  }
  if (ev.epoch != epoch_.load()) return;  // the on-air item changed since: nothing applies
  if (ev.loops > 0) LoopDoneOnGui();
  switch (ev.end) {
    case PumpEvents::End::kNone:
      break;
    case PumpEvents::End::kPause:
      PauseDoneOnGui();
      break;
    case PumpEvents::End::kLast:
      LastDoneOnGui();
      break;
    case PumpEvents::End::kAdvance:
      AdvanceDoneOnGui(ev.advanced_to, ev.advanced_id, ev.advanced_duration_s);
      break;
  }
}

void TPlaybackRuntime::LoopDoneOnGui() {
  SetClockAlert(eClockAlert::kNone);
  // The bar goes back to 0 without a second seek: the pump has already asked for position 0,
  // and a late seek would throw the loop back to its start a few frames in.
  ResetSeekBarWithoutSeek();
  RefreshOnAir();  // the looping item's file is held ready again for its next loop
}

void TPlaybackRuntime::PauseDoneOnGui() {
  const int index = OnAirIndex();
  if (index >= 0 && index < list_.Count()) {
    list_.Items(index).FStatus = std::string(kStatusPausado);
    view_.SetGridStatusCell(index, std::string(kStatusPausado));
  }
  SetClockAlert(eClockAlert::kNone);
  view_.SetUpdateTimerEnabled(false);
  RefreshOnAir();
}

void TPlaybackRuntime::LastDoneOnGui() {
  const int index = OnAirIndex();
  LogSkipped(index + 1, list_.Count());  // none of the items after it could be played
  if (index >= 0 && index < list_.Count()) {
    list_.Items(index).FStatus = std::string(kStatusPronto);
    view_.SetGridStatusCell(index, std::string(kStatusPronto));
  }
  view_.PGMPaintPlay();
  on_air_index_.store(-1);
  // Nothing is on air any more: the file that ended is let go (a new cue opens on the cue
  // reader), so that its decoder's memory goes.
  int ended = 0;
  {
    std::lock_guard lock(state_mutex_);
    ended = active_;
  }
  CloseReader(ended);
  RefreshOnAir();
}

void TPlaybackRuntime::AdvanceDoneOnGui(const TMidia* item, uint64_t id, double duration_s) {
  const int previous = OnAirIndex();
  const int next = IndexOf(item, id);
  if (previous >= 0 && previous < list_.Count()) {
    list_.Items(previous).FStatus = std::string(kStatusPronto);
  }
  if (next < 0) {
    // The item the pump went on to was removed in the instant of the hand-over.
    on_air_index_.store(previous);
    LeaveNothingOnAir();
    view_.listar();
    return;
  }
  if (previous >= 0 && previous < next) LogSkipped(previous + 1, next);
  view_.SetGridSelectedRow(next);
  on_air_index_.store(next);
  SetClockAlert(eClockAlert::kNone);
  FinishCue(next, duration_s);
  list_.Items(next).FStatus = std::string(kStatusReproduzindo);
  view_.listar();
  RefreshOnAir();
}

}  // namespace vexto
