// TRestoreWiring: keeps the state file current while the console runs, and puts the show back
// after a start that follows an unclean end. The format and the decision are core's
// (core/restore_state.h); this class only reads the playout runtime's state and calls its
// public operations, so it is the one place that knows how a restore is carried out.
//
// GUI thread only (it reads MediaList and the on-air item, which only that thread touches).
// The writes go to the disk on TLatestFileWriter's thread: the GUI never waits for fsync.
//
// What is written: a fresh record whenever the on-air item, its file, its status, the program
// source or the streaming flag change (looked at every kPollMs), and at least every
// kPlayingRewriteMs while an item plays (its position moves). The record a restore relies on is
// then less than a second behind the picture that was on air (kPollMs + kPlayingRewriteMs).
#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/restore_state.h"

class QTimer;

namespace vexto {

class Tform_main;

class TRestoreWiring final : public QObject {
 public:
  static constexpr int kPollMs = 200;
  static constexpr int kPlayingRewriteMs = 500;

  // `form` must outlive this object; its runtime, settings and playlist are loaded already.
  TRestoreWiring(Tform_main& form, std::filesystem::path state_file);
  ~TRestoreWiring() override;

  // End of start-up: reads the state file, carries out the restore it calls for (cue the item
  // at its position without playing it, select the program source, start streaming when the
  // `[retomada] streaming` setting allows it), logs the one line saying what was restored once
  // the cue's result is known, and from then on keeps the file current (marked unclean until
  // MarkClean). Until the restore is carried out the file keeps the record it restores from, so
  // an end in the middle of it restores the same again.
  void RestoreAtStart();
  // The close sequence's last step: the file says the run ended cleanly. Errors are logged.
  void MarkClean();

 private:
  PlayoutStateRecord Current() const;
  void Poll();
  void Apply(const RestorePlan& plan);
  // The first record of this run is written and the file kept current from then on.
  void StartTracking();
  void Log(const std::string& line) const;

  Tform_main& form_;
  std::unique_ptr<TLatestFileWriter> writer_;
  QTimer* timer_ = nullptr;
  PlayoutStateRecord last_;
  std::chrono::steady_clock::time_point last_write_{};
  bool closed_ = false;
  bool tracking_ = false;
};

}  // namespace vexto
