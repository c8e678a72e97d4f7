#include "app/restore_wiring.h"

#include <QTimer>

#include <exception>
#include <system_error>

#include "app/form_main.h"
#include "core/atomic_file.h"

namespace vexto {

namespace {

double Seconds(const media::M_TIME& t) {
  return static_cast<double>(t.rtStartTime) / 10000000.0;
}

}  // namespace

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
  r.program_on_playlist = rt.entrada.load() == eInput::ePlaylist;
  r.streaming = rt.IsStreaming.load();
  const int index = rt.OnAirIndex.load();
  if (index < 0 || index >= rt.MediaList.Count()) return r;
  const TMidia& item = rt.MediaList.Items(index);
  r.index = index;
  r.path = item.FArquivo;
  r.status = item.FStatus;
  if (item.FStatus == kStatusPreparado) {
    // A cued item stands on the cue's frame (the start, or where a restore put it).
    media::M_TIME t{};
    if (rt.CueFrame) rt.CueFrame->ReadFrameTime(t);
    r.position_s = Seconds(t);
  } else {
    r.position_s = Seconds(rt.ProgramTime.Load());
  }
  if (r.position_s < 0) r.position_s = 0;
  return r;
}

void TRestoreWiring::Poll() {
  if (closed_) return;
  const PlayoutStateRecord now = Current();
  PlayoutStateRecord moved = now;
  moved.position_s = last_.position_s;  // compare everything but the position
  const auto t = std::chrono::steady_clock::now();
  const bool changed = !(moved == last_);
  const bool due = form_.Runtime().IsPlaying.load() &&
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
  const TMediaList& list = form_.Runtime().MediaList;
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
  }
  if (!plan.log_line.empty()) Log(plan.log_line);
  // From here on the file describes this run, unclean until the close sequence says otherwise.
  last_ = Current();
  last_write_ = std::chrono::steady_clock::now();
  writer_->Post(FormatStateFile(last_));
  timer_->start();
}

void TRestoreWiring::Apply(const RestorePlan& plan) {
  using K = RestorePlan::Kind;
  if (plan.kind != K::kCueItem && plan.kind != K::kSourceOnly) return;
  TPlaybackRuntime& rt = form_.Runtime();
  if (plan.kind == K::kCueItem) {
    // Cue the item (the automatic form: no wait, no question), then stand on the restored
    // position: one frame pulled there for the monitor and the clock, and the pump's next pull
    // continues from it when the operator plays.
    form_.SetGridSelectedRow(plan.index);
    rt.prepararMidia(plan.path, true);
    if (rt.OnAirIndex.load() == plan.index && plan.position_s > 0) {
      seekPGM(rt.PgmState, plan.position_s);
      if (const auto reader = rt.PlaylistReader()) {
        media::M_AV_PROPS props{};
        media::IMFFramePtr frame;
        reader->PullFrame(props, rt.PgmState.m_dblFrameRequest.load(), -1, -1, frame, "");
        if (frame) {
          media::M_TIME t{};
          frame->ReadFrameTime(t);
          rt.CueFrame = frame;
          rt.ProgramTime.Store(t);
          if (rt.PlaylistMonitor) rt.PlaylistMonitor->PushFrame(frame, -1, -1, 0);
          rt.update_UI(t);
        }
      }
    }
  }
  if (plan.program_on_playlist) {
    rt.swPlaylist();
  } else {
    rt.swLive();
  }
  if (plan.restart_streaming && form_.Streaming() && !form_.Settings().nm_url_servidor.empty()) {
    form_.Streaming()->bot_StreamingClick();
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
