#include "console/console.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "console/restore.h"
#include "core/atomic_file.h"
#include "engine/media/core/picture_memory.h"
#include "engine/media/core/thread_guard.h"
#include "engine/media/monitor/monitor.h"
#include "playlist/midia.h"
#include "playlist/playlist_file.h"
#include "playout/run_end.h"

namespace vexto {

namespace {

using C = eConsoleCommand;
using Clock = std::chrono::steady_clock;

ConsoleResult Refused(eRefusal why, std::string message) {
  return ConsoleResult::Refused(why, std::move(message));
}

ConsoleResult WouldInterrupt(bool stream) {
  ConsoleResult r =
      Refused(eRefusal::kWouldInterrupt, stream ? kRefusedStreamLive : kRefusedItemOnAir);
  r.confirm = stream ? kConfirmInterruptStream : kConfirmInterruptItem;
  return r;
}

// 0x00BBGGRR to 0xRRGGBB; a desktop colour (negative) shows white.
uint32_t PlainRgb(TColor colour) {
  if (colour < 0) return 0xFFFFFF;
  const auto c = static_cast<uint32_t>(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

double SecondsOfDuration(const std::string& hh_mm_ss) {
  int h = 0, m = 0, s = 0;
  if (std::sscanf(hh_mm_ss.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return 0.0;
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

TConsole::TConsole(FileLocations locations, IConsoleDialogs& dialogs)
    : locations_(std::move(locations)),
      dialogs_(dialogs),
      log_(locations_.LogBase()),
      view_(dialogs) {
  // Before the engine's objects are made: a freed picture's memory goes back to the system.
  media::ReturnFreedPictureMemory();
  runtime_ =
      std::make_unique<TPlaybackRuntime>(view_, [this](const std::string& line) { Log(line); });
  view_.SetList(&runtime_->MediaList());
  editing_ = std::make_unique<TPlaylistEditing>(
      *runtime_, view_, [this] { return fields_.bl_inserir_pausa; },
      TPlaylistEditing::Commands{[this](int row) {
                                   ConsoleRequest cue{C::kCue};
                                   cue.row = row;
                                   Run(cue);
                                 },
                                 [this] { Run(C::kTogglePlay); }},
      [this](const std::string& line) { Log(line); });
  tick_ = new QTimer(this);
  tick_->setInterval(kTickMs);
  connect(tick_, &QTimer::timeout, this, [this] { Tick(); });
}

TConsole::~TConsole() {
  tick_->stop();
  restore_.reset();
  // The pump must be gone before what it posts to.
  runtime_->StopPump();
  if (hooks_set_) {
    media::SetMonitorLogHook({});
    media::SetEngineLogHook({});
  }
}

void TConsole::Log(const std::string& line) const {
  try {
    log_.logger(line);
  } catch (...) {
    // A log that cannot be written must not stop the thread that reports.
  }
}

bool TConsole::OnGuiThread() const {
  return QThread::currentThread() == thread();
}

// ---- start-up and close ----

void TConsole::RemoveStaleTempFiles() {
  for (const auto& file :
       {locations_.settings_file, locations_.playlist_file, locations_.state_file}) {
    for (const auto& stale : vexto::RemoveStaleTempFiles(file)) {
      Log("Arquivo temporário removido: " + stale.string());
    }
  }
}

void TConsole::CreateEngineObjects() {
  // The hooks and the streaming control go in even when an object could not be made: the rest
  // of the console works with what there is.
  std::exception_ptr error;
  try {
    runtime_->CreateEngineObjects();
  } catch (...) {
    error = std::current_exception();
  }
  // The engine's own lines go to the event log: each stream failure and recovery, a monitor that
  // finds no sound output, the unexpected errors of the readers' and capture threads.
  if (runtime_->StreamWriter()) {
    runtime_->StreamWriter()->SetWriterLogger([this](const std::string& line) { Log(line); });
  }
  media::SetMonitorLogHook([this](const std::string& line) { Log(line); });
  media::SetEngineLogHook([this](const std::string& line) { Log(line); });
  hooks_set_ = true;
  MakeStreamingControl();
  if (error) std::rethrow_exception(error);
}

void TConsole::SetEngineObjects(PlayoutEngineObjects objects) {
  runtime_->SetEngineObjects(std::move(objects));
  MakeStreamingControl();
}

void TConsole::MakeStreamingControl() {
  if (streaming_ || !runtime_->StreamWriter()) return;
  streaming_ = std::make_unique<StreamingControl>(
      runtime_->StreamWriter(), runtime_->StreamingFlag(),
      StreamingTargetFields{
          [this] { return fields_.nm_url_servidor; }, [this] { return fields_.nm_chave_streaming; },
          [this] { return fields_.ConfigFile.get(); }, locations_.recordings_base});
  streaming_->SetLogger([this](const std::string& line) { Log(line); });
}

void TConsole::BindMonitors(int64_t playlist_window, int64_t camera_window,
                            int64_t program_window) {
  runtime_->BindMonitors(playlist_window, camera_window, program_window);
}

void TConsole::LoadSettings() {
  fields_.CreateConfigFile(locations_.settings_file);
  runtime_->SetSettings(&fields_);
  fields_.carregarVariaveis(
      [this](const SettingsFields& f) { runtime_->ApplyStoredMonitorChoices(f); });
}

void TConsole::LoadDefaultPlaylist() {
  OpenPlaylist(DefaultPlaylistFile());
}

void TConsole::OpenPlaylist(const std::filesystem::path& file) {
  // The keeper says in the log what a load that stopped left out, beside the operator's box.
  runtime_->LoadPlaylist([&](TMediaList& list) {
    keeper_.Open(list, file, view_, [this](const std::string& line) { Log(line); });
  });
}

bool TConsole::ConfirmPlaylistReplace() {
  return !runtime_->IsPlaying() || dialogs_.AskYesNoWarning(kRemoveAllQuestion);
}

void TConsole::StartPump(std::unique_ptr<IProgramClock> clock) {
  runtime_->StartPump(std::move(clock));
  tick_->start();
}

void TConsole::RestoreAtStart() {
  // Recordings a kill or a full disk left without duration and cues are finished meanwhile, on
  // the streaming control's own thread.
  if (streaming_) streaming_->FinishInterruptedRecordings();
  if (!restore_) restore_ = std::make_unique<TRestoreWiring>(*this, locations_.state_file);
  restore_->RestoreAtStart();
}

void TConsole::Close() {
  if (closed_) return;
  closed_ = true;
  runtime_->RequestPumpStop();
  const auto step = [this](const auto& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      dialogs_.Error(e.what());
    }
  };
  if (fields_.bl_salvar_playlist) {
    step([&] {
      // A default playlist that did not load whole is kept before it is written over.
      if (keeper_.BeforeSave(runtime_->MediaList(), DefaultPlaylistFile(),
                             [this](const std::string& line) { Log(line); })) {
        salvarPlaylist(runtime_->MediaList(), DefaultPlaylistFile());
      }
    });
  }
  if (streaming_) {
    step([&] { streaming_->StopRecording(); });
    step([&] { streaming_->StopStream(); });
    // A recording being finished is left for the next start; nothing is logged after the pump.
    step([&] { streaming_->StopFinishing(); });
  }
  tick_->stop();
  if (runtime_->StreamWriter()) step([&] { runtime_->StreamWriter()->StopStreamOutput(0); });
  // The state file is marked clean before the files are let go, so that the pump's line stays
  // the log's last and nothing is written after the settings file is released.
  if (restore_) restore_->MarkClean();
  fields_.ConfigFile.reset();
  runtime_->StopPump();  // the pump's last line: "AVThread Finalizado"
}

// ---- the door ----

ConsoleResult TConsole::Run(const ConsoleRequest& request, ConsoleResultFn done) {
  if (request.command == C::kProgramPlaylist || request.command == C::kProgramCamera) {
    // One atomic store, from any thread; the pump takes it on its next pass.
    if (request.command == C::kProgramPlaylist) {
      runtime_->swPlaylist();
    } else {
      runtime_->swLive();
    }
    const ConsoleResult result = ConsoleResult::Done();
    if (OnGuiThread()) {
      Finish(result, done);
    } else if (done) {
      done(result);
    }
    return result;
  }
  if (!OnGuiThread()) {
    // Carried out on the GUI thread, in the order posted; the answer comes through done.
    inbox_.Post(
        [this, request, done = std::move(done)]() mutable { Run(request, std::move(done)); });
    return ConsoleResult::Pending();
  }
  ConsoleResult result;
  try {
    if (dialogs_.QuestionOpen()) {
      // A question box runs a nested event loop; a command run there would change what the
      // question asks about (a stop under "Deseja interromper a reprodução atual?", a stream
      // stop under the question that restarts it, whose Yes would then start it again).
      result = Refused(eRefusal::kQuestionOpen, kRefusedQuestionOpen);
    } else {
      result = Execute(request, done);
    }
  } catch (const std::exception& e) {
    // The console's own raised error, which the operator would see in a box.
    result = Refused(eRefusal::kFailed, e.what());
  }
  if (result.outcome != ConsoleResult::Outcome::kPending) Finish(result, done);
  return result;
}

void TConsole::Finish(const ConsoleResult& result, const ConsoleResultFn& done) {
  try {
    Publish();
  } catch (const std::exception& e) {
    Log(std::string("Console: o estado não pôde ser publicado (") + e.what() + ")");
  }
  if (done) done(result);
}

bool TConsole::HasItem() const {
  const int index = runtime_->OnAirIndex();
  return index >= 0 && index < runtime_->MediaList().Count();
}

bool TConsole::ItemPlays() const {
  return HasItem() &&
         runtime_->MediaList().Items(runtime_->OnAirIndex()).FStatus == kStatusReproduzindo &&
         runtime_->IsPlaying();
}

ConsoleResult TConsole::Execute(const ConsoleRequest& request, ConsoleResultFn& done) {
  // What the pump decided meanwhile (an item ended, the run went on) comes first.
  runtime_->ApplyPumpDecisions();
  const bool remote = request.origin == eCommandOrigin::kRemote;
  // The on-air item plays and its frames flow (not paused, not in the pause after a step).
  const bool flowing = ItemPlays() && runtime_->PgmState().m_state.load() != eState::eST_Pause;
  switch (request.command) {
    case C::kCue:
      return prepararMidia(request, done);
    case C::kNext: {
      const int next = HasItem() ? runtime_->OnAirIndex() + 1 : 0;
      if (next >= runtime_->MediaList().Count()) {
        return Refused(eRefusal::kNoNextItem, kRefusedNoNextItem);
      }
      // The next item takes the place of the one on air at once: nothing goes off the air.
      ConsoleRequest cue = request;
      cue.row = next;
      cue.force = true;
      return prepararMidia(cue, done);
    }
    case C::kPlay:
      if (!HasItem()) return Refused(eRefusal::kNothingOnAir, kMsgNenhumaMidia);
      if (!flowing) runtime_->TogglePlay();
      return ConsoleResult::Done();
    case C::kPause:
      if (!HasItem()) return Refused(eRefusal::kNothingOnAir, kMsgNenhumaMidia);
      if (!flowing) return Refused(eRefusal::kNotPlaying, kRefusedNotPlaying);
      runtime_->TogglePlay();
      return ConsoleResult::Done();
    case C::kTogglePlay:
      if (!HasItem()) return Refused(eRefusal::kNothingOnAir, kMsgNenhumaMidia);
      runtime_->TogglePlay();
      return ConsoleResult::Done();
    case C::kStop:
      if (!HasItem()) return Refused(eRefusal::kNothingOnAir, kMsgNenhumaMidia);
      if (remote && !request.force && ItemPlays()) return WouldInterrupt(false);
      runtime_->Stop();
      return ConsoleResult::Done();
    case C::kRewind:
      runtime_->Rewind();
      return ConsoleResult::Done();
    case C::kStep:
      runtime_->StepFrame();
      return ConsoleResult::Done();
    case C::kSeek:
      runtime_->SeekBarMoved(request.bar);
      return ConsoleResult::Done();
    case C::kMonitorToggle:
      runtime_->ToggleMonitor(request.monitor);
      return ConsoleResult::Done();
    case C::kToggleElapsed:
      runtime_->ToggleElapsed();
      return ConsoleResult::Done();
    case C::kStreamStart:
    case C::kStreamStop:
    case C::kStreamRestart:
    case C::kRecordStart:
    case C::kRecordStop:
    case C::kReconnectNow:
      return Stream(request);
    case C::kProgramPlaylist:
    case C::kProgramCamera:
      break;  // Run takes them
  }
  return ConsoleResult::Done();
}

ConsoleResult TConsole::Stream(const ConsoleRequest& request) {
  if (!streaming_) return Refused(eRefusal::kNoStreaming, kRefusedNoStreaming);
  switch (request.command) {
    case C::kStreamStart:
      if (streaming_->StartStream() == eStreamStart::kNoServer) {
        return Refused(eRefusal::kNoServer, kRefusedNoServer);
      }
      break;
    case C::kStreamStop:
      if (!streaming_->Streaming()) break;
      if (request.origin == eCommandOrigin::kRemote && !request.force) return WouldInterrupt(true);
      streaming_->StopStream();
      break;
    case C::kStreamRestart:
      if (!streaming_->Streaming()) break;
      if (streaming_->RestartStream() == eStreamStart::kNoServer) {
        return Refused(eRefusal::kNoServer, kRefusedNoServer);
      }
      break;
    case C::kRecordStart:
      streaming_->StartRecording();
      break;
    case C::kRecordStop:
      streaming_->StopRecording();
      break;
    case C::kReconnectNow:
      streaming_->ReconnectNow();
      break;
    default:
      break;
  }
  return ConsoleResult::Done();
}

ConsoleResult TConsole::prepararMidia(const ConsoleRequest& request, ConsoleResultFn done) {
  const TMediaList& list = runtime_->MediaList();
  const int row = request.row;
  if (row < 0 || row >= list.Count()) {
    return {ConsoleResult::Outcome::kBadRequest, eRefusal::kBadRow, kRefusedBadRow, {}, {}};
  }
  // Only an item reading "Pronto" is cued; anything else is refused at once.
  if (list.Items(row).FStatus != kStatusPronto) {
    return Refused(eRefusal::kNotReady, kRefusedNotReady);
  }
  if (request.origin == eCommandOrigin::kRemote && !request.force && ItemPlays()) {
    return WouldInterrupt(false);
  }
  // The row is selected, as the operator's Enter has it.
  view_.SetGridSelectedRow(row);

  const bool operator_cue = request.origin == eCommandOrigin::kOperator;
  struct Answer {
    bool given = false;
    ConsoleResultFn done;
  };
  auto answer = std::make_shared<Answer>();
  answer->done = std::move(done);
  CueOptions options;
  options.start_s = request.start_s;
  options.play = request.command == C::kNext;
  // The operator's cue waits and may ask first; its file is asked for meanwhile.
  options.hold = operator_cue;
  options.done = [this, answer](const CueOutcome& outcome) {
    if (answer->given) {
      Publish();  // answered already (its wait ran out): the status follows
      return;
    }
    answer->given = true;
    ConsoleResult result;
    if (!outcome.cued && !outcome.failure.empty()) {
      result = Refused(eRefusal::kUnplayable, UnplayableText(outcome.failure));
      result.detail = outcome.failure;
    } else if (!outcome.cued) {
      // Replaced by a newer cue, answered No, or the item went away meanwhile.
      result = Refused(eRefusal::kNotReady, kRefusedNotReady);
    }
    Finish(result, answer->done);
  };
  const uint64_t ticket = runtime_->Cue(row, std::move(options));
  if (ticket == 0) {
    answer->given = true;  // the caller's done hears the refusal
    return Refused(eRefusal::kNotReady, kRefusedNotReady);
  }
  if (operator_cue) {
    QTimer::singleShot(cue_delay_ms_, this, [this, ticket] { OperatorCueWaited(ticket); });
  } else if (request.origin == eCommandOrigin::kRemote) {
    // A file still opening after the wait: answered as it stands; it goes on air when open.
    QTimer::singleShot(kCueAnswerWaitMs, this, [this, answer] {
      if (answer->given) return;
      answer->given = true;
      Finish(ConsoleResult::Done(), answer->done);
    });
  }
  return ConsoleResult::Pending();
}

void TConsole::OperatorCueWaited(uint64_t ticket) {
  if (!runtime_->CueOnItsWay(ticket)) return;  // a newer cue took its place
  if (runtime_->IsPlaying() && fields_.bl_confimar_preparar) {
    const bool yes = dialogs_.AskYesNoWarning(kMsgInterromper);
    if (!runtime_->CueOnItsWay(ticket)) return;
    if (!yes) {
      runtime_->CancelCue(ticket);
      return;
    }
  }
  runtime_->ReleaseCue(ticket);
}

ConsoleResult TConsole::verificarEncoder() {
  if (!streaming_ || !streaming_->Streaming()) return ConsoleResult::Done();
  if (!dialogs_.AskYesNo(kApplyToRunningStreamQuestion)) return ConsoleResult::Done();
  return Run(C::kStreamRestart);
}

void TConsole::SetServerCaption(const std::string& caption) {
  if (streaming_) streaming_->SetServerCaption(caption);
}

// ---- the status ----

ConsoleStatus TConsole::Status() const {
  const TPlaybackRuntime& rt = *runtime_;
  ConsoleStatus s;
  s.program = rt.Source();
  if (HasItem()) {
    const int index = rt.OnAirIndex();
    const TMidia& item = rt.MediaList().Items(index);
    ConsoleItemStatus on_air;
    on_air.index = index;
    on_air.name = item.FNome;
    on_air.path = item.FArquivo;
    on_air.status = item.FStatus;
    on_air.duration_s = rt.ProgramDuration();
    on_air.position_s =
        std::clamp(rt.OnAirPosition().value_or(0.0), 0.0, std::max(on_air.duration_s, 0.0));
    on_air.remaining_s = std::max(0.0, on_air.duration_s - on_air.position_s);
    on_air.loop = item.FLoop;
    on_air.pause = item.FPause;
    s.item = on_air;
  }
  s.clock.text = view_.ClockText();
  s.clock.colour = view_.ClockColour();
  s.clock.rgb = resolve_colour_ ? resolve_colour_(s.clock.colour) : PlainRgb(s.clock.colour);
  s.clock.alert = rt.ClockAlert();
  s.clock.elapsed_text = view_.ElapsedText();
  s.clock.progress = view_.ProgressPosition();
  s.clock.progress_max = view_.ProgressMax();
  s.clock.refreshing = view_.ClockRefreshOn();
  s.clock.show_elapsed = rt.ShowElapsed();
  s.play_image = view_.PlayImage();
  s.seek_bar = view_.SeekBar();

  s.instruments = rt.Instruments().Read();
  if (streaming_) {
    const StreamingStatus st = streaming_->Status();
    s.stream.enabled = st.snapshot.streaming;
    s.stream.state = !st.snapshot.streaming             ? "off"
                     : st.snapshot.destinations.empty() ? "connecting"
                                                        : st.snapshot.destinations.front().state;
    s.stream.line = st.line;
    s.stream.failure = st.failure;
    s.stream.destinations = st.snapshot.destinations;
    s.stream.server_caption = st.server_caption;
    s.recording = st.snapshot.recording;
  }
  s.run.remaining_s = rt.RunRemaining();
  if (s.run.remaining_s) {
    s.run.ends_at = RunEndsAt(*s.run.remaining_s, std::chrono::system_clock::now());
  }
  for (int i = 0; i < 4; ++i) {
    s.monitor_checked[static_cast<size_t>(i)] = view_.MonitorChecked(static_cast<eMonitorAV>(i));
  }
  s.loop_checked = view_.LoopChecked();
  s.pause_checked = view_.PauseChecked();
  s.rows_revision = view_.RowsRevision();
  s.selected_row = view_.SelectedRow();
  s.selection_revision = view_.SelectionRevision();
  s.question_open = dialogs_.QuestionOpen();
  return s;
}

std::vector<ConsolePlaylistRow> TConsole::PlaylistRows() const {
  const TMediaList& list = runtime_->MediaList();
  const int on_air = runtime_->OnAirIndex();
  std::vector<ConsolePlaylistRow> rows;
  rows.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    const TMidia& item = list.Items(i);
    ConsolePlaylistRow row;
    row.index = i;
    row.name = item.FNome;
    row.path = item.FArquivo;
    row.duration_text = item.FDuracao;
    row.duration_s = SecondsOfDuration(item.FDuracao);
    row.status = item.FStatus;
    row.pause = item.FPause;
    row.loop = item.FLoop;
    row.on_air = i == on_air;
    rows.push_back(std::move(row));
  }
  return rows;
}

void TConsole::AddTickListener(std::function<void(const ConsoleStatus&)> listener) {
  tick_listeners_.push_back(std::move(listener));
}

void TConsole::AddPublishListener(
    std::function<void(const ConsoleStatus&, const std::vector<ConsolePlaylistRow>&)> listener) {
  publish_listeners_.push_back(std::move(listener));
}

void TConsole::Publish() {
  // The next one is due kPublishMs after this one's due time (not after now), so the 30 ms ticks
  // publish ten times a second on average; after a long stall the schedule starts afresh.
  const auto now = Clock::now();
  next_publish_ = now - next_publish_ > std::chrono::milliseconds(kPublishMs)
                      ? now + std::chrono::milliseconds(kPublishMs)
                      : next_publish_ + std::chrono::milliseconds(kPublishMs);
  if (publish_listeners_.empty()) return;
  const ConsoleStatus status = Status();
  // The rows change only with the grid's revision (every change of a row asks the grid to draw
  // it again), the on-air row or the number of rows; a long show's playlist is not rebuilt at
  // every publication.
  if (rows_revision_ != view_.RowsRevision() || rows_on_air_ != runtime_->OnAirIndex() ||
      rows_.size() != static_cast<size_t>(runtime_->MediaList().Count())) {
    rows_ = PlaylistRows();
    rows_revision_ = view_.RowsRevision();
    rows_on_air_ = runtime_->OnAirIndex();
  }
  for (const auto& listener : publish_listeners_) listener(status, rows_);
}

void TConsole::PollStreaming() {
  last_streaming_poll_ = Clock::now();
  if (streaming_) streaming_->Poll();
}

void TConsole::Tick() {
  try {
    runtime_->ApplyPumpDecisions();
    // The clock follows the program while its refresh is on.
    if (view_.ClockRefreshOn()) UpdateUI_PGMTimer();
    // The alarms follow their settings.
    const AlarmSettings wanted = AlarmSettingsFrom(fields_);
    if (!(wanted == applied_alarms_)) {
      runtime_->Instruments().Configure(wanted);
      applied_alarms_ = wanted;
    }
    const auto now = Clock::now();
    if (now - last_streaming_poll_ >= std::chrono::milliseconds(kStreamingPollMs)) {
      PollStreaming();
    }
    const ConsoleStatus status = Status();
    for (const auto& listener : tick_listeners_) listener(status);
    if (restore_) restore_->Poll(status);
    // The tick nearest the publication's due time publishes.
    if (now >= next_publish_ - std::chrono::milliseconds(kTickMs / 2)) Publish();
  } catch (const std::exception& e) {
    // A tick that cannot be completed now is tried again at the next one.
    Log(std::string("Console: ") + e.what());
  }
}

}  // namespace vexto
