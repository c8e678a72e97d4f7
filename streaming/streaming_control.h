// The console's streaming logic, by meaning: start, stop and restart the stream, the safety
// recording ("Gravar"), reconnecting at once ("Reconectar agora"), and the status the streaming
// bar shows (its line, the server caption, whether the recording runs). Qt-free and view-free:
// the console's door calls it and the console's status reads it; the writer is reached through
// IMFWriter (and IMFStreamOutputs, when the writer has it, for the further destinations and the
// recording).
//
// Streaming goes to the streaming page's server and key and, when the settings file has some
// enabled, to the further destinations of the "Destinos" page, all from one encode. A
// destination whose URL cannot be used is shown failed with its reason; the others start.
//
// The recording: "Gravar" makes the folder when missing; a folder that cannot be made (its path
// a plain file, no permission) is said on the status line and in the log as well as raised. A
// recording whose file is deleted or replaced while it runs (its folder removed) goes on in a
// new file, its folder made again, and says so once (status line and log); one that stops on
// its own (full disk) keeps its reason on the status line. Recordings left unfinished (no
// duration, no cues: a kill, a full disk) are finished in the background by a
// media::RecordingFinisher: those of the recording folder at start-up
// (FinishInterruptedRecordings), and a recording as soon as it stopped on its own.
//
// Threads: every method runs on the GUI thread, except Snapshot and Status (any thread).
// IsStreaming is owned by the caller (the playback runtime's flag, read by the frame pump
// on its own thread for every frame: program frames go to the writer while it is set); this
// class holds a reference to it and is its only writer. It is set while the stream or the
// recording runs. The order of steps keeps the pump from feeding a writer that is not set up:
// on start the writer is started before IsStreaming is set; on stop IsStreaming is cleared
// (when nothing else needs frames) before the writer is stopped.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/interfaces.h"
#include "engine/media/writer/recording_finish.h"
#include "streaming/destinations.h"

namespace vexto {

class TIniFile;

inline constexpr const char* kCaptionHabilitar = "Habilitar";
inline constexpr const char* kCaptionDesabilitar = "Desabilitar";
inline constexpr const char* kCaptionGravar = "Gravar";
inline constexpr const char* kCaptionReconectar = "Reconectar agora";
inline constexpr const char* kApplyToRunningStreamQuestion =
    "O Streaming RTMP está ativo, deseja aplicar as alteraçao ao processo atual ?";
// lb_server's caption before a server is set or a stream started.
inline constexpr const char* kServerCaptionUnset = "server";

// Where the streaming logic reads its settings, at the moment they are needed: the server URL
// and stream key in use (nm_url_servidor, nm_chave_streaming of the main window's settings
// fields), and the settings file with the service, the further destinations and the
// recording folder.
struct StreamingTargetFields {
  std::function<std::string()> url_servidor;
  std::function<std::string()> chave_streaming;
  std::function<const TIniFile*()> settings_file;  // may be empty or give nullptr: none
  // Holds Gravacoes/ and takes relative recording folders (FileLocations::recordings_base).
  std::filesystem::path program_folder;
};

// The streaming bar's text for one writer status, e.g. "Conectando…", "No ar — 4,0 Mb/s",
// "Falha: conexão recusada pelo servidor — tentando de novo em 4 s", "Parado".
std::string StreamingStatusText(const media::WriterStatus& status);

// One destination's state in a word: "off", "connecting", "live", "retrying", "failed",
// "stalled".
std::string DestinationStateWord(media::eWriterState state);

// A plain copy of what the stream and the recording are doing, for the status line and for
// read-back (the control surface's status). Cheap: a few short locks, no waiting.
struct DestinationSnapshot {
  std::string name;   // "YouTube"; the streaming page's server is named after its service
  std::string state;  // DestinationStateWord
  // compact, e.g. "no ar", "tentando de novo em 8 s", "travado — conectando", "falha: sem URL"
  std::string text;
  bool operator==(const DestinationSnapshot&) const = default;
};
struct RecordingSnapshot {
  bool on = false;
  std::string file;  // the file being written, or the last one
  // e.g. "Gravando", "Gravação parada: disco cheio (...)"; empty when never used
  std::string text;
  bool operator==(const RecordingSnapshot&) const = default;
};
struct StreamingSnapshot {
  bool streaming = false;
  std::vector<DestinationSnapshot> destinations;  // empty while not streaming
  RecordingSnapshot recording;
};

// The whole status line: one destination as StreamingStatusText; several as
// "YouTube: no ar · Backup: tentando de novo em 8 s"; the recording after them.
std::string StreamingStatusLine(const StreamingSnapshot& snapshot,
                                const media::WriterStatus& lone_status);

// What the streaming bar shows: the snapshot, its status line, and whether the line tells of a
// failure (a destination retrying, stalled or failed, a recording that stopped on its own, did
// not start or lost its file).
struct StreamingStatus {
  StreamingSnapshot snapshot;
  std::string line;
  bool failure = false;
  std::string server_caption;  // lb_server
};

// How a start of the stream went.
enum class eStreamStart : uint8_t {
  kStarted,
  kAlreadyOn,  // it was on: nothing changed
  kNoServer,   // no server URL: nothing started
};

class StreamingControl {
 public:
  StreamingControl(std::shared_ptr<media::IMFWriter> writer, std::atomic<bool>& is_streaming,
                   StreamingTargetFields fields);
  // Stops the background finishing (StopFinishing).
  ~StreamingControl();
  StreamingControl(const StreamingControl&) = delete;
  StreamingControl& operator=(const StreamingControl&) = delete;

  // Where the recording's own lines go (any thread calls it: the finisher's lines come from its
  // thread); empty: not logged.
  void SetLogger(std::function<void(const std::string&)> logger);

  // Restarts the writer on server + key with the configuration text (server never empty), and
  // on the enabled further destinations. Raises the writer's EngineError when the
  // configuration does not parse.
  void setWriterRTMP(const std::string& server, const std::string& key, const std::string& config);
  // Starts the stream on the server URL and key of now with the writer's configuration, then
  // sets the flag and the server caption. Without a server URL nothing starts (kNoServer). A
  // configuration the writer refuses raises its EngineError; the stream stays off.
  eStreamStart StartStream();
  // Clears the flag (unless the recording needs frames), then stops the writer. Nothing when off.
  void StopStream();
  // Stops, then starts with the settings of now (a change on the streaming page). A server URL
  // emptied meanwhile leaves it off (kNoServer).
  eStreamStart RestartStream();

  // The server caption (lb_server): "server" at first, the URL text the streaming page shows,
  // the server a stream was started on.
  void SetServerCaption(const std::string& caption);
  std::string ServerCaption() const;

  // "Gravar": starts the recording (nothing when it runs). It makes the folder when missing and
  // names the file by date and time ("2026-12-10_21-05-33.mkv"); a folder that cannot be made
  // raises an error with the operator's text (nothing starts then), which the status line and
  // the log also tell.
  void StartRecording();
  void StopRecording();
  bool IsRecording() const { return recording_.load(); }
  // The stream output is on ("Desabilitar" shown); a recording alone does not count.
  bool Streaming() const { return streaming_.load(); }
  // "Reconectar agora": destinations waiting to retry try again now.
  void ReconnectNow();

  // Looked at twice a second: a recording that stopped on its own (full disk) is ended here,
  // its reason kept for the status line, and its file finished in the background; one whose
  // file was deleted or replaced goes on in a new file.
  void Poll();
  // Start-up: the recording folder's recordings left unfinished are finished in the background.
  // Never waits.
  void FinishInterruptedRecordings();
  // The background finishing ends: the file under way is left as it was (finished at the next
  // start), nothing more is logged from it. Waits for its thread (a packet's copy at most).
  void StopFinishing();
  // Any thread.
  StreamingSnapshot Snapshot() const;
  StreamingStatus Status() const;

 private:
  struct Named {
    std::string name;
    std::string problem;  // a destination that cannot be used: shown failed, never started
  };
  void PublishFlag();
  std::string PrimaryName() const;
  std::filesystem::path Folder() const;
  // Makes the folder and starts the writer on a new file in it; raises with the operator's text.
  std::filesystem::path StartRecordingFile();
  // The recording's file was deleted or replaced: a new one, or why not.
  void ContinueRecordingAfterLoss(const std::string& lost);
  void Log(const std::string& line) const;

  std::shared_ptr<media::IMFWriter> writer_;
  std::shared_ptr<media::IMFStreamOutputs> outputs_;  // the same writer, when it has them
  std::atomic<bool>& is_streaming_;
  StreamingTargetFields fields_;
  std::atomic<bool> streaming_{false};
  std::atomic<bool> recording_{false};

  mutable std::mutex names_mutex_;  // what Snapshot reads besides the writer
  std::vector<Named> started_;      // in the order given to the writer, unusable ones after
  std::string recording_stopped_;   // the line of a recording that stopped or did not start
  std::string recording_note_;      // said after "Gravando" while it runs (its file was lost)
  std::string recording_file_;
  std::string server_caption_ = kServerCaptionUnset;

  mutable std::mutex logger_mutex_;
  std::function<void(const std::string&)> logger_;
  // Declared last: its thread ends first.
  std::unique_ptr<media::RecordingFinisher> finisher_;
};

}  // namespace vexto
