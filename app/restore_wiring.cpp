#include "app/restore_wiring.h"

#include <QTimer>

#include <exception>
#include <system_error>

#include "app/form_main.h"
#include "core/atomic_file.h"

namespace vexto {

TRestoreWiring::TRestoreWiring(Tform_main& form, std::filesystem::path state_file)
    : QObject(&form), form_(form) {
  writer_ =
      std::make_unique<TLatestFileWriter>(std::move(state_file), [this](const std::string& what) {
        // The writer's thread: the event log serialises its own writes.
        Log("Arquivo de estado: não foi possível gravar (" + what + ")");
      });
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMs);
  connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
}

TRestoreWiring::~TRestoreWiring() {
  writer_->Stop();
}

void TRestoreWiring::Log(const std::string& line) const {
  try {
    form_.EventLog().logger(line);
  } catch (...) {
    // A log that cannot be written must not stop the restore or the writer.
  }
}

PlayoutStateRecord TRestoreWiring::Current() const {
  TPlaybackRuntime& rt = form_.Runtime();
  PlayoutStateRecord r;
  r.program_on_playlist = rt.Source() == eInput::ePlaylist;
  r.streaming = rt.IsStreaming();
  const int index = rt.OnAirIndex();
  if (index < 0 || index >= rt.MediaList().Count()) return r;
  const TMidia& item = rt.MediaList().Items(index);
  r.index = index;
  r.path = item.FArquivo;
  r.status = item.FStatus;
  // A cued item stands where Play will start it (the start, or where a restore put it).
  r.position_s = rt.OnAirPosition().value_or(0.0);
  return r;
}

void TRestoreWiring::Poll() {
  if (closed_) return;
  const PlayoutStateRecord now = Current();
  PlayoutStateRecord moved = now;
  moved.position_s = last_.position_s;  // compare everything but the position
  const auto t = std::chrono::steady_clock::now();
  const bool changed = !(moved == last_);
  const bool due = form_.Runtime().IsPlaying() &&
                   t - last_write_ >= std::chrono::milliseconds(kPlayingRewriteMs);
  if (!changed && !due) return;
  last_ = now;
  last_write_ = t;
  writer_->Post(FormatStateFile(now));
}

void TRestoreWiring::RestoreAtStart() {
  std::optional<std::string> bytes;
  try {
    bytes = ReadWholeFile(writer_->Path());
  } catch (const std::system_error& e) {
    // A file that exists but cannot be read counts as torn: its record is unknown.
    if (e.code() != std::errc::no_such_file_or_directory) bytes = std::string();
  }
  std::vector<std::string> paths;
  const TMediaList& list = form_.Runtime().MediaList();
  for (int i = 0; i < list.Count(); ++i) paths.push_back(list.Items(i).FArquivo);
  bool allow_streaming = false;
  if (const TIniFile* ini = form_.Settings().ConfigFile.get()) {
    try {
      allow_streaming = ini->ReadInteger("retomada", "streaming", 0) == 1;
    } catch (...) {
      // An unreadable settings file keeps the default (off).
    }
  }
  const RestorePlan plan = DecideRestore(bytes, paths, allow_streaming);
  try {
    Apply(plan);
  } catch (const std::exception& e) {
    Log(std::string("Retomada: ") + e.what());
    StartTracking();
  }
}

void TRestoreWiring::StartTracking() {
  if (tracking_ || closed_) return;
  tracking_ = true;
  // From here on the file describes this run, unclean until the close sequence says otherwise.
  last_ = Current();
  last_write_ = std::chrono::steady_clock::now();
  writer_->Post(FormatStateFile(last_));
  timer_->start();
}

void TRestoreWiring::Apply(const RestorePlan& plan) {
  using K = RestorePlan::Kind;
  if (plan.kind != K::kCueItem && plan.kind != K::kSourceOnly) {
    if (!plan.log_line.empty()) Log(plan.log_line);
    StartTracking();
    return;
  }
  TPlaybackRuntime& rt = form_.Runtime();
  if (plan.program_on_playlist) {
    rt.swPlaylist();
  } else {
    rt.swLive();
  }
  RestoreOutcome outcome;
  StreamingControl* streaming = form_.Streaming();
  if (plan.restart_streaming && streaming && !form_.Settings().nm_url_servidor.empty()) {
    streaming->bot_StreamingClick();
    outcome.streaming_restarted = streaming->Snapshot().streaming;
  }
  if (plan.kind == K::kSourceOnly) {
    Log(RestoreLogLine(plan, outcome));
    StartTracking();
    return;
  }
  // Cue the item standing at the restored position:
  // its frame there shows on the monitor and the clock, and Play continues from it. The line
  // is written when the cue's result is known.
  form_.SetGridSelectedRow(plan.index);
  CueOptions cue;
  cue.start_s = plan.position_s;
  cue.done = [this, plan, outcome](const CueOutcome& result) mutable {
    outcome.cued = result.cued;
    outcome.cue_failure = result.failure;
    Log(RestoreLogLine(plan, outcome));
    StartTracking();
  };
  if (!rt.Cue(plan.index, std::move(cue))) {
    outcome.cue_failure = "o item não está \"Pronto\"";
    Log(RestoreLogLine(plan, outcome));
    StartTracking();
  }
}

void TRestoreWiring::MarkClean() {
  if (closed_) return;
  closed_ = true;
  timer_->stop();
  PlayoutStateRecord r = Current();
  r.clean = true;
  try {
    writer_->WriteFinal(FormatStateFile(r));
  } catch (const std::exception& e) {
    Log(std::string("Arquivo de estado: não foi possível gravar (") + e.what() + ")");
  }
}

}  // namespace vexto
