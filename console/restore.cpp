#include "console/restore.h"

#include <exception>
#include <system_error>

#include "console/console.h"
#include "core/atomic_file.h"
#include "core/system_text.h"

namespace vexto {

PlayoutStateRecord RecordOf(const ConsoleStatus& status) {
  PlayoutStateRecord r;
  r.program_on_playlist = status.program == eInput::ePlaylist;
  // The stream itself: a recording alone is not a stream to start again.
  r.streaming = status.stream.enabled;
  if (!status.item) return r;
  r.index = status.item->index;
  r.path = status.item->path;
  r.status = status.item->status;
  // A cued item stands where Play will start it (the start, or where a restore put it).
  r.position_s = status.item->position_s;
  return r;
}

TRestoreWiring::TRestoreWiring(TConsole& console, std::filesystem::path state_file)
    : console_(console) {
  writer_ =
      std::make_unique<TLatestFileWriter>(std::move(state_file), [this](const std::string& reason) {
        // The writer's thread: the event log serialises its own writes.
        Log(WriteFailure(reason));
      });
}

TRestoreWiring::~TRestoreWiring() {
  writer_->Stop();
}

void TRestoreWiring::Log(const std::string& line) const {
  console_.Log(line);
}

std::string TRestoreWiring::WriteFailure(const std::string& reason) const {
  return CannotText("gravar o arquivo de estado", writer_->Path(), reason);
}

void TRestoreWiring::Poll(const ConsoleStatus& status) {
  if (closed_ || !tracking_) return;
  const PlayoutStateRecord now = RecordOf(status);
  PlayoutStateRecord moved = now;
  moved.position_s = last_.position_s;  // compare everything but the position
  const auto t = std::chrono::steady_clock::now();
  const bool changed = !(moved == last_);
  const bool due = console_.Runtime().IsPlaying() &&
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
  const TMediaList& list = console_.Runtime().MediaList();
  for (int i = 0; i < list.Count(); ++i) paths.push_back(list.Items(i).FArquivo);
  bool allow_streaming = false;
  if (const TIniFile* ini = console_.Settings().ConfigFile.get()) {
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
  last_ = RecordOf(console_.Status());
  last_write_ = std::chrono::steady_clock::now();
  writer_->Post(FormatStateFile(last_));
}

void TRestoreWiring::Apply(const RestorePlan& plan) {
  using K = RestorePlan::Kind;
  if (plan.kind != K::kCueItem && plan.kind != K::kSourceOnly) {
    if (!plan.log_line.empty()) Log(plan.log_line);
    StartTracking();
    return;
  }
  const auto request = [](eConsoleCommand command) {
    ConsoleRequest r{command};
    r.origin = eCommandOrigin::kRestore;
    return r;
  };
  console_.Run(request(plan.program_on_playlist ? eConsoleCommand::kProgramPlaylist
                                                : eConsoleCommand::kProgramCamera));
  RestoreOutcome outcome;
  if (plan.restart_streaming) {
    // Without a server address the stream is left alone (an unattended machine opens no page).
    outcome.streaming_restarted = console_.Run(request(eConsoleCommand::kStreamStart)).done() &&
                                  console_.Status().stream.enabled;
  }
  if (plan.kind == K::kSourceOnly) {
    Log(RestoreLogLine(plan, outcome));
    StartTracking();
    return;
  }
  // The item cued standing at the restored position: its frame there shows on the monitor and
  // the clock, and Play continues from it. The line is written when the cue's result is known.
  ConsoleRequest cue = request(eConsoleCommand::kCue);
  cue.row = plan.index;
  cue.start_s = plan.position_s;
  console_.Run(cue, [this, plan, outcome](const ConsoleResult& result) mutable {
    outcome.cued = result.done();
    if (result.refusal == eRefusal::kUnplayable) {
      outcome.cue_failure = result.detail;
    } else if (result.refusal == eRefusal::kNotReady) {
      outcome.cue_failure = "o item não está \"Pronto\"";
    } else if (!result.done()) {
      outcome.cue_failure = result.message;
    }
    Log(RestoreLogLine(plan, outcome));
    StartTracking();
  });
}

void TRestoreWiring::MarkClean() {
  if (closed_) return;
  closed_ = true;
  PlayoutStateRecord r = RecordOf(console_.Status());
  r.clean = true;
  try {
    writer_->WriteFinal(FormatStateFile(r));
  } catch (const std::exception& e) {
    Log(WriteFailure(SystemReason(e)));
  }
}

}  // namespace vexto
