/*
 * Drives the writer's live streaming and file recording and turns the writer's state into
 * Portuguese status text. StartStream reads the server, key and settings file through the fields
 * callbacks. It hands the writer one target or, when the writer also implements IMFStreamOutputs,
 * a list that includes the active extra destinations. StartRecording opens a new timestamped file
 * in the recording folder. Each activity keeps its own atomic flag, and their OR is published into
 * the shared is_streaming flag. Names, captions and recording messages sit under names_mutex_, and
 * Poll is where a failed recording is noticed.
 */
#include "streaming/streaming_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "core/ini_file.h"
#include "streaming/service_presets.h"

namespace vexto {
namespace {

using media::eWriterState;

constexpr const char* kRecordingOn = "Gravando";

std::string Seconds(const media::WriterStatus& status) {
  // A pending retry counts down from retry_in_s rounded up, so 2.3 shows "3 s"; otherwise the
  // delay is shown, and a negative delay shows as "0 s".
  const double left =
      status.retry_in_s > 0.0 ? std::ceil(status.retry_in_s) : std::max(status.retry_delay_s, 0.0);
  return std::to_string(std::lround(left)) + " s";
}

// Compact, for a line holding several destinations.
std::string CompactText(const media::WriterStatus& status) {
  switch (status.state) {
    case eWriterState::Stopped:
      return "parado";
    case eWriterState::Connecting:
      return "conectando";
    case eWriterState::Live:
      return "no ar";
    case eWriterState::Retrying:
      return "tentando de novo em " + Seconds(status);
    case eWriterState::Failed:
      return "falha: " + status.reason;
    case eWriterState::Stalled:
      return status.retry_delay_s > 0.0 ? "travado — tentando de novo em " + Seconds(status)
                                        : "travado — conectando";
  }
  return {};
}

// What keeps a recording folder from being made, in the operator's words with the system's
// text in brackets; empty once it is there. Makes it (and its parents) when missing.
std::string MakeRecordingFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A path that already exists is fine only if it is a directory.
  if (!error && std::filesystem::is_directory(folder, error)) return {};
  // A path that exists without being a directory reports no error, so one is set here to give the
  // message its system text.
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  const std::string quoted = "\"" + folder.string() + "\"";
  const std::string system = " (" + error.message() + ")";
  std::error_code ignored;
  // First checks whether the folder itself is a file, before blaming some part of its path.
  if (std::filesystem::exists(folder, ignored) && !std::filesystem::is_directory(folder, ignored)) {
    return quoted + " é um arquivo, não uma pasta" + system;
  }
  if (error == std::errc::not_a_directory || error == std::errc::file_exists) {
    return "uma parte do caminho " + quoted + " é um arquivo, não uma pasta" + system;
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system) {
    return "sem permissão para criar a pasta " + quoted + system;
  }
  return "não foi possível criar a pasta " + quoted + system;
}

// "2026-12-10_21-05-33.mkv" in the local time, with "-2", "-3"... when taken.
std::filesystem::path NewRecordingFile(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills local in place from the local time zone.
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  std::filesystem::path file = folder / (std::string(stamp) + ".mkv");
  // When a file from the same second exists, names go on as "-2", "-3" and so on until one is
  // free.
  for (int n = 2; std::filesystem::exists(file); ++n) {
    file = folder / (std::string(stamp) + "-" + std::to_string(n) + ".mkv");
  }
  return file;
}

}  // namespace

std::string StreamingStatusText(const media::WriterStatus& status) {
  switch (status.state) {
    case eWriterState::Stopped:
      return "Parado";
    case eWriterState::Connecting:
      return "Conectando…";
    case eWriterState::Live: {
      char rate[32];
      // 2500 kb/s shows as "2,5 Mb/s" and 800 kb/s as "800 kb/s", once the '.' becomes ','.
      if (status.bitrate_kbps >= 1000.0) {
        std::snprintf(rate, sizeof rate, "%.1f Mb/s", status.bitrate_kbps / 1000.0);
      } else {
        std::snprintf(rate, sizeof rate, "%.0f kb/s", status.bitrate_kbps);
      }
      std::string text = std::string("No ar — ") + rate;
      for (char& c : text) {
        if (c == '.') c = ',';  // Portuguese decimal comma
      }
      return text;
    }
    case eWriterState::Retrying:
      return "Falha: " + status.reason + " — tentando de novo em " + Seconds(status);
    case eWriterState::Failed:
      return "Falha: " + status.reason;
    case eWriterState::Stalled:
      return "Travado: " + status.reason +
             (status.retry_delay_s > 0.0 ? " — tentando de novo em " + Seconds(status)
                                         : std::string(" — conectando…"));
  }
  return {};
}

std::string DestinationStateWord(eWriterState state) {
  switch (state) {
    case eWriterState::Stopped:
      return "off";
    case eWriterState::Connecting:
      return "connecting";
    case eWriterState::Live:
      return "live";
    case eWriterState::Retrying:
      return "retrying";
    case eWriterState::Failed:
      return "failed";
    case eWriterState::Stalled:
      return "stalled";
  }
  // Reached only by a value outside the listed states.
  return "off";
}

std::string StreamingStatusLine(const StreamingSnapshot& snapshot,
                                const media::WriterStatus& lone_status) {
  std::string line;
  // With several destinations, each one's compact text is joined with " · ". Otherwise the lone
  // writer's full text shows while streaming, or after a stop that left a reason, so a final
  // failure stays visible.
  if (snapshot.destinations.size() > 1) {
    for (const DestinationSnapshot& d : snapshot.destinations) {
      if (!line.empty()) line += " · ";
      line += d.name + ": " + d.text;
    }
  } else if (snapshot.streaming ||
             !(lone_status.state == eWriterState::Stopped && lone_status.reason.empty())) {
    line = StreamingStatusText(lone_status);
  }
  // The recording text comes last, after any stream text.
  if (!snapshot.recording.text.empty()) {
    if (!line.empty()) line += " · ";
    line += snapshot.recording.text;
  }
  return line;
}

// outputs_ is null when the writer does not implement IMFStreamOutputs; recording, extra
// destinations and ReconnectNow then do nothing or refuse. The finisher logs through Log.
StreamingControl::StreamingControl(std::shared_ptr<media::IMFWriter> writer,
                                   std::atomic<bool>& is_streaming, StreamingTargetFields fields)
    : writer_(std::move(writer)),
      outputs_(std::dynamic_pointer_cast<media::IMFStreamOutputs>(writer_)),
      is_streaming_(is_streaming),
      fields_(std::move(fields)),
      finisher_(std::make_unique<media::RecordingFinisher>(
          [this](const std::string& line) { Log(line); })) {}

StreamingControl::~StreamingControl() {
  // The finisher's log callback captures this object, so it is stopped here.
  StopFinishing();
}

void StreamingControl::SetLogger(std::function<void(const std::string&)> logger) {
  std::lock_guard lock(logger_mutex_);
  logger_ = std::move(logger);
}

void StreamingControl::Log(const std::string& line) const {
  // The logger is copied under the lock and called outside it, so SetLogger can run while a line
  // is written. An exception from the logger is swallowed.
  std::function<void(const std::string&)> logger;
  {
    std::lock_guard lock(logger_mutex_);
    logger = logger_;
  }
  if (!logger) return;
  try {
    logger(line);
  } catch (...) {
    // The line is lost; the status line still tells.
  }
}

void StreamingControl::PublishFlag() {
  // The shared flag is true while streaming or recording is on.
  is_streaming_.store(streaming_.load() || recording_.load());
}

std::string StreamingControl::PrimaryName() const {
  const TIniFile* ini = fields_.settings_file ? fields_.settings_file() : nullptr;
  // Reads rtmp/tipo_live: 1 gives "Youtube". A missing settings file, a missing key (-1), Outros
  // or any other value gives "Principal".
  const int service = ini != nullptr ? ini->ReadInteger("rtmp", "tipo_live", -1) : -1;
  if (service >= 0 && service < kServiceOutros) {
    return std::string(kLiveServices[static_cast<size_t>(service)]);
  }
  return "Principal";
}

void StreamingControl::setWriterRTMP(const std::string& server, const std::string& key,
                                     const std::string& config) {
  // Stops output 0 first.
  writer_->StopStreamOutput(0);
  const std::string target = StreamingTargetUrl(server, key);
  const TIniFile* ini = fields_.settings_file ? fields_.settings_file() : nullptr;
  // named and destinations run in parallel with the primary at index 0. Snapshot pairs started_[i]
  // with the writer's i-th status, so usable destinations keep this order.
  std::vector<Named> named = {{PrimaryName(), {}}};
  std::vector<media::StreamDestination> destinations = {{named.front().name, target}};
  std::vector<Named> unusable;
  // Extra destinations are read only when the writer takes several outputs and a settings file is
  // available.
  if (outputs_ != nullptr && ini != nullptr) {
    const std::vector<DestinationSettings> stored = ReadDestinations(*ini);
    for (int i = 0; i < kMaxDestinations; ++i) {
      const DestinationSettings& d = stored[static_cast<size_t>(i)];
      if (!d.ativo) continue;
      const DestinationTarget t = DestinationTargetOf(d);
      if (t.problem.empty()) {
        named.push_back({DestinationName(d, i), {}});
        destinations.push_back({named.back().name, t.url});
      } else {
        unusable.push_back({DestinationName(d, i), t.problem});
      }
    }
  }
  // With only the primary and no rejected destination, the single-output call is used. Rejections
  // can exist only when outputs_ is non-null, so the else branch always has one.
  if (destinations.size() == 1 && unusable.empty()) {
    writer_->StartStreamOutput(target, 1, config);
  } else {
    outputs_->StartStreamOutputs(destinations, 1, config);
  }
  // Rejected destinations go after every usable one, so they never shift the status indexes;
  // Snapshot shows them as failed with their problem.
  named.insert(named.end(), unusable.begin(), unusable.end());
  std::lock_guard lock(names_mutex_);
  started_ = std::move(named);
}

eStreamStart StreamingControl::StartStream() {
  // Returns kAlreadyOn or kNoServer without touching the writer.
  if (Streaming()) return eStreamStart::kAlreadyOn;
  const std::string server = fields_.url_servidor ? fields_.url_servidor() : std::string();
  if (server.empty()) return eStreamStart::kNoServer;
  std::string text, config;
  writer_->ReadStreamConfig(text, config);
  const std::string key = fields_.chave_streaming ? fields_.chave_streaming() : std::string();
  setWriterRTMP(server, key, config);
  // The writer is set up before the pump is told to feed it.
  streaming_.store(true);
  PublishFlag();
  SetServerCaption(server);
  return eStreamStart::kStarted;
}

void StreamingControl::StopStream() {
  if (!Streaming()) return;
  // The pump stops feeding the stream before the writer stops.
  streaming_.store(false);
  PublishFlag();
  writer_->StopStreamOutput(0);
}

eStreamStart StreamingControl::RestartStream() {
  StopStream();
  return StartStream();
}

void StreamingControl::SetServerCaption(const std::string& caption) {
  std::lock_guard lock(names_mutex_);
  server_caption_ = caption;
}

std::string StreamingControl::ServerCaption() const {
  std::lock_guard lock(names_mutex_);
  return server_caption_;
}

std::filesystem::path StreamingControl::Folder() const {
  // Without a settings file the stored folder reads empty, which gives the default folder.
  const TIniFile* ini = fields_.settings_file ? fields_.settings_file() : nullptr;
  return RecordingFolder(
      ini != nullptr ? ini->ReadString(kRecordingSection, kRecordingFolderKey, "") : "",
      fields_.program_folder);
}

std::filesystem::path StreamingControl::StartRecordingFile() {
  const std::filesystem::path folder = Folder();
  // The folder is checked again here, because ContinueRecordingAfterLoss calls this directly.
  // Callers make sure outputs_ is non-null before the call below.
  if (const std::string problem = MakeRecordingFolder(folder); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  const std::filesystem::path file = NewRecordingFile(folder);
  std::string text, config;
  writer_->ReadStreamConfig(text, config);
  outputs_->StartRecording(file.string(), config);
  {
    std::lock_guard lock(names_mutex_);
    // A new file clears any earlier stop message, and recording_ is set only after the writer has
    // started.
    recording_stopped_.clear();
    recording_file_ = file.string();
  }
  recording_.store(true);
  PublishFlag();
  return file;
}

void StreamingControl::StartRecording() {
  // Does nothing when already recording, and throws when the writer cannot record files.
  if (recording_.load()) return;
  if (outputs_ == nullptr) throw std::runtime_error("Este gravador não grava arquivos");
  {
    std::lock_guard lock(names_mutex_);
    // Clears the note from an earlier file loss before the new recording starts.
    recording_note_.clear();
  }
  if (const std::string problem = MakeRecordingFolder(Folder()); !problem.empty()) {
    // The box tells the operator who pressed "Gravar"; the bar and the log keep it.
    {
      std::lock_guard lock(names_mutex_);
      recording_stopped_ = "Gravação não iniciada: " + problem;
    }
    Log("Gravação: não iniciada — " + problem);
    throw std::runtime_error("Não foi possível criar a pasta de gravação: " + problem);
  }
  StartRecordingFile();
}

void StreamingControl::ContinueRecordingAfterLoss(const std::string& lost) {
  const std::string what = "o arquivo " + lost + " foi apagado ou substituído";
  // On success a note names the new file; on failure the note is cleared and the stop message
  // carries the reason.
  try {
    const std::filesystem::path file = StartRecordingFile();
    {
      std::lock_guard lock(names_mutex_);
      recording_note_ =
          "o arquivo anterior foi apagado ou substituído; novo arquivo " + file.filename().string();
    }
    Log("Gravação: " + what + "; a gravação continua em " + file.string());
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(names_mutex_);
      recording_note_.clear();
      recording_stopped_ =
          std::string("Gravação parada: o arquivo foi apagado ou substituído e ") + e.what();
    }
    Log("Gravação: " + what + "; a gravação parou — " + e.what());
  }
}

void StreamingControl::FinishInterruptedRecordings() {
  if (outputs_ == nullptr) return;
  // Hands the recording folder to the finisher; does nothing for a writer without file outputs.
  finisher_->FinishInFolder(Folder());
}

void StreamingControl::StopFinishing() {
  finisher_->Stop();
}

void StreamingControl::StopRecording() {
  if (!recording_.load()) return;
  // The flag drops before the writer stops, in the same order StopStream uses.
  recording_.store(false);
  PublishFlag();
  if (outputs_ != nullptr) outputs_->StopRecording();
}

void StreamingControl::ReconnectNow() {
  // Does nothing for a writer without extra outputs.
  if (outputs_ != nullptr) outputs_->ReconnectNow();
}

void StreamingControl::Poll() {
  // Recording failures are noticed only here, and only the Failed state leads to action.
  if (!recording_.load() || outputs_ == nullptr) return;
  const media::RecordingStatus r = outputs_->GetRecordingStatus();
  if (r.state != eWriterState::Failed) return;
  // Recording is stopped first, then either continues in a new file when the old one was deleted
  // or replaced, or keeps the reason and finishes what was written.
  StopRecording();
  if (r.file_gone) {
    ContinueRecordingAfterLoss(r.file);
    return;
  }
  {
    std::lock_guard lock(names_mutex_);
    recording_stopped_ = "Gravação parada: " + r.reason;
  }
  // What it wrote has no duration and no cues yet.
  if (!r.file.empty()) finisher_->FinishFile(r.file);
}

StreamingStatus StreamingControl::Status() const {
  StreamingStatus status;
  status.snapshot = Snapshot();
  const StreamingSnapshot& snapshot = status.snapshot;
  // While recording, any note added to "Gravando" counts as a failure; while stopped, any stop
  // message does.
  bool failure = snapshot.recording.on ? snapshot.recording.text != kRecordingOn
                                       : !snapshot.recording.text.empty();
  for (const DestinationSnapshot& d : snapshot.destinations) {
    failure = failure || d.state == "retrying" || d.state == "failed" || d.state == "stalled";
  }
  const media::WriterStatus lone = writer_->GetStatus();
  // The lone writer's state counts only when there is at most one destination.
  if (snapshot.destinations.size() <= 1) {
    failure = failure || lone.state == eWriterState::Retrying ||
              lone.state == eWriterState::Failed || lone.state == eWriterState::Stalled;
  }
  status.line = StreamingStatusLine(snapshot, lone);
  status.failure = failure;
  status.server_caption = ServerCaption();
  return status;
}

StreamingSnapshot StreamingControl::Snapshot() const {
  StreamingSnapshot snap;
  snap.streaming = Streaming();
  std::vector<media::DestinationStatus> statuses;
  if (snap.streaming) {
    // A writer without extra outputs gives a single unnamed status from GetStatus. The writer is
    // queried before names_mutex_ is taken.
    if (outputs_ != nullptr) {
      statuses = outputs_->GetDestinationStatus();
    } else {
      statuses.push_back({{}, writer_->GetStatus()});
    }
  }
  media::RecordingStatus recording;
  if (outputs_ != nullptr) recording = outputs_->GetRecordingStatus();
  std::lock_guard lock(names_mutex_);
  if (snap.streaming) {
    for (size_t i = 0; i < started_.size(); ++i) {
      const Named& n = started_[i];
      if (!n.problem.empty()) {
        snap.destinations.push_back({n.name, "failed", "falha: " + n.problem});
      } else if (i < statuses.size()) {
        const media::WriterStatus& s = statuses[i].status;
        snap.destinations.push_back({n.name, DestinationStateWord(s.state), CompactText(s)});
      }
    }
  }
  snap.recording.on = recording_.load();
  // The writer's file name is preferred; the name kept at start fills in when the writer reports
  // none.
  snap.recording.file = recording.file.empty() ? recording_file_ : recording.file;
  if (snap.recording.on) {
    snap.recording.text = kRecordingOn;
    if (!recording_note_.empty()) snap.recording.text += " — " + recording_note_;
  } else {
    snap.recording.text = recording_stopped_;
  }
  return snap;
}

}  // namespace vexto
