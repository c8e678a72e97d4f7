#include "app/remote_control_adapter.h"

#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/form_main.h"
#include "playlist/midia.h"
#include "playout/run_end.h"
#include "ui/message_service.h"

#ifndef VEXTO_VERSION
#define VEXTO_VERSION ""
#endif

namespace vexto {
namespace {

using remote::CommandResult;
using remote::ControlCommand;

// Reasons of refusal. Where the console has a message of its own for the case it is used
// ("Nenhuma midia preparada", kMsgNenhumaMidia, and the texts of errors the operations raise);
// the cases below have none (the buttons silently do nothing, or open the settings), so these
// say it plainly in the console's language.
constexpr const char* kNoNextItem = "Não há próximo item na playlist";
constexpr const char* kNotReady = "Só um item \"Pronto\" pode ser preparado";
constexpr const char* kNotPlaying = "Nenhuma mídia em reprodução";
constexpr const char* kNoServer = "Nenhum servidor de streaming configurado";
constexpr const char* kNoStreaming = "Este console não tem saída de streaming";
constexpr const char* kQuestionOpen = "O console aguarda a resposta do operador a uma pergunta";
constexpr const char* kIndexOutside = "\"index\" fora da playlist";
// How long a cue's answer waits for its file to open.
constexpr int kCueAnswerWaitMs = 5000;

// Commands that act on what the operator's questions ask about (the playback a cue interrupts,
// the stream a change restarts). The program switch is not among them: no question is about
// it, and the legacy paths switch it from the server thread at any time anyway.
bool ActsUnderQuestions(ControlCommand command) {
  return command != ControlCommand::kProgramPlaylist && command != ControlCommand::kProgramCamera;
}

double SecondsOfDuration(const std::string& hh_mm_ss) {
  int h = 0, m = 0, s = 0;
  if (std::sscanf(hh_mm_ss.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return 0.0;
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

RemoteControlAdapter::RemoteControlAdapter(Tform_main& window, QObject* parent)
    : QObject(parent), window_(window), board_(VEXTO_VERSION), timer_(new QTimer(this)) {
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { Publish(); });
  timer_->start();
}

remote::ControlEndpoint RemoteControlAdapter::Endpoint() {
  remote::ControlEndpoint endpoint;
  endpoint.target = this;
  endpoint.board = &board_;
  // Queued on this object: dropped by Qt once the adapter is gone.
  endpoint.post_to_gui = [guard = QPointer<RemoteControlAdapter>(this)](std::function<void()> fn) {
    QMetaObject::invokeMethod(guard.data(), std::move(fn), Qt::QueuedConnection);
  };
  return endpoint;
}

void RemoteControlAdapter::Publish() {
  try {
    board_.Publish(Status(), Playlist());
  } catch (const std::exception&) {
    // A status that cannot be read now is read again at the next tick.
  }
}

remote::ControlStatus RemoteControlAdapter::Status() {
  TPlaybackRuntime& rt = window_.Runtime();
  remote::ControlStatus status;
  status.program = rt.Source() == eInput::ePlaylist ? "playlist" : "camera";
  const int index = rt.OnAirIndex();
  if (index >= 0 && index < rt.MediaList().Count()) {
    const TMidia& item = rt.MediaList().Items(index);
    remote::ControlItemStatus on_air;
    on_air.index = index;
    on_air.name = item.FNome;
    on_air.path = item.FArquivo;
    on_air.status = item.FStatus;
    on_air.duration = rt.ProgramDuration();
    on_air.position = std::clamp(static_cast<double>(rt.ProgramTime().rtStartTime) / 10000000.0,
                                 0.0, std::max(on_air.duration, 0.0));
    // A cued item has not started: its time is the start.
    if (item.FStatus == kStatusPreparado) on_air.position = 0.0;
    on_air.remaining = std::max(0.0, on_air.duration - on_air.position);
    if (const auto* clock = window_.findChild<QLabel*>("durEvento")) {
      on_air.clock = clock->text().toStdString();
      // The colour the clock shows now (white, or an alert colour), for the web page.
      status.clock_color = clock->palette().color(QPalette::WindowText).name().toStdString();
    }
    const SettingsFields& s = window_.Settings();
    on_air.alert = "none";
    if (s.bl_alerta && s.int_alerta_seg > on_air.remaining) on_air.alert = "alert";
    if (s.bl_alerta_critico && s.int_alerta_critico_seg > on_air.remaining) {
      on_air.alert = "critical";
    }
    on_air.loop = item.FLoop;
    on_air.pause = item.FPause;
    status.item = on_air;
  }
  if (StreamingControl* streaming = window_.Streaming()) {
    const StreamingSnapshot snapshot = streaming->Snapshot();
    status.stream.enabled = snapshot.streaming;
    status.stream.state = !snapshot.streaming             ? "off"
                          : snapshot.destinations.empty() ? "connecting"
                                                          : snapshot.destinations.front().state;
    if (rt.StreamWriter()) {
      status.stream.text = StreamingStatusLine(snapshot, rt.StreamWriter()->GetStatus());
    }
    for (const DestinationSnapshot& d : snapshot.destinations) {
      status.stream.destinations.push_back({d.name, d.state, d.text});
    }
    status.recording = {snapshot.recording.on, snapshot.recording.file, snapshot.recording.text};
  }
  AddInstruments(rt, status);
  return status;
}

// The program's instruments: levels and loudness, the run's end and the alarms in force.
void RemoteControlAdapter::AddInstruments(TPlaybackRuntime& rt, remote::ControlStatus& status) {
  const InstrumentsReading r = rt.Instruments().Read();
  status.audio.peak.assign(r.program.peakDb.begin(), r.program.peakDb.end());
  status.audio.rms.assign(r.program.rmsDb.begin(), r.program.rmsDb.end());
  status.audio.momentary = r.loudness.momentary;
  status.audio.short_term = r.loudness.shortTerm;
  status.audio.integrated = r.loudness.integrated;
  if (const std::optional<double> left = rt.RunRemaining()) {
    status.run.remaining = *left;
    status.run.ends_at = RunEndsAt(*left, std::chrono::system_clock::now());
  }
  status.alarms = {r.silence, r.black};
}

std::vector<remote::ControlPlaylistItem> RemoteControlAdapter::Playlist() {
  TPlaybackRuntime& rt = window_.Runtime();
  std::vector<remote::ControlPlaylistItem> items;
  const int on_air = rt.OnAirIndex();
  for (int i = 0; i < rt.MediaList().Count(); ++i) {
    const TMidia& item = rt.MediaList().Items(i);
    remote::ControlPlaylistItem row;
    row.index = i;
    row.name = item.FNome;
    row.path = item.FArquivo;
    row.duration_text = item.FDuracao;
    row.duration = SecondsOfDuration(item.FDuracao);
    row.status = item.FStatus;
    row.pause = item.FPause;
    row.loop = item.FLoop;
    row.on_air = i == on_air;
    items.push_back(std::move(row));
  }
  return items;
}

CommandResult RemoteControlAdapter::Run(ControlCommand command, int index) {
  CommandResult result;
  try {
    // A question box runs a nested event loop, in which this queued call would run underneath
    // it: a "next" or "stop" under "Deseja interromper a reprodução atual?", a "stream/stop"
    // under the question that restarts the stream (whose Yes would then start it). Refused.
    if (TMessageService::QuestionOpen() && ActsUnderQuestions(command)) {
      result = CommandResult::Refused(kQuestionOpen);
    } else {
      result = RunOrRefuse(command, index);
    }
  } catch (const std::exception& e) {
    // The console's own raised error, which the operator would see in a box.
    result = CommandResult::Refused(e.what());
  }
  Publish();
  return result;
}

CommandResult RemoteControlAdapter::Cue(int index, bool play) {
  TPlaybackRuntime& rt = window_.Runtime();
  if (index < 0 || index >= rt.MediaList().Count()) {
    return CommandResult::BadRequest(kIndexOutside);
  }
  if (rt.MediaList().Items(index).FStatus != kStatusPronto) {
    return CommandResult::Refused(kNotReady);
  }
  window_.SetGridSelectedRow(index);
  // The file opens away from the GUI thread; the answer waits for it (the event loop runs
  // meanwhile, without the operator's input), so that it shows the item cued (and playing, for
  // "next"). A file that cannot play is refused; one still opening after the wait is answered
  // as it stands and goes on air when it is open.
  CueOptions options;
  options.play = play;
  auto outcome = std::make_shared<std::optional<CueOutcome>>();
  QEventLoop loop;
  options.done = [outcome, guard = QPointer<QEventLoop>(&loop)](const CueOutcome& result) {
    *outcome = result;
    if (guard) guard->quit();
  };
  if (!rt.Cue(index, std::move(options))) return CommandResult::Refused(kNotReady);
  if (!outcome->has_value()) {
    QTimer::singleShot(kCueAnswerWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (outcome->has_value() && !(*outcome)->cued) {
    if (!(*outcome)->failure.empty()) {
      return CommandResult::Refused("Mídia não pode ser reproduzida (" + (*outcome)->failure + ")");
    }
    return CommandResult::Refused(kNotReady);
  }
  return CommandResult::Done();
}

CommandResult RemoteControlAdapter::RunOrRefuse(ControlCommand command, int index) {
  TPlaybackRuntime& rt = window_.Runtime();
  const int on_air = rt.OnAirIndex();
  const bool has_item = on_air >= 0 && on_air < rt.MediaList().Count();
  const std::string status = has_item ? rt.MediaList().Items(on_air).FStatus : std::string();
  const bool playing = status == kStatusReproduzindo && rt.IsPlaying() &&
                       rt.PgmState().m_state.load() != eState::eST_Pause;
  switch (command) {
    case ControlCommand::kProgramPlaylist:
      rt.swPlaylist();
      return CommandResult::Done();
    case ControlCommand::kProgramCamera:
      rt.swLive();
      return CommandResult::Done();
    case ControlCommand::kCue:
      return Cue(index, /*play=*/false);
    case ControlCommand::kPlay:
      if (!has_item) return CommandResult::Refused(kMsgNenhumaMidia);
      if (!playing) rt.TogglePlay();
      return CommandResult::Done();
    case ControlCommand::kPause:
      if (!has_item) return CommandResult::Refused(kMsgNenhumaMidia);
      if (!playing) return CommandResult::Refused(kNotPlaying);
      rt.TogglePlay();
      return CommandResult::Done();
    case ControlCommand::kStop:
      if (!has_item) return CommandResult::Refused(kMsgNenhumaMidia);
      rt.Stop();
      return CommandResult::Done();
    case ControlCommand::kNext: {
      const int next = has_item ? on_air + 1 : 0;
      if (next >= rt.MediaList().Count()) return CommandResult::Refused(kNoNextItem);
      return Cue(next, /*play=*/true);
    }
    case ControlCommand::kStreamStart: {
      StreamingControl* streaming = window_.Streaming();
      if (!streaming) return CommandResult::Refused(kNoStreaming);
      if (streaming->Snapshot().streaming) return CommandResult::Done();
      if (window_.Settings().nm_url_servidor.empty()) return CommandResult::Refused(kNoServer);
      streaming->bot_StreamingClick();
      return CommandResult::Done();
    }
    case ControlCommand::kStreamStop: {
      StreamingControl* streaming = window_.Streaming();
      if (!streaming) return CommandResult::Refused(kNoStreaming);
      if (streaming->Snapshot().streaming) streaming->bot_StreamingClick();
      return CommandResult::Done();
    }
  }
  return CommandResult::Refused("comando desconhecido");
}

}  // namespace vexto
