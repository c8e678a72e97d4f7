// TRestoreWiring: keeps the state file current while the console runs, and puts the show back
// after a start that follows an unclean end. The format and the decision are core's
// (core/restore_state.h); this class reads the console's status for the record and carries a
// plan out through the console's door (origin "restore": the cue has no wait and asks nothing),
// so it is the one place that knows how a restore is carried out.
//
// GUI thread only. The writes go to the disk on TLatestFileWriter's thread: the GUI never waits
// for fsync.
//
// What is written: a fresh record whenever the on-air item, its file, its status, the program
// source or the stream change (looked at on every tick of the console), and at least every
// kPlayingRewriteMs while an item plays (its position moves). The record a restore relies on is
// then less than a second behind the picture that was on air.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/restore_state.h"

namespace vexto {

class TConsole;
struct ConsoleStatus;

class TRestoreWiring final {
 public:
  static constexpr int kPlayingRewriteMs = 500;

  // `console` must outlive this object; its runtime, settings and playlist are loaded already.
  TRestoreWiring(TConsole& console, std::filesystem::path state_file);
  ~TRestoreWiring();
  TRestoreWiring(const TRestoreWiring&) = delete;
  TRestoreWiring& operator=(const TRestoreWiring&) = delete;

  // End of start-up: reads the state file, carries out the restore it calls for (the program
  // source, the stream when the `[retomada] streaming` setting allows it, the item cued at its
  // position without playing it), logs the one line saying what was restored once the cue's
  // result is known, and from then on keeps the file current (marked unclean until MarkClean).
  // Until the restore is carried out the file keeps the record it restores from, so an end in
  // the middle of it restores the same again.
  void RestoreAtStart();
  // The console's tick: a new record is posted when something in it changed.
  void Poll(const ConsoleStatus& status);
  // The close sequence's last step: the file says the run ended cleanly. Errors are logged.
  void MarkClean();

 private:
  void Apply(const RestorePlan& plan);
  // The first record of this run is written and the file kept current from then on.
  void StartTracking();
  void Log(const std::string& line) const;
  // The log line of a state file that cannot be written, with the system's text for it.
  std::string WriteFailure(const std::string& reason) const;

  TConsole& console_;
  std::unique_ptr<TLatestFileWriter> writer_;
  PlayoutStateRecord last_;
  std::chrono::steady_clock::time_point last_write_{};
  bool closed_ = false;
  bool tracking_ = false;
};

// The state file's record of what a status shows.
PlayoutStateRecord RecordOf(const ConsoleStatus& status);

}  // namespace vexto
