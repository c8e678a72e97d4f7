// The state file: what was on air, so that a console that ended without its close sequence (a
// crash, a kill, a power cut) can put the show back where it was on its next start.
//
// The file is small text beside the settings file (FileLocations::state_file), replaced whole
// through WriteFileAtomically, so at any moment it is either one whole record or missing:
//
//   vexto-state 1
//   clean=0
//   index=2
//   path=/srv/clips/abertura.mp4
//   position=12.345
//   status=Reproduzindo
//   source=playlist
//   streaming=0
//   check=1a2b3c4d
//
// `check` is the FNV-1a hash of every byte before its line, so a file damaged or cut by
// something other than this program (a disk that lost a block, an editor) reads as torn.
// Unknown keys are ignored; a missing key, a bad number or a bad check makes the whole file torn.
//
// Everything here is plain C++ and free of Qt; the functions are pure and safe on any thread.
// TLatestFileWriter owns one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexto {

// One record of the state file.
struct PlayoutStateRecord {
  bool clean = false;                // the close sequence ran: nothing to restore
  int index = -1;                    // the on-air item's row (-1: nothing on air)
  std::string path;                  // its file
  double position_s = 0.0;           // where it stood, seconds from the start of the media
  std::string status;                // its status word ("Preparado", "Reproduzindo", "Pausado")
  bool program_on_playlist = false;  // program source: the playlist (true) or the camera
  bool streaming = false;            // the stream output was on
  bool operator==(const PlayoutStateRecord&) const = default;
};

// The file's bytes for `record`.
std::string FormatStateFile(const PlayoutStateRecord& record);

// The record in `bytes`, or nullopt when the bytes are not one whole record (torn).
std::optional<PlayoutStateRecord> ParseStateFile(std::string_view bytes);

// What a start does with the state file it finds.
struct RestorePlan {
  enum class Kind {
    kNothingCleanClose,  // the last run closed normally (nothing logged)
    kNothingMissing,     // no state file (a first run, or the file was removed)
    kNothingTorn,        // the file is not one whole record
    kNothingStale,       // the on-air file is no longer in the playlist
    kSourceOnly,         // nothing was on air: only the program source (and streaming)
    kCueItem,            // cue `index` at `position_s`, then the source (and streaming)
  };
  Kind kind = Kind::kNothingMissing;
  int index = -1;
  std::string path;
  double position_s = 0.0;
  bool program_on_playlist = false;
  bool restart_streaming = false;
  // The one event log line saying what was (or was not) restored; empty for a clean close.
  std::string log_line;
};

// Decides the restore. `file`: the state file's bytes, nullopt when there is none.
// `playlist_paths`: the file of each row of the playlist just loaded. The on-air item is found
// at its old row when that row still holds its file, else at the first row that does; none
// makes the plan stale. `restart_streaming`: the setting that allows the stream output to be
// started again (`[retomada] streaming`); streaming restarts only when it was on as well.
RestorePlan DecideRestore(const std::optional<std::string>& file,
                          const std::vector<std::string>& playlist_paths, bool restart_streaming);

// What carrying out a plan did. A cue's result comes later than the plan, and the stream may
// not start again (no server set).
struct RestoreOutcome {
  bool cued = false;        // kCueItem: the item stands cued at its position
  std::string cue_failure;  // why it did not ("" when it did, or when there was nothing to say)
  bool streaming_restarted = false;
};

// The one event log line of a restore, told from what happened: plan.log_line when it all went
// as planned; a cue that did not happen and a stream that was not started again say so.
std::string RestoreLogLine(const RestorePlan& plan, const RestoreOutcome& outcome);

// Writes the newest bytes given to it to one file, atomically, on a thread of its own, so the
// caller (the GUI thread) never waits for the disk. Its queue holds one entry: a Post while a
// write is under way replaces the waiting bytes (newest wins; the older record is dropped, it is
// out of date anyway). A failed write is reported once to `on_error` per run of failures (on
// the writer's thread), with the system's text for it ("Not a directory"), and the next Post
// tries again.
class TLatestFileWriter {
 public:
  using ErrorFn = std::function<void(const std::string& reason)>;
  TLatestFileWriter(std::filesystem::path path, ErrorFn on_error);
  ~TLatestFileWriter();  // Stop()
  TLatestFileWriter(const TLatestFileWriter&) = delete;
  TLatestFileWriter& operator=(const TLatestFileWriter&) = delete;

  // Any thread. Ignored after Stop.
  void Post(std::string bytes);
  // Writes `bytes` now, on the caller's thread, after whatever is waiting or under way (the
  // close sequence's last record). Throws what WriteFileAtomically throws. Ends the thread: later
  // Posts are ignored.
  void WriteFinal(const std::string& bytes);
  // Ends the thread after the waiting write. Idempotent.
  void Stop();
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Run();

  const std::filesystem::path path_;
  ErrorFn on_error_;
  std::mutex mutex_;  // guards pending_, stop_
  std::condition_variable wake_;
  std::optional<std::string> pending_;
  bool stop_ = false;
  bool failing_ = false;  // writer thread only
  std::thread thread_;
};

}  // namespace vexto
